// A read-only stream buffer over an open file descriptor: the temp file of
// expanded data as the resource_reader sees it. It reads at absolute offsets
// through a fixed block (never zero-filled), seeks without a system call,
// and lets a bulk copy take the bytes after the read position straight from
// the file (see resource_reader::copy_bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <streambuf>

namespace tarnel {

class file_streambuf : public std::streambuf {
public:
    // The descriptor stays the caller's, open, for the buffer's lifetime.
    explicit file_streambuf(int fd, std::size_t block_size = 64 * 1024);

    int fd() const { return fd_; }
    // The file offset of the next byte the stream will deliver.
    std::uint64_t position() const;
    // Bytes already read from the file but not yet delivered.
    std::size_t buffered() const { return static_cast<std::size_t>(egptr() - gptr()); }
    const char* buffered_data() const { return gptr(); }
    // Delivers n buffered bytes (n <= buffered()) without copying them.
    void take_buffered(std::size_t n);
    // Forgets the buffered bytes; the next one delivered is at offset.
    void reposition(std::uint64_t offset);
    // True when the block's last read came back short: the block holds
    // everything up to the end of the file (a regular file's end).
    bool block_reaches_end() const { return at_end_; }

    // The errno of a read that failed, or 0. A failed read ends the data as
    // the stream sees it, so callers tell it from the real end here.
    int read_error() const { return read_error_; }

protected:
    int_type underflow() override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

private:
    int fd_;
    std::size_t block_size_;
    std::unique_ptr<char[]> block_;
    std::uint64_t block_offset_ = 0;  // file offset of block_[0]
    int read_error_ = 0;
    bool at_end_ = false;
};

}  // namespace tarnel
