// The one owner of every file the tool makes: the temp file of expanded data
// and the extractors' outputs.
//
// Every file is created exclusively: a link, FIFO or other file already
// under the name is never opened, so nothing is written through it and no
// other run's file is ever shared.
//
// An output is written under a scratch name of its own and renamed over its
// final name only when it is complete and closed, so a failed or killed run
// leaves an older file of that name as it was, parallel runs leave one
// whole version, and a link of the final name is replaced, not followed.
// The replaced file's permission bits (0777) carry over; setuid, setgid and
// sticky never do, as the new bytes are not the file that had them.
//
// The temp file that is read back and deleted is made under its own name:
// whatever held the name is removed first. It is removed at the end only
// while the name still holds this run's file, so another run that has since
// made its own is left alone. Whatever is not committed is removed when the
// owner goes, and an interrupt removes it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console.hpp"

namespace tarnel {

// What committing an output does to an older file under its final name.
enum class existing_file {
    replace,  // replaced in one step
    keep,     // kept as it is; the output is then not committed
};

class made_file {
public:
    made_file() = default;
    ~made_file();
    made_file(const made_file&) = delete;
    made_file& operator=(const made_file&) = delete;

    // Creates the temp file at name, a new file in place of whatever held
    // the name, open for reading and writing. Both create calls refuse,
    // without touching it, a name that leads to one of keep_intact (the
    // input, the temp file): a resource whose output name equals the
    // input's would otherwise destroy the file it came from. On failure
    // they report "Unable to open <name> for writing!  Aborting..." and
    // return false.
    bool create_temp(const std::string& name, const std::vector<std::string>& keep_intact, const console& io);
    // Creates an output whose final name is name, under a scratch name in
    // scratch_dir ("" for the working directory, else ending in a separator).
    bool create_output(const std::string& name, const std::vector<std::string>& keep_intact,
                       const console& io, const std::string& scratch_dir = {});

    const std::string& name() const { return name_; }
    int fd() const { return fd_; }

    // Writes all of data. After the first failure nothing more is written
    // and the failure's errno is kept for the report.
    bool write(const void* data, std::size_t size);
    bool write(std::string_view bytes) { return write(bytes.data(), bytes.size()); }
    bool failed() const { return write_error_ != 0; }
    // Bytes written through write() since the file was made or restarted.
    std::uint64_t size_written() const { return size_written_; }

    // For a file that stays open after writing (the temp file, read back
    // through fd()): reports a failed write as commit() would and removes
    // the file. True when every write succeeded.
    bool check_written();

    // Empties the file to write it again from the start.
    bool restart();

    // Closes the file and checks that every byte reached it; an output is
    // then renamed to its final name, the temp file stays. On failure
    // reports "Unable to write <name> (<reason>)!  Aborting..." (or, when the
    // final name cannot be replaced, "Unable to open <name> for
    // writing!  Aborting...") and removes the file. With existing_file::keep
    // an older file under the final name stays, and the run is told so:
    // "Unable to replace <name> (the input is damaged)!  Aborting...".
    bool commit(existing_file existing = existing_file::replace);

    // Removes the file now. One that stays (on Windows another program may
    // hold it open) is reported as "Unable to delete <file> (<reason>)!".
    void discard();

private:
    enum class kind {
        temp,    // made under its own name, in place of whatever held it
        output,  // made under a scratch name, renamed to its name at commit()
    };
    bool open_as(kind made_as, const std::string& name, const std::vector<std::string>& keep_intact,
                 const console& io, const std::string& scratch_dir);
    // Creates path_ exclusively and registers it for the interrupt clean-up,
    // with the interrupts held between the two.
    bool create_registered();
    void close_quietly();
    void leave_cleanup();

    std::string name_;   // the final name, which messages show
    std::string path_;   // where the bytes are: the scratch name of an output
    std::string aside_;  // the temp file's private name for its removal
    const console* io_ = nullptr;
    int fd_ = -1;
    int write_error_ = 0;
    std::uint64_t size_written_ = 0;
    int cleanup_slot_ = -1;
    kind kind_ = kind::temp;
    bool pending_ = false;  // made and neither committed nor removed
};

// Deletes a file the tool made, by name; a file that stays is reported as
// "Unable to delete <name> (<reason>)!". The caller's status is unchanged.
void remove_made_file(const std::string& name, const console& io);

}  // namespace tarnel
