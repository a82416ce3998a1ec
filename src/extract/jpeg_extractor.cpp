#include <string>

#include "extract/extractors.hpp"
#include "files/made_file.hpp"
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

stage_result extract_jpeg_resource(resource_reader& reader, const resource_header& header, const console& io,
                                   const output_rules& rules) {
    write_line(io.out, {"\n\tExtracting JPEG Resource..."});
    if (!header.resource_id) {
        report_incomplete(io, reader, "resource id");
        return stage_result::failed;
    }

    reader.seek_to(layout::age_length_offset);
    const auto age_length = reader.read_u16le();
    if (!age_length) {
        report_incomplete(io, reader, "Age name length");
        return stage_result::failed;
    }
    std::string age_name;
    if (*age_length == 0) {
        age_name = "No Age";
        write_line(io.out, {"\tAge is absent."});
    } else {
        if (!reader.read_bytes(*age_length, age_name)) {
            report_incomplete(io, reader, "Age name");
            return stage_result::failed;
        }
        write_line(io.out, {"\tAge is ", io.shown_on_out(system_text(age_name)), "."});
    }

    std::string image_name;
    if (!reader.skip(layout::gap_after_age_name) || !read_counted(reader, image_name)) {
        report_incomplete(io, reader, "image name");
        return stage_result::failed;
    }
    write_line(io.out, {"\tImage name is \"", io.shown_on_out(system_text(image_name)), "\"."});

    const std::string output_name = jpeg_output_name(age_name, image_name, *header.resource_id);
    write_line(io.out, {"\tPreparing to write image data to \"", io.shown_on_out(output_name), "\"..."});

    // Until commit() the picture is under a scratch name, which goes away
    // with `output` on every early return.
    made_file output;
    if (!output.create_output(output_name, rules.keep_intact, io)) {
        return stage_result::failed;
    }
    if (!reader.skip(layout::gap_after_image_name)) {
        report_incomplete(io, reader, "bytes before the image data");
        return stage_result::failed;
    }
    // The picture runs to the end of the data; it is not examined. A read
    // error is not the end of the data: the picture would be cut short.
    reader.copy_rest_to(output);
    if (!output.failed() && reader.read_error() != 0) {
        report_incomplete(io, reader, "image data");
        return stage_result::failed;
    }
    if (!output.commit(rules.existing)) {
        return stage_result::failed;
    }
    write_line(io.out, {"\tExtraction of JPEG resource was successful."});
    return stage_result::done;
}

}  // namespace tarnel
