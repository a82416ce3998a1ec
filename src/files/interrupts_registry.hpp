// Between the registry (interrupts.cpp) and a platform's handler.
#pragma once

#include <atomic>

namespace tarnel::file_io {

// Removes every registered file, each at most once; called by a handler.
void remove_registered_files();

// The platform's removal of one registered file: a name with an aside name
// and an open fd only while it still holds that file (remove_own), any other
// name as it is. Async-signal-safe on POSIX systems.
void remove_registered_file(const char* name, const char* aside, int fd);

inline constexpr char interrupted_message[] = "\n\t** Error - Interrupted!  Unfinished files removed.\n";

}  // namespace tarnel::file_io
