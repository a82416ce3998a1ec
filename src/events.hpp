// What the run of one input tells as it goes (events, handed to a reporter
// at once) and what it returns at the end (extract_result). Words are not
// here: a reporter turns an event into text (messages.hpp), counts it, or
// drops it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gzip/gunzip.hpp"

namespace tarnel {

// What the switch asks for, numbered 1 to 4 in the order of the switch
// letters j, e, t, x. Nothing depends on the numbers.
enum class extract_mode : int {
    jpeg_only = 1,    // -j
    any = 2,          // -e
    text_only = 3,    // -t
    expand_only = 4,  // -x
};

// A part of a resource that the data can end inside.
enum class resource_part {
    resource_id,
    age_name_length,
    age_name,
    image_name,
    bytes_before_image,
    image_data,
    text_type,
    short_text_length,
    short_text,
    long_text_length,
    long_text,
};

// Everything one run can tell, in the order a run tells it.
enum class event_kind {
    // Standard output: how the run goes.
    jpeg_started,        // the datatype is a picture and the mode takes it
    age_absent,          // the Age name is empty
    age_named,           // text: the Age name (resource bytes)
    image_named,         // text: the image name (resource bytes)
    jpeg_output_named,   // file: the picture's output name
    jpeg_written,        // file: the picture is whole under its name
    text_started,        // the datatype is a text and the mode takes it
    text_output_named,   // file: the texts' output name
    text_written,        // file: the texts are whole under their name
    unrecognised,        // another datatype, data too short for one, or a
                         // datatype the mode does not take: skipped
    expansion_complete,  // -x: the whole input was expanded
    // Standard error.
    text_unsupported,     // a text type other than the one supported: skipped
    input_not_opened,     // file: the input
    output_not_opened,    // file: an output or the temp file (not created,
                          // refused, or its name could not be given)
    not_written,          // file, error_number (0: none known)
    not_replaced,         // file: an older file kept after a damaged input
    not_deleted,          // file, error_number: a file of ours that stays
    input_damaged,        // file: the input; fault, error_number for a read
    temp_not_read,        // file: the temp file, whose header could not be read
    expanded_not_read,    // the expanded data could not be read further
    resource_incomplete,  // part: the data ends inside it
};

struct event {
    event_kind kind;
    // A file name (the tool's text), or for age_named and image_named the
    // resource's bytes as the tool's text.
    std::string_view text = {};
    int error_number = 0;
    expand_fault fault = expand_fault::none;
    resource_part part = resource_part::resource_id;
};

// Told each event as it happens, on the thread of the run.
class reporter {
public:
    virtual void report(const event& what) = 0;

protected:
    ~reporter() = default;
};

// Why a run failed.
enum class failure_kind {
    none,
    open,            // the input could not be opened, or a file could not be made
    not_regular,     // the folder tool: a file found in a folder is no longer a
                     // regular file when it is opened (a FIFO put in its place)
    read,            // the expanded data could not be read back
    write,           // a file could not be written whole
    rename,          // an output could not be given its name
    name_taken,      // after a damaged input, an older file holds the name
    exists,          // the folder tool: a file with other bytes holds the name
    is_input,        // the folder tool: the name holds an input of the run
    outside_output,  // the folder tool: a listed name that --tree would
                     // mirror outside the output folder (a ".." part)
    folder_refused,  // the folder tool: the output folder takes no file
                     // (named once for all its inputs)
    folder_there,    // the folder tool: a folder holds the output's name
    special_there,   // the folder tool: a FIFO, socket or device holds it
    device_name,     // the folder tool: the name is kept for a device (Windows)
    run_output,      // the folder tool's page: the name holds an output of the run
    incomplete,      // the resource ends before its end
    damaged,         // the input could not be expanded whole (the rest of the
                     // run went on with what was)
};

// What the run of one input did.
struct extract_result {
    extract_mode mode = extract_mode::any;
    // The header's datatype byte; none for -x, for data too short to hold
    // one, and for a run that ended before it was read.
    std::optional<std::uint8_t> datatype;
    bool skipped = false;                      // nothing to extract by the data or the mode
    bool damaged = false;                      // the input could not be expanded whole
    expand_fault damage = expand_fault::none;  // how, when it was damaged
    // Where the resource ended early, when that failed the run.
    std::optional<resource_part> incomplete_in;
    // Files made, by their final names, and their sizes in bytes.
    struct output_file {
        std::string name;
        std::uint64_t bytes = 0;
    };
    std::vector<output_file> written;
    // An older file under an output's name, left as it was.
    std::vector<std::string> kept;
    // The first failure; damaged alone says failure_kind::damaged.
    failure_kind failure = failure_kind::none;
    std::string failed_file;  // the file it concerns, if any
    int error_number = 0;     // the system's errno, if any

    bool succeeded() const { return failure == failure_kind::none && !damaged; }

    // Keeps the first failure: what went wrong first is why the run failed.
    void fail(failure_kind kind, std::string_view name = {}, int error = 0) {
        if (failure == failure_kind::none) {
            failure = kind;
            failed_file = std::string(name);
            error_number = error;
        }
    }
};

}  // namespace tarnel
