#include "files/made_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/file_io.hpp"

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

}  // namespace

made_file::~made_file() {
    if (pending_) {
        discard();
    }
}

bool made_file::create_temp(const std::string& name, const std::vector<std::string>& keep_intact,
                            const console& io) {
    return open_as(name, keep_intact, io, false, {});
}

bool made_file::create_output(const std::string& name, const std::vector<std::string>& keep_intact,
                              const console& io, const std::string& scratch_dir) {
    return open_as(name, keep_intact, io, true, scratch_dir);
}

bool made_file::create_registered(bool replace_existing) {
    const file_io::interrupts_held held;
    if (replace_existing) {
        // A link, a FIFO, an older file: gone, never opened. A name that
        // cannot be removed (a folder; on Windows a file held open) fails.
        const int error_number = file_io::remove_file(path_);
        if (error_number != 0 && error_number != ENOENT) {
            errno = error_number;
            return false;
        }
    }
    fd_ = file_io::create_new(path_);
    if (fd_ < 0) {
        return false;
    }
    cleanup_slot_ = file_io::register_for_cleanup(path_.c_str(), fd_);
    return true;
}

bool made_file::open_as(const std::string& name, const std::vector<std::string>& keep_intact,
                        const console& io, bool output, const std::string& scratch_dir) {
    name_ = name;
    io_ = &io;
    output_ = output;
    write_error_ = 0;
    // Mostly the name is new: one look-up then settles both questions.
    const file_io::path_state state = file_io::state_of(name);
    const bool kept = state != file_io::path_state::missing &&
                      std::any_of(keep_intact.begin(), keep_intact.end(), [&name](const std::string& file) {
                          return file_io::same_file(name, file);
                      });
    // A folder of the final name could never be replaced: say so before any
    // byte is written rather than after.
    if (!kept && !(output && state == file_io::path_state::directory)) {
        // EEXIST: a stale or parallel run's scratch file, or a file that
        // another run made under the temp name after we removed it.
        for (unsigned attempt = 0; attempt < create_attempts; ++attempt) {
            path_ = output ? scratch_dir + file_io::scratch_name(attempt) : name;
            if (create_registered(!output) || errno != EEXIST) {
                break;
            }
        }
    }
    if (fd_ < 0) {
        write_error(io.err, {"Unable to open ", name, " for writing!  Aborting..."});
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
    return true;
}

bool made_file::check_written() {
    if (write_error_ == 0) {
        return true;
    }
    write_error(io_->err, {"Unable to write ", name_, reason_for(write_error_), "!  Aborting..."});
    discard();
    return false;
}

bool made_file::restart() {
    if (fd_ < 0 || !file_io::truncate_file(fd_)) {
        return false;
    }
    write_error_ = 0;
    return true;
}

bool made_file::commit() {
    if (!pending_) {
        return false;
    }
    if (output_) {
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
    if (error_number != 0) {
        write_error(io_->err, {"Unable to write ", name_, reason_for(error_number), "!  Aborting..."});
        discard();
        return false;
    }
    if (output_ && file_io::rename_replacing(path_, name_) != 0) {
        write_error(io_->err, {"Unable to open ", name_, " for writing!  Aborting..."});
        discard();
        return false;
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
    // The temp name may hold another run's file by now; a scratch name is
    // ours alone. Once closed, the file can no longer be told apart.
    const bool ours = output_ || fd_ < 0 || file_io::names_file(path_.c_str(), fd_);
    close_quietly();
    if (ours) {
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
        write_error(io.err, {"Unable to delete ", name, reason_for(error_number), "!"});
    }
}

}  // namespace tarnel
