// Console conventions shared by every stage of the tool.
//
// A message is written whole and then ended with a newline and a flush, so
// that progress on standard output and errors on standard error come out in
// the order they happened even when both streams go to one terminal.
#pragma once

#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>

namespace tarnel {

// Text to show on a terminal: each control byte (0x00-0x1F, 0x7F, and the
// C1 controls U+0080-U+009F as UTF-8 writes them) becomes '?', so a name or
// a text from a file can neither steer the terminal (escape sequences, a new
// title, a cleared screen) nor fake lines (CR, LF). Every other byte stays.
inline std::string visible_on_terminal(std::string_view text) {
    std::string shown(text);
    for (std::size_t k = 0; k < shown.size(); ++k) {
        const auto byte = static_cast<unsigned char>(shown[k]);
        if (byte < 0x20 || byte == 0x7F) {
            shown[k] = '?';
        } else if (byte == 0xC2 && k + 1 < shown.size() && static_cast<unsigned char>(shown[k + 1]) >= 0x80 &&
                   static_cast<unsigned char>(shown[k + 1]) <= 0x9F) {
            shown.replace(k, 2, "?");
        }
    }
    return shown;
}

// The two console streams. The library never names std::cout or std::cerr
// itself; main hands them in, and the tests hand in string streams.
//
// A name or text that comes from a file goes through shown_on_out() or
// shown_on_err(): on a terminal (a console on Windows) it is made visible;
// redirected to a file or a pipe it stays byte for byte as it is, as
// scripts and logs expect.
struct console {
    std::ostream& out;
    std::ostream& err;
    bool out_is_terminal = false;
    bool err_is_terminal = false;

    std::string shown_on_out(std::string_view text) const {
        return out_is_terminal ? visible_on_terminal(text) : std::string(text);
    }
    std::string shown_on_err(std::string_view text) const {
        return err_is_terminal ? visible_on_terminal(text) : std::string(text);
    }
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
