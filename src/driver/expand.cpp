#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "driver/driver.hpp"
#include "extract/extractors.hpp"
#include "extract/output_file.hpp"
#include "resource/layout.hpp"
#include "resource/resource_reader.hpp"

namespace tarnel {

namespace {

// zlib's own buffer for the compressed side. Reads into a block at least
// twice its size let zlib inflate straight into our block, skipping a copy.
constexpr unsigned gz_buffer_size = 128 * 1024;
constexpr unsigned copy_block_size = 2 * gz_buffer_size;
// zlib's buffer when reading a damaged input again: at most twice this many
// bytes are lost before the damage.
constexpr unsigned recovery_buffer_size = 512;

bool is_directory(const std::string& name) {
    struct stat info {};
    return ::stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// gzerror() prefixes its message with the path it was opened with; the
// message we print names the input once, in our own words.
std::string gz_reason(gzFile gz, const std::string& input_name, int& errnum) {
    const char* message = gzerror(gz, &errnum);
    std::string_view reason = message != nullptr ? message : "";
    const std::string prefix = input_name + ": ";
    if (reason.substr(0, prefix.size()) == prefix) {
        reason.remove_prefix(prefix.size());
    }
    if (errnum == Z_ERRNO) {
        return std::strerror(errno);
    }
    return std::string(reason);
}

// Copies the expanded data of gz into temp, dropping the first `skip` bytes
// (already copied by an earlier pass), in reads of at most `step` bytes.
// Stops at the end of the data, at a read error or at a failed write.
// Returns the bytes delivered by gz, skipped ones included.
std::uint64_t copy_expanded(gzFile gz, std::ostream& temp, char* block, unsigned step, std::uint64_t skip) {
    std::uint64_t delivered = 0;
    while (temp) {
        // While skipping, read in whole blocks (fast), but never past the
        // skip: the bytes after it are read in small steps.
        const std::uint64_t left = skip > delivered ? skip - delivered : 0;
        const unsigned want =
            left > 0 ? static_cast<unsigned>(std::min<std::uint64_t>(left, copy_block_size)) : step;
        const int got = gzread(gz, block, want);
        if (got <= 0) {
            break;  // 0: end of the data; negative: an error, told by gzerror
        }
        const auto count = static_cast<std::uint64_t>(got);
        const std::uint64_t drop = std::min(left, count);
        temp.write(block + drop, static_cast<std::streamsize>(count - drop));
        delivered += count;
    }
    return delivered;
}

struct gz_closer {
    void operator()(gzFile_s* gz) const { gzclose(gz); }
};
using gz_handle = std::unique_ptr<gzFile_s, gz_closer>;

}  // namespace

std::string temp_name_for(const std::string& input_name) { return input_name + ".temp"; }

expansion expand_to_temp(extract_mode mode, const std::string& input_name, const console& io) {
    // zlib would open a directory on some systems and fail only at the first
    // read, after the temp file had been made beside it.
    gz_handle gz(is_directory(input_name) ? nullptr : gzopen(input_name.c_str(), "rb"));
    if (!gz) {
        write_error(io.err, {"Unable to open ", input_name, "!  Aborting..."});
        return {false, status_failed};
    }
    gzbuffer(gz.get(), gz_buffer_size);

    // A temp name that leads to the input itself (a link) would be truncated
    // before a byte was read: open_output refuses it.
    const std::string temp_name = temp_name_for(input_name);
    std::ofstream temp;
    if (!open_output(temp, temp_name, {input_name}, io)) {
        return {false, status_failed};
    }

    // Bounded blocks: the expanded data never sits in memory as a whole.
    const auto block = std::make_unique<char[]>(copy_block_size);
    const std::uint64_t expanded = copy_expanded(gz.get(), temp, block.get(), copy_block_size, 0);

    // A stream that stops short leaves gzread() returning 0 as at a clean
    // end; only the error state (or gzclose) tells the two apart.
    int errnum = Z_OK;
    std::string reason = gz_reason(gz.get(), input_name, errnum);
    const int closed = gzclose(gz.release());
    if (errnum == Z_OK && closed != Z_OK) {
        errnum = closed;
        reason = closed == Z_BUF_ERROR ? "unexpected end of file" : "error on close";
    }

    // zlib drops what it inflated in the call that met the damage (a bad
    // block, a wrong checksum), which with large blocks can be the whole of
    // a small file. Read again with a small buffer: then at most twice that
    // buffer (1 KiB) before the damage is lost.
    if (errnum == Z_DATA_ERROR && temp) {
        const gz_handle again(gzopen(input_name.c_str(), "rb"));
        if (again) {
            gzbuffer(again.get(), recovery_buffer_size);
            copy_expanded(again.get(), temp, block.get(), 2 * recovery_buffer_size, expanded);
        }
    }

    if (!finish_output(temp, temp_name, io)) {
        return {false, status_failed};
    }

    const bool damaged = errnum != Z_OK;
    if (damaged) {
        write_error(io.err, {"Unable to expand all of ", input_name, " (", reason,
                             ")!  Continuing with what was expanded..."});
    }

    if (mode == extract_mode::expand_only) {
        if (damaged) {
            return {false, status_failed};
        }
        write_line(io.out, {"\tExpansion complete."});
        return {false, status_done};
    }
    return {true, damaged ? status_failed : status_done};
}

int dispatch_resource(extract_mode mode, const std::string& temp_name, const std::string& input_name,
                      const console& io) {
    namespace rr = resource_reader;
    int status = status_done;
    {
        std::ifstream stream(temp_name, std::ios::in | std::ios::binary);
        if (!stream.is_open()) {
            write_error(io.err, {"Unable to open ", temp_name, " for reading!  Aborting..."});
            return status_failed;  // the temp file is left in place
        }

        // Data shorter than 39 bytes has no datatype: it is unrecognised.
        std::optional<std::uint8_t> datatype;
        if (rr::seek_to(stream, 0) && rr::skip(stream, layout::header_skip_first) &&
            rr::skip(stream, layout::header_skip_second)) {
            datatype = rr::read_byte(stream);
        }

        const bool jpeg = datatype == static_cast<std::uint8_t>(resource_datatype::jpeg_resource);
        const bool text = datatype == static_cast<std::uint8_t>(resource_datatype::text_resource);
        if (stream.bad()) {  // a read error, not short data
            write_error(io.err, {"Unable to read ", temp_name, "!  Aborting..."});
            status = status_failed;
        } else if (jpeg && (mode == extract_mode::any || mode == extract_mode::jpeg_only)) {
            status = extract_jpeg_resource(stream, io, {input_name, temp_name});
        } else if (text && (mode == extract_mode::any || mode == extract_mode::text_only)) {
            status = extract_text_resource(stream, io, {input_name, temp_name});
        } else {
            write_line(io.out, {"\tUnrecognised datatype.  Skipping file."});
        }
    }  // the stream closes here, before its file is deleted
    remove_made_file(temp_name, io);
    return status;
}

}  // namespace tarnel
