/*
 * Each field is reached by an absolute seek, so its offset never depends on whether the read
 * before it found its bytes.
 */
#include "resource/header.hpp"

#include "resource/layout.hpp"

namespace tarnel {

resource_header read_resource_header(resource_reader& reader) {
    resource_header header;
    reader.seek_to(layout::text_type_offset);
    header.text_type = reader.read_byte();
    reader.seek_to(layout::datatype_offset);
    header.datatype = reader.read_byte();
    reader.seek_to(layout::resource_id_offset);
    header.resource_id = reader.read_resource_id();
    return header;
}

}  // namespace tarnel
