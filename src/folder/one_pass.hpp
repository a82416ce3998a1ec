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
//      Before that, where the input is a regular file and no earlier
//      input holds the name, the records of the files under it may say
//      that the same bytes are there already (source_record.hpp): the
//      output is then unchanged, and the input is read no further.
//   4. At the end of the data the output is committed: linked under its
//      name where no file is, in one step. Where something is, the facts
//      about it are gathered (without opening anything that could block)
//      and verdict.hpp's rules say what is done. A damaged input's part
//      goes under a name of its own, "<stem>.partial<ext>". A resource that
//      ends early writes nothing.
// A listing runs the same steps with nothing staged and nothing changed:
// every byte inflated is only counted and hashed (digest.hpp), and the
// same rules give what the run would do. -x's product is made as
// tarnel_extract makes it, from the one open input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/expand.hpp"
#include "core/extract_one.hpp"
#include "events.hpp"
#include "extract/plan.hpp"
#include "folder/digest.hpp"
#include "folder/placement.hpp"
#include "folder/verdict.hpp"
#include "platform/file_io.hpp"

namespace tarnel {

// What an input writes, once known.
struct input_plan {
    // For -x, only what the header says (kind, datatype, resource_id) and
    // bytes (when counted) are set. For a damaged input's part, bytes is
    // what the part holds.
    resource_plan resource;
    std::string output;     // the output's path (a part's name for a damaged input); "" for none
    extract_result result;  // what went wrong: open, damage, read, write
    output_outcome outcome = output_outcome::none;
    std::string written_as;  // where the bytes are: output, its renamed path, the file it duplicates
    output_print print;      // a listing's: the output's bytes in short
    // A duplicate's: the input whose output (or part) it duplicates.
    std::size_t duplicate_of = no_input;
    // A damaged input's that writes no part, as its bytes are, as far as
    // they go, those of this input's intact output.
    std::size_t intact_copy = no_input;
    // A damaged input's whose part was not placed (a file with other bytes
    // under its name, which it does not replace; a folder; a failed write):
    // why, and the name. The record then names no part.
    extract_result part_refusal;
    // How the file under the output's name was judged: by its record of
    // this input (the input then read only as far as its header), by its
    // bytes, or not at all.
    learned_by checked = learned_by::nothing;
};

// Whether the plan leads to an output that the run writes (and so keeps its
// name): planned whole, not failed but for damage.
bool plan_writes(const input_plan& plan);

// The answer to an input's claim of its output name.
struct claim_verdict {
    std::size_t taken_by = no_input;  // the earlier, intact input that keeps it
    std::string taker_file;           // where that input's bytes are
    output_print taker_print;         // and what they are, in a listing
    // The first earlier input that wrote a part of a damaged input for this
    // name: a later damaged one with the same bytes is its duplicate, one
    // with other bytes gives way to it.
    std::size_t damaged_holder = no_input;
    std::string holder_file;
    output_print holder_print;
    int folder_refused = 0;         // the output folder could not be made: its errno
    std::string folder_refused_at;  // and where (a link where a level goes)
    bool stopped = false;           // the run is stopping: go no further
};

// What the run of one input asks of the job around it.
class pass_context : public run_view {
public:
    // Asked once an input's output name is known ("" when it writes none):
    // whether it may write it.
    virtual claim_verdict claim(const std::string& output) = 0;
    // Waits until every earlier input that claimed the same name has
    // settled where its output went, so that --rename's "(k)" go to the
    // inputs in their order; false when the run stops first.
    virtual bool await_earlier_claimants() = 0;
    // The damaged input `holder`'s part holds the first bytes of this
    // input's intact output, which keeps the name: the part adds nothing.
    virtual void part_superseded(std::size_t holder) = 0;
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
    bool partial = true;  // a damaged input's part is written, as "<stem>.partial<ext>"
    // Where a picture's names are not UTF-8, the charset they are decoded
    // from (nullptr: none; name_text.hpp).
    const charset_table* name_charset = nullptr;
    // -c: every output is judged by its bytes; records are made, never
    // trusted.
    bool checksum = false;
};

struct pass_outcome {
    input_plan plan;
    std::size_t taken_by = no_input;
    bool interrupted = false;  // a stop ended it: it counts as not done
};

pass_outcome run_pass(const pass_request& request, pass_context& context, const read_watch& watch);

// The folder an input's outputs go to ("" for the working directory).
std::string output_folder_of(const extract_request& request);

}  // namespace tarnel
