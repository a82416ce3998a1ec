#include "driver/command_line.hpp"

#include <string>

#include "console.hpp"

namespace tarnel {

void print_banner(std::ostream& out) {
    write_line(out, {"\n\n\t\t-- Quorvane Tarnel Extractor v", version, " --\n"});
    write_line(out, {"WARNING: This program is not authorised by Marrowick or Dovrel."});
    write_line(out, {"It is provided as-is.  The author(s) of this program are not responsible"});
    write_line(out, {"for any use of this program.  Use at your own risk!\n"});
}

int print_usage(std::ostream& out) {
    write_line(out, {"\n\tSyntax:"});
    write_line(out, {"\t\ttarnel_extract.exe -[e|j|t|x|h] <infilename>"});
    write_line(out, {"\n\tThe available switches are as follows:"});
    write_line(out, {"\t\te - Extracts any resources from <infilename>."});
    write_line(out, {"\t\tj - Extracts only JPEG resources from <infilename>."});
    write_line(out, {"\t\tt - Extracts only TEXT resources from <infilename>."});
    write_line(out, {"\t\tx - Expand only.  Uncompresses <infilename>\n\t\t    but does not process it."});
    write_line(out, {"\t\th - Displays this help screen."});
    return status_usage;
}

std::optional<extract_mode> parse_switch(int argc, const char* const* argv) {
    if (argc < 3 || argv[1] == nullptr || argv[2] == nullptr) {
        return std::nullopt;
    }
    const char* const flag = argv[1];
    if (flag[0] != '-') {
        return std::nullopt;
    }
    switch (flag[1]) {  // flag[1] is the terminator at worst: flag[0] was '-'
        case 'j':
            return extract_mode::jpeg_only;
        case 'e':
            return extract_mode::any;
        case 't':
            return extract_mode::text_only;
        case 'x':
            return extract_mode::expand_only;
        default:
            return std::nullopt;  // 'h', the end of the string, anything else
    }
}

}  // namespace tarnel
