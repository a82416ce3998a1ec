// An output: written under a scratch name of its own and given its final
// name only when it is complete and closed, so a failed or killed run
// leaves an older file of that name as it was, parallel runs leave one
// whole version, and a link of the final name is replaced, not followed.
// The replaced file's permission bits (0777) carry over; setuid, setgid and
// sticky never do, as the new bytes are not the file that had them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/new_file.hpp"

namespace tarnel {

// What an output may do to an older file under its final name.
enum class existing_file {
    replace,        // replaced in one step
    never_replace,  // left as it is; the output then does not get the name
};

// What every output of one run may do, decided once where the run knows
// whether its input was whole.
struct output_policy {
    // Files that must survive the run (the input, the temp file): an output
    // name that leads to one of them is refused.
    std::vector<std::string> keep_intact;
    // Not after a damaged expansion: a part of a picture is worth having
    // only where there was nothing.
    existing_file existing = existing_file::replace;
    // Where the scratch name is made: "" for the working directory, else a
    // folder ending in a separator; it must be on the final name's file
    // system.
    std::string scratch_dir;
    // Where the outputs go: "" for the working directory, else a folder
    // ending in a separator.
    std::string output_dir;
    // Staged as a file without a name in scratch_dir where the system has
    // such files, and named once whole: no scratch name ever shows, and
    // none is left by a run that is killed.
    bool unnamed = false;
    // What is under the final name is looked at only at the commit, by the
    // caller's rules (the folder tool's verdict): create() leaves it alone.
    bool looked_at_commit = false;
    // The output folder held open, where the caller holds it (then both
    // folders above are that one): every file call names its file relative
    // to it, and names given as output_dir + name are made there as name.
    const file_io::held_folder* folder = nullptr;
};

class staged_output {
public:
    staged_output() = default;
    // Removes the scratch file if commit() was not reached or failed.
    ~staged_output();
    staged_output(const staged_output&) = delete;
    staged_output& operator=(const staged_output&) = delete;

    // Makes the scratch file of an output whose final name is name.
    file_result create(const std::string& name, const output_policy& policy);

    const std::string& name() const { return name_; }
    const std::string& scratch_path() const { return file_.path(); }
    new_file& data() { return file_; }
    const new_file& data() const { return file_; }
    bool pending() const { return pending_; }
    // What commit() may do to an older file, where that is known only once
    // the data has ended (a damaged input's output replaces nothing).
    void set_existing(existing_file existing) { existing_ = existing; }
    // Another final name, for a commit() after one that found the name
    // taken (the file stays staged until then).
    void retarget(const std::string& name) { name_ = name; }
    // Whether the regular file open at `theirs` holds exactly the bytes
    // written here (it is read from its start; it stays open).
    bool same_bytes_as(int theirs);

    // Closes the file, checks that every byte reached it, and gives it its
    // final name as the policy says. On failure the scratch file stays until
    // discard(). An unnamed file is linked under its final name where that
    // is free (one step, no scratch name); to replace a file, or where it
    // cannot be linked there, it takes a scratch name first.
    file_result commit();
    // Replaces the file under the name, but only the file `judged` (as
    // looked at, a link not followed): where the system can exchange two
    // names in one step, the output takes the name by an exchange, and
    // where what comes out is another file (put there since the look), the
    // names are exchanged back and changed_since_look says so. Where the
    // system cannot exchange (exFAT, Windows), a rename replaces whatever
    // is there by then. judged_file: the judged file held open since the look
    // (so that its inode goes to no other file meanwhile), or -1; it is
    // closed here, before a plain rename (Windows renames over no file that
    // is open).
    file_result commit_replacing(const file_io::file_identity& judged, file_io::owned_fd judged_file);

    // Removes the scratch file now: 0 (also when it is gone already), or the
    // errno of a removal that failed.
    int discard();

private:
    file_result commit_unnamed();
    file_result commit_named();
    // Gives the unnamed file a private scratch name beside its final one:
    // 0 or the errno.
    int name_in_scratch();
    // The final name as the file calls take it: in the held folder, the
    // name itself.
    std::string final_call_name() const { return name_.substr(folder_prefix_); }

    new_file file_;
    std::string name_;  // the final name
    std::string scratch_dir_;
    const file_io::held_folder* folder_ = nullptr;
    std::size_t folder_prefix_ = 0;  // of name_, the folder's part where it is held
    existing_file existing_ = existing_file::replace;
    bool pending_ = false;  // made and neither committed nor removed
};

}  // namespace tarnel
