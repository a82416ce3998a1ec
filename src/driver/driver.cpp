#include "driver/driver.hpp"

#include <string>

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

int run(int argc, const char* const* argv, const console& io) {
    print_banner(io.out);
    const std::optional<extract_mode> mode = parse_switch(argc, argv);
    if (!mode) {
        return print_usage(io.out);
    }
    const std::string input_name = argv[2];
    // The temp file's one owner: whatever is not kept is removed when it goes.
    made_file temp;
    const stage_result expanded = expand_to_temp(input_name, *mode == extract_mode::expand_only, temp, io);
    if (expanded == stage_result::failed) {
        return status_failed;
    }
    if (*mode == extract_mode::expand_only) {
        // Kept even when damaged: what was expanded is the product. Only a
        // whole expansion is called complete.
        if (!temp.commit()) {
            return status_failed;
        }
        if (expanded == stage_result::damaged) {
            return status_failed;
        }
        write_line(io.out, {"\tExpansion complete."});
        return status_done;
    }
    const stage_result dispatched = dispatch_resource(*mode, temp, input_name, io);
    // A damaged input stays a failure even when its expanded part was extracted.
    return expanded == stage_result::done && dispatched == stage_result::done ? status_done : status_failed;
}

}  // namespace tarnel
