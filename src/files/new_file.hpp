// What the two owners of the files the tool makes (temp_file.hpp,
// staged_output.hpp) share: a file created exclusively, registered for the
// interrupt clean-up while it is unfinished, whose writes are counted and
// whose first failure is kept.
//
// Every file is created exclusively: a link, FIFO or other file already
// under the name is never opened, so nothing is written through it and no
// other run's file is ever shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_io.hpp"

namespace tarnel {

// How an operation on a made file ended. The caller words it.
enum class file_status {
    done,
    not_created,         // the file could not be made (error_number; EEXIST also
                         // for a name that leads to a file that must stay intact,
                         // EISDIR for a folder of the name)
    not_written,         // a write or the close failed (error_number; 0: none known)
    not_renamed,         // the output could not be given its name (error_number)
    name_taken,          // an older file holds the name, and was not to be replaced
    changed_since_look,  // the file to replace was not the one under the name
                         // now: nothing was replaced, the output stays staged
};

struct file_result {
    file_status status = file_status::done;
    int error_number = 0;
    bool ok() const { return status == file_status::done; }
};

class new_file {
public:
    new_file() = default;
    // Closes the file and leaves the registry; removing it is the owner's.
    ~new_file();
    new_file(const new_file&) = delete;
    new_file& operator=(const new_file&) = delete;

    // Creates path exclusively and registers it for the interrupt clean-up
    // (with `aside`, which must outlive the registration: removed only while
    // it holds this file), with the interrupts held between the two; with
    // clear_first, whatever held the name is removed first. 0 or the errno.
    // A private name (no aside, nothing cleared) is registered before it is
    // made instead, without holding the interrupts: an interrupt in between
    // removes a file of that name, which only this process makes.
    // The path is in `in`, a folder held open, where it is given (which
    // must outlive the file); else from the working directory.
    int create(const std::string& path, const char* aside, bool clear_first,
               const file_io::held_folder* in = nullptr);
    // Creates a file without a name in folder ("" for the working
    // directory), or in `in` where it is given: nothing to register, as
    // nothing can be left behind. 0 or the errno (the system or the file
    // system has none such).
    int create_unnamed(const std::string& folder, const file_io::held_folder* in = nullptr);
    // Gives the unnamed file open here the private name path, registered
    // first as create() registers one. 0, or the errno (EEXIST: taken).
    int name_privately(const std::string& path);

    const std::string& path() const { return path_; }  // "" while unnamed; in folder()
    const file_io::held_folder* folder() const { return in_; }
    bool unnamed() const { return fd_ >= 0 && path_.empty(); }
    int fd() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }

    // Writes all of data. After the first failure nothing more is written
    // and its errno is kept.
    bool write(const void* data, std::size_t size);
    bool write(std::string_view bytes) { return write(bytes.data(), bytes.size()); }
    // Copies up to n bytes from in_fd at in_offset with the kernel's
    // file-to-file copy; a short copy is not a failure (the caller goes on
    // with write()). The bytes copied are counted.
    std::uint64_t copy_in(int in_fd, std::uint64_t in_offset, std::uint64_t n);
    bool failed() const { return write_error_ != 0; }
    int write_error() const { return write_error_; }
    // Bytes written since the file was made or restarted.
    std::uint64_t size_written() const { return size_written_; }

    // Empties the file to write it again from the start.
    bool restart();

    // Closes the file: 0, or the first write's errno, or the close's (close
    // may be the first to see that the data could not be stored, on a
    // network file system).
    int close();
    // Leaves the interrupt clean-up: the file is finished, or gone.
    void unregister();

private:
    std::string path_;
    const file_io::held_folder* in_ = nullptr;
    int fd_ = -1;
    int write_error_ = 0;
    std::uint64_t size_written_ = 0;
    int cleanup_slot_ = -1;
};

}  // namespace tarnel
