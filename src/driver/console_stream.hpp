// The console streams the executable hands to run(): a stream buffer over a
// descriptor that gathers a message and writes it in one call when the
// stream is flushed (each message ends with std::endl).
//
// Not std::cout and std::cerr: setting up the standard streams (eight of
// them, kept in step with C's stdio) measured about 2 % of a small file's
// whole run in the static release build (bench/README.md).
//
// On Windows the tool's text is UTF-8 (files/windows_text.hpp): a console
// is written wide, so every name shows as it is; a redirected stream gets
// the ANSI code page's bytes, as a Windows console program's output always
// had (text mode: each newline becomes CR LF).
#pragma once

#include <streambuf>
#include <string>

#include "files/file_io.hpp"
#include "files/windows_text.hpp"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#endif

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
        const bool written = pending_.empty() || write_out();
        pending_.clear();
        return written ? 0 : -1;
    }

private:
#ifdef _WIN32
    bool write_out() {
        const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd_));
        DWORD mode = 0;
        if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0) {
            const std::wstring wide = windows_text::wide_from_utf8(pending_);
            DWORD written = 0;
            return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) !=
                   0;
        }
        const std::string bytes = windows_text::ansi_from_utf8(pending_);
        return file_io::write_all(fd_, bytes.data(), bytes.size());
    }
#else
    bool write_out() { return file_io::write_all(fd_, pending_.data(), pending_.size()); }
#endif

    int fd_;
    std::string pending_;
};

}  // namespace tarnel
