// The console: its two streams, and how text from a file is shown on a
// terminal.
//
// A message is written whole and then ended with a newline and a flush, so
// that progress on standard output and errors on standard error come out in
// the order they happened even when both streams go to one terminal.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace tarnel {

// How the terminal reads the bytes it is sent, by the character set of the
// locale (LC_ALL, LC_CTYPE, LANG), as ls decides it.
enum class terminal_charset {
    utf8,   // a UTF-8 locale: bytes form characters, C1 controls are two bytes
    bytes,  // any other: each byte is a character, 0x80-0x9F a C1 control
};

// Text to show on a terminal, so that a name or text from a file can
// neither steer it (escape sequences, a new title, a cleared screen, 8-bit
// CSI) nor fake lines (CR, LF) nor reorder what it shows. Under UTF-8 each
// byte that is not part of a valid UTF-8 sequence becomes '?', and so does
// each C0 control (U+0000-U+001F), DEL, C1 control (U+0080-U+009F) and
// bidirectional override or isolate (U+202A-U+202E, U+2066-U+2069), one '?'
// a character. Under any other character set each byte 0x00-0x1F and
// 0x7F-0x9F becomes '?'. Every other byte stays as it is.
std::string visible_on_terminal(std::string_view text, terminal_charset charset);

// The length of the valid UTF-8 sequence at the start of text (not empty)
// and its code point, or 0 when the bytes there are not one (a stray
// continuation byte, a cut sequence, an overlong form, a surrogate, past
// U+10FFFF).
std::size_t utf8_sequence(std::string_view text, std::uint32_t& code_point);
// The characters that visible_on_terminal replaces under UTF-8.
bool steers_a_terminal(std::uint32_t code_point);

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
    terminal_charset charset = terminal_charset::utf8;
    // Set once a write to `out` found its reader gone (a closed pipe);
    // null where that cannot be told.
    const std::atomic<bool>* out_reader_gone = nullptr;

    std::string shown_on_out(std::string_view text) const {
        return out_is_terminal ? visible_on_terminal(text, charset) : std::string(text);
    }
    std::string shown_on_err(std::string_view text) const {
        return err_is_terminal ? visible_on_terminal(text, charset) : std::string(text);
    }
};

// Writes a message whole, then the end of line, and flushes.
inline void write_message(std::ostream& stream, std::string_view text) {
    stream.write(text.data(), static_cast<std::streamsize>(text.size()));
    stream << std::endl;
}

}  // namespace tarnel
