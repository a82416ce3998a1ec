// The folder tool's run of one input, in one pass: the input is read once,
// front to back, and inflated straight into its output in the output folder.
//
//   1. The first bytes of the expanded data are held in memory until the
//      plan of what the input writes can be read from them (extract/plan.hpp:
//      at most longest_prefix bytes), or until the data ends.
//   2. The plan's output name is claimed from the caller's pass_context,
//      which says whether this input may write it (the folder job's
//      collision rule); it may wait for other inputs there. Where an earlier
//      input keeps the name, the output is compared with that input's file
//      instead: the same bytes make it a duplicate.
//   3. If it may, the output is staged (unnamed where the system allows),
//      its head and the held bytes go in, and then every further block of
//      the expansion, cut to the output's data range, as it is inflated.
//      If it may not, the expansion stops there.
//   4. At the end of the data the output is committed: linked under its
//      name where no file is, in one step. Where one is: a damaged input's
//      output replaces nothing, an input of the run is never replaced, a
//      file with the same bytes is left unchanged, and otherwise the
//      existing_choice decides (kept and failed, replaced, kept quietly,
//      or written beside it). A resource that ends early writes nothing.
// A listing runs the same steps with nothing staged: every byte inflated is
// only counted. -x's product is made as tarnel_extract makes it, from the
// one open input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/expand.hpp"
#include "core/extract_one.hpp"
#include "events.hpp"
#include "extract/plan.hpp"
#include "platform/file_io.hpp"

namespace tarnel {

inline constexpr std::size_t no_input = static_cast<std::size_t>(-1);

// What became of an output, where the input gave one.
enum class output_outcome {
    none,       // nothing was written (a listing, a failure, nothing to write)
    written,    // under a name where no file was
    replaced,   // -f: an older file replaced
    unchanged,  // a file with exactly these bytes was there: left as it is
    kept,       // -n: an older file kept, the output dropped
    renamed,    // --rename: written under "<stem> (<n>)<ext>"
    duplicate,  // an earlier input of the run wrote these very bytes under the name
};

// What may happen to a file already under an output's name.
enum class existing_choice {
    keep,        // kept; the input fails unless the file holds exactly its bytes
    force,       // -f: replaced
    no_clobber,  // -n: kept, and that is no failure
    rename,      // --rename: the output is written under the first free "<stem> (<n>)<ext>"
};

// An output's bytes in short, for a listing, which has no file to compare
// with: their count and CRC-32.
struct output_print {
    std::uint64_t bytes = 0;
    std::uint32_t crc = 0;
    bool operator==(const output_print&) const = default;
};

// What an input writes, once known.
struct input_plan {
    // For -x, only what the header says (kind, datatype, resource_id) and
    // bytes (when counted) are set.
    resource_plan resource;
    std::string output;     // the output's path; "" when nothing is written
    extract_result result;  // what went wrong: open, damage, read, write
    output_outcome outcome = output_outcome::none;
    std::string written_as;  // where the bytes went: output, or its renamed path
    output_print print;      // a listing's: the output's bytes in short
};

// Whether the plan leads to an output that the run writes (and so keeps its
// name): planned whole, not failed but for damage.
bool plan_writes(const input_plan& plan);

// The answer to an input's claim of its output name.
struct claim_verdict {
    std::size_t taken_by = no_input;  // the earlier, intact input that keeps it
    std::string taker_file;           // where that input's bytes are
    output_print taker_print;         // and what they are, in a listing
    // An earlier input that wrote the name from a damaged input: an intact
    // input replaces its part; a damaged one gives way to it.
    std::size_t damaged_holder = no_input;
    bool stopped = false;  // the run is stopping: go no further
};

// A file this run made, by its identity.
struct made_file {
    std::size_t by = no_input;  // the input that made it; no_input: not this run's
    bool damaged = false;
};

// What the run of one input asks of the job around it.
class pass_context {
public:
    // Asked once an input's output name is known ("" when it writes none):
    // whether it may write it.
    virtual claim_verdict claim(const std::string& output) = 0;
    // Whether the job takes the file of that identity as an input.
    virtual bool is_input(const file_io::file_identity& identity) = 0;
    virtual made_file made_as(const file_io::file_identity& identity) = 0;
    virtual void record_made(const file_io::file_identity& identity, bool damaged) = 0;
    // An output folder that takes no file (its permissions, a read-only or
    // full file system): the run tries it no more.
    virtual void refuse_folder(const std::string& folder, int error_number) = 0;

protected:
    ~pass_context() = default;
};

struct pass_request {
    extract_request request;  // the input, the mode, the output folder
    bool list_only = false;   // stage nothing: read, check and count
    bool walked = false;      // found in a folder: must be a regular file
    existing_choice existing = existing_choice::keep;
};

struct pass_outcome {
    input_plan plan;
    std::size_t taken_by = no_input;
    bool interrupted = false;  // a stop ended it: it counts as not done
};

// A worker's memory between inputs: the output folder it made last.
struct pass_worker {
    std::string made_folder;
};

pass_outcome run_pass(const pass_request& request, pass_context& context, const read_watch& watch,
                      pass_worker& worker);

// "<stem> (<n>)<ext>" of path: the extension is what follows the last dot of
// its file name (none for a name without one, or that starts with it).
std::string renamed_path(const std::string& path, unsigned n);

// Makes the folder and its parents where missing: 0 or the errno.
int make_folders(const std::string& folder);

// The folder an input's outputs go to ("" for the working directory).
std::string output_folder_of(const extract_request& request);

}  // namespace tarnel
