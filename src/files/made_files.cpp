// The owners of made files (temp_file.hpp, staged_output.hpp).
#include <algorithm>
#include <cerrno>
#include <vector>

#include "files/staged_output.hpp"
#include "files/temp_file.hpp"
#include "platform/interrupts.hpp"

namespace tarnel {

namespace {

// A scratch name taken by a stale file (of a run that was killed) or by a
// parallel run is passed over; this many tries make a clash of all of them
// practically impossible. The temp name is retried as often when other runs
// keep making it between our removal and our create.
constexpr unsigned create_attempts = 100;

// Why a name cannot be made at all: 0, EEXIST when it leads to a file that
// must stay intact, EISDIR for a folder (which could never be replaced nor
// removed: said before any byte is written rather than after). Mostly the
// name is new: one look-up then settles both questions.
int refusal_of(const std::string& name, const std::vector<std::string>& keep_intact) {
    const file_io::path_state state = file_io::state_of(name);
    if (state == file_io::path_state::missing) {
        return 0;
    }
    const bool kept = std::any_of(keep_intact.begin(), keep_intact.end(), [&name](const std::string& file) {
        return file_io::same_file(name, file);
    });
    if (kept) {
        return EEXIST;
    }
    return state == file_io::path_state::directory ? EISDIR : 0;
}

}  // namespace

// The temp file.

temp_file::~temp_file() { remove(); }

file_result temp_file::create(const std::string& name, const std::vector<std::string>& keep_intact) {
    if (const int refused = refusal_of(name, keep_intact); refused != 0) {
        return {file_status::not_created, refused};
    }
    aside_ = file_io::aside_name_for(name, this);
    int error_number = 0;
    // EEXIST: a file that another run made under the temp name after we
    // removed it.
    for (unsigned attempt = 0; attempt < create_attempts; ++attempt) {
        error_number = file_.create(name, aside_.c_str(), true);
        if (error_number != EEXIST) {
            break;
        }
    }
    if (error_number != 0) {
        return {file_status::not_created, error_number};
    }
    pending_ = true;
    return {};
}

int temp_file::remove() {
    if (!pending_) {
        return 0;
    }
    pending_ = false;
    const interrupts::held held;
    // The temp name may hold another run's file by now: it is moved aside
    // and looked at there, so that no file that takes the name meanwhile is
    // removed.
    int error_number = 0;
    if (file_.is_open()) {
        error_number = file_io::remove_if_ours(file_.path().c_str(), aside_.c_str(), file_.fd());
    }
    file_.close();
    file_.unregister();
    return error_number;
}

// An output.

staged_output::~staged_output() { discard(); }

file_result staged_output::create(const std::string& name, const output_policy& policy) {
    name_ = name;
    existing_ = policy.existing;
    if (!policy.looked_at_commit) {
        if (const int refused = refusal_of(name, policy.keep_intact); refused != 0) {
            return {file_status::not_created, refused};
        }
        // A name the system keeps for a device (COM1.jpg on Windows) would
        // be opened as the device: never made.
        if (file_io::reserved_for_device(name)) {
            return {file_status::not_created, EINVAL};
        }
    }
    // Named inside the held folder only where the name is in it; anything
    // else keeps its path.
    folder_ = policy.folder != nullptr && name.starts_with(policy.output_dir) ? policy.folder : nullptr;
    folder_prefix_ = folder_ != nullptr ? policy.output_dir.size() : 0;
    scratch_dir_ = folder_ != nullptr ? std::string() : policy.scratch_dir;
    if (policy.unnamed && file_.create_unnamed(scratch_dir_, folder_) == 0) {
        pending_ = true;
        return {};
    }
    // EEXIST: a stale or parallel run's scratch file. A scratch name is
    // ours alone: nothing is looked at before its removal.
    int error_number = 0;
    for (unsigned attempt = 0; attempt < create_attempts; ++attempt) {
        error_number = file_.create(scratch_dir_ + file_io::scratch_name(attempt), nullptr, false, folder_);
        if (error_number != EEXIST) {
            break;
        }
    }
    if (error_number != 0) {
        return {file_status::not_created, error_number};
    }
    pending_ = true;
    return {};
}

file_result staged_output::commit() {
    if (!pending_) {
        return {file_status::not_written, 0};
    }
    return file_.unnamed() ? commit_unnamed() : commit_named();
}

file_result staged_output::commit_unnamed() {
    if (file_.failed()) {
        return {file_status::not_written, file_.write_error()};
    }
    const int linked = file_io::name_unnamed(file_.fd(), final_call_name(), folder_);
    if (linked == 0) {
        // Whole, and under its name in one step where no file was.
        pending_ = false;
        if (const int error_number = file_.close(); error_number != 0) {
            file_io::remove_file(final_call_name(), folder_);
            return {file_status::not_written, error_number};
        }
        return {};
    }
    if (linked == EEXIST && existing_ == existing_file::never_replace) {
        return {file_status::name_taken, EEXIST};
    }
    // A file to replace (or no link possible there): a scratch name first,
    // then as any named output.
    if (const int error_number = name_in_scratch(); error_number != 0) {
        return {file_status::not_renamed, error_number};
    }
    return commit_named();
}

int staged_output::name_in_scratch() {
    int error_number = 0;
    for (unsigned attempt = 0; attempt < create_attempts; ++attempt) {
        error_number = file_.name_privately(scratch_dir_ + file_io::scratch_name(attempt));
        if (error_number != EEXIST) {
            break;
        }
    }
    return error_number;
}

file_result staged_output::commit_named() {
    file_io::keep_mode_of(final_call_name(), file_.fd(), folder_);
    if (const int error_number = file_.close(); error_number != 0) {
        return {file_status::not_written, error_number};
    }
    int renamed = 0;
    if (existing_ == existing_file::replace) {
        renamed = file_io::rename_replacing(file_.path(), final_call_name(), folder_);
    } else {
        // An interrupt never leaves the empty placeholder with which a file
        // system without a no-replace rename has the final name claimed.
        const interrupts::held held;
        renamed = file_io::rename_not_replacing(file_.path(), final_call_name(), folder_);
    }
    if (renamed == EEXIST && existing_ == existing_file::never_replace) {
        return {file_status::name_taken, EEXIST};
    }
    if (renamed != 0) {
        return {file_status::not_renamed, renamed};
    }
    file_.unregister();
    pending_ = false;
    return {};
}

file_result staged_output::commit_replacing(const file_io::file_identity& judged,
                                            file_io::owned_fd judged_file) {
    if (!pending_) {
        return {file_status::not_written, 0};
    }
    if (file_.failed()) {
        return {file_status::not_written, file_.write_error()};
    }
    if (file_.unnamed()) {
        if (const int error_number = name_in_scratch(); error_number != 0) {
            return {file_status::not_renamed, error_number};
        }
    }
    if (file_.is_open()) {
        file_io::keep_mode_of(final_call_name(), file_.fd(), folder_);
        if (const int error_number = file_.close(); error_number != 0) {
            return {file_status::not_written, error_number};
        }
    }
    // While the scratch name holds the file taken out, an interrupt must
    // not remove it as ours.
    const interrupts::held held;
    const int exchanged = file_io::exchange_names(file_.path(), final_call_name(), folder_);
    if (exchanged == ENOTSUP) {
        judged_file.reset();
        existing_ = existing_file::replace;
        return commit_named();
    }
    if (exchanged != 0) {
        return {file_status::not_renamed, exchanged};
    }
    if (file_io::identity_of(file_.path(), folder_) == judged) {
        // The file judged, now under the scratch name: -f replaces it.
        file_io::remove_file(file_.path(), folder_);
        file_.unregister();
        pending_ = false;
        return {};
    }
    // Another file was put under the name since the look: it goes back,
    // and the output waits under its scratch name to be decided again.
    if (const int back = file_io::exchange_names(file_.path(), final_call_name(), folder_); back != 0) {
        return {file_status::not_renamed, back};
    }
    return {file_status::changed_since_look, 0};
}

bool staged_output::same_bytes_as(int theirs) {
    // Closed already where a commit under a scratch name was tried: read
    // back from that name.
    const bool reopened = !file_.is_open();
    const int mine = reopened ? file_io::open_for_reading(file_.path(), folder_) : file_.fd();
    bool same = mine >= 0 && theirs >= 0 &&
                file_io::describe(theirs).regular_size == static_cast<std::int64_t>(file_.size_written());
    // A short read is continued: only a read that finds nothing is the end.
    const auto read_full = [](int fd, std::uint64_t at, unsigned char* into, std::size_t n) {
        std::size_t have = 0;
        while (have < n) {
            const std::ptrdiff_t got = file_io::read_at(fd, at + have, into + have, n - have);
            if (got <= 0) {
                break;
            }
            have += static_cast<std::size_t>(got);
        }
        return have;
    };
    constexpr std::size_t block = 64 * 1024;
    std::vector<unsigned char> a(same ? block : 0);
    std::vector<unsigned char> b(same ? block : 0);
    for (std::uint64_t at = 0; same && at < file_.size_written(); at += block) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(block, file_.size_written() - at));
        same = read_full(mine, at, a.data(), want) == want && read_full(theirs, at, b.data(), want) == want &&
               std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(want), b.begin());
    }
    if (reopened && mine >= 0) {
        file_io::close_file(mine);
    }
    return same;
}

int staged_output::discard() {
    if (!pending_) {
        return 0;
    }
    pending_ = false;
    if (file_.unnamed()) {
        file_.close();  // it never had a name: it is gone
        return 0;
    }
    const interrupts::held held;
    file_.close();
    const int error_number = file_io::remove_file(file_.path(), folder_);
    file_.unregister();
    // Gone already is what was wanted; anything else leaves the file there.
    return error_number == ENOENT ? 0 : error_number;
}

}  // namespace tarnel
