// The expansion of an input into the file of its expanded data.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "files/new_file.hpp"
#include "gzip/gunzip.hpp"

namespace tarnel {

// In a build with ISA-L, a regular file smaller than this is inflated by
// zlib first: below it ISA-L's start costs more than its faster inflate
// saves (bench/README.md, "Engine cut-off").
inline constexpr std::int64_t isal_worth_from = 32 * 1024;

// How an input is opened: tarnel_extract waits in open() for a FIFO's
// writer; the folder tool opens at once and waits in its reads, which a
// stop can end (read_watch).
enum class input_opening { waiting, at_once };

// The input, open for reading while this lives. A folder opens on some
// systems and fails only at the first read: it is not usable.
class input_file {
public:
    explicit input_file(const std::string& name, input_opening how = input_opening::waiting);
    ~input_file();
    input_file(const input_file&) = delete;
    input_file& operator=(const input_file&) = delete;

    bool usable() const { return fd_ >= 0 && !directory_; }
    // Why it could not be opened (0 for a folder, which opened).
    int open_error() const { return open_error_; }
    int fd() const { return fd_; }
    // The size of a regular file; -1 for a pipe, a FIFO or a device.
    std::int64_t size() const { return size_; }
    bool regular() const { return regular_; }
    bool opened_at_once() const { return at_once_; }
    // Its state when it was opened, a regular file's (file_io::file_stamp).
    const file_io::file_stamp& stamp() const { return stamp_; }

private:
    int fd_ = -1;
    int open_error_ = 0;
    bool directory_ = false;
    bool regular_ = false;
    bool at_once_ = false;
    std::int64_t size_ = -1;
    file_io::file_stamp stamp_;
};

// What the folder tool watches while an input is read: the bytes read, for
// its progress, and a stop, asked between reads and ending a wait for a
// FIFO's bytes (wake_fd). An expansion that a stop ended says so
// (expand_fault::stopped): no fault of the input.
struct read_watch {
    std::atomic<std::uint64_t>* bytes_read = nullptr;
    std::function<bool()> stopping;
    int wake_fd = -1;
    // Threads the output may be written on beside the inflating one (where
    // it is large); none: on the inflating one alone.
    spare_threads* writers = nullptr;
};

// Where an expansion goes: bytes, and a way back to the start (a small
// input that zlib refuses is expanded again by the build's engine).
class expansion_target : public byte_sink {
public:
    virtual bool restart() = 0;
};

// An output larger than this is written on a thread of its own where one
// is spare (bench/README.md, "Writing beside inflating"): below it the
// thread's start costs more than the overlap saves.
inline constexpr std::uint64_t writer_thread_from = 1 << 20;

// Expands the whole input into target, which counts the bytes it took
// (target.size_written()). The fault says where the input was damaged or
// could not be read; a write that failed is kept by target (failed()).
expand_result expand_input(const input_file& input, new_file& target, const read_watch& watch = {});
expand_result expand_input(const input_file& input, expansion_target& target, const read_watch& watch = {});

}  // namespace tarnel
