#include "folder/source_record.hpp"

#include <cerrno>
#include <charconv>
#include <system_error>

namespace tarnel {

namespace {

constexpr std::string_view version = "1";
constexpr std::size_t fields = 8;
// Eight numbers of at most 20 digits and their spaces: a longer note is
// none of ours.
constexpr std::size_t longest_record = fields * 21;

// The record's numbers, in the order the text holds them.
struct record_fields {
    std::uint64_t at[fields - 1] = {};
};

record_fields fields_of(const file_io::file_stamp& input, const file_io::file_stamp& output) {
    return {{input.identity.device, input.identity.number, static_cast<std::uint64_t>(input.size),
             static_cast<std::uint64_t>(input.modified_ns), static_cast<std::uint64_t>(input.changed_ns),
             static_cast<std::uint64_t>(output.size), static_cast<std::uint64_t>(output.modified_ns)}};
}

}  // namespace

std::string source_record_text(const file_io::file_stamp& input, const file_io::file_stamp& output) {
    std::string text(version);
    for (const std::uint64_t number : fields_of(input, output).at) {
        text += ' ';
        text += std::to_string(number);
    }
    return text;
}

bool record_vouches(std::string_view text, const file_io::file_stamp& input,
                    const file_io::file_stamp& output) {
    if (!input.known() || !output.known() || !text.starts_with(version)) {
        return false;
    }
    const record_fields wanted = fields_of(input, output);
    const char* at = text.data() + version.size();
    const char* const end = text.data() + text.size();
    for (const std::uint64_t number : wanted.at) {
        if (at == end || *at != ' ') {
            return false;
        }
        ++at;
        std::uint64_t read = 0;
        const auto [stop, error] = std::from_chars(at, end, read);
        // One plain decimal: no sign, no leading zero but a lone one.
        if (error != std::errc{} || (*at == '0' && stop - at > 1) || read != number) {
            return false;
        }
        at = stop;
    }
    return at == end;
}

namespace {

// The record's text on the file open at fd, where it has one of ours.
bool record_on(int fd, std::string& text) {
    return file_io::read_note(fd, source_record_name, text, longest_record) && text.starts_with(version) &&
           text.size() > version.size() && text[version.size()] == ' ';
}

}  // namespace

file_io::file_identity recorded_input(int output_fd) {
    std::string text;
    if (!record_on(output_fd, text)) {
        return {};
    }
    const char* const end = text.data() + text.size();
    file_io::file_identity named;
    const auto [after_device, device_error] =
        std::from_chars(text.data() + version.size() + 1, end, named.device);
    if (device_error != std::errc{} || after_device == end || *after_device != ' ') {
        return {};
    }
    const auto [after_number, number_error] = std::from_chars(after_device + 1, end, named.number);
    named.known = number_error == std::errc{} && (after_number == end || *after_number == ' ');
    return named;
}

int record_source(int output_fd, const file_io::file_stamp& input) {
    const file_io::file_stamp output = file_io::stamp_of_open(output_fd);
    if (!input.known() || !output.known()) {
        return ENOTSUP;
    }
    return file_io::set_note(output_fd, source_record_name, source_record_text(input, output));
}

bool vouched_by_record(int output_fd, const file_io::file_stamp& input, std::int64_t* size) {
    if (!input.known()) {
        return false;
    }
    std::string text;
    const file_io::file_stamp output = file_io::stamp_of_open(output_fd);
    if (!output.known() || !record_on(output_fd, text) || !record_vouches(text, input, output)) {
        return false;
    }
    if (size != nullptr) {
        *size = output.size;
    }
    return true;
}

}  // namespace tarnel
