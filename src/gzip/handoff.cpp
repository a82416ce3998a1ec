#include "gzip/handoff.hpp"

#include <system_error>

namespace tarnel {

bool spare_threads::try_take() {
    int left = left_.load(std::memory_order_relaxed);
    while (left > 0) {
        if (left_.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
            return true;
        }
    }
    return false;
}

sink_thread::sink_thread(byte_sink& sink, std::size_t areas) : sink_(sink), areas_(areas) {
    try {
        thread_ = std::thread(&sink_thread::run, this);
    } catch (const std::system_error&) {
        // No thread to be had: the caller writes on its own thread.
    }
}

sink_thread::~sink_thread() { finish(); }

bool sink_thread::hand_on(const std::uint8_t* data, std::size_t size) {
    std::unique_lock lock(mutex_);
    if (refused_) {
        return false;
    }
    queued_.push_back({data, size});
    changed_.notify_all();
    changed_.wait(lock, [this] { return queued_.size() < areas_ || refused_; });
    return !refused_;
}

bool sink_thread::finish() {
    if (thread_.joinable()) {
        {
            const std::lock_guard lock(mutex_);
            ending_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    return !refused_;
}

void sink_thread::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !queued_.empty() || ending_; });
        if (queued_.empty()) {
            return;  // ending, and every block taken
        }
        const block next = queued_.front();
        bool taken = false;
        if (!refused_) {
            lock.unlock();
            taken = sink_.write(next.data, next.size);
            lock.lock();
        }
        // After a refusal the rest is dropped: the sink sees nothing past
        // the block it refused, as on one thread.
        refused_ = refused_ || !taken;
        queued_.pop_front();
        changed_.notify_all();
    }
}

}  // namespace tarnel
