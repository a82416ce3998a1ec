/*
 * Keeps a read position apart from its one block. seek_to and skip move only the position, and a
 * read refills the block at the position only when the position falls outside the bytes the block
 * holds. Reads cost one system call per block rather than per byte, and going back within the
 * block costs none. The first failed read latches in read_error_; after it fill refuses, and every
 * primitive reports the data as missing. The in-memory constructor preloads the whole data as a
 * single block with fd -1; any position below length is then inside that block, and fill returns
 * before reading.
 */
#include "resource/resource_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <limits>

#include "files/new_file.hpp"
#include "platform/file_io.hpp"

namespace tarnel {

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

void append_hex_without_leading_zero(std::string& text, std::uint8_t value) {
    // A value below 0x10 gives one digit, so 0x00 gives "0" and each byte gives one or two digits.
    if (value >= 0x10) {
        text.push_back(hex_digits[value >> 4]);
    }
    text.push_back(hex_digits[value & 0x0F]);
}

}  // namespace

std::string id_name_form(const id_bytes& id) {
    std::string text;
    for (const std::uint8_t byte : id) {
        append_hex_without_leading_zero(text, byte);
    }
    return text;
}

std::string id_digits(const id_bytes& id) {
    std::string text;
    for (const std::uint8_t byte : id) {
        text.push_back(hex_digits[byte >> 4]);
        text.push_back(hex_digits[byte & 0x0F]);
    }
    return text;
}

resource_reader::resource_reader(int fd, std::uint64_t length, std::size_t block_size)
    : fd_(fd),
      length_(length),
      block_size_(block_size),
      block_(std::make_unique_for_overwrite<std::uint8_t[]>(block_size)) {}

resource_reader::resource_reader(const std::uint8_t* data, std::size_t size)
    : resource_reader(-1, size, std::max<std::size_t>(size, 1)) {
    std::copy(data, data + size, block_.get());
    block_filled_ = size;
}

std::size_t resource_reader::buffered() const {
    // A position before the block (after a seek back) or past its filled bytes counts as outside
    // it.
    if (position_ < block_start_ || position_ - block_start_ >= block_filled_) {
        return 0;
    }
    return block_filled_ - static_cast<std::size_t>(position_ - block_start_);
}

bool resource_reader::fill() {
    if (read_error_ != 0 || position_ >= length_) {
        return false;
    }
    // wanted never reaches past the known length: with length 70000, position 65536 and a block of
    // 65536, it is 4464.
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(block_size_, length_ - position_));
    std::size_t got = 0;
    while (got < wanted) {
        // errno is cleared before each read, so a failure that sets no errno is kept as EIO.
        errno = 0;
        const std::ptrdiff_t step = file_io::read_at(fd_, position_ + got, block_.get() + got, wanted - got);
        if (step <= 0) {
            // Nothing before the known length: the file was cut, which is
            // no more the end of the data than a failed read is.
            read_error_ = step < 0 && errno != 0 ? errno : EIO;
            break;
        }
        got += static_cast<std::size_t>(step);
    }
    // The block is marked as filled even when the loop stopped early, so the bytes read before an
    // error stay readable.
    block_start_ = position_;
    block_filled_ = got;
    return got > 0;
}

bool resource_reader::skip(std::uint64_t n) {
    const std::uint64_t left = remaining();
    // The position stops at the length; if it already lies past the end, left is 0 and the
    // position stays where it is.
    position_ += std::min(n, left);
    return n <= left;
}

std::optional<std::uint8_t> resource_reader::read_byte() {
    if (buffered() == 0 && !fill()) {
        return std::nullopt;
    }
    const std::uint8_t byte = *at_position();
    ++position_;
    return byte;
}

std::optional<std::uint16_t> resource_reader::read_u16le() {
    const auto low = read_byte();
    const auto high = read_byte();
    if (!low || !high) {
        return std::nullopt;
    }
    // For example, bytes 34 12 give 0x1234.
    return static_cast<std::uint16_t>(*low | (*high << 8));
}

std::optional<std::uint32_t> resource_reader::read_u32le() {
    std::uint32_t value = 0;
    for (unsigned shift = 0; shift < 32; shift += 8) {
        const auto byte = read_byte();
        if (!byte) {
            return std::nullopt;
        }
        // For example, bytes 01 00 00 80 give 0x80000001.
        value |= static_cast<std::uint32_t>(*byte) << shift;
    }
    return value;
}

bool resource_reader::read_bytes(std::uint64_t n, std::string& out) {
    while (n > 0) {
        if (buffered() == 0 && !fill()) {
            return false;
        }
        // out grows one block's worth at a time, only by bytes actually read, so a large declared
        // n reserves nothing up front.
        const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(n, buffered()));
        out.append(reinterpret_cast<const char*>(at_position()), step);
        position_ += step;
        n -= step;
    }
    return true;
}

std::optional<id_bytes> resource_reader::read_resource_id() {
    const auto first = read_byte();
    const auto second = read_byte();
    const auto third = read_byte();
    if (!first || !second || !third) {
        return std::nullopt;
    }
    return id_bytes{*first, *second, *third};
}

std::uint64_t resource_reader::copy_to(new_file& out, std::uint64_t n) {
    const std::uint64_t left = remaining();
    // The clamp makes the huge n of copy_rest_to stop at the data's end.
    n = std::min(n, left);
    std::uint64_t copied = 0;
    // The kernel copies file to file once the block is used up; where it
    // stops short (no such call here, an error), the block reads go on and
    // tell a read error from a failed write.
    bool kernel_may_copy = true;
    while (copied < n && !out.failed()) {
        // The kernel copy is tried only once the block has nothing at the position, so bytes
        // already buffered go out first through write.
        if (buffered() == 0 && kernel_may_copy) {
            const std::uint64_t moved = out.copy_in(fd_, position_, n - copied);
            position_ += moved;
            copied += moved;
            // Whatever copy_in moved, including none, the rest goes through the block from here
            // on.
            kernel_may_copy = false;
            continue;
        }
        if (buffered() == 0 && !fill()) {
            // fill fails at the end of the data or at a read error, and copied is then below n.
            break;
        }
        const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(n - copied, buffered()));
        // After a failed write the position is not advanced, so it still marks the first byte that
        // did not reach out.
        if (!out.write(at_position(), step)) {
            break;
        }
        position_ += step;
        copied += step;
    }
    return copied;
}

std::uint64_t resource_reader::copy_rest_to(new_file& out) {
    return copy_to(out, std::numeric_limits<std::uint64_t>::max());
}

}  // namespace tarnel
