#include "driver/run.hpp"

#include <string>

#include "driver/command_line.hpp"
#include "driver/dispatch.hpp"
#include "driver/expand.hpp"
#include "files/made_file.hpp"

namespace tarnel {

int run(int argc, const char* const* argv, const console& io) {
    print_banner(io.out);
    const std::optional<extract_mode> mode = parse_switch(argc, argv);
    if (!mode) {
        return print_usage(io.out);
    }
    const std::string input_name = argv[2];
    const bool expand_only = *mode == extract_mode::expand_only;
    // The temp file's one owner: whatever is not kept is removed when it goes.
    made_file temp;
    const stage_result expanded =
        expand_to_temp(input_name, expand_only ? temp_use::kept : temp_use::read_back, temp, io);
    if (expanded == stage_result::failed) {
        return status_failed;
    }
    if (expand_only) {
        // Kept even when damaged: what was expanded is the product. Only a
        // whole expansion is called complete.
        if (!temp.commit()) {
            return status_failed;
        }
        if (expanded == stage_result::damaged) {
            return status_failed;
        }
        write_line(io.out, {"\tExpansion complete."});
        return status_done;
    }
    // What a damaged input gave goes only where no file is yet.
    const existing_file existing =
        expanded == stage_result::done ? existing_file::replace : existing_file::keep;
    const stage_result dispatched = dispatch_resource(*mode, temp, input_name, existing, io);
    // A damaged input stays a failure even when its expanded part was extracted.
    return expanded == stage_result::done && dispatched == stage_result::done ? status_done : status_failed;
}

}  // namespace tarnel
