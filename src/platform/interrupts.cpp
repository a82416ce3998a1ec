// The registry of files that an interrupt must remove. The handlers
// (interrupts_posix.cpp, interrupts_windows.cpp) read it at any moment.
#include "platform/interrupts.hpp"

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/interrupts_registry.hpp"

namespace tarnel::interrupts {

namespace {

// Every file that any run of this process has made and not finished.
// Lock-free atomics, so a handler may read them at any moment, on any
// thread.
constexpr int cleanup_slots = max_runs_at_once * files_per_run;

// A slot's life: free -> filling -> ready (a handler may take it) ->
// filling -> free when its owner unregisters, or ready -> taken when a
// handler removes its file. Only a ready slot's fields are read by a
// handler, and only a handler that took it reads them.
enum slot_state : int { slot_free = 0, slot_filling = 1, slot_ready = 2, slot_taken = 3 };
std::atomic<int> cleanup_states[cleanup_slots];
std::atomic<const char*> cleanup_names[cleanup_slots];
std::atomic<const char*> cleanup_asides[cleanup_slots];
std::atomic<const file_io::held_folder*> cleanup_folders[cleanup_slots];
std::atomic<int> cleanup_fds[cleanup_slots];
// Registered before its file is made, and not yet told made (or given up):
// a handler waits for such a slot before it ends the process.
std::atomic<bool> cleanup_unconfirmed[cleanup_slots];
// The slot this thread registered and is making the file of, if any: a
// handler that runs on this thread then cannot wait for it.
thread_local int making_slot = -1;
// Set by a handler before it removes the registered files: the process
// is ending, and a file made after it looked is removed by its maker.
std::atomic<bool> ending{false};
// What the handler writes once the files are gone.
std::atomic<const char*> message_bytes{nullptr};
std::atomic<std::size_t> message_length{0};
// Set by the first interrupt of a run that stops between inputs.
std::atomic<bool> stop_asked{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a handler sets it");
// The end of a pipe that the first signal writes to (stop_wake_fd()).
std::atomic<int> wake_read_end{-1};
std::atomic<int> wake_write_end{-1};
static_assert(std::atomic<int>::is_always_lock_free, "a handler reads it");

// How long a handler waits for a slot that another thread is filling or
// emptying (a few stores), in loads: far longer than those stores take.
constexpr long filling_wait = 1L << 22;
// How long, in pauses of a millisecond, a handler waits for a file being
// made on another thread: far longer than the few calls that make it.
constexpr int confirm_wait_ms = 2000;

void remove_taken_files();

// A thread that would make a file once a handler is ending the process.
[[noreturn]] void wait_for_the_end() {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

}  // namespace

int register_file(const char* name, const char* aside, int fd, const file_io::held_folder* in) {
    for (int k = 0; k < cleanup_slots; ++k) {
        int expected = slot_free;
        if (cleanup_states[k].compare_exchange_strong(expected, slot_filling)) {
            cleanup_names[k].store(name);
            cleanup_asides[k].store(aside);
            cleanup_folders[k].store(in);
            cleanup_fds[k].store(fd);
            // Marked before the end is looked at: a handler that has begun
            // either sees this mark and waits, or is seen here.
            cleanup_unconfirmed[k].store(true);
            if (ending.load()) {
                cleanup_unconfirmed[k].store(false);
                cleanup_states[k].store(slot_free);
                wait_for_the_end();  // nothing more is made
            }
            making_slot = k;
            cleanup_states[k].store(slot_ready);
            return k;
        }
    }
    return -1;
}

void update_fd(int slot, int fd) {
    if (slot >= 0) {
        cleanup_fds[slot].store(fd);
    }
}

void unregister_file(int slot) {
    if (slot < 0) {
        return;
    }
    int expected = slot_ready;
    while (!cleanup_states[slot].compare_exchange_weak(expected, slot_filling)) {
        // A handler took the slot: it is removing the file and then ends
        // the process. The name it reads must stay valid until then.
        expected = slot_ready;
    }
    cleanup_names[slot].store(nullptr);
    cleanup_asides[slot].store(nullptr);
    cleanup_folders[slot].store(nullptr);
    cleanup_fds[slot].store(-1);
    cleanup_unconfirmed[slot].store(false);
    if (making_slot == slot) {
        making_slot = -1;
    }
    cleanup_states[slot].store(slot_free);
}

void confirm_made(int slot) {
    if (slot < 0) {
        return;
    }
    if (ending.load()) {
        // Made after the handler may have looked: removed by its maker,
        // which then waits for the handler to end the process.
        remove_unfinished(cleanup_names[slot].load(), nullptr, -1, cleanup_folders[slot].load());
        cleanup_unconfirmed[slot].store(false);
        wait_for_the_end();
    }
    cleanup_unconfirmed[slot].store(false);
    if (making_slot == slot) {
        making_slot = -1;
    }
}

void remove_registered_files() {
    ending.store(true);
    remove_taken_files();
    // A thread between registering a file and making it is waited for: it
    // sees the end once its file is made, and removes it. This thread's own
    // such file, if it was interrupted there, is removed here.
    for (int k = 0; k < cleanup_slots; ++k) {
        if (k == making_slot) {
            remove_unfinished(cleanup_names[k].load(), nullptr, -1, cleanup_folders[k].load());
            continue;
        }
        for (int waited = 0; cleanup_unconfirmed[k].load() && waited < confirm_wait_ms; ++waited) {
            pause_briefly();
        }
    }
}

namespace {

void remove_taken_files() {
    for (int k = 0; k < cleanup_slots; ++k) {
        // A file whose slot another thread is filling exists already: wait
        // for it (a thread interrupted while it fills its slot is never
        // the handler's own, as files are made with interrupts held).
        for (long waited = 0; cleanup_states[k].load() == slot_filling && waited < filling_wait; ++waited) {
        }
        int expected = slot_ready;
        if (!cleanup_states[k].compare_exchange_strong(expected, slot_taken)) {
            continue;
        }
        remove_unfinished(cleanup_names[k].load(), cleanup_asides[k].load(), cleanup_fds[k].load(),
                          cleanup_folders[k].load());
    }
}

}  // namespace

bool ask_to_stop() { return !stop_asked.exchange(true); }

void keep_wake_pipe(int read_end, int write_end) {
    wake_read_end.store(read_end);
    wake_write_end.store(write_end);
}

int wake_writer() { return wake_write_end.load(); }

int stop_wake_fd() { return wake_read_end.load(); }

bool stop_requested() { return stop_asked.load(); }

void keep_message(const char* text, std::size_t size) {
    message_length.store(size);
    message_bytes.store(text);
}

const char* message_text() { return message_bytes.load(); }
std::size_t message_size() { return message_length.load(); }

}  // namespace tarnel::interrupts
