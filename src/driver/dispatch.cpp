#include "driver/dispatch.hpp"

#include "extract/extractors.hpp"
#include "resource/header.hpp"
#include "resource/layout.hpp"
#include "resource/resource_reader.hpp"

namespace tarnel {

namespace {

bool takes(extract_mode mode, resource_datatype datatype) {
    switch (datatype) {
        case resource_datatype::jpeg_resource:
            return mode == extract_mode::any || mode == extract_mode::jpeg_only;
        case resource_datatype::text_resource:
            return mode == extract_mode::any || mode == extract_mode::text_only;
    }
    return false;
}

stage_result extract(extract_mode mode, resource_reader& reader, const resource_header& header,
                     const std::string& temp_name, const output_rules& rules, const console& io) {
    if (!header.datatype) {
        // A read error, or data too short to hold a datatype (unrecognised).
        if (reader.read_error() != 0) {
            write_error(io.err, {"Unable to read ", io.shown_on_err(temp_name), "!  Aborting..."});
            return stage_result::failed;
        }
    } else if (*header.datatype == static_cast<std::uint8_t>(resource_datatype::jpeg_resource) &&
               takes(mode, resource_datatype::jpeg_resource)) {
        return extract_jpeg_resource(reader, header, io, rules);
    } else if (*header.datatype == static_cast<std::uint8_t>(resource_datatype::text_resource) &&
               takes(mode, resource_datatype::text_resource)) {
        return extract_text_resource(reader, header, io, rules);
    }
    write_line(io.out, {"\tUnrecognised datatype.  Skipping file."});
    return stage_result::done;
}

}  // namespace

stage_result dispatch_resource(extract_mode mode, made_file& temp, const std::string& input_name,
                               existing_file existing, const console& io) {
    stage_result status = stage_result::done;
    {
        // The temp file is read back through the descriptor it was written
        // through: no second open, and no moment in which another file could
        // take its place. It holds exactly the bytes written to it.
        resource_reader reader(temp.fd(), temp.size_written());
        const resource_header header = read_header(reader);
        status = extract(mode, reader, header, temp.name(), {{input_name, temp.name()}, existing}, io);
    }
    temp.discard();  // whichever branch ran, also when the extractor failed
    return status;
}

}  // namespace tarnel
