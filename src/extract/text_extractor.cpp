#include <string>

#include "extract/extractors.hpp"
#include "files/made_file.hpp"
#include "resource/layout.hpp"
#include "resource/naming.hpp"

namespace tarnel {

stage_result extract_text_resource(resource_reader& reader, const resource_header& header, const console& io,
                                   const output_rules& rules) {
    write_line(io.out, {"\n\tExtracting TEXT Resource..."});
    if (!header.text_type) {
        report_incomplete(io, reader, "text type");
        return stage_result::failed;
    }
    if (*header.text_type != layout::supported_text_type) {
        write_line(io.err, {"\tThis type of text resource is currently unsupported.  Skipping file."});
        return stage_result::done;
    }
    if (!header.resource_id) {
        report_incomplete(io, reader, "resource id");
        return stage_result::failed;
    }

    const std::string output_name = text_output_name(*header.resource_id);
    write_line(io.out, {"\tPreparing to write text data to \"", output_name, "\"..."});

    // Until commit() the text is under a scratch name, which goes away with
    // `output` on every early return.
    made_file output;
    if (!output.create_output(output_name, rules.keep_intact, io)) {
        return stage_result::failed;
    }
    auto incomplete = [&](std::string_view what) {
        report_incomplete(io, reader, what);
        return stage_result::failed;
    };

    // The short text is at most 65535 bytes and is held whole; the long text
    // may be up to 4 GiB and is copied file to file.
    reader.seek_to(layout::short_length_offset);
    const auto short_length = reader.read_u16le();
    if (!short_length) {
        return incomplete("short text length");
    }
    std::string text;
    if (!reader.read_bytes(*short_length, text)) {
        return incomplete("short text");
    }
    output.write(text);
    text.clear();
    output.write("\n\n");

    const auto long_length = reader.skip(layout::gap_after_short_text) ? reader.read_u32le() : std::nullopt;
    if (!long_length) {
        return incomplete("long text length");
    }
    const std::uint64_t copied = reader.copy_to(output, *long_length);
    if (copied < *long_length && !output.failed()) {
        return incomplete("long text");
    }
    if (!output.commit(rules.existing)) {
        return stage_result::failed;
    }
    write_line(io.out, {"\tExtraction of TEXT resource was successful."});
    return stage_result::done;
}

}  // namespace tarnel
