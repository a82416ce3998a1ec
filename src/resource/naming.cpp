#include "resource/naming.hpp"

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
            c = '\'';
        }
    }
}

std::string jpeg_output_name(std::string_view age_name, std::string_view image_name,
                             std::string_view resource_id) {
    std::string name;
    name.reserve(age_name.size() + image_name.size() + resource_id.size() + 9);
    name.append(age_name).append(" - ").append(image_name);
    name.append("(").append(resource_id).append(").jpg");
    sanitise_file_name(name);
    return platform::text_from_resource_bytes(name);
}

std::string text_output_name(std::string_view resource_id) {
    std::string name(resource_id);
    name.append(".txt");
    sanitise_file_name(name);
    return name;
}

}  // namespace tarnel
