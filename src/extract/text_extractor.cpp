/*
 * Extracts a text resource: after checking the header's text type and id, it opens an output named
 * from the id, writes the short text and a blank line, copies the long text from the reader into
 * the output, and commits it with finish(). Each early end of data goes through stopped_inside,
 * and a return before finish() leaves output_in_progress to drop the scratch file.
 */
#include <string>

#include "extract/extractors.hpp"
#include "extract/output_steps.hpp"
#include "resource/layout.hpp"
#include "resource/naming.hpp"

namespace tarnel {

bool extract_text_resource(resource_reader& reader, const resource_header& header, const extraction& run) {
    run.report.report({event_kind::text_started});
    if (!header.text_type) {
        return stopped_inside(run, reader, resource_part::text_type);
    }
    // An unsupported type is a skip, not a failure: nothing is opened and true is returned.
    if (*header.text_type != layout::supported_text_type) {
        run.report.report({event_kind::text_unsupported});
        run.result.skipped = true;
        return true;
    }
    if (!header.resource_id) {
        return stopped_inside(run, reader, resource_part::resource_id);
    }

    const std::string output_name = text_output_name(id_name_form(*header.resource_id));
    run.report.report({event_kind::text_output_named, output_name});

    // Opened before any length is read, so a name that cannot be opened fails before the data is
    // checked.
    output_in_progress output(run);
    if (!output.open(output_name)) {
        return false;
    }

    // The short text is at most 65535 bytes and is held whole; the long text
    // may be up to 4 GiB and is copied file to file.
    reader.seek_to(layout::short_length_offset);
    const auto short_length = reader.read_u16le();
    if (!short_length) {
        return stopped_inside(run, reader, resource_part::short_text_length);
    }
    std::string text;
    if (!reader.read_bytes(*short_length, text)) {
        return stopped_inside(run, reader, resource_part::short_text);
    }
    output.data().write(text);
    text.clear();
    output.data().write("\n\n");

    const auto long_length = reader.skip(layout::gap_after_short_text) ? reader.read_u32le() : std::nullopt;
    if (!long_length) {
        return stopped_inside(run, reader, resource_part::long_text_length);
    }
    const std::uint64_t copied = reader.copy_to(output.data(), *long_length);
    // A short copy counts as the data ending only when the output has not failed; a failed write
    // is left to finish().
    if (copied < *long_length && !output.data().failed()) {
        return stopped_inside(run, reader, resource_part::long_text);
    }
    if (!output.finish()) {
        return false;
    }
    run.report.report({event_kind::text_written, output_name});
    return true;
}

}  // namespace tarnel
