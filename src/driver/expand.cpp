#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver/driver.hpp"
#include "files/file_io.hpp"
#include "files/made_file.hpp"
#include "gzip/gunzip.hpp"
#include "gzip/inflate_engine.hpp"

namespace tarnel {

namespace {

// How one input is expanded: which engine, through which blocks. Decided
// here alone, from the input's size (-1 for a pipe or a FIFO).
struct expansion_plan {
    inflate_engine engine;
    std::size_t input_block;
    std::size_t output_block;
    // Read the input whole first, and expand it again with the build's
    // engine where the first engine (zlib) refuses it as damaged.
    bool read_whole_first;
};

// Block sizes: large enough that system calls and engine calls are few,
// small enough to stay in cache; multi-MiB blocks measured slower here, as
// fresh memory faults in slowly. The CRC of each output block is taken
// right after it is inflated: with zlib's slower inflate a smaller block is
// still in cache then. A small input gets small blocks: a run over a folder
// of thousands of small files pays for every page touched.
constexpr std::size_t input_block_size = 256 * 1024;
constexpr std::size_t zlib_output_block = 128 * 1024;
constexpr std::size_t isal_output_block = 512 * 1024;
constexpr std::size_t small_input_block = 8 * 1024;
constexpr std::size_t small_output_block = 64 * 1024;

// Below isal_worth_from (driver.hpp) zlib's inflate is the faster engine:
// ISA-L's start (it probes the processor on its first calls) costs more than
// it saves on so few bytes. Such an input is read whole first, so that,
// where zlib refuses it as damaged, ISA-L can expand it again: one build
// then gives one answer for the same bytes, whatever their size and whether
// they come from a file or a pipe (ISA-L takes some damaged codes that zlib
// refuses).

expansion_plan plan_for(std::int64_t input_size) {
    const bool known = input_size >= 0;
    const bool small = known && input_size < static_cast<std::int64_t>(small_input_block);
    const inflate_engine engine = default_inflate_engine();
    const bool zlib_first = engine == inflate_engine::isal && known && input_size < isal_worth_from;
    const inflate_engine first = zlib_first ? inflate_engine::zlib : engine;
    return {first, small ? small_input_block : input_block_size,
            small                           ? small_output_block
            : first == inflate_engine::isal ? isal_output_block
                                            : zlib_output_block,
            zlib_first};
}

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

std::string folder_of(const std::string& name) {
#ifdef _WIN32
    const std::size_t last = name.find_last_of("/\\:");
#else
    const std::size_t last = name.rfind('/');
#endif
    return last == std::string::npos ? std::string() : name.substr(0, last + 1);
}

namespace {

class memory_source final : public byte_source {
public:
    explicit memory_source(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    std::ptrdiff_t read(std::uint8_t* buffer, std::size_t size) override {
        const std::size_t n = std::min(size, bytes_.size() - at_);
        std::memcpy(buffer, bytes_.data() + at_, n);
        at_ += n;
        return static_cast<std::ptrdiff_t>(n);
    }

private:
    const std::vector<std::uint8_t>& bytes_;
    std::size_t at_ = 0;
};

expand_result expand_with(inflate_engine engine_kind, const expansion_plan& plan, byte_source& source,
                          byte_sink& sink) {
    std::unique_ptr<raw_inflater> engine = make_raw_inflater(engine_kind);
    if (!engine) {  // not in this build; the plan never asks for that
        engine = make_raw_inflater(inflate_engine::zlib);
    }
    return expand_gzip(source, sink, *engine, plan.input_block, plan.output_block);
}

// The whole of a small regular file, or why it could not be read.
struct whole_input {
    std::vector<std::uint8_t> bytes;
    int error_number = 0;
};

whole_input read_whole(int fd, std::size_t expected) {
    whole_input input;
    input.bytes.resize(expected + 1);  // one more, to see the end in the same read
    std::size_t have = 0;
    for (;;) {
        if (have == input.bytes.size()) {
            input.bytes.resize(have * 2);
        }
        errno = 0;
        const std::ptrdiff_t got =
            file_io::read_some(fd, input.bytes.data() + have, input.bytes.size() - have);
        if (got <= 0) {
            if (got < 0) {
                input.error_number = errno != 0 ? errno : EIO;
            }
            break;
        }
        have += static_cast<std::size_t>(got);
    }
    input.bytes.resize(have);
    return input;
}

}  // namespace

stage_result expand_to_temp(const std::string& input_name, bool keep, made_file& temp, const console& io) {
    // A folder opens on some systems and fails only at the first read,
    // after the temp file would have been made beside it.
    const input_file input(input_name);
    const file_io::open_file_info info =
        input.fd >= 0 ? file_io::describe(input.fd) : file_io::open_file_info{};
    if (input.fd < 0 || info.directory) {
        write_error(io.err, {"Unable to open ", input_name, "!  Aborting..."});
        return stage_result::failed;
    }

    // A temp name that leads to the input itself (a link) is refused: the
    // run could only end by removing the name the user gave for the input.
    // Kept, the temp file is the product: it is made under a scratch name
    // beside the input and appears whole under its name at the end, so a
    // parallel run that reads and removes its own temp file never takes it.
    const std::string temp_name = temp_name_for(input_name);
    const bool created = keep ? temp.create_output(temp_name, {input_name}, io, folder_of(input_name))
                              : temp.create_temp(temp_name, {input_name}, io);
    if (!created) {
        return stage_result::failed;
    }

    const std::int64_t input_size = info.regular_size;
    const expansion_plan plan = plan_for(input_size);
    made_file_sink sink(temp);
    expand_result result;
    if (plan.read_whole_first) {
        whole_input bytes = read_whole(input.fd, static_cast<std::size_t>(input_size));
        memory_source source(bytes.bytes);
        result = expand_with(plan.engine, plan, source, sink);
        if (result.fault == expand_fault::bad_data && temp.restart()) {
            memory_source again(bytes.bytes);
            result = expand_with(default_inflate_engine(), plan, again, sink);
        }
        // The data stopped where the read failed: say why, as the
        // descriptor's reads do.
        if ((result.fault == expand_fault::none || result.fault == expand_fault::ends_early) &&
            bytes.error_number != 0) {
            result = {expand_fault::read_error, bytes.error_number, result.written};
        }
    } else {
        descriptor_source source(input.fd);
        result = expand_with(plan.engine, plan, source, sink);
    }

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
