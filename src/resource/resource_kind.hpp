// What a resource is, as the tools tell it from its header and the mode:
// what the extractors, the folder engine, the report and the page ask.
#pragma once

namespace tarnel {

enum class resource_kind {
    jpeg,
    text,
    unsupported_text,  // a text of another type: skipped
    unrecognised,      // another datatype, or too short for one: skipped
    not_taken,         // a picture or text that the mode does not take
};

}  // namespace tarnel
