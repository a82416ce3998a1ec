// Console conventions shared by every stage of the tool.
//
// A message is written whole and then ended with a newline and a flush, so
// that progress on standard output and errors on standard error come out in
// the order they happened even when both streams go to one terminal.
#pragma once

#include <initializer_list>
#include <ostream>
#include <string_view>

namespace tarnel {

// The two console streams. The library never names std::cout or std::cerr
// itself; main hands them in, and the tests hand in string streams.
struct console {
    std::ostream& out;
    std::ostream& err;
};

// How a stage of the run ended; only run() turns it into an exit status.
enum class stage_result {
    done,     // finished, or skipped as the switch or the data asks
    damaged,  // the input could not be expanded whole; the run goes on with
              // what was, and ends as a failure
    failed,   // reported, and the run ends as a failure
};

// Writes the pieces one after another, then the end of line.
inline void write_line(std::ostream& stream, std::initializer_list<std::string_view> pieces) {
    for (std::string_view piece : pieces) {
        stream.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    }
    stream << std::endl;
}

// Writes an error message: "\n\t** Error - " followed by the pieces.
inline void write_error(std::ostream& err, std::initializer_list<std::string_view> pieces) {
    constexpr std::string_view prefix = "\n\t** Error - ";
    err.write(prefix.data(), static_cast<std::streamsize>(prefix.size()));
    write_line(err, pieces);
}

}  // namespace tarnel
