/*
 * Builds output names from resource bytes and sanitises each name whole, so a separator or
 * forbidden byte in a name or id becomes an apostrophe wherever it stands. jpeg_output_name
 * sanitises the bytes first and converts to the platform's text afterwards. The path helpers split
 * a path at the extension that extension_at finds and insert their part before it.
 */
#include "resource/naming.hpp"

#include "platform/file_io.hpp"
#include "platform/system.hpp"

namespace tarnel {

namespace {

bool is_forbidden_in_file_name(char c) {
    switch (c) {
        case '<':
        case '>':
        case ':':
        case '"':
        case '\\':
        case '/':
        case '?':
        case '*':
        case '|':
        case '\0':
            return true;
        default:
            return false;
    }
}

}  // namespace

void sanitise_file_name(std::string& name) {
    for (char& c : name) {
        if (is_forbidden_in_file_name(c)) {
            // The replacement is one byte for one byte, so the name keeps its length and every
            // other byte keeps its place. Bytes of 0x80 and above are never touched.
            c = '\'';
        }
    }
}

std::string composed_jpeg_name(std::string_view age_name, std::string_view image_name,
                               std::string_view resource_id) {
    std::string name;
    // The 9 bytes are " - " (3), "(" (1) and ").jpg" (5).
    name.reserve(age_name.size() + image_name.size() + resource_id.size() + 9);
    name.append(age_name).append(" - ").append(image_name);
    name.append("(").append(resource_id).append(").jpg");
    sanitise_file_name(name);
    return name;
}

std::string jpeg_output_name(std::string_view age_name, std::string_view image_name,
                             std::string_view resource_id) {
    return platform::text_from_resource_bytes(composed_jpeg_name(age_name, image_name, resource_id));
}

std::string text_output_name(std::string_view resource_id) {
    std::string name(resource_id);
    name.append(".txt");
    sanitise_file_name(name);
    return name;
}

namespace {

// Where path's extension starts: its last dot, unless that is in a folder
// part or starts the name; else the end.
std::size_t extension_at(const std::string& path) {
    std::size_t name_at = path.size();
    // Walks back to just after the last separator, where the file name starts.
    while (name_at > 0 && !file_io::is_separator(path[name_at - 1])) {
        --name_at;
    }
    const std::size_t dot = path.rfind('.');
    // A dot before name_at lies in a folder part, and a dot at name_at starts the name. For
    // example, "dir.v/.hidden" has name_at 6 and dot 6, so it has no extension.
    return dot == std::string::npos || dot <= name_at ? path.size() : dot;
}

}  // namespace

std::string temp_name_for(const std::string& input_name) { return input_name + ".temp"; }

std::string product_name(const std::string& input, const std::string& output_dir) {
    if (output_dir.empty()) {
        return temp_name_for(input);
    }
    // The input's folder part, as folder_of gives it, is dropped, and output_dir takes its place.
    return output_dir + input.substr(file_io::folder_of(input).size()) + ".temp";
}

std::string renamed_path(const std::string& path, unsigned n) {
    const std::size_t dot = extension_at(path);
    // For example, "out/a.b.jpg" with n 2 gives "out/a.b (2).jpg"; "notes" gives "notes (2)".
    return path.substr(0, dot) + " (" + std::to_string(n) + ")" + path.substr(dot);
}

std::string partial_path(const std::string& path) {
    const std::size_t dot = extension_at(path);
    return path.substr(0, dot) + ".partial" + path.substr(dot);
}

}  // namespace tarnel
