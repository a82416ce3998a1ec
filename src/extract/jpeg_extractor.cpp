#include <string>

#include "extract/extractors.hpp"
#include "extract/output_steps.hpp"
#include "platform/system.hpp"
#include "resource/layout.hpp"
#include "resource/naming.hpp"

namespace tarnel {

namespace {

// Reads a 16-bit length and that many bytes.
bool read_counted(resource_reader& reader, std::string& out) {
    const auto length = reader.read_u16le();
    return length && reader.read_bytes(*length, out);
}

}  // namespace

bool extract_jpeg_resource(resource_reader& reader, const resource_header& header, const extraction& run) {
    run.report.report({event_kind::jpeg_started});
    if (!header.resource_id) {
        return stopped_inside(run, reader, resource_part::resource_id);
    }

    reader.seek_to(layout::age_length_offset);
    const auto age_length = reader.read_u16le();
    if (!age_length) {
        return stopped_inside(run, reader, resource_part::age_name_length);
    }
    std::string age_name;
    if (*age_length == 0) {
        age_name = "No Age";
        run.report.report({event_kind::age_absent});
    } else {
        if (!reader.read_bytes(*age_length, age_name)) {
            return stopped_inside(run, reader, resource_part::age_name);
        }
        run.report.report({event_kind::age_named, platform::text_from_resource_bytes(age_name)});
    }

    std::string image_name;
    if (!reader.skip(layout::gap_after_age_name) || !read_counted(reader, image_name)) {
        return stopped_inside(run, reader, resource_part::image_name);
    }
    run.report.report({event_kind::image_named, platform::text_from_resource_bytes(image_name)});

    const std::string output_name = jpeg_output_name(age_name, image_name, *header.resource_id);
    run.report.report({event_kind::jpeg_output_named, output_name});

    output_in_progress output(run);
    if (!output.open(output_name)) {
        return false;
    }
    if (!reader.skip(layout::gap_after_image_name)) {
        return stopped_inside(run, reader, resource_part::bytes_before_image);
    }
    // The picture runs to the end of the data; it is not examined. A read
    // error is not the end of the data: the picture would be cut short.
    reader.copy_rest_to(output.data());
    if (!output.data().failed() && reader.read_error() != 0) {
        return stopped_inside(run, reader, resource_part::image_data);
    }
    if (!output.finish()) {
        return false;
    }
    run.report.report({event_kind::jpeg_written, output_name});
    return true;
}

}  // namespace tarnel
