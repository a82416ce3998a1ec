#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "driver/driver.hpp"
#include "driver/gunzip.hpp"
#include "driver/inflate_engine.hpp"
#include "extract/output_file.hpp"
#include "file_io.hpp"

namespace tarnel {

namespace {

// Block sizes: large enough that system calls and engine calls are few,
// small enough to stay in cache; multi-MiB blocks measured slower here, as
// fresh memory faults in slowly. A small input gets small blocks: a run
// over a folder of thousands of small files pays for every page touched.
constexpr std::size_t input_block_size = 256 * 1024;
// zlib checks each block's CRC after inflating it: it must still be in cache.
constexpr std::size_t zlib_output_block = 128 * 1024;
constexpr std::size_t isal_output_block = 512 * 1024;
constexpr std::size_t small_input_block = 8 * 1024;
constexpr std::size_t small_output_block = 64 * 1024;

// Below this input size zlib's inflate is the faster engine: ISA-L's start
// (it probes the processor on its first calls, which is slow in a virtual
// machine) costs more than it saves on so few bytes.
constexpr std::int64_t isal_worth_from = 64 * 1024;

class descriptor_source final : public byte_source {
public:
    explicit descriptor_source(int fd) : fd_(fd) {}
    std::ptrdiff_t read(std::uint8_t* buffer, std::size_t size) override {
        errno = 0;
        return file_io::read_some(fd_, buffer, size);
    }

private:
    int fd_;
};

class made_file_sink final : public byte_sink {
public:
    explicit made_file_sink(made_file& file) : file_(file) {}
    bool write(const std::uint8_t* data, std::size_t size) override { return file_.write(data, size); }

private:
    made_file& file_;
};

// Closes the input when the expansion ends, whichever way.
struct input_file {
    int fd;
    explicit input_file(const std::string& name) : fd(file_io::open_for_reading(name)) {}
    ~input_file() {
        if (fd >= 0) {
            file_io::close_file(fd);
        }
    }
    input_file(const input_file&) = delete;
    input_file& operator=(const input_file&) = delete;
};

}  // namespace

std::string temp_name_for(const std::string& input_name) { return input_name + ".temp"; }

stage_result expand_to_temp(const std::string& input_name, made_file& temp, const console& io,
                            inflate_engine engine_kind) {
    // A folder opens on some systems and fails only at the first read,
    // after the temp file would have been made beside it.
    const input_file input(input_name);
    if (input.fd < 0 || file_io::is_directory(input.fd)) {
        write_error(io.err, {"Unable to open ", input_name, "!  Aborting..."});
        return stage_result::failed;
    }

    // A temp name that leads to the input itself (a link) would be truncated
    // before a byte was read: create_temp refuses it.
    if (!temp.create_temp(temp_name_for(input_name), {input_name}, io)) {
        return stage_result::failed;
    }

    const std::int64_t input_size = file_io::regular_file_size(input.fd);
    const bool small = input_size >= 0 && static_cast<std::uint64_t>(input_size) < small_input_block;
    if (engine_kind == inflate_engine::isal && input_size >= 0 && input_size < isal_worth_from) {
        engine_kind = inflate_engine::zlib;
    }
    const std::unique_ptr<raw_inflater> engine = make_raw_inflater(engine_kind);
    descriptor_source source(input.fd);
    made_file_sink sink(temp);
    const std::size_t output_block =
        engine_kind == inflate_engine::isal ? isal_output_block : zlib_output_block;
    const expand_result result =
        expand_gzip(source, sink, *engine, small ? small_input_block : input_block_size,
                    small ? small_output_block : output_block);

    if (!temp.check_written()) {  // reports the write failure and removes the temp file
        return stage_result::failed;
    }
    if (result.fault == expand_fault::none) {
        return stage_result::done;
    }
    const std::string reason = result.fault == expand_fault::read_error
                                   ? std::strerror(result.error_number)
                                   : std::string(fault_reason(result.fault));
    write_error(io.err, {"Unable to expand all of ", input_name, " (", reason,
                         ")!  Continuing with what was expanded..."});
    return stage_result::damaged;
}

}  // namespace tarnel
