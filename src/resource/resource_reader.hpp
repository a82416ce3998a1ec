// The reader of the temp file of expanded data: the one way the dispatch and
// the extractors see those bytes.
//
// It reads the file open at a descriptor, at absolute offsets, through one
// fixed block (never zero-filled), and knows how many bytes the file holds:
// the expansion counted them as it wrote them. So the data ends only at that
// length. A read that returns fewer bytes than asked is continued; a read
// that fails, or that finds nothing before the known length (the file was cut
// behind our back), is a read error, kept in read_error() and never taken for
// the end of the data. Bytes read before it stay readable.
//
// Every primitive stops at the end of the data (or at a read error) and says
// so; none invents a byte, and none reserves memory for a declared length
// beyond what the file holds (lengths come from the data, up to 2^32 - 1).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarnel {

class new_file;

// A resource id's three bytes, in file order.
using id_bytes = std::array<std::uint8_t, 3>;

// The id as output names hold it: each byte in lowercase hexadecimal without
// leading zeros, joined: 05 00 1C gives "501c", 00 00 00 gives "000".
// Different ids may share it (10 01 00 and 01 00 10 give "1010").
std::string id_name_form(const id_bytes& id);

// The id told apart from every other: two lowercase hexadecimal digits a
// byte, in file order: 01 01 10 gives "010110".
std::string id_digits(const id_bytes& id);

class resource_reader {
public:
    static constexpr std::size_t default_block_size = 64 * 1024;

    // fd stays the caller's and open for the reader's lifetime; length is how
    // many bytes the file holds. The reader starts at offset 0.
    resource_reader(int fd, std::uint64_t length, std::size_t block_size = default_block_size);
    // Over a copy of bytes in memory (the start of the data, as it comes
    // from the expansion): the data is those bytes, and nothing is read.
    resource_reader(const std::uint8_t* data, std::size_t size);

    // How many bytes the data holds.
    std::uint64_t length() const { return length_; }

    std::uint64_t position() const { return position_; }
    // Bytes of the data from the position to its end.
    std::uint64_t remaining() const { return position_ < length_ ? length_ - position_ : 0; }
    // The errno of the read that failed, or 0. After one, no more is read.
    int read_error() const { return read_error_; }

    // Positions the reader at an absolute offset (past the end is allowed:
    // the next read then says the data has ended).
    void seek_to(std::uint64_t offset) { position_ = offset; }
    // Passes over n bytes, stopping at the end of the data. True when all n
    // were there. The bytes passed over are not read.
    bool skip(std::uint64_t n);

    // The next byte; nothing at the end of the data or at a read error.
    std::optional<std::uint8_t> read_byte();
    // First byte + 256 * second byte; nothing if either is missing.
    std::optional<std::uint16_t> read_u16le();
    // b0 + b1 * 2^8 + b2 * 2^16 + b3 * 2^24; nothing if any is missing.
    std::optional<std::uint32_t> read_u32le();
    // Appends up to n bytes to out. True when all n were there; otherwise
    // out holds the bytes that were.
    bool read_bytes(std::uint64_t n, std::string& out);
    // The resource id's three bytes; nothing if any is missing.
    std::optional<id_bytes> read_resource_id();

    // Copies up to n bytes from the position to out, file to file through
    // the kernel where the system can (out.copy_in), else through the block
    // (out.write), and returns how many reached out. Stops at the end of the
    // data, at a read error (read_error()) or at the first failed write
    // (out.failed()).
    std::uint64_t copy_to(new_file& out, std::uint64_t n);
    // The same for everything from the position to the end of the data.
    std::uint64_t copy_rest_to(new_file& out);

private:
    // Bytes of the block from the position on; 0 when the position lies
    // outside it.
    std::size_t buffered() const;
    const std::uint8_t* at_position() const { return block_.get() + (position_ - block_start_); }
    // Reads the block at the position. False when nothing could be read
    // there: the end of the data, or a read error.
    bool fill();

    int fd_;
    std::uint64_t length_;
    std::uint64_t position_ = 0;
    std::size_t block_size_;
    std::unique_ptr<std::uint8_t[]> block_;
    std::uint64_t block_start_ = 0;  // file offset of block_[0]
    std::size_t block_filled_ = 0;   // bytes of the block that hold data
    int read_error_ = 0;
};

}  // namespace tarnel
