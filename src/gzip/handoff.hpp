// A thread of its own for an expansion's sink (gunzip.cpp): while the
// inflater fills one output block, the sink takes the ones before it (the
// kernel copies them into the page cache), so inflating and writing
// overlap. Blocks reach the sink whole, in order, one call at a time, as
// they would on one thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "gzip/gunzip.hpp"

namespace tarnel {

// The sink's thread. The caller fills `areas` blocks in turn: a block handed
// on is the sink's until the next `areas - 1` have been handed on (the
// last of those calls waits for it), or until finish() has returned.
// Waking a thread is a system call, and a dear one on a virtual machine
// (an interrupt to another processor): the sink's thread, once it has
// taken every block, sleeps until `areas - 1` are queued (the caller still
// has one to fill) or the end, and then takes them all in one waking.
class sink_thread {
public:
    // Starts the thread; started() says whether the system gave one.
    sink_thread(byte_sink& sink, std::size_t areas);
    // Finishes first (a caller that returns early drops no block).
    ~sink_thread();
    sink_thread(const sink_thread&) = delete;
    sink_thread& operator=(const sink_thread&) = delete;

    bool started() const { return thread_.joinable(); }
    // Queues a block for the sink; waits until the sink holds fewer than
    // `areas` blocks. False once the sink has refused a block (this one or an
    // earlier one): the caller stops handing on.
    bool hand_on(const std::uint8_t* data, std::size_t size);
    // Waits until the sink has taken or refused every block queued, and
    // ends the thread: true when it took them all.
    bool finish();

private:
    struct block {
        const std::uint8_t* data;
        std::size_t size;
    };
    void run();

    byte_sink& sink_;
    std::size_t areas_;
    // Queued blocks that wake the sink's thread.
    std::size_t wake_at_;
    std::mutex mutex_;
    std::condition_variable work_;  // the sink's thread waits for blocks
    std::condition_variable room_;  // the caller waits for a free area
    std::deque<block> queued_;      // the front one is being written
    bool refused_ = false;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace tarnel
