// What the rest of the tool needs from the system besides file calls: the
// command line, the console, and how resource bytes become the tool's text.
// One source a platform (system_posix.cpp, system_windows.cpp), which CMake
// picks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnel::platform {

// The command line as the tool's text. On POSIX systems the bytes as they
// came; on Windows the wide command line in UTF-8, since the narrow one is
// in the ANSI code page, which cannot hold every name.
std::vector<std::string> arguments(int argc, char** argv);

// How a redirected stream carries the tool's text on Windows: in the ANSI
// code page, as a Windows console program's output always had, or as UTF-8
// (what scripts read: every name as it is). Elsewhere both are the bytes.
enum class redirected_text { code_page, utf8 };

// Writes one whole message of the tool's text to descriptor 1 or 2. On
// Windows a console is written wide, so every name shows as it is, and a
// redirected stream as `redirected` says. 0, or the errno of a write that
// failed (EPIPE: the reader has gone).
int write_console(int fd, std::string_view text, redirected_text redirected);

// The processors this process may run on (its affinity on Linux), at
// least 1.
unsigned available_processors();

// Whether the shell expands wildcards before the program sees them (POSIX
// shells do; cmd leaves that to the program).
bool shell_expands_wildcards();

// Whether fd is a terminal (on Windows a console).
bool is_terminal(int fd);
// Whether a terminal reads text as UTF-8: by the character set of the
// user's locale on POSIX systems (the process's own locale is left as it
// was); always on Windows, whose console is written wide.
bool terminal_reads_utf8();

// Resource bytes as the tool's text, for a name or a message: on Windows
// they are in the ANSI code page and become UTF-8, so the file made is the
// one the ANSI file API would have made; elsewhere they stay the bytes they
// are.
std::string text_from_resource_bytes(std::string_view bytes);

}  // namespace tarnel::platform
