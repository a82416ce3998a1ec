#include "files/made_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/file_io.hpp"
#include "files/interrupts.hpp"

namespace tarnel {

namespace {

// " (<reason>)" for an errno value, or nothing for none.
std::string reason_for(int error_number) {
    if (error_number == 0) {
        return {};
    }
    return std::string(" (") + std::strerror(error_number) + ")";
}

// A scratch name taken by a stale file (of a run that was killed) or by a
// parallel run is passed over; this many tries make a clash of all of them
// practically impossible. The temp name is retried as often when other runs
// keep making it between our removal and our create.
constexpr unsigned create_attempts = 100;

// "Unable to delete <name> (<reason>)!": the file stays; the status is the
// caller's.
void report_undeleted(const std::string& name, int error_number, const console& io) {
    write_error(io.err, {"Unable to delete ", io.shown_on_err(name), reason_for(error_number), "!"});
}

}  // namespace

made_file::~made_file() {
    if (pending_) {
        discard();
    }
}

bool made_file::create_temp(const std::string& name, const std::vector<std::string>& keep_intact,
                            const console& io) {
    return open_as(kind::temp, name, keep_intact, io, {});
}

bool made_file::create_output(const std::string& name, const std::vector<std::string>& keep_intact,
                              const console& io, const std::string& scratch_dir) {
    return open_as(kind::output, name, keep_intact, io, scratch_dir);
}

bool made_file::create_registered() {
    const file_io::interrupts_held held;
    if (kind_ == kind::temp) {
        // A link, a FIFO, an older file: gone, never opened. A name that
        // cannot be removed (a folder; on Windows a file held open by a
        // program that shares no deletion) fails.
        const int error_number = file_io::remove_name(path_);
        if (error_number != 0 && error_number != ENOENT) {
            errno = error_number;
            return false;
        }
    }
    fd_ = file_io::create_new(path_);
    if (fd_ < 0) {
        return false;
    }
    // The temp name may come to hold another run's file: at the end it is
    // removed only while it holds ours, checked aside. A scratch name is
    // ours alone.
    cleanup_slot_ =
        file_io::register_for_cleanup(path_.c_str(), kind_ == kind::temp ? aside_.c_str() : nullptr, fd_);
    return true;
}

bool made_file::open_as(kind made_as, const std::string& name, const std::vector<std::string>& keep_intact,
                        const console& io, const std::string& scratch_dir) {
    kind_ = made_as;
    name_ = name;
    io_ = &io;
    write_error_ = 0;
    size_written_ = 0;
    if (kind_ == kind::temp) {
        aside_ = file_io::aside_name_for(name);
    }
    // Mostly the name is new: one look-up then settles both questions.
    const file_io::path_state state = file_io::state_of(name);
    const bool kept = state != file_io::path_state::missing &&
                      std::any_of(keep_intact.begin(), keep_intact.end(), [&name](const std::string& file) {
                          return file_io::same_file(name, file);
                      });
    // A folder of the name could never be replaced nor removed: say so
    // before any byte is written rather than after.
    if (!kept && state != file_io::path_state::directory) {
        // EEXIST: a stale or parallel run's scratch file, or a file that
        // another run made under the temp name after we removed it.
        for (unsigned attempt = 0; attempt < create_attempts; ++attempt) {
            path_ = kind_ == kind::output ? scratch_dir + file_io::scratch_name(attempt) : name;
            if (create_registered() || errno != EEXIST) {
                break;
            }
        }
    }
    if (fd_ < 0) {
        write_error(io.err, {"Unable to open ", io.shown_on_err(name), " for writing!  Aborting..."});
        return false;
    }
    pending_ = true;
    return true;
}

bool made_file::write(const void* data, std::size_t size) {
    if (write_error_ != 0 || fd_ < 0) {
        return false;
    }
    if (!file_io::write_all(fd_, data, size)) {
        write_error_ = errno != 0 ? errno : EIO;
        return false;
    }
    size_written_ += size;
    return true;
}

bool made_file::check_written() {
    if (write_error_ == 0) {
        return true;
    }
    write_error(io_->err,
                {"Unable to write ", io_->shown_on_err(name_), reason_for(write_error_), "!  Aborting..."});
    discard();
    return false;
}

bool made_file::restart() {
    if (fd_ < 0 || !file_io::truncate_file(fd_)) {
        return false;
    }
    write_error_ = 0;
    size_written_ = 0;
    return true;
}

bool made_file::commit(existing_file existing) {
    if (!pending_) {
        return false;
    }
    if (kind_ == kind::output) {
        file_io::keep_mode_of(name_, fd_);
    }
    int error_number = write_error_;
    // close() may be the first to see that the data could not be stored
    // (on a network file system, say).
    const int fd = fd_;
    fd_ = -1;
    file_io::update_cleanup_fd(cleanup_slot_, -1);
    if (file_io::close_file(fd) != 0 && error_number == 0) {
        error_number = errno != 0 ? errno : EIO;
    }
    const std::string shown = io_->shown_on_err(name_);
    if (error_number != 0) {
        write_error(io_->err, {"Unable to write ", shown, reason_for(error_number), "!  Aborting..."});
        discard();
        return false;
    }
    if (kind_ == kind::output) {
        // An interrupt never leaves the empty placeholder with which a file
        // system without a no-replace rename has the final name claimed.
        const file_io::interrupts_held held;
        const int renamed = existing == existing_file::replace ? file_io::rename_replacing(path_, name_)
                                                               : file_io::rename_not_replacing(path_, name_);
        if (renamed == EEXIST && existing == existing_file::keep) {
            write_error(io_->err, {"Unable to replace ", shown, " (the input is damaged)!  Aborting..."});
            discard();
            return false;
        }
        if (renamed != 0) {
            write_error(io_->err, {"Unable to open ", shown, " for writing!  Aborting..."});
            discard();
            return false;
        }
    }
    leave_cleanup();
    pending_ = false;
    return true;
}

void made_file::discard() {
    if (!pending_) {
        return;
    }
    pending_ = false;
    const file_io::interrupts_held held;
    if (kind_ == kind::temp && fd_ >= 0) {
        // The temp name may hold another run's file by now: it is moved
        // aside and looked at there, so that no file that takes the name
        // meanwhile is removed.
        const int error_number = file_io::remove_own(path_.c_str(), aside_.c_str(), fd_);
        close_quietly();
        if (error_number != 0) {
            report_undeleted(path_, error_number, *io_);
        }
    } else {
        close_quietly();
        remove_made_file(path_, *io_);
    }
    leave_cleanup();
}

void made_file::close_quietly() {
    if (fd_ >= 0) {
        file_io::update_cleanup_fd(cleanup_slot_, -1);
        file_io::close_file(fd_);
        fd_ = -1;
    }
}

void made_file::leave_cleanup() {
    file_io::unregister_for_cleanup(cleanup_slot_);
    cleanup_slot_ = -1;
}

void remove_made_file(const std::string& name, const console& io) {
    const int error_number = file_io::remove_file(name);
    // Gone already is what was wanted; anything else leaves the file there.
    if (error_number != 0 && error_number != ENOENT) {
        report_undeleted(name, error_number, io);
    }
}

}  // namespace tarnel
