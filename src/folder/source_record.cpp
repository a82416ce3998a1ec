/*
 * Builds, sets and reads the record an output keeps of its input. source_record_bytes lays the
 * fields out little-endian behind the version byte. record_vouches builds the record the present
 * states would give and compares it with the stored bytes as a whole, so one changed field, or one
 * state not known, is no match. Reading goes through record_on, which takes only a record of
 * exactly the set size and version.
 */
#include "folder/source_record.hpp"

#include <cerrno>
#include <limits>

namespace tarnel {

namespace {

constexpr std::uint8_t version = 1;
constexpr std::size_t device_at = 1;
constexpr std::size_t inode_at = 5;

void put_le(std::string& out, std::uint64_t value, std::size_t bytes) {
    for (std::size_t k = 0; k < bytes; ++k) {
        out += static_cast<char>((value >> (8 * k)) & 0xFF);
    }
}

std::uint64_t get_le(std::string_view in, std::size_t at, std::size_t bytes) {
    std::uint64_t value = 0;
    for (std::size_t k = 0; k < bytes; ++k) {
        value |= std::uint64_t{static_cast<std::uint8_t>(in[at + k])} << (8 * k);
    }
    return value;
}

// The record on the file open at fd, where it has one of ours.
bool record_on(int fd, std::string& bytes) {
    // The limit is one byte above the record's size, and the size test after it then takes only a
    // record of exactly that size.
    return file_io::read_note(fd, source_record_name, bytes, source_record_size + 1) &&
           bytes.size() == source_record_size && static_cast<std::uint8_t>(bytes[0]) == version;
}

}  // namespace

std::string source_record_bytes(const file_io::file_stamp& input, const file_io::file_stamp& output) {
    // The device gets four bytes: a larger one gives "", so record_source returns ENOTSUP and no
    // record can vouch for that input.
    if (!input.known() || !output.known() ||
        input.identity.device > std::numeric_limits<std::uint32_t>::max()) {
        return {};
    }
    std::string bytes(1, static_cast<char>(version));
    put_le(bytes, input.identity.device, 4);
    put_le(bytes, input.identity.number, 8);
    // A negative field keeps its bit pattern through the cast: -1 is written as eight 0xFF bytes.
    for (const std::int64_t field :
         {input.size, input.modified_ns, input.changed_ns, output.size, output.modified_ns}) {
        put_le(bytes, static_cast<std::uint64_t>(field), 8);
    }
    return bytes;
}

bool record_vouches(std::string_view bytes, const file_io::file_stamp& input,
                    const file_io::file_stamp& output) {
    const std::string wanted = source_record_bytes(input, output);
    return !wanted.empty() && bytes == wanted;
}

int record_source(int output_fd, const file_io::file_stamp& input, const file_io::file_stamp& output) {
    const std::string bytes = source_record_bytes(input, output);
    return bytes.empty() ? ENOTSUP : file_io::set_note(output_fd, source_record_name, bytes);
}

file_io::file_identity recorded_input(int output_fd) {
    std::string bytes;
    if (!record_on(output_fd, bytes)) {
        return {};
    }
    return {get_le(bytes, device_at, 4), get_le(bytes, inode_at, 8), true};
}

bool vouched_by_record(int output_fd, const file_io::file_stamp& input, const file_io::file_stamp& output) {
    std::string bytes;
    // States not known are checked first, so the attribute is then never read.
    return input.known() && output.known() && record_on(output_fd, bytes) &&
           record_vouches(bytes, input, output);
}

}  // namespace tarnel
