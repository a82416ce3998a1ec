// What becomes of an output of the folder tool, and of its input, decided
// here and nowhere else: pure rules, no file is looked at. The placement
// (placement.cpp) gathers the facts (what is under the output's name, whether
// the input was whole) and carries out the action, for every output and the
// page; the job, the counts, the words, the -v lines and the JSON read the
// verdict.
//
// The rules, for an output whose name holds something, numbered as
// tarnel_extract_all(1) and the table's test (Verdict.TheRulesAsATable)
// number them:
//
//      under the name                 | keep      -f        -n        --rename
//      -------------------------------+------------------------------------------
//   1  nothing                        | write     write     write     write
//   2  a file with the same bytes     | unchanged unchanged unchanged unchanged
//   3  a file with other bytes        | fail*     replace   kept*     beside
//   4  an input of the run            | fail      fail      fail      beside
//   5  this run's output, same bytes  | duplicate duplicate duplicate duplicate
//   6  this run's output, other bytes | taken*    taken     taken*    beside
//   -  this run's output, damaged     | replace   replace   replace   replace
//   7  a folder                       | fail      fail      fail      beside
//   8  a FIFO, socket, device         | fail      fail      fail      beside
//   9  a name kept for a device       | fail      fail      fail      fail
//
// "beside" tries "<stem> (2)<ext>", "(3)", ...: the first that holds
// nothing is written (renamed), the first that holds the same bytes is left
// (unchanged, or duplicate where this run wrote it); anything else there is
// passed over. "*": first the "(k)" are looked at as --rename would take
// them (look_beside), writing nothing, so that a plain run after a --rename
// run finds the copy it made: where the first that is free or holds the
// same bytes holds them, the output is unchanged there; else (no_copy) the
// rule's own action: fail, kept, or taken. What a damaged input gives (its part, under a name of its
// own) is written only where nothing is, left where the same bytes are, and
// otherwise fails, whatever the option: it replaces nothing.
#pragma once

#include <cstddef>
#include <string_view>

namespace tarnel {

// What may happen to a file already under an output's name.
enum class existing_choice {
    keep,        // kept; the input fails unless the file holds exactly its bytes
    force,       // -f: a regular file of other bytes is replaced
    no_clobber,  // -n: a regular file of other bytes is kept, and that is no failure
    rename,      // --rename: the output goes beside, under "<stem> (<n>)<ext>"
};

// What is under an output's name when the output is to take it.
enum class found_there {
    nothing,
    same_bytes,   // a regular file, not of this run, with exactly the output's bytes
    other_bytes,  // a regular file, not of this run, with other bytes
    run_input,    // an input of this run (also through a link)
    own_same,     // an output this run made from another input, the same bytes
    own_other,    // an output this run made from another input, other bytes
    own_damaged,  // an output this run made from a damaged input
    folder,
    not_regular,  // a FIFO, socket or device: never opened, as it could block
    device_name,  // a name the system keeps for a device (CON, COM1, ... on Windows)
};

// The facts about one output at one name.
struct output_facts {
    found_there found = found_there::nothing;
    bool damaged = false;  // what a damaged input gave
    bool beside = false;   // the name is one of --rename's "(k)"
};

// What the pass does.
enum class output_action {
    write,        // link the output under the name: nothing is there
    leave,        // the same bytes are there: nothing is written
    replace,      // replace what is there in one step
    drop,         // -n: keep what is there, drop the output, no failure
    beside,       // --rename, or looking beside: try the next "(k)"
    look_beside,  // rules 3 and 6 without -f or --rename: look at the "(k)" for a copy first
    no_copy,      // looking beside found no copy: what the name's rule says (without_copy)
    give_way,     // an earlier input of the run keeps the name: this one is "taken"
    refuse,       // the input fails and what is there is left as it is
};

// facts.beside under keep or -n: a look beside, which writes nothing.
output_action decide(const output_facts& facts, existing_choice choice);

// The action at the name (rule 3 or 6) where looking beside found no copy.
output_action without_copy(const output_facts& at_name, existing_choice choice);

// What became of an output, where the input gave one.
enum class output_outcome {
    none,       // nothing was written (a failure, nothing to write)
    written,    // under a name where no file was
    replaced,   // -f: an older file replaced
    unchanged,  // a file with exactly these bytes was there: left as it is
    kept,       // -n: an older file kept, the output dropped
    renamed,    // --rename: written under "<stem> (<n>)<ext>"
    duplicate,  // an earlier input of the run wrote these very bytes there
};

// How the run learned what the file under an output's name holds: from
// the record the file keeps of its input (source_record.hpp), by comparing
// bytes (or, in a listing, prints), or not at all (nothing was there, or
// nothing that holds bytes).
enum class learned_by { nothing, record, bytes };

// The outcome of an action at a name (write, leave, replace, drop).
output_outcome outcome_of(output_action action, const output_facts& facts);

// What the report says of an input, and where its summary counts it. Each
// input is counted once.
enum class input_outcome_word { skipped, written, replaced, unchanged, kept, renamed, duplicate, failed };
enum class tally { picture, text, expanded, skipped, failed };

struct input_verdict {
    input_outcome_word outcome = input_outcome_word::skipped;
    tally counted = tally::skipped;
};

// What the resource held, as the verdict needs it.
enum class held { picture, text, other };

input_verdict verdict_for(bool failed, output_outcome outcome, held what, bool expansion);

}  // namespace tarnel
