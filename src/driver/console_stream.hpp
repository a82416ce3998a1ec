// The console streams the executable hands to run(): a stream buffer over a
// descriptor that gathers a message and writes it in one call when the
// stream is flushed (each message ends with std::endl).
//
// Not std::cout and std::cerr: setting up the standard streams (eight of
// them, kept in step with C's stdio) measured about 2 % of a small file's
// whole run in the static release build (bench/README.md).
#pragma once

#include <streambuf>
#include <string>

#include "files/file_io.hpp"

namespace tarnel {

class console_streambuf final : public std::streambuf {
public:
    explicit console_streambuf(int fd) : fd_(fd) {}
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
    // is lost, as with the standard streams; a closed pipe raises SIGPIPE.
    int sync() override {
        const bool written = pending_.empty() || file_io::write_all(fd_, pending_.data(), pending_.size());
        pending_.clear();
        return written ? 0 : -1;
    }

private:
    int fd_;
    std::string pending_;
};

}  // namespace tarnel
