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

sink_thread::sink_thread(byte_sink& sink, std::size_t areas)
    : sink_(sink), areas_(areas), wake_at_(areas > 1 ? areas - 1 : 1) {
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
    if (queued_.size() < wake_at_) {
        return true;  // the sink's thread is awake, or is woken by a later block
    }
    // Notified outside the lock, so that the woken thread does not wait at
    // once for the lock the caller holds (a second waking).
    lock.unlock();
    work_.notify_one();
    lock.lock();
    room_.wait(lock, [this] { return queued_.size() < areas_ || refused_; });
    return !refused_;
}

bool sink_thread::finish() {
    if (thread_.joinable()) {
        {
            const std::lock_guard lock(mutex_);
            ending_ = true;
        }
        work_.notify_one();
        thread_.join();
    }
    return !refused_;
}

void sink_thread::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Asleep until wake_at_ blocks are queued, or the end; awake, it
        // takes every block queued before it sleeps again.
        work_.wait(lock, [this] { return queued_.size() >= wake_at_ || ending_; });
        while (!queued_.empty()) {
            const block next = queued_.front();
            // After a refusal the rest is dropped: the sink sees nothing
            // past the block it refused, as on one thread.
            const bool refused = refused_;
            lock.unlock();
            const bool taken = !refused && sink_.write(next.data, next.size);
            lock.lock();
            refused_ = refused_ || !taken;
            queued_.pop_front();
            lock.unlock();
            room_.notify_one();
            lock.lock();
        }
        if (ending_) {
            return;  // every block taken
        }
    }
}

}  // namespace tarnel
