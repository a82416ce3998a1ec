// The command line, the console and resource text on POSIX systems: bytes
// throughout.
#include <langinfo.h>
#include <locale.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/file_io.hpp"
#include "platform/system.hpp"

namespace tarnel::platform {

// Copies each argv entry as its bytes, with no conversion. The loop stops at argc or at the first
// null entry, whichever comes first, so a count larger than the array never reads past its end.
std::vector<std::string> arguments(int argc, char** argv) {
    std::vector<std::string> result;
    for (int k = 0; k < argc && argv[k] != nullptr; ++k) {
        result.emplace_back(argv[k]);
    }
    return result;
}

unsigned available_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask counts only the processors this process may run on, e.g. 2 when it is
    // pinned to processors 0 and 3 of 8. If the call fails or the set is empty, the count falls
    // back to hardware_concurrency, which may report 0; that is why the result is at least 1.
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&set));
    }
    const unsigned counted = std::thread::hardware_concurrency();
    return counted > 0 ? counted : 1;
}

bool shell_expands_wildcards() { return true; }

int write_console(int fd, std::string_view text, redirected_text /*redirected*/) {
    // When write_all fails, whatever errno holds then is returned as is, e.g. EPIPE.
    return file_io::write_all(fd, text.data(), text.size()) ? 0 : errno;
}

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

bool terminal_reads_utf8() {
    bool utf8 = false;
    // An empty locale name takes the user's locale from the environment, so that nl_langinfo
    // reports its character set. That set must be exactly "UTF-8".
    if (::setlocale(LC_CTYPE, "") != nullptr) {
        const char* const codeset = ::nl_langinfo(CODESET);
        utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
    } else {
        // A locale that is not installed here (or a static build that
        // cannot load it): its name says which character set it means.
        const char* name = nullptr;
        // The first of these variables that is set and not empty is used; later ones are not
        // looked at.
        for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            name = std::getenv(variable);
            if (name != nullptr && *name != '\0') {
                break;
            }
        }
        std::string lower = name != nullptr ? name : "";
        // Lowercased by hand, ASCII letters only, so "en_US.UTF-8" becomes "en_us.utf-8" and
        // matches "utf-8", and "C.UTF8" matches "utf8".
        for (char& c : lower) {
            c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
        utf8 = lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
    }
    ::setlocale(LC_CTYPE, "C");
    return utf8;
}

std::string text_from_resource_bytes(std::string_view bytes) { return std::string(bytes); }

}  // namespace tarnel::platform
