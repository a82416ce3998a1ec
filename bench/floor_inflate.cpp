// floor_inflate: the least a program can do for one large gzip input on two
// cores, as the floor that tarnel_extract -x is measured against. The main
// thread reads the input and inflates it with ISA-L (which also checks the
// CRC and the length in each member's trailer); a second thread writes the
// expanded bytes to a new file. The same shape as the tool's (reads of
// 256 KiB, three output areas of 512 KiB taken in turn), without a header
// read, a temp name, a copy kept for damage, or a record.
//
//   floor_inflate IN OUT    OUT made anew (an existing one is an error)
//   floor_inflate IN -      the same threads, the blocks taken but not written
//
// Exit status 0 when the input ends after a whole member, 1 otherwise.
#include <fcntl.h>
#include <isa-l/igzip_lib.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t read_size = 256 * 1024;
constexpr std::size_t area_size = 512 * 1024;
constexpr std::size_t areas = 3;

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t wrote = ::write(fd, data, size);
        if (wrote <= 0) {
            return false;
        }
        data += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return true;
}

// A block handed on stays the writer's until areas - 1 later blocks have
// been handed on: the caller then waits for it.
class writer {
public:
    explicit writer(int fd) : fd_(fd), thread_([this] { run(); }) {}
    ~writer() { finish(); }
    writer(const writer&) = delete;
    writer& operator=(const writer&) = delete;

    void hand_on(const std::uint8_t* data, std::size_t size) {
        std::unique_lock lock(mutex_);
        queued_.push_back({data, size});
        lock.unlock();
        work_.notify_one();
        lock.lock();
        room_.wait(lock, [this] { return queued_.size() < areas; });
    }
    bool finish() {
        if (thread_.joinable()) {
            {
                const std::lock_guard lock(mutex_);
                ending_ = true;
            }
            work_.notify_one();
            thread_.join();
        }
        return ok_;
    }

private:
    struct block {
        const std::uint8_t* data;
        std::size_t size;
    };
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            work_.wait(lock, [this] { return !queued_.empty() || ending_; });
            if (queued_.empty()) {
                return;
            }
            const block next = queued_.front();
            lock.unlock();
            const bool wrote = fd_ < 0 || write_all(fd_, next.data, next.size);
            lock.lock();
            ok_ = ok_ && wrote;
            queued_.pop_front();
            lock.unlock();
            room_.notify_one();
            lock.lock();
        }
    }
    int fd_;
    bool ok_ = true;
    bool ending_ = false;
    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable room_;
    std::deque<block> queued_;
    std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: floor_inflate IN OUT|-\n");
        return 2;
    }
    const int in = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    const bool discard = std::strcmp(argv[2], "-") == 0;
    const int out = discard ? -1 : ::open(argv[2], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (in < 0 || (!discard && out < 0)) {
        std::perror("floor_inflate");
        return 1;
    }
    std::vector<std::unique_ptr<std::uint8_t[]>> area;
    for (std::size_t k = 0; k < areas; ++k) {
        area.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(area_size));
    }
    const auto input = std::make_unique_for_overwrite<std::uint8_t[]>(read_size);
    auto state = std::make_unique<inflate_state>();
    isal_inflate_init(state.get());
    state->crc_flag = ISAL_GZIP;

    bool ended = false;
    bool failed = false;
    std::size_t current = 0;
    {
        writer sink(out);
        state->next_out = area[current].get();
        state->avail_out = static_cast<std::uint32_t>(area_size);
        for (;;) {
            if (state->avail_in == 0) {
                const ssize_t got = ::read(in, input.get(), read_size);
                if (got < 0) {
                    failed = true;
                    break;
                }
                if (got == 0) {
                    break;
                }
                state->next_in = input.get();
                state->avail_in = static_cast<std::uint32_t>(got);
            }
            if (isal_inflate(state.get()) != ISAL_DECOMP_OK) {
                failed = true;
                break;
            }
            ended = state->block_state == ISAL_BLOCK_FINISH;
            const bool full = state->avail_out == 0;
            if (full || ended) {
                const auto size = static_cast<std::size_t>(state->next_out - area[current].get());
                sink.hand_on(area[current].get(), size);
                current = (current + 1) % areas;
                state->next_out = area[current].get();
                state->avail_out = static_cast<std::uint32_t>(area_size);
            }
            if (ended) {
                // Another member may follow: its header is read afresh.
                const std::uint8_t* rest = state->next_in;
                const std::uint32_t left = state->avail_in;
                isal_inflate_reset(state.get());
                state->crc_flag = ISAL_GZIP;
                state->next_in = const_cast<std::uint8_t*>(rest);
                state->avail_in = left;
                state->next_out = area[current].get();
                state->avail_out = static_cast<std::uint32_t>(area_size);
            }
        }
        failed = !sink.finish() || failed;
    }
    if (out >= 0 && ::close(out) != 0) {
        failed = true;
    }
    ::close(in);
    return failed || !ended ? 1 : 0;
}
