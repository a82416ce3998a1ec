// Reading primitives over the temp file of expanded data.
//
// Every primitive stops at the end of the input and says so; none of them
// invents a byte, and none reserves memory for a declared length before the
// bytes have arrived (lengths come from the data and may be up to 2^32 - 1).
// Bulk moves go through a fixed block, so memory stays bounded whatever the
// input's size.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "console.hpp"

namespace tarnel {
class made_file;
}

namespace tarnel::resource_reader {

// Size of the block used to move bytes in bulk.
inline constexpr std::size_t block_size = 128 * 1024;

// Positions the stream at an absolute offset. False when the stream refuses.
bool seek_to(std::istream& in, std::uint64_t offset);

// Passes over n bytes, stopping early at the end of the input. True when all
// n bytes were there.
bool skip(std::istream& in, std::uint64_t n);

// The next byte, or nothing at the end of the input.
std::optional<std::uint8_t> read_byte(std::istream& in);

// First byte + 256 * second byte; nothing if either byte is missing.
std::optional<std::uint16_t> read_u16le(std::istream& in);

// b0 + b1 * 2^8 + b2 * 2^16 + b3 * 2^24; nothing if any byte is missing.
std::optional<std::uint32_t> read_u32le(std::istream& in);

// Appends up to n bytes to out, as they arrive. True when all n arrived;
// otherwise out holds the bytes that did.
bool read_bytes(std::istream& in, std::uint64_t n, std::string& out);

// Three bytes rendered as the resource id string; nothing if any is missing.
std::optional<std::string> read_resource_id(std::istream& in);

// Each byte in lowercase hexadecimal without leading zeros, joined: 05 00 1C
// gives "501c", 00 00 00 gives "000". Different ids may share a string.
std::string render_resource_id(std::uint8_t first, std::uint8_t second, std::uint8_t third);

// Bulk moves to a made file. From a file_streambuf they go file to file
// through the kernel where the system can, else in blocks. They stop at the
// end of the input, at a read error (see read_failed) or at the first failed
// write (see out.failed()) and return how many bytes reached out.
std::uint64_t copy_bytes(std::istream& in, std::uint64_t n, made_file& out);
std::uint64_t copy_to_end(std::istream& in, made_file& out);

// True when the stream stopped at a read error rather than at the end of
// the data: the stream is bad, or its file_streambuf could not read.
bool read_failed(const std::istream& in);

}  // namespace tarnel::resource_reader

namespace tarnel {

// Reports input that stopped before <what> was complete: a read error as
// "Unable to read the expanded data!  Aborting...", the end of the data as
// "Incomplete resource: it ends inside the <what>!  Aborting...".
void report_incomplete(const console& io, const std::istream& stream, std::string_view what);

}  // namespace tarnel
