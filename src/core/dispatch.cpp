#include "core/dispatch.hpp"

#include "resource/header.hpp"
#include "resource/layout.hpp"
#include "resource/resource_reader.hpp"

namespace tarnel {

namespace {

// What no datatype byte can be: the data is too short to hold one.
constexpr int no_datatype = -1;

}  // namespace

bool dispatch_resource(extract_mode mode, new_file& expanded, const extraction& run) {
    // The temp file is read back through the descriptor it was written
    // through: no second open, and no moment in which another file could
    // take its place. It holds exactly the bytes written to it.
    resource_reader reader(expanded.fd(), expanded.size_written());
    const resource_header header = read_resource_header(reader);
    run.result.datatype = header.datatype;
    if (!header.datatype && reader.read_error() != 0) {
        run.report.report({event_kind::temp_not_read, expanded.path()});
        run.result.fail(failure_kind::read, expanded.path(), reader.read_error());
        return false;
    }
    const bool any = mode == extract_mode::any;
    switch (header.datatype ? int{*header.datatype} : no_datatype) {
        case static_cast<int>(resource_datatype::jpeg_resource):
            if (any || mode == extract_mode::jpeg_only) {
                return extract_jpeg_resource(reader, header, run);
            }
            break;
        case static_cast<int>(resource_datatype::text_resource):
            if (any || mode == extract_mode::text_only) {
                return extract_text_resource(reader, header, run);
            }
            break;
        default:
            break;  // another datatype, or none: unrecognised
    }
    run.report.report({event_kind::unrecognised});
    run.result.skipped = true;
    return true;
}

}  // namespace tarnel
