#include <optional>

#include "driver/driver.hpp"
#include "extract/extractors.hpp"
#include "files/made_file.hpp"
#include "resource/file_stream.hpp"
#include "resource/layout.hpp"
#include "resource/resource_reader.hpp"

namespace tarnel {

stage_result dispatch_resource(extract_mode mode, made_file& temp, const std::string& input_name,
                               const console& io) {
    namespace rr = resource_reader;
    stage_result status = stage_result::done;
    {
        // The temp file is read back through the descriptor it was written
        // through: no second open, and no moment in which another file could
        // take its place.
        file_streambuf buffer(temp.fd());
        std::istream stream(&buffer);

        // Data shorter than 39 bytes has no datatype: it is unrecognised.
        std::optional<std::uint8_t> datatype;
        if (rr::seek_to(stream, 0) && rr::skip(stream, layout::header_skip_first) &&
            rr::skip(stream, layout::header_skip_second)) {
            datatype = rr::read_byte(stream);
        }

        const bool jpeg = datatype == static_cast<std::uint8_t>(resource_datatype::jpeg_resource);
        const bool text = datatype == static_cast<std::uint8_t>(resource_datatype::text_resource);
        const std::vector<std::string> keep_intact{input_name, temp.name()};
        if (rr::read_failed(stream)) {  // a read error, not short data
            write_error(io.err, {"Unable to read ", temp.name(), "!  Aborting..."});
            status = stage_result::failed;
        } else if (jpeg && (mode == extract_mode::any || mode == extract_mode::jpeg_only)) {
            status = extract_jpeg_resource(stream, io, keep_intact);
        } else if (text && (mode == extract_mode::any || mode == extract_mode::text_only)) {
            status = extract_text_resource(stream, io, keep_intact);
        } else {
            write_line(io.out, {"\tUnrecognised datatype.  Skipping file."});
        }
    }
    temp.discard();  // whichever branch ran, also when the extractor failed
    return status;
}

}  // namespace tarnel
