#include <string>

#include "extract/extractors.hpp"
#include "files/made_file.hpp"
#include "resource/layout.hpp"
#include "resource/naming.hpp"
#include "resource/resource_reader.hpp"

namespace tarnel {

namespace rr = resource_reader;

stage_result extract_text_resource(std::istream& stream, const console& io,
                                   const std::vector<std::string>& keep_intact) {
    write_line(io.out, {"\n\tExtracting TEXT Resource..."});

    // text_type stands before the datatype: this step goes backwards.
    std::optional<std::uint8_t> text_type;
    if (rr::seek_to(stream, layout::text_type_offset)) {
        text_type = rr::read_byte(stream);
    }
    if (!text_type) {
        report_incomplete(io, stream, "text type");
        return stage_result::failed;
    }
    if (*text_type != layout::supported_text_type) {
        write_line(io.err, {"\tThis type of text resource is currently unsupported.  Skipping file."});
        return stage_result::done;
    }

    std::optional<std::string> resource_id;
    if (rr::skip(stream, layout::text_skip_to_id)) {
        resource_id = rr::read_resource_id(stream);
    }
    if (!resource_id) {
        report_incomplete(io, stream, "resource id");
        return stage_result::failed;
    }

    const std::string output_name = text_output_name(*resource_id);
    write_line(io.out, {"\tPreparing to write text data to \"", output_name, "\"..."});

    // Until commit() the text is under a scratch name, which goes away with
    // `output` on every early return.
    made_file output;
    if (!output.create_output(output_name, keep_intact, io)) {
        return stage_result::failed;
    }
    auto incomplete = [&](std::string_view what) {
        report_incomplete(io, stream, what);
        return stage_result::failed;
    };

    // The short text is at most 65535 bytes and is held whole; the long text
    // may be up to 4 GiB and is streamed.
    const auto short_length =
        rr::skip(stream, layout::text_skip_to_short_length) ? rr::read_u16le(stream) : std::nullopt;
    if (!short_length) {
        return incomplete("short text length");
    }
    std::string text;
    if (!rr::read_bytes(stream, *short_length, text)) {
        return incomplete("short text");
    }
    output.write(text);
    text.clear();
    output.write("\n\n");

    const auto long_length =
        rr::skip(stream, layout::text_skip_to_long_length) ? rr::read_u32le(stream) : std::nullopt;
    if (!long_length) {
        return incomplete("long text length");
    }
    const std::uint64_t copied = rr::copy_bytes(stream, *long_length, output);
    if (copied < *long_length && !output.failed()) {
        return incomplete("long text");
    }
    if (!output.commit()) {
        return stage_result::failed;
    }
    write_line(io.out, {"\tExtraction of TEXT resource was successful."});
    return stage_result::done;
}

}  // namespace tarnel
