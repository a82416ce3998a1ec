#include <string>

#include "extract/extractors.hpp"
#include "extract/output_file.hpp"
#include "resource/layout.hpp"
#include "resource/naming.hpp"
#include "resource/resource_reader.hpp"

namespace tarnel {

namespace rr = resource_reader;

int extract_text_resource(std::istream& stream, const console& io,
                          const std::vector<std::string>& keep_intact) {
    write_line(io.out, {"\n\tExtracting TEXT Resource..."});

    // text_type stands before the datatype: this step goes backwards.
    std::optional<std::uint8_t> text_type;
    if (rr::seek_to(stream, layout::text_type_offset)) {
        text_type = rr::read_byte(stream);
    }
    if (!text_type) {
        report_incomplete(io, stream, "text type");
        return status_failed;
    }
    if (*text_type != layout::supported_text_type) {
        write_line(io.err, {"\tThis type of text resource is currently unsupported.  Skipping file."});
        return status_done;
    }

    std::optional<std::string> resource_id;
    if (rr::skip(stream, layout::text_skip_to_id)) {
        resource_id = rr::read_resource_id(stream);
    }
    if (!resource_id) {
        report_incomplete(io, stream, "resource id");
        return status_failed;
    }

    const std::string output_name = text_output_name(*resource_id);
    write_line(io.out, {"\tPreparing to write text data to \"", output_name, "\"..."});

    // Until commit() the text is under a scratch name, which goes away with
    // `output` on every early return.
    made_file output;
    if (!output.create_output(output_name, keep_intact, io)) {
        return status_failed;
    }
    auto incomplete = [&](std::string_view what) {
        report_incomplete(io, stream, what);
        return status_failed;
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
        return status_failed;
    }
    write_line(io.out, {"\tExtraction of TEXT resource was successful."});
    return status_done;
}

}  // namespace tarnel
