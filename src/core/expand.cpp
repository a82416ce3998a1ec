#include "core/expand.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gzip/gunzip.hpp"
#include "gzip/inflate_engine.hpp"
#include "platform/file_io.hpp"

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

// Below isal_worth_from zlib's inflate is the faster engine: ISA-L's start
// (it probes the processor on its first calls) costs more than it saves on
// so few bytes. Such an input is read whole first, so that, where zlib
// refuses it as damaged, ISA-L can expand it again: one build then gives
// one answer for the same bytes, whatever their size and whether they come
// from a file or a pipe (ISA-L takes some damaged codes that zlib refuses).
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

// Reads the input through its descriptor, after the bytes already read into
// memory (none, or the start of an input read whole).
// A FIFO, pipe or device opened at once is read through poll, which a
// stop's wake byte ends.
class input_source final : public byte_source {
public:
    input_source(int fd, const read_watch& watch, bool waits,
                 const std::vector<std::uint8_t>* start = nullptr)
        : fd_(fd), watch_(watch), waits_(waits), start_(start) {}
    std::ptrdiff_t read(std::uint8_t* buffer, std::size_t size) override {
        if (start_ != nullptr && at_ < start_->size()) {
            const std::size_t n = std::min(size, start_->size() - at_);
            std::memcpy(buffer, start_->data() + at_, n);
            at_ += n;
            return static_cast<std::ptrdiff_t>(n);
        }
        if (fd_ < 0) {
            return 0;
        }
        if (watch_.stopping && watch_.stopping()) {
            stopped_ = true;
            errno = ECANCELED;
            return -1;
        }
        errno = 0;
        const std::ptrdiff_t got = waits_ ? file_io::read_waiting(fd_, buffer, size, watch_.wake_fd)
                                          : file_io::read_some(fd_, buffer, size);
        // A wait that the stop's wake byte ended.
        stopped_ = got < 0 && waits_ && errno == ECANCELED;
        if (got > 0 && watch_.bytes_read != nullptr) {
            watch_.bytes_read->fetch_add(static_cast<std::uint64_t>(got), std::memory_order_relaxed);
        }
        return got;
    }
    bool stopped() const override { return stopped_; }

private:
    int fd_;
    const read_watch& watch_;
    bool stopped_ = false;
    bool waits_;
    const std::vector<std::uint8_t>* start_;
    std::size_t at_ = 0;
};

class new_file_target final : public expansion_target {
public:
    explicit new_file_target(new_file& file) : file_(file) {}
    bool write(const std::uint8_t* data, std::size_t size) override { return file_.write(data, size); }
    bool restart() override { return file_.restart(); }

private:
    new_file& file_;
};

expand_result expand_with(inflate_engine engine_kind, const expansion_plan& plan, byte_source& source,
                          byte_sink& sink, const read_watch& watch, bool hand_on_each_read = false) {
    const std::unique_ptr<raw_inflater> engine = make_raw_inflater(engine_kind);
    return expand_gzip(source, sink, *engine, plan.input_block, plan.output_block, hand_on_each_read,
                       {watch.writers, writer_thread_from});
}

// A small regular file, read into memory: all of it (complete), or, where
// it grew while it was read (a file still being written), its first `limit`
// bytes; or why it could not be read. `limit` is one more than the size the
// file had, so its end is seen in the same read.
struct small_input {
    std::vector<std::uint8_t> bytes;
    bool complete = false;
    int error_number = 0;
};

small_input read_small(int fd, std::size_t limit, const read_watch& watch) {
    small_input input;
    input.bytes.resize(limit);
    std::size_t have = 0;
    while (have < limit) {
        errno = 0;
        const std::ptrdiff_t got = file_io::read_some(fd, input.bytes.data() + have, limit - have);
        if (got <= 0) {
            input.complete = got == 0;
            if (got < 0) {
                input.error_number = errno != 0 ? errno : EIO;
            }
            break;
        }
        have += static_cast<std::size_t>(got);
    }
    input.bytes.resize(have);
    if (watch.bytes_read != nullptr) {
        watch.bytes_read->fetch_add(have, std::memory_order_relaxed);
    }
    return input;
}

// A small file: zlib first, from memory, and, where zlib refuses it as
// damaged, the build's engine again from the start. A file that outgrew the
// plan while it was read goes on from the descriptor with the build's
// engine alone, as a large one would: memory stays bounded.
expand_result expand_small(int fd, std::int64_t input_size, const expansion_plan& plan,
                           expansion_target& target, const read_watch& watch) {
    const small_input input = read_small(fd, static_cast<std::size_t>(input_size) + 1, watch);
    if (!input.complete && input.error_number == 0) {
        input_source grown(fd, watch, false, &input.bytes);
        return expand_with(default_inflate_engine(), plan, grown, target, watch);
    }
    input_source memory(-1, watch, false, &input.bytes);
    expand_result result = expand_with(plan.engine, plan, memory, target, watch);
    if (result.fault == expand_fault::bad_data && target.restart()) {
        input_source again(-1, watch, false, &input.bytes);
        result = expand_with(default_inflate_engine(), plan, again, target, watch);
    }
    // The data stopped where the read failed: say why, as the descriptor's
    // reads do.
    if ((result.fault == expand_fault::none || result.fault == expand_fault::ends_early) &&
        input.error_number != 0) {
        result = {expand_fault::read_error, input.error_number, result.written};
    }
    return result;
}

}  // namespace

input_file::input_file(const std::string& name, input_opening how)
    : fd_(how == input_opening::at_once ? file_io::open_for_reading_at_once(name)
                                        : file_io::open_for_reading(name)),
      at_once_(how == input_opening::at_once) {
    if (fd_ < 0) {
        open_error_ = errno != 0 ? errno : EIO;
        return;
    }
    const file_io::open_file_info info = file_io::describe(fd_);
    directory_ = info.directory;
    regular_ = info.regular;
    size_ = info.regular_size;
    stamp_ = info.stamp;
}

input_file::~input_file() {
    if (fd_ >= 0) {
        file_io::close_file(fd_);
    }
}

expand_result expand_input(const input_file& input, new_file& target, const read_watch& watch) {
    new_file_target sink(target);
    return expand_input(input, sink, watch);
}

expand_result expand_input(const input_file& input, expansion_target& target, const read_watch& watch) {
    const expansion_plan plan = plan_for(input.size());
    if (plan.read_whole_first) {
        return expand_small(input.fd(), input.size(), plan, target, watch);
    }
    // Only what was opened at once and is no regular file waits in poll;
    // what its reads give is handed on before the next read may wait.
    const bool waits = input.opened_at_once() && !input.regular();
    input_source source(input.fd(), watch, waits);
    return expand_with(plan.engine, plan, source, target, watch, waits);
}

}  // namespace tarnel
