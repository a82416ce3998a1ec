#include <string>

#include "extract/extractors.hpp"
#include "files/made_file.hpp"
#include "resource/layout.hpp"
#include "resource/naming.hpp"
#include "resource/resource_reader.hpp"

namespace tarnel {

namespace rr = resource_reader;

namespace {

// Reads a 16-bit length and that many bytes.
bool read_counted(std::istream& stream, std::string& out) {
    const auto length = rr::read_u16le(stream);
    return length && rr::read_bytes(stream, *length, out);
}

}  // namespace

stage_result extract_jpeg_resource(std::istream& stream, const console& io,
                                   const std::vector<std::string>& keep_intact) {
    write_line(io.out, {"\n\tExtracting JPEG Resource..."});

    std::optional<std::string> resource_id;
    if (rr::skip(stream, layout::jpeg_skip_to_id)) {
        resource_id = rr::read_resource_id(stream);
    }
    if (!resource_id) {
        report_incomplete(io, stream, "resource id");
        return stage_result::failed;
    }

    const auto age_length =
        rr::skip(stream, layout::jpeg_skip_to_age_length) ? rr::read_u16le(stream) : std::nullopt;
    if (!age_length) {
        report_incomplete(io, stream, "Age name length");
        return stage_result::failed;
    }
    std::string age_name;
    if (*age_length == 0) {
        age_name = "No Age";
        write_line(io.out, {"\tAge is absent."});
    } else {
        if (!rr::read_bytes(stream, *age_length, age_name)) {
            report_incomplete(io, stream, "Age name");
            return stage_result::failed;
        }
        write_line(io.out, {"\tAge is ", system_text(age_name), "."});
    }

    std::string image_name;
    if (!rr::skip(stream, layout::jpeg_skip_to_name_length) || !read_counted(stream, image_name)) {
        report_incomplete(io, stream, "image name");
        return stage_result::failed;
    }
    write_line(io.out, {"\tImage name is \"", system_text(image_name), "\"."});

    const std::string output_name = jpeg_output_name(age_name, image_name, *resource_id);
    write_line(io.out, {"\tPreparing to write image data to \"", output_name, "\"..."});

    // Until commit() the picture is under a scratch name, which goes away
    // with `output` on every early return.
    made_file output;
    if (!output.create_output(output_name, keep_intact, io)) {
        return stage_result::failed;
    }
    if (!rr::skip(stream, layout::jpeg_skip_to_image_data)) {
        report_incomplete(io, stream, "bytes before the image data");
        return stage_result::failed;
    }
    // The picture runs to the end of the data; it is not examined. A read
    // error is not the end of the data: the picture would be cut short.
    rr::copy_to_end(stream, output);
    if (!output.failed() && rr::read_failed(stream)) {
        report_incomplete(io, stream, "image data");
        return stage_result::failed;
    }
    if (!output.commit()) {
        return stage_result::failed;
    }
    write_line(io.out, {"\tExtraction of JPEG resource was successful."});
    return stage_result::done;
}

}  // namespace tarnel
