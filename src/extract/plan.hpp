// What an extraction would write, read from the expanded data without
// writing anything: for a listing, and for knowing every output's name
// before any output of a folder is made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "events.hpp"
#include "resource/header.hpp"
#include "resource/resource_reader.hpp"

namespace tarnel {

// The two names a picture's output name is made from, as the resource
// holds them. The reader then stands just after the image name.
struct jpeg_names {
    std::optional<std::string> age_name;  // "" when the resource has none
    std::optional<std::string> image_name;
    std::optional<resource_part> stopped;  // where the data ended, if it did
};
jpeg_names read_jpeg_names(resource_reader& reader);

enum class resource_kind {
    jpeg,
    text,
    unsupported_text,  // a text of another type: skipped
    unrecognised,      // another datatype, or too short for one: skipped
    not_taken,         // a picture or text that the mode does not take
};

struct resource_plan {
    resource_kind kind = resource_kind::unrecognised;
    std::optional<std::uint8_t> datatype;  // none for data too short to hold one
    std::string resource_id;               // "" when there is none
    std::string output_name;               // "" when nothing would be written
    std::uint64_t bytes = 0;               // what the output would hold
    // Why the extraction would fail: the data ends inside this part, or
    // (read_error) the data could not be read.
    std::optional<resource_part> stopped;
    int read_error = 0;
};

// Reads, from the reader's start, what the extractors would do with this
// data in this mode: the same fields, the same checks, no output.
resource_plan plan_resource(resource_reader& reader, extract_mode mode);

}  // namespace tarnel
