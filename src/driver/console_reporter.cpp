#include "driver/console_reporter.hpp"

#include "messages.hpp"

namespace tarnel {

void console_reporter::report(const event& what) {
    // A name or text from a file is made visible on a terminal, and stays
    // as it is when the stream is redirected.
    if (messages::stream_of(what.kind) == messages::stream::out) {
        write_message(io_.out, messages::message_for(what, io_.shown_on_out(what.text)));
    } else {
        write_message(io_.err, messages::message_for(what, io_.shown_on_err(what.text)));
    }
}

}  // namespace tarnel
