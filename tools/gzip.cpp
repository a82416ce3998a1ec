/*
 * Builds and checks compressed test data with zlib. It deflates whole buffers in gzip or raw
 * framing, makes a gzip stream with a sync flush at a chosen input offset, hand-builds gzip
 * members with optional header fields, and inflates to report how far zlib gets and why it stops.
 * Each producer runs deflate once over a buffer sized from deflateBound, so no output loop is
 * needed, and returns an empty string when zlib does not reach the stream end. gzip_member frames
 * raw_deflate output itself, so its header and trailer bytes are set here rather than by zlib.
 */
#include "gzip.hpp"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <memory>

namespace tarnel::build {

namespace {

// Deflates data whole; window_bits as deflateInit2 takes them (15 + 16 for
// the gzip wrapper, -15 for raw deflate).
std::string deflate_whole(std::string_view data, int level, int window_bits,
                          int strategy = Z_DEFAULT_STRATEGY) {
    z_stream stream{};
    // A window_bits of 31 (15 + 16) selects the gzip wrapper, and a negative value drops any
    // wrapper. An empty string comes back when zlib rejects the parameters, such as a level
    // outside -1..9.
    if (deflateInit2(&stream, level, Z_DEFLATED, window_bits, 8, strategy) != Z_OK) {
        return {};
    }
    // deflateBound plus a margin lets the single Z_FINISH call below complete. Any result other
    // than Z_STREAM_END yields an empty string.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return result == Z_STREAM_END ? out : std::string();
}

}  // namespace

std::string gzip(std::string_view data, int level, int strategy) {
    return deflate_whole(data, level, 15 + 16, strategy);
}

std::string raw_deflate(std::string_view data, int level) { return deflate_whole(data, level, -15); }

// at must not exceed data.size(). The stream uses level 6 with the gzip wrapper. bytes stays empty
// if either call fails, though flush_at may still be set.
flushed_gzip gzip_flushed_at(std::string_view data, std::size_t at) {
    flushed_gzip made;
    z_stream stream{};
    if (deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return made;
    }
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 64, '\0');
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(at);
    // The sync flush emits everything for the first at bytes and ends on a byte boundary, so the
    // first flush_at bytes inflate to data's first at bytes on their own.
    const int flushed = deflate(&stream, Z_SYNC_FLUSH);
    made.flush_at = stream.total_out;
    // next_in already points past the first at bytes, so this call continues the same stream with
    // the rest of data.
    stream.avail_in = static_cast<uInt>(data.size() - at);
    const int finished = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (flushed == Z_OK && finished == Z_STREAM_END) {
        made.bytes = out;
    }
    return made;
}

namespace {

void append_le32(std::string& out, std::uint32_t value) {
    // Least significant byte first: 0x01020304 becomes 04 03 02 01, as the gzip trailer stores its
    // CRC and length.
    for (int k = 0; k < 4; ++k) {
        out.push_back(static_cast<char>(value >> (8 * k)));
    }
}

std::uint32_t crc_of(std::string_view bytes) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

}  // namespace

std::string gzip_member(std::string_view data, const member_options& options) {
    std::string out = "\x1F\x8B\x08";
    const int flags = (options.header_crc ? 0x02 : 0) | (options.extra.empty() ? 0 : 0x04) |
                      (options.name ? 0x08 : 0) | (options.comment ? 0x10 : 0);
    out.push_back(static_cast<char>(flags));
    out.append("\x01\x02\x03\x04\x00\x03", 6);  // time, extra flags, OS: not interpreted
    if (!options.extra.empty()) {
        out.push_back(static_cast<char>(options.extra.size() & 0xFF));
        out.push_back(static_cast<char>(options.extra.size() >> 8));
        out += options.extra;
    }
    // The name goes before the comment, each terminated by a zero byte, which is the order gzip
    // readers expect.
    for (const auto& text : {options.name, options.comment}) {
        if (text) {
            out += *text;
            out.push_back('\0');
        }
    }
    if (options.header_crc) {
        // The header CRC is the low 16 bits of CRC-32 over every header byte written so far,
        // including the zero terminators.
        const std::uint32_t crc = crc_of(out);
        out.push_back(static_cast<char>(crc & 0xFF));
        out.push_back(static_cast<char>((crc >> 8) & 0xFF));
    }
    // The member body is raw deflate, followed by the data's CRC-32 and its length, which the cast
    // reduces modulo 2^32.
    out += raw_deflate(data, options.level);
    append_le32(out, crc_of(data));
    append_le32(out, static_cast<std::uint32_t>(data.size()));
    return out;
}

namespace {

// What zlib's inflate delivers from data (window_bits as inflateInit2 takes
// them), up to where it stops, and its reason when it stops at damage.
struct inflated {
    std::string bytes;
    std::string refusal;
};

inflated inflate_whole(std::string_view data, int window_bits) {
    z_stream strm{};
    inflateInit2(&strm, window_bits);
    strm.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    strm.avail_in = static_cast<uInt>(data.size());
    inflated result;
    char block[64 * 1024];
    int ret = Z_OK;
    // The loop continues while inflate fills the whole 64 KiB block. It ends on stream end, on a
    // data error, on a buffer error from truncated input, or on a Z_OK call that left room,
    // meaning the input ran out.
    while (ret == Z_OK) {
        strm.next_out = reinterpret_cast<Bytef*>(block);
        strm.avail_out = sizeof block;
        ret = inflate(&strm, Z_NO_FLUSH);
        // Output is appended before the checks, so partial output from the last call is kept even
        // when inflate stops at damage.
        result.bytes.append(block, sizeof block - strm.avail_out);
        if (ret == Z_OK && strm.avail_out != 0) {
            break;  // all input taken
        }
    }
    if (ret == Z_DATA_ERROR && strm.msg != nullptr) {
        result.refusal = strm.msg;
    }
    inflateEnd(&strm);
    return result;
}

}  // namespace

std::string inflatable(std::string_view gz, std::size_t header) {
    // Skipping the header bytes and inflating raw means the gzip header is never parsed. Bytes
    // past the end of the deflate stream, such as the trailer, are not read.
    return inflate_whole(gz.substr(header), -15).bytes;
}

// With the gzip wrapper, zlib checks the header and the CRC and length trailer, so a damaged
// trailer also yields a reason.
std::string zlib_refusal(std::string_view gz) { return inflate_whole(gz, 15 + 16).refusal; }

bool write_file(const std::string& path, std::string_view bytes) {
    // The deleter closes the file on every return path.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    // The fflush result catches buffered bytes that fwrite accepted but that could not be written.
    return written && std::fflush(file.get()) == 0;
}

}  // namespace tarnel::build
