// Between the registry (interrupts.cpp) and a platform's handler.
#pragma once

#include <cstddef>

#include "platform/file_io.hpp"

namespace tarnel::interrupts {

// Removes every registered file, each at most once; called by a handler.
void remove_registered_files();

// The platform's removal of one unfinished file (its name in `in`, a folder
// held open, or a path where none): a name with an aside name
// and an open fd only while it still holds that file
// (file_io::remove_if_ours), any other name as it is. Async-signal-safe on
// POSIX systems.
void remove_unfinished(const char* name, const char* aside, int fd, const file_io::held_folder* in);

// Waits about a millisecond, as a handler may (nanosleep on POSIX systems).
void pause_briefly();

// A stop asked for by a first interrupt (install_stop_request): true when
// this call is the first to ask.
bool ask_to_stop();

// The pipe that wakes waits when a stop is asked for: the platform makes it
// (where it has one), the handler writes to its write end.
void keep_wake_pipe(int read_end, int write_end);
int wake_writer();

// The message install_cleanup() was given, for the handler to write.
void keep_message(const char* text, std::size_t size);
const char* message_text();
std::size_t message_size();

}  // namespace tarnel::interrupts
