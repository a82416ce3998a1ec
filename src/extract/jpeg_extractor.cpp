/*
 * Extracts a picture resource. It reports the start, reads the Age and image names, builds the
 * output name from them and the resource id, then copies every byte after a fixed gap into the
 * output. Any point where the data ends early goes to stopped_inside, with the part it ended in.
 * An output that cannot be opened or finished returns false.
 */
#include <string>

#include "extract/extractors.hpp"
#include "extract/output_steps.hpp"
#include "extract/plan.hpp"
#include "platform/system.hpp"
#include "resource/layout.hpp"
#include "resource/naming.hpp"

namespace tarnel {

bool extract_jpeg_resource(resource_reader& reader, const resource_header& header, const extraction& run) {
    run.report.report({event_kind::jpeg_started});
    if (!header.resource_id) {
        return stopped_inside(run, reader, resource_part::resource_id);
    }

    const jpeg_names names = read_jpeg_names(reader);
    if (names.age_name && names.age_name->empty()) {
        run.report.report({event_kind::age_absent});
    } else if (names.age_name) {
        run.report.report({event_kind::age_named, platform::text_from_resource_bytes(*names.age_name)});
    }
    if (names.image_name) {
        run.report.report({event_kind::image_named, platform::text_from_resource_bytes(*names.image_name)});
    }
    if (names.stopped) {
        return stopped_inside(run, reader, *names.stopped);
    }
    // An empty Age name is reported as age_absent, but it becomes no_age_name in the output name.
    const std::string_view age_name = names.age_name->empty() ? no_age_name : *names.age_name;
    const std::string output_name =
        jpeg_output_name(age_name, *names.image_name, id_name_form(*header.resource_id));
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
    // A failed output is left for output.finish() to report. Only a read error while the output is
    // sound counts as the image being cut short.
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
