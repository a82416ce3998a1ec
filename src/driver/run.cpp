#include "driver/run.hpp"

#include "core/extract_one.hpp"
#include "driver/command_line.hpp"
#include "driver/console_reporter.hpp"
#include "messages.hpp"
#include "platform/system.hpp"

namespace tarnel {

int run(const std::vector<std::string>& arguments, const console& io) {
    write_message(io.out, messages::banner(version));
    const std::optional<extract_mode> mode = parse_switch(arguments);
    if (!mode) {
        write_message(io.out, messages::usage());
        return status_usage;
    }
    console_reporter reporter(io);
    // This thread inflates; a processor beside it writes a large output.
    spare_threads writers(static_cast<int>(platform::available_processors()) - 1);
    const extract_result result = extract_one({arguments[2], *mode, {}, &writers}, reporter);
    // A damaged input stays a failure even when its expanded part was
    // extracted.
    return result.succeeded() ? status_done : status_failed;
}

}  // namespace tarnel
