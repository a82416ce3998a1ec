// Many inputs in one process: workers take the inputs in order and run each
// in one pass (one_pass.hpp). Each output name goes to the first input in
// the list that writes it, and the outcome never depends on the number of
// workers or on timing: the same inputs always give the same files and the
// same outcomes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "folder/one_pass.hpp"
#include "folder/output_folders.hpp"
#include "platform/file_io.hpp"
#include "platform/interrupts.hpp"

namespace tarnel {

struct job_input {
    std::string path;
    // Where its outputs go: "" for the working directory, else a folder
    // ending in a separator, made (with its parents) if missing.
    // (a view of the folder's name, kept by whoever made the list: a run of
    // many inputs has few output folders)
    std::string_view output_dir;
    std::uint64_t size = 0;           // the input's size, for the progress
    bool walked = false;              // found in a folder (not named as a PATH)
    file_io::file_identity identity;  // the file, where known: no output replaces it
    std::uint32_t depth = 0;          // the length of its folder's path below the PATH walked
    // Refused before it is read (a listed name that would be mirrored
    // outside the output folder): it fails so, and nothing is read.
    failure_kind refused = failure_kind::none;
};

// The most workers a run takes: each may hold files the interrupt clean-up
// must know of, and its registry is of fixed size.
inline constexpr unsigned max_workers = interrupts::max_runs_at_once;

// The workers a run takes: those asked for (0: one a processor), 1 to
// max_workers: the one place the count asked for is bounded (run_job takes
// no more workers than it has inputs).
unsigned worker_count(unsigned asked, unsigned processors);

struct job_options {
    extract_mode mode = extract_mode::any;
    bool list_only = false;  // read and check every input (counting -x's bytes), write nothing
    unsigned workers = 1;    // from worker_count()
    existing_choice existing = existing_choice::keep;
    bool partial = true;  // a damaged input's part is written, under "<stem>.partial<ext>"
    // Processors the run may use: where fewer workers are busy, an input
    // with a large output writes it on a thread of its own.
    unsigned processors = 1;
    // The output folder (-C, made already; "" for the working directory)
    // and whether the inputs' folders are mirrored below it: each mirrored
    // level is made and opened relative to the one above, never through a
    // link. Any other output folder (-x's, beside its input) is opened as
    // it is named.
    std::string output_root{};
    bool tree = false;
    // Where a picture's names are not UTF-8, the charset they are decoded
    // from (nullptr: none; name_text.hpp).
    const charset_table* name_charset = nullptr;
    // -c: a file under an output's name is judged by its bytes, never by
    // the record it keeps of its input (source_record.hpp).
    bool checksum = false;
};

struct input_outcome {
    std::size_t index = 0;
    input_plan plan;
    extract_result result;  // plan.result: what the run did
    // The earlier input that keeps the output's name; this one wrote nothing.
    std::size_t taken_by = no_input;
    input_verdict verdict;  // what the report says of it, and how it is counted

    bool failed() const { return verdict.outcome == input_outcome_word::failed; }
};

// Told each outcome as it is known, on the worker's thread, one call at a
// time; asked between inputs and between reads whether to go on.
class job_observer {
public:
    virtual void finished(const input_outcome& outcome) = 0;
    virtual bool stopping() = 0;

protected:
    ~job_observer() = default;
};

// A scratch file of a killed run in an output folder that could not be
// removed.
struct job_status {
    std::size_t finished = 0;  // inputs told to the observer (all, unless stopped)
    std::vector<leftover> leftovers;
};

// What is done once every input was told, with the run's view of its
// inputs and outputs (the page is placed so, as any output).
using after_inputs = std::function<void(run_view& run)>;

// Runs the inputs, which must be in the order that decides who keeps a
// name (bytewise by path, for the folder tool). bytes_read, if given,
// counts the input bytes read so far, as they are read.
job_status run_job(const std::vector<job_input>& inputs, const job_options& options, job_observer& observer,
                   std::atomic<std::uint64_t>* bytes_read = nullptr, const after_inputs& after = {});

}  // namespace tarnel
