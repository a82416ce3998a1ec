/*
 * Implements the exclusively created file that the tool's outputs share. create, create_unnamed
 * and name_privately open the descriptor and, except for an unnamed file, tie it to a slot in the
 * interrupt clean-up registry. write and copy_in count bytes until the first failure. close and
 * the destructor set the slot's descriptor to -1 before closing, and unregister() leaves the
 * registry.
 */
#include "files/new_file.hpp"

#include <cerrno>

#include "platform/interrupts.hpp"

namespace tarnel {

new_file::~new_file() {
    if (fd_ >= 0) {
        interrupts::update_fd(cleanup_slot_, -1);
        file_io::close_file(fd_);
    }
    unregister();
}

int new_file::create(const std::string& path, const char* aside, bool clear_first,
                     const file_io::held_folder* in) {
    path_ = path;
    in_ = in;
    write_error_ = 0;
    size_written_ = 0;
    // A private name is registered with no descriptor before it exists, so an interrupt that comes
    // in between still finds the name to remove.
    if (aside == nullptr && !clear_first) {
        cleanup_slot_ = interrupts::register_file(path_.c_str(), nullptr, -1, in_);
        fd_ = file_io::create_new(path_, in_);
        if (fd_ < 0) {
            // errno can be 0 here, so EIO stands in; the caller never sees 0 returned for a
            // failure.
            const int error_number = errno != 0 ? errno : EIO;
            unregister();
            return error_number;
        }
        interrupts::update_fd(cleanup_slot_, fd_);
        interrupts::confirm_made(cleanup_slot_);
        // A later run that finds the name left by a killed one removes it
        // only while no one holds it (file_io::remove_if_abandoned).
        file_io::hold_in_use(fd_);
        return 0;
    }
    // Held until create returns, so no interrupt falls between clearing, creating and registering.
    const interrupts::held held;
    if (clear_first) {
        // A link, a FIFO, an older file: gone, never opened. A name that
        // cannot be removed (a folder; on Windows a file held open by a
        // program that shares no deletion) fails.
        const int error_number = file_io::clear_name(path_, in_);
        // ENOENT only means nothing held the name, which is what clearing wants.
        if (error_number != 0 && error_number != ENOENT) {
            return error_number;
        }
    }
    fd_ = file_io::create_new(path_, in_);
    if (fd_ < 0) {
        return errno != 0 ? errno : EIO;
    }
    // Registered only once made, with its descriptor: a registered name always holds this run's
    // file.
    cleanup_slot_ = interrupts::register_file(path_.c_str(), aside, fd_, in_);
    interrupts::confirm_made(cleanup_slot_);
    return 0;
}

int new_file::create_unnamed(const std::string& folder, const file_io::held_folder* in) {
    path_.clear();
    in_ = in;
    write_error_ = 0;
    size_written_ = 0;
    // A held folder, where given, is used instead of the folder string.
    fd_ = in != nullptr ? file_io::create_unnamed_in(*in) : file_io::create_unnamed_in(folder);
    return fd_ >= 0 ? 0 : errno != 0 ? errno : EIO;
}

int new_file::name_privately(const std::string& path) {
    if (!unnamed()) {
        return EINVAL;
    }
    path_ = path;
    cleanup_slot_ = interrupts::register_file(path_.c_str(), nullptr, fd_, in_);
    // On failure the slot is left and path_ emptied, so unnamed() is true again and naming can be
    // retried.
    if (const int error_number = file_io::name_unnamed(fd_, path_, in_); error_number != 0) {
        unregister();
        path_.clear();
        return error_number;
    }
    interrupts::confirm_made(cleanup_slot_);
    file_io::hold_in_use(fd_);
    return 0;
}

bool new_file::write(const void* data, std::size_t size) {
    // The first failure is sticky: later writes are refused without touching the file.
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

std::uint64_t new_file::copy_in(int in_fd, std::uint64_t in_offset, std::uint64_t n) {
    if (write_error_ != 0 || fd_ < 0) {
        return 0;
    }
    // A short copy sets no error; only the count that arrived is added.
    const std::uint64_t copied = file_io::kernel_copy(in_fd, in_offset, fd_, n).copied;
    size_written_ += copied;
    return copied;
}

bool new_file::restart() {
    if (fd_ < 0 || !file_io::truncate_file(fd_)) {
        return false;
    }
    write_error_ = 0;
    size_written_ = 0;
    return true;
}

int new_file::close() {
    int error_number = write_error_;
    if (fd_ >= 0) {
        const int fd = fd_;
        // fd_ is reset before closing so neither a second close() nor the destructor closes it
        // again. A close error is returned only when no write failed first.
        fd_ = -1;
        interrupts::update_fd(cleanup_slot_, -1);
        if (file_io::close_file(fd) != 0 && error_number == 0) {
            error_number = errno != 0 ? errno : EIO;
        }
    }
    return error_number;
}

void new_file::unregister() {
    interrupts::unregister_file(cleanup_slot_);
    cleanup_slot_ = -1;
}

}  // namespace tarnel
