#include "resource/resource_reader.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>

#include "files/file_io.hpp"
#include "files/made_file.hpp"
#include "resource/file_stream.hpp"

namespace tarnel::resource_reader {

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

void append_hex_without_leading_zero(std::string& text, std::uint8_t value) {
    if (value >= 0x10) {
        text.push_back(hex_digits[value >> 4]);
    }
    text.push_back(hex_digits[value & 0x0F]);
}

// Largest count that one istream call can take.
constexpr std::uint64_t max_stream_count =
    static_cast<std::uint64_t>(std::numeric_limits<std::streamsize>::max());

}  // namespace

bool seek_to(std::istream& in, std::uint64_t offset) {
    if (offset > max_stream_count) {
        return false;
    }
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
    return !in.fail();
}

bool skip(std::istream& in, std::uint64_t n) {
    // ignore() reads through the stream buffer, so a skip past the end stops
    // there rather than seeking into nothing.
    while (n > 0) {
        const std::uint64_t step = std::min<std::uint64_t>(n, max_stream_count);
        in.ignore(static_cast<std::streamsize>(step));
        const auto got = static_cast<std::uint64_t>(in.gcount());
        n -= got;
        if (got < step) {
            return false;
        }
    }
    return true;
}

std::optional<std::uint8_t> read_byte(std::istream& in) {
    const std::istream::int_type c = in.get();
    if (std::istream::traits_type::eq_int_type(c, std::istream::traits_type::eof())) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(std::istream::traits_type::to_char_type(c));
}

std::optional<std::uint16_t> read_u16le(std::istream& in) {
    const auto low = read_byte(in);
    const auto high = read_byte(in);
    if (!low || !high) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(*low | (*high << 8));
}

std::optional<std::uint32_t> read_u32le(std::istream& in) {
    std::uint32_t value = 0;
    for (unsigned shift = 0; shift < 32; shift += 8) {
        const auto byte = read_byte(in);
        if (!byte) {
            return std::nullopt;
        }
        value |= static_cast<std::uint32_t>(*byte) << shift;
    }
    return value;
}

bool read_bytes(std::istream& in, std::uint64_t n, std::string& out) {
    // Grow by at most one block ahead of what has arrived: a declared length
    // of 4 GiB in a 100-byte file costs one block, not 4 GiB.
    while (n > 0) {
        const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(n, block_size));
        const std::size_t old_size = out.size();
        out.resize(old_size + step);
        in.read(out.data() + old_size, static_cast<std::streamsize>(step));
        const auto got = static_cast<std::size_t>(in.gcount());
        out.resize(old_size + got);
        n -= got;
        if (got < step) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> read_resource_id(std::istream& in) {
    const auto first = read_byte(in);
    const auto second = read_byte(in);
    const auto third = read_byte(in);
    if (!first || !second || !third) {
        return std::nullopt;
    }
    return render_resource_id(*first, *second, *third);
}

std::string render_resource_id(std::uint8_t first, std::uint8_t second, std::uint8_t third) {
    std::string text;
    append_hex_without_leading_zero(text, first);
    append_hex_without_leading_zero(text, second);
    append_hex_without_leading_zero(text, third);
    return text;
}

std::uint64_t copy_bytes(std::istream& in, std::uint64_t n, made_file& out) {
    std::uint64_t copied = 0;
    if (auto* file = dynamic_cast<file_streambuf*>(in.rdbuf()); file != nullptr && !out.failed()) {
        // What the stream has read ahead goes first, then the rest file to
        // file; what the kernel does not copy goes on through the loop below.
        const std::size_t buffered = static_cast<std::size_t>(std::min<std::uint64_t>(n, file->buffered()));
        if (!out.write(file->buffered_data(), buffered)) {
            return 0;
        }
        file->take_buffered(buffered);
        copied = buffered;
        if (file->block_reaches_end() && file->buffered() == 0) {
            return copied;  // the last read already met the end of the file
        }
        const std::uint64_t start = file->position();
        const file_io::kernel_copy_result moved =
            file_io::kernel_copy(file->fd(), start, out.fd(), n - copied);
        file->reposition(start + moved.copied);
        copied += moved.copied;
        if (moved.at_end) {
            return copied;
        }
    }
    if (copied == n || out.failed()) {
        return copied;
    }
    const auto block = std::make_unique_for_overwrite<char[]>(block_size);
    while (copied < n) {
        const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(n - copied, block_size));
        in.read(block.get(), static_cast<std::streamsize>(step));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got > 0) {
            if (!out.write(block.get(), got)) {
                break;
            }
            copied += got;
        }
        if (got < step) {
            break;
        }
    }
    return copied;
}

std::uint64_t copy_to_end(std::istream& in, made_file& out) {
    return copy_bytes(in, std::numeric_limits<std::uint64_t>::max(), out);
}

bool read_failed(const std::istream& in) {
    if (in.bad()) {
        return true;
    }
    const auto* file = dynamic_cast<const file_streambuf*>(in.rdbuf());
    return file != nullptr && file->read_error() != 0;
}

}  // namespace tarnel::resource_reader

namespace tarnel {

void report_incomplete(const console& io, const std::istream& stream, std::string_view what) {
    if (resource_reader::read_failed(stream)) {
        write_error(io.err, {"Unable to read the expanded data!  Aborting..."});
        return;
    }
    write_error(io.err, {"Incomplete resource: it ends inside the ", what, "!  Aborting..."});
}

}  // namespace tarnel
