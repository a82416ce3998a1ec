// Where an output of the folder tool goes, every output: an input's, a
// damaged input's part, the run's page. One function takes a staged file
// (or, in a listing, the print of what would be written) from nothing to its
// name:
//
//   1. link it under the name where nothing is, in one step;
//   2. else gather the facts under the name (never opening what could
//      block), ask decide() (verdict.hpp), and do what it says: leave the
//      file that holds the same bytes, keep the user's file (-n), replace
//      it (-f), refuse, or go on to the next "(k)" beside it (--rename);
//   3. a replacement takes only the file that was judged: the names are
//      exchanged, what came out is checked against the file looked at
//      (device and inode), and where another file had been put there
//      meanwhile, exchanged back and decided again.
// The facts that depend on the run (its inputs, the outputs it made) come
// from the run_view it is handed, the same during the pass and after it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "events.hpp"
#include "folder/digest.hpp"
#include "folder/verdict.hpp"
#include "platform/file_io.hpp"

namespace tarnel {

class staged_output;

inline constexpr std::size_t no_input = static_cast<std::size_t>(-1);

// An output this run made (or, in a listing, would make).
struct made_file {
    std::size_t by = no_input;  // the input that made it; no_input: not this run's
    bool damaged = false;
    output_print print;  // a listing's
};

// What a placement asks of the run around it.
class run_view {
public:
    // Whether the file looked at under name is an input of the run.
    virtual bool is_input(const std::string& name, const file_io::name_look& look) = 0;
    // Whether this run made the file under name, by its name as the folder
    // compares names, or by its identity.
    virtual made_file made_at(const std::string& name, const file_io::name_look& look) = 0;
    virtual void record_made(const std::string& name, const file_io::file_identity& identity, bool damaged,
                             const output_print& print) = 0;
    // The run's key for a listing's prints.
    virtual const print_key& key() = 0;
    // The output folder that holds name, held open since its first use
    // (made, swept and its letter case tried then); nullptr where it took
    // no file. Every file call on name goes through it.
    virtual const file_io::held_folder* folder_holding(const std::string& name) = 0;
    // Whether the output folder (as an output's name spells it) is known to have held
    // nothing when the run first used it (output_folder::found_empty): no
    // file there keeps a record of an earlier run's, and none is looked
    // for. False where it was not used yet; nothing is made.
    virtual bool folder_found_empty(const std::string& folder) = 0;

protected:
    ~run_view() = default;
};

struct placement {
    std::string name;  // the name it is meant for (a part's "<stem>.partial<ext>")
    existing_choice choice = existing_choice::keep;
    bool damaged = false;  // a damaged input's part: it replaces nothing
    // A listing's: nothing is staged, and the output is known by its print.
    bool list_only = false;
    output_print print;
    // The page's: whether the start of a regular file under the name (up to
    // mark_within bytes) is a page of ours, which is refreshed whatever the
    // option.
    bool (*ours)(std::string_view start) = nullptr;
    std::size_t mark_within = 0;
    // An earlier input of the run that holds the name with other bytes, as
    // the run's claims know (rule 6): the name is not looked at again, and
    // only the "(k)" beside it are tried.
    std::size_t held_by = no_input;
    // The input's state, where the output holds exactly the bytes of a
    // whole input read from a regular file (nullptr otherwise): it is
    // recorded on the staged file before it takes its name, and on a file
    // not of this run found to hold the same bytes (source_record.hpp).
    const file_io::file_stamp* source = nullptr;
    // Whether a record on a file under the name that vouches for it as
    // source's output stands for comparing its bytes (not under -c).
    bool trust_record = false;
    // The run's look before the input is inflated: nothing is staged, no
    // bytes are compared and nothing is changed or recorded with the run.
    // Where the records alone give the verdict (the same bytes, found by a
    // record), it is given; anything else leaves the placement undecided.
    bool records_alone = false;
    // Called between the look at a name and the replacement decided by it:
    // the tests put another file there.
    std::function<void(const std::string& name)> before_replace;
};

struct placed {
    output_outcome outcome = output_outcome::none;
    std::string written_as;  // the name that holds the output's bytes now
    // give_way: the earlier input of the run that keeps the name (which is
    // failed_name).
    std::size_t given_way_to = no_input;
    // duplicate: the earlier input of the run whose output holds the bytes.
    std::size_t duplicate_of = no_input;
    // Refused: why, and the name (error_number where the system said no).
    failure_kind failure = failure_kind::none;
    std::string failed_name;
    int error_number = 0;
    output_facts facts;                        // what was last found under the name tried
    learned_by checked = learned_by::nothing;  // how the last file tried was judged
    // records_alone: what the records say does not decide it (bytes must
    // be compared, or something is to be written).
    bool undecided = false;
    std::int64_t vouched_size = -1;  // the size of the file a record vouched for

    bool ok() const { return failure == failure_kind::none && given_way_to == no_input; }
};

// Places the staged output (nullptr in a listing) by the rules, recording
// what it made with the run.
placed place_output(staged_output* staged, const placement& request, run_view& run);

// The failure a refused output gives its input, by what is in the way.
failure_kind refusal_for(const output_facts& facts);

}  // namespace tarnel
