// The console streams the executable hands to the run: a stream buffer over
// a descriptor that gathers a message and writes it in one call when the
// stream is flushed (each message ends with std::endl). The platform writes
// it (platform/system.hpp): bytes on POSIX systems; on Windows wide to a
// console and, when redirected, in the ANSI code page or as UTF-8, as the
// executable chooses.
//
// Not std::cout and std::cerr: setting up the standard streams costs a
// small file's run a measurable share of its start (bench/README.md).
#pragma once

#include <atomic>
#include <cerrno>
#include <ostream>
#include <streambuf>
#include <string>

#include "console.hpp"
#include "platform/system.hpp"

namespace tarnel {

class console_streambuf final : public std::streambuf {
public:
    console_streambuf(int fd, platform::redirected_text redirected) : fd_(fd), redirected_(redirected) {}
    ~console_streambuf() override { sync(); }
    console_streambuf(const console_streambuf&) = delete;
    console_streambuf& operator=(const console_streambuf&) = delete;

protected:
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            pending_.push_back(traits_type::to_char_type(c));
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        pending_.append(s, static_cast<std::size_t>(n));
        return n;
    }
    // A message that cannot be written (a full disk behind a redirection)
    // is lost, as with the standard streams; a closed pipe raises SIGPIPE,
    // or where that is ignored (or on Windows) is noted here.
    int sync() override {
        const int error_number = pending_.empty() ? 0 : platform::write_console(fd_, pending_, redirected_);
        pending_.clear();
        if (error_number == EPIPE) {
            reader_gone_.store(true);
        }
        return error_number == 0 ? 0 : -1;
    }

public:
    // Read by the threads that ask whether to go on.
    const std::atomic<bool>& reader_gone() const { return reader_gone_; }

private:
    int fd_;
    platform::redirected_text redirected_;
    std::string pending_;
    std::atomic<bool> reader_gone_{false};
};

// The console an executable hands to its run. On a terminal, names and
// texts from a file are shown with their control bytes made visible, by the
// character set the locale gives the terminal; redirected, they are written
// as they are.
inline console console_of(std::ostream& out, std::ostream& err,
                          const std::atomic<bool>* out_reader_gone = nullptr) {
    const bool out_is_terminal = platform::is_terminal(1);
    const bool err_is_terminal = platform::is_terminal(2);
    return {out,
            err,
            out_is_terminal,
            err_is_terminal,
            !(out_is_terminal || err_is_terminal) || platform::terminal_reads_utf8()
                ? terminal_charset::utf8
                : terminal_charset::bytes,
            out_reader_gone};
}

// An executable's console streams over descriptors 1 and 2, and the
// console made of them; they live as long as this.
class console_streams {
public:
    // redirected: how text goes to a stream that is not a console (it
    // matters on Windows alone).
    explicit console_streams(platform::redirected_text redirected = platform::redirected_text::code_page)
        : out_buffer_(1, redirected), err_buffer_(2, redirected), out_(&out_buffer_), err_(&err_buffer_) {}
    console_streams(const console_streams&) = delete;
    console_streams& operator=(const console_streams&) = delete;
    console io() { return console_of(out_, err_, &out_buffer_.reader_gone()); }

private:
    console_streambuf out_buffer_;
    console_streambuf err_buffer_;
    std::ostream out_;
    std::ostream err_;
};

}  // namespace tarnel
