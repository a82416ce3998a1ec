// Expansion of gzip data: members one after another, or, for input that is
// not gzip, the bytes as they are.
//
// gzip member (all integers little-endian):
//   0   2  magic 1F 8B
//   2   1  method, 8 (deflate)
//   3   1  flags: 1 text, 2 header CRC, 4 extra, 8 name, 16 comment; 0xE0 reserved
//   4   6  time, extra flags, operating system (not interpreted)
//   ... flag 4: a 2-byte length and that many bytes; flag 8, flag 16: bytes
//       up to and with a NUL; flag 2: the low 16 bits of the CRC-32 of the
//       header bytes before it
//   ... raw deflate data
//   -8  4  CRC-32 of the member's expanded bytes
//   -4  4  their count, modulo 2^32
// After a member, bytes that do not start with the magic are read and
// ignored.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gzip/inflate_engine.hpp"

namespace tarnel {

// Where the compressed bytes come from. read() returns the bytes read (0 at
// the end of the input), or -1 with errno set for a read error.
class byte_source {
public:
    virtual ~byte_source() = default;
    virtual std::ptrdiff_t read(std::uint8_t* buffer, std::size_t size) = 0;
    // Whether the read that failed was ended by a stop asked of the source
    // (an interrupt), which is no fault of the input.
    virtual bool stopped() const { return false; }
};

// Where the expanded bytes go. False when they could not all be written.
class byte_sink {
public:
    virtual ~byte_sink() = default;
    virtual bool write(const std::uint8_t* data, std::size_t size) = 0;
    // Whether what is inflated goes on before each read of the input, and
    // in small pieces, not only when the output block is full: a sink that
    // may end the expansion once it has seen the start asks so until it has
    // seen it, so that no more of the input is read than the block that
    // held the start, nor much more inflated than the start. Asked on the
    // inflating thread, before the sink has a thread of its own.
    virtual bool wants_each_read() const { return false; }
};

enum class expand_fault {
    none,
    ends_early,      // the gzip data stops before its end
    bad_data,        // a damaged header or deflate data
    wrong_checksum,  // a member's CRC-32, or its header CRC, does not match
    wrong_length,    // a member's length does not match
    read_error,      // the input could not be read; see error_number
    write_error,     // the sink refused bytes
    stopped,         // the source was stopped (an interrupt): no fault of the input
};

struct expand_result {
    expand_fault fault = expand_fault::none;
    int error_number = 0;       // errno of a read error
    std::uint64_t written = 0;  // bytes handed to the sink
};

// The threads that a run's expansions may start beside their own to write,
// shared by all of them: a thread is taken while it writes and given back
// after. A run counts its own busy threads against it (the folder tool's
// workers), so a writer starts only where a processor would idle.
class spare_threads {
public:
    explicit spare_threads(int count) : left_(count) {}
    // Takes one where one is left.
    bool try_take();
    // Takes one even where none is left (a worker that runs an input).
    void take() { left_.fetch_sub(1, std::memory_order_relaxed); }
    void give_back() { left_.fetch_add(1, std::memory_order_relaxed); }

private:
    std::atomic<int> left_;
};

// When an expansion hands its sink to a thread of its own: once `from_bytes`
// have been handed on (a small output never pays for a thread) and a thread
// is spare. No threads: never.
struct handoff_offer {
    spare_threads* threads = nullptr;
    std::uint64_t from_bytes = 0;
};

// Expands everything the source holds into the sink, reading the input in
// blocks of in_block_size and handing the output on in blocks of
// out_block_size (raised, where smaller, to what the engine keeps behind
// plus 64, and to 64). Every byte inflated before a fault reaches the sink
// before the fault is returned, so the sink then holds exactly what a
// bit-exact inflater delivers up to it. With hand_on_each_read (a pipe or
// FIFO, whose next read may wait), what has been inflated is handed on
// before each further read, so that the sink sees the start of the data as
// soon as it has come.
// With an offer, the sink may be called on a thread of its
// own from some point on: in order, one call at a time, every call over
// before this returns; a refusal there is returned as write_error, ahead of
// any fault met after the block it refused.
expand_result expand_gzip(byte_source& source, byte_sink& sink, raw_inflater& engine,
                          std::size_t in_block_size, std::size_t out_block_size,
                          bool hand_on_each_read = false, const handoff_offer& offer = {});

}  // namespace tarnel
