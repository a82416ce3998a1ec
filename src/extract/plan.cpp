/*
 * Works out, without writing, what an extraction would produce. plan_prefix reads the header and,
 * by datatype and mode, calls plan_jpeg or plan_text, which repeat the extractors' checks and fill
 * in the id, the names, the output name, the head and where the data begins. Each failed read goes
 * through stopped(), which keeps either the reader's error or the part where the data ran out.
 * finish_plan then uses the data's whole length to set the byte count or to mark the long text
 * short, and plan_resource calls the two in that order.
 */
#include "extract/plan.hpp"

#include "resource/layout.hpp"
#include "resource/name_text.hpp"
#include "resource/naming.hpp"

namespace tarnel {

namespace {

// Reads a 16-bit length and that many bytes.
bool read_counted(resource_reader& reader, std::string& out) {
    const auto length = reader.read_u16le();
    return length && reader.read_bytes(*length, out);
}

// An error and a stopped part are never both set: with a read error, stopped stays empty, so
// plan_wants_more asks for more data only if the datatype is missing too.
resource_plan stopped(resource_plan plan, const resource_reader& reader, resource_part part) {
    plan.read_error = reader.read_error();
    if (plan.read_error == 0) {
        plan.stopped = part;
    }
    return plan;
}

resource_plan plan_jpeg(resource_reader& reader, const resource_header& header, const charset_table* charset,
                        resource_plan plan) {
    if (!header.resource_id) {
        return stopped(plan, reader, resource_part::resource_id);
    }
    plan.resource_id = id_name_form(*header.resource_id);
    plan.resource_digits = id_digits(*header.resource_id);
    const jpeg_names names = read_jpeg_names(reader);
    if (names.stopped) {
        return stopped(plan, reader, *names.stopped);
    }
    // An empty Age name becomes no_age_name in the output name only; age_name keeps the empty
    // text.
    name_text age = read_name(*names.age_name, charset);
    name_text image = read_name(*names.image_name, charset);
    plan.output_name =
        composed_jpeg_name(age.text.empty() ? no_age_name : age.text, image.text, plan.resource_id);
    plan.age_name = std::move(age.text);
    plan.image_name = std::move(image.text);
    plan.name_undecoded = age.undecoded || image.undecoded;
    // data_length stays empty, so the picture's output runs from data_from to the end of the data.
    if (!reader.skip(layout::gap_after_image_name)) {
        return stopped(plan, reader, resource_part::bytes_before_image);
    }
    plan.data_from = reader.position();
    return plan;
}

resource_plan plan_text(resource_reader& reader, const resource_header& header, resource_plan plan) {
    if (!header.text_type) {
        return stopped(plan, reader, resource_part::text_type);
    }
    // An unsupported type gets no output name, so finish_plan leaves its bytes at 0.
    if (*header.text_type != layout::supported_text_type) {
        plan.kind = resource_kind::unsupported_text;
        return plan;
    }
    if (!header.resource_id) {
        return stopped(plan, reader, resource_part::resource_id);
    }
    plan.resource_id = id_name_form(*header.resource_id);
    plan.resource_digits = id_digits(*header.resource_id);
    plan.output_name = text_output_name(plan.resource_id);
    // The short text's length sits at a fixed offset, so the reader moves there rather than
    // reading on from the header.
    reader.seek_to(layout::short_length_offset);
    const auto short_length = reader.read_u16le();
    if (!short_length) {
        return stopped(plan, reader, resource_part::short_text_length);
    }
    // Cleared so a stopped plan carries no partial short text.
    if (!reader.read_bytes(*short_length, plan.head)) {
        plan.head.clear();
        return stopped(plan, reader, resource_part::short_text);
    }
    // The short text, the blank line between the two, the long text.
    plan.head += "\n\n";
    // A gap that cannot be skipped counts as an unreadable long length: both stop in the same
    // part.
    const auto long_length = reader.skip(layout::gap_after_short_text) ? reader.read_u32le() : std::nullopt;
    if (!long_length) {
        return stopped(plan, reader, resource_part::long_text_length);
    }
    plan.data_from = reader.position();
    plan.data_length = *long_length;
    return plan;
}

// A picture or text that the mode does not take: skipped, unread.
resource_plan not_taken(const resource_header& header) {
    // A fresh plan, so the caller's kind is replaced and no id, name or output name is set.
    resource_plan plan;
    plan.kind = resource_kind::not_taken;
    plan.datatype = header.datatype;
    return plan;
}

}  // namespace

// A missing age length or age name leaves both names unset; the gap after the age name and the
// image name share the image_name part, with age_name already filled in.
jpeg_names read_jpeg_names(resource_reader& reader) {
    jpeg_names names;
    reader.seek_to(layout::age_length_offset);
    const auto age_length = reader.read_u16le();
    if (!age_length) {
        names.stopped = resource_part::age_name_length;
        return names;
    }
    std::string age_name;
    if (!reader.read_bytes(*age_length, age_name)) {
        names.stopped = resource_part::age_name;
        return names;
    }
    names.age_name = std::move(age_name);
    std::string image_name;
    if (!reader.skip(layout::gap_after_age_name) || !read_counted(reader, image_name)) {
        names.stopped = resource_part::image_name;
        return names;
    }
    names.image_name = std::move(image_name);
    return names;
}

resource_plan plan_prefix(resource_reader& reader, extract_mode mode, const charset_table* charset) {
    const resource_header header = read_resource_header(reader);
    resource_plan plan;
    plan.datatype = header.datatype;
    // kind stays unrecognised; read_error tells a failed read from data that is simply too short.
    if (!header.datatype) {
        plan.read_error = reader.read_error();
        return plan;  // too short for a datatype: unrecognised
    }
    const bool any = mode == extract_mode::any;
    if (*header.datatype == static_cast<std::uint8_t>(resource_datatype::jpeg_resource)) {
        plan.kind = resource_kind::jpeg;
        return any || mode == extract_mode::jpeg_only ? plan_jpeg(reader, header, charset, plan)
                                                      : not_taken(header);
    }
    if (*header.datatype == static_cast<std::uint8_t>(resource_datatype::text_resource)) {
        plan.kind = resource_kind::text;
        return any || mode == extract_mode::text_only ? plan_text(reader, header, plan) : not_taken(header);
    }
    // Any other datatype keeps kind unrecognised but has a datatype, so plan_wants_more is false
    // for it.
    return plan;
}

bool plan_wants_more(const resource_plan& plan) { return plan.stopped.has_value() || !plan.datatype; }

void finish_plan(resource_plan& plan, std::uint64_t length) {
    // Nothing to size when no output would be made or the plan already failed.
    if (plan.output_name.empty() || plan.stopped || plan.read_error != 0) {
        return;
    }
    // Clamped so a length below data_from gives 0 rather than wrapping. Example: a text with a
    // 10-byte short text (head 12), data_from 40 and data_length 100 has after 80 in data of
    // length 120, so it stops in long_text; at length 140, bytes is 12 + 100 = 112.
    const std::uint64_t after = length > plan.data_from ? length - plan.data_from : 0;
    if (plan.data_length && after < *plan.data_length) {
        plan.stopped = resource_part::long_text;
        return;
    }
    // For a picture data_length is empty, so bytes is after: data of 5000 bytes with data_from 200
    // gives 4800.
    plan.bytes = plan.head.size() + plan.data_length.value_or(after);
}

resource_plan plan_resource(resource_reader& reader, extract_mode mode, const charset_table* charset) {
    resource_plan plan = plan_prefix(reader, mode, charset);
    finish_plan(plan, reader.length());
    return plan;
}

}  // namespace tarnel
