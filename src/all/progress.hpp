// What the progress line works out: the rate inputs are read at, and the
// time left.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

namespace tarnel {

// The input rate of the last few seconds: a rate from a run's first moments
// (a cached file read at memory speed, one sample a few milliseconds long)
// says nothing of the rest, nor does one from a minute ago.
class rate_window {
public:
    using clock_type = std::chrono::steady_clock;
    static constexpr std::chrono::seconds span{5};
    static constexpr double least_seconds = 1.0;

    // The bytes read by then (they only grow).
    void add(clock_type::time_point when, std::uint64_t bytes) {
        samples_.emplace_back(when, bytes);
        while (samples_.size() > 2 && when - samples_[1].first >= span) {
            samples_.pop_front();
        }
    }
    // Bytes a second over the window, once it spans least_seconds and
    // something was read in it; 0 until then.
    double rate() const {
        if (samples_.size() < 2) {
            return 0;
        }
        const std::chrono::duration<double> seconds = samples_.back().first - samples_.front().first;
        const std::uint64_t bytes = samples_.back().second - samples_.front().second;
        return seconds.count() >= least_seconds && bytes > 0 ? static_cast<double>(bytes) / seconds.count()
                                                             : 0;
    }

private:
    std::deque<std::pair<clock_type::time_point, std::uint64_t>> samples_;
};

// The time left, by bytes: those not yet read of all inputs (the inputs in
// progress too) at the rate. None while the rate is not known or nothing
// is left to read.
inline std::optional<double> seconds_left(std::uint64_t total_bytes, std::uint64_t read, double rate) {
    if (rate <= 0 || total_bytes <= read) {
        return std::nullopt;
    }
    return static_cast<double>(total_bytes - read) / rate;
}

}  // namespace tarnel
