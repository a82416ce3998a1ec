#include "driver/run.hpp"

#include "core/extract_one.hpp"
#include "driver/command_line.hpp"
#include "driver/console_reporter.hpp"
#include "messages.hpp"

namespace tarnel {

int run(const std::vector<std::string>& arguments, const console& io) {
    write_message(io.out, messages::banner(version));
    const std::optional<extract_mode> mode = parse_switch(arguments);
    if (!mode) {
        write_message(io.out, messages::usage());
        return status_usage;
    }
    console_reporter reporter(io);
    const extract_result result = extract_one({arguments[2], *mode, {}}, reporter);
    // A damaged input stays a failure even when its expanded part was
    // extracted.
    return result.succeeded() ? status_done : status_failed;
}

}  // namespace tarnel
