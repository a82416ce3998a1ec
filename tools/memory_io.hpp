// In-memory ends for the expansion loop, for the tests and the fuzzer: a
// source that hands out its bytes a few at a time and can fail like a bad
// disk, and a sink that keeps what it is given.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "gzip/gunzip.hpp"

namespace tarnel::build {

// Delivers data at most `chunk` bytes a read; once `fail_after` bytes have
// been read, every read fails with EIO.
class chunked_source final : public byte_source {
public:
    chunked_source(std::string data, std::size_t chunk, std::size_t fail_after = std::string::npos)
        : data_(std::move(data)), chunk_(chunk), fail_after_(fail_after) {}
    std::ptrdiff_t read(std::uint8_t* buffer, std::size_t size) override {
        if (at_ >= fail_after_) {
            errno = EIO;
            return -1;
        }
        const std::size_t n = std::min({size, chunk_, data_.size() - at_, fail_after_ - at_});
        std::memcpy(buffer, data_.data() + at_, n);
        at_ += n;
        return static_cast<std::ptrdiff_t>(n);
    }

private:
    std::string data_;
    std::size_t chunk_;
    std::size_t fail_after_;
    std::size_t at_ = 0;
};

class string_sink final : public byte_sink {
public:
    bool write(const std::uint8_t* data, std::size_t size) override {
        bytes.append(reinterpret_cast<const char*>(data), size);
        return true;
    }
    std::string bytes;
};

}  // namespace tarnel::build
