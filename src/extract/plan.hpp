// What an extraction would write, read from the start of the expanded data
// without writing anything: for a listing, for knowing every output's name
// before any output of a folder is made, and for the folder tool's one
// pass, which writes the output from the plan as the data streams by:
//
//   output = head, then the data's bytes [data_from, data_from + data_length)
//
// (a picture: no head, the bytes from just after the gap behind the image
// name to the end of the data; a text: the short text and a blank line as
// head, then the long text). Everything the plan needs stands within the
// first longest_prefix bytes of the data (layout.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "events.hpp"
#include "resource/header.hpp"
#include "resource/layout.hpp"
#include "resource/name_text.hpp"
#include "resource/resource_kind.hpp"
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

struct resource_plan {
    resource_kind kind = resource_kind::unrecognised;
    std::optional<std::uint8_t> datatype;  // none for data too short to hold one
    std::string resource_id;               // the name's form (id_name_form); "" when there is none
    std::string resource_digits;           // the id's own (id_digits); "" when there is none
    // A picture's two names as text (name_text.hpp: UTF-8 where their bytes
    // are, else decoded from the charset asked for, else as the platform
    // reads resource bytes; the Age name may be empty); "" for anything else.
    std::string age_name;
    std::string image_name;
    bool name_undecoded = false;  // a charset was asked for and one of them is not in it
    std::string output_name;      // "" when nothing would be written; made from the names' text
    std::uint64_t bytes = 0;      // what the output would hold (finish_plan)
    // Why the extraction would fail: the data ends inside this part, or
    // (read_error) the data could not be read.
    std::optional<resource_part> stopped;
    int read_error = 0;
    // What the output is made of, where output_name is set.
    std::string head;
    std::uint64_t data_from = 0;
    std::optional<std::uint64_t> data_length;  // none: to the end of the data
};

// The most bytes plan_prefix reads: a picture's two names at their longest.
inline constexpr std::uint64_t longest_prefix = layout::age_length_offset + 2 + 0xFFFF +
                                                layout::gap_after_age_name + 2 + 0xFFFF +
                                                layout::gap_after_image_name;

// Reads, from the reader's start, what the extractors would do with this
// data in this mode, up to where the output's data begins: the same fields,
// the same checks, no output. Where the reader holds only the start of the
// data, a plan that stopped (or found no datatype) may need more of it.
// charset: the one names are decoded from where they are not UTF-8 (nullptr:
// none asked for).
resource_plan plan_prefix(resource_reader& reader, extract_mode mode, const charset_table* charset = nullptr);

// Whether a plan read from the start of the data could change with more of
// it: it stopped inside a part, or found no datatype.
bool plan_wants_more(const resource_plan& plan);

// With the data's whole length known: what the output holds, or that the
// data ends inside the long text.
void finish_plan(resource_plan& plan, std::uint64_t length);

// Both, over the whole data.
resource_plan plan_resource(resource_reader& reader, extract_mode mode,
                            const charset_table* charset = nullptr);

}  // namespace tarnel
