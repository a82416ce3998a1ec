// The folders a run of the folder tool writes into: each made, opened and
// held at its first use, the one place the run makes them. The folder of
// -C (or one named as it is: -x's, beside its input) is opened as it is
// given, links followed, once; each level that --tree mirrors below it is
// made and opened inside the level above, never through a link (a link
// there refuses the folder and every folder below it). Every output is then
// made, looked at and named relative to its folder (file_io::held_folder),
// so a folder moved or swapped for a link during the run changes nothing.
//
// A folder is known by what it is, not by its spelling: by its identity,
// and, where its names ignore letter case (found by trying: exFAT through
// FUSE gives two spellings two identities), by its path folded, so that
// out/A/ and out/a/ there are one folder: swept once, tried once, with one
// table of names. A listing makes nothing: it opens what is there.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_io.hpp"

namespace tarnel {

// An output folder as the run found it at its first use, held open for the
// rest of the run.
struct output_folder {
    int refused = 0;         // the errno it could not be made or opened with, or 0
    std::string refused_at;  // where that was: the folder, or a link where a level goes
    bool folds = false;      // its names ignore letter case
    // It held nothing when the run first used it: a file in it now was put
    // there since, by this run or another at work, and keeps no record of
    // an earlier one's.
    bool found_empty = false;
    std::string resolved;  // for folding folders: its path as the system resolves it, folded
    std::string spelling;  // as first met: the names in it are compared with it
    file_io::held_folder held;
    // The folders met in it, by their names as it compares names (folded
    // where it ignores case): another spelling of one is that folder, known
    // without opening or trying it again.
    std::map<std::string, output_folder*> children;
};

// A scratch file that the sweep could not remove, for the report.
struct leftover {
    std::string path;
    int error_number = 0;
};

// Makes the folder and its parents where missing, following links as the
// user gave them (-C's folder): 0 or the errno.
int make_folders(const std::string& folder);

class output_folders {
public:
    // root: -C's folder ("" for the working directory, else ending in a
    // separator), made already; tree: whether folders below it mirror the
    // inputs'; list_only: a listing, which makes and sweeps nothing.
    output_folders(std::string root, bool tree, bool list_only)
        : root_(std::move(root)), tree_(tree), list_only_(list_only) {}

    // The folder (as an output's name spells it: "" or ending in a
    // separator) at its first use, before any claim in it: made, opened,
    // swept and its letter case tried; the same folder for every later
    // use, under any spelling. Safe from any thread; what it returns lives
    // as long as this.
    const output_folder& prepared(const std::string& folder);

    // Whether the folder, as spelled, was first used already and held
    // nothing then (output_folder::found_empty); false where it is not known
    // yet. Nothing is made or opened.
    bool known_empty(const std::string& folder);
    // What the sweeps could not remove.
    std::vector<leftover> take_leftovers() { return std::move(leftovers_); }

private:
    output_folder* level(const std::string& spelled, output_folder* parent, const std::string& part);
    int open_as_named(const std::string& spelled, file_io::held_folder& into) const;
    output_folder* same_folder(const std::string& spelled, output_folder& state);
    void remember(output_folder& state);
    // Whether the folder held nothing at all.
    bool sweep(const file_io::held_folder& folder);

    const std::string root_;
    const bool tree_;
    const bool list_only_;
    std::mutex mutex_;
    // Every spelling met, to the folder it names; the folders, held.
    std::map<std::string, output_folder*> spellings_;
    std::deque<output_folder> kept_;
    std::map<file_io::file_identity, output_folder*> by_identity_;
    std::map<std::string, output_folder*> by_folded_;
    std::vector<leftover> leftovers_;
};

}  // namespace tarnel
