/*
 * Holds the platform-neutral file helpers, built on the primitive calls declared in file_io.hpp.
 * It loops single reads and writes until they are done, and it moves and releases held folders so
 * that each handle is closed exactly once. It parses the shape and owning process id of the tool's
 * scratch names, and it checks names against the device names Windows reserves.
 */
#include "platform/file_io.hpp"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace tarnel::file_io {

// A write may take fewer bytes than asked, so the loop advances by what was taken: with 10 bytes,
// a first write of 6 leaves a second call for 4.
bool write_all(int fd, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const std::ptrdiff_t wrote = write_some(fd, bytes, size);
        if (wrote <= 0) {
            if (wrote == 0) {
                // A write that returns 0 sets no errno of its own, so ENOSPC is set to give the
                // caller a reason; after -1 the errno from write_some stands.
                errno = ENOSPC;  // a device that takes nothing more is full
            }
            return false;
        }
        bytes += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return true;
}

// Drops the prefix that folder_of returns, so "a/b/c.jpg" gives "c.jpg"; a name with no separator
// comes back whole.
std::string name_in_folder(const std::string& name) { return name.substr(folder_of(name).size()); }

held_folder::~held_folder() { release(native_); }

// The source is left at -1, so its destructor and any later release do nothing and the handle is
// released only once.
held_folder::held_folder(held_folder&& other) noexcept
    : native_(std::exchange(other.native_, -1)), path_(std::move(other.path_)) {}

held_folder& held_folder::operator=(held_folder&& other) noexcept {
    if (this != &other) {
        // The handle held before is released before it is overwritten, so assigning into an open
        // folder does not leak it.
        release(native_);
        native_ = std::exchange(other.native_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

// native_ stays -1, so is_open() is false and files are named by path_; being a friend, this
// function can set path_ directly.
held_folder unopened_folder(std::string path) {
    held_folder folder;
    folder.path_ = std::move(path);
    return folder;
}

std::string with_one_separator(std::string path) {
    for (char& c : path) {
        if (is_separator(c)) {
            c = path_separator;
        }
    }
    return path;
}

// Appends to bytes without clearing it; on a failed read it returns errno and keeps what was read
// before.
int read_to_end(int fd, std::string& bytes) {
    char block[65536];
    for (;;) {
        // A short read is not the end: only a read of nothing is.
        const std::ptrdiff_t got = read_some(fd, block, sizeof block);
        if (got < 0) {
            return errno;
        }
        if (got == 0) {
            return 0;
        }
        bytes.append(block, static_cast<std::size_t>(got));
    }
}

// The buffer is sized to most and then cut to what arrived; a failure and the end of the file both
// just stop the loop.
std::string read_start(int fd, std::size_t most) {
    std::string bytes(most, '\0');
    std::size_t got = 0;
    while (got < most) {
        // A short read is not the end: only a read of nothing is.
        const std::ptrdiff_t n = read_at(fd, got, bytes.data() + got, most - got);
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

namespace {

// A run of 1 to 20 decimal digits at text[at...]: where it ends, or npos.
std::size_t after_digits(std::string_view text, std::size_t at) {
    // At most 20 digits; a 21st makes the whole run rejected (npos) rather than split, so "123-"
    // at 0 gives 3.
    std::size_t end = at;
    while (end < text.size() && end - at < 20 && text[end] >= '0' && text[end] <= '9') {
        ++end;
    }
    return end == at || (end < text.size() && text[end] >= '0' && text[end] <= '9') ? std::string_view::npos
                                                                                    : end;
}

bool upper_equals(std::string_view text, std::string_view upper) {
    if (text.size() != upper.size()) {
        return false;
    }
    for (std::size_t k = 0; k < text.size(); ++k) {
        char c = text[k];
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
        if (c != upper[k]) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Counts '-'-separated digit groups after the lead, then matches the rest exactly:
// ".tarnel-12-3-4.part" gives 3 groups and ".part"; with "case.tmp" the third group fails to
// parse, leaving that text as the rest.
scratch_shape scratch_shape_of(std::string_view name) {
    constexpr std::string_view lead = ".tarnel-";
    if (name.substr(0, lead.size()) != lead) {
        return scratch_shape::none;
    }
    std::size_t at = lead.size();
    unsigned groups = 0;
    for (;;) {
        const std::size_t end = after_digits(name, at);
        if (end == std::string_view::npos) {
            break;
        }
        ++groups;
        at = end;
        if (at >= name.size() || name[at] != '-') {
            break;
        }
        ++at;
    }
    const std::string_view rest = name.substr(at);
    if (groups == 3 && rest == ".part") {
        return scratch_shape::part;
    }
    if (groups == 4 && rest == ".tmp") {
        return scratch_shape::private_tmp;
    }
    if (groups == 3 && rest == ".gone") {
        return scratch_shape::aside;
    }
    if (groups == 2 && rest == "case.tmp") {
        return scratch_shape::case_probe;
    }
    return scratch_shape::none;
}

unsigned long scratch_owner(std::string_view name) {
    constexpr std::string_view lead = ".tarnel-";
    unsigned long pid = 0;
    // Reads the first digit group only when the whole name has a scratch shape:
    // ".tarnel-4021-7-9.part" gives 4021, and any other name gives 0.
    for (std::size_t at = lead.size(); scratch_shape_of(name) != scratch_shape::none && at < name.size() &&
                                       name[at] >= '0' && name[at] <= '9';
         ++at) {
        pid = pid * 10 + static_cast<unsigned long>(name[at] - '0');
    }
    return pid;
}

bool names_a_windows_device(std::string_view name) {
    // With no dot, find gives npos and min keeps the whole name; trailing spaces are dropped, so
    // "con .txt" gives "con", which matches.
    std::string_view stem = name.substr(0, std::min(name.find('.'), name.size()));
    while (!stem.empty() && stem.back() == ' ') {
        stem.remove_suffix(1);
    }
    for (const std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (upper_equals(stem, device)) {
            return true;
        }
    }
    // COM and LPT need a suffix, so a stem shorter than 4 fails; "lpt3" matches, while "COM0" and
    // "COM10" do not, and a superscript digit is its two-byte UTF-8 form.
    if (stem.size() < 4 ||
        !(upper_equals(stem.substr(0, 3), "COM") || upper_equals(stem.substr(0, 3), "LPT"))) {
        return false;
    }
    const std::string_view digit = stem.substr(3);
    // 1-9, or the superscripts one, two and three (U+00B9, U+00B2, U+00B3).
    return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\xC2\xB9" ||
           digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

}  // namespace tarnel::file_io
