/*
 * Turns a descriptor into a std::streambuf that keeps one block of the file and the file offset of
 * its first byte. The get area spans the block's filled bytes, so the read position is that offset
 * plus how far gptr has moved. underflow refills the block at that position once the get area is
 * spent. seekpos stays inside the block when the target lies in it, and otherwise empties the get
 * area so that the next underflow reads at the target. A failed read is remembered, and every
 * later underflow then ends the data.
 */
#include "resource/file_stream.hpp"

#include <cerrno>

#include "files/file_io.hpp"

namespace tarnel {

file_streambuf::file_streambuf(int fd, std::size_t block_size)
    : fd_(fd), block_size_(block_size), block_(std::make_unique_for_overwrite<char[]>(block_size)) {
    // The get area starts empty, so the first character asked for goes through underflow and reads
    // at offset 0.
    setg(block_.get(), block_.get(), block_.get());
}

std::uint64_t file_streambuf::position() const {
    // For example, a block at offset 65536 with gptr 10 bytes past eback gives 65546.
    return block_offset_ + static_cast<std::uint64_t>(gptr() - eback());
}

void file_streambuf::take_buffered(std::size_t n) {
    setg(eback(), gptr() + static_cast<std::ptrdiff_t>(n), egptr());
}

void file_streambuf::reposition(std::uint64_t offset) {
    block_offset_ = offset;
    at_end_ = false;
    // An empty get area at the block's start, with block_offset_ set to offset, makes position()
    // return offset and the next underflow read there.
    setg(block_.get(), block_.get(), block_.get());
}

file_streambuf::int_type file_streambuf::underflow() {
    if (gptr() < egptr()) {
        return traits_type::to_int_type(*gptr());
    }
    if (read_error_ != 0) {
        return traits_type::eof();
    }
    // Here gptr equals egptr, so this is the offset just past the block's bytes.
    const std::uint64_t next = position();
    const std::ptrdiff_t got = file_io::read_at(fd_, next, block_.get(), block_size_);
    if (got <= 0) {
        if (got < 0) {
            read_error_ = errno != 0 ? errno : EIO;
        }
        reposition(next);
        return traits_type::eof();
    }
    block_offset_ = next;
    // A short read means the block holds the file up to its end; a full read leaves that open.
    at_end_ = static_cast<std::size_t>(got) < block_size_;
    setg(block_.get(), block_.get(), block_.get() + got);
    return traits_type::to_int_type(*gptr());
}

file_streambuf::pos_type file_streambuf::seekoff(off_type offset, std::ios_base::seekdir dir,
                                                 std::ios_base::openmode which) {
    if (dir == std::ios_base::cur) {
        return seekpos(pos_type(static_cast<off_type>(position()) + offset), which);
    }
    if (dir == std::ios_base::beg) {
        return seekpos(pos_type(offset), which);
    }
    // Seeking from the end always fails with -1.
    return pos_type(off_type(-1));  // from the end: never needed, so not offered
}

file_streambuf::pos_type file_streambuf::seekpos(pos_type position, std::ios_base::openmode which) {
    const auto target = static_cast<off_type>(position);
    // Only input seeks are served, and a negative target fails.
    if ((which & std::ios_base::in) == 0 || target < 0) {
        return pos_type(off_type(-1));
    }
    const auto offset = static_cast<std::uint64_t>(target);
    // Within the block: no read needed (the TEXT extractor's step back).
    if (offset >= block_offset_ && offset <= block_offset_ + static_cast<std::uint64_t>(egptr() - eback())) {
        setg(eback(), eback() + static_cast<std::ptrdiff_t>(offset - block_offset_), egptr());
    } else {
        reposition(offset);
    }
    return position;
}

}  // namespace tarnel
