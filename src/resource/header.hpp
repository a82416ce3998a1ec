// The common header of the expanded data, read once (layout.hpp): what the
// dispatch chooses by and what both extractors need. A field the data is
// too short for, or that a read error kept back, is absent; the reader
// tells which of the two.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "resource/resource_reader.hpp"

namespace tarnel {

struct resource_header {
    std::optional<std::uint8_t> text_type;
    std::optional<std::uint8_t> datatype;
    std::optional<id_bytes> resource_id;
};

// Reads the header's fields at their offsets; the reader then stands just
// after the resource id (or where the data ended).
resource_header read_resource_header(resource_reader& reader);

}  // namespace tarnel
