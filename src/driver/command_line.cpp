/*
 * Maps the switch's second character to an extract mode, so "-jpeg" reads as -j. A list of fewer
 * than three arguments, a switch without a leading '-' or shorter than two characters, or any
 * other letter gives no mode.
 */
#include "driver/command_line.hpp"

namespace tarnel {

std::optional<extract_mode> parse_switch(const std::vector<std::string>& arguments) {
    if (arguments.size() < 3) {
        return std::nullopt;
    }
    const std::string& flag = arguments[1];
    if (flag.empty() || flag[0] != '-' || flag.size() < 2) {
        return std::nullopt;
    }
    switch (flag[1]) {
        case 'j':
            return extract_mode::jpeg_only;
        case 'e':
            return extract_mode::any;
        case 't':
            return extract_mode::text_only;
        case 'x':
            return extract_mode::expand_only;
        default:
            return std::nullopt;  // 'h', anything else
    }
}

}  // namespace tarnel
