// A code point as UTF-8 bytes, for the platform sources that build names
// (file_io_posix.cpp's case key, windows_text.cpp's wide names). Any value
// up to U+10FFFF is written, surrogates too: the Windows text keeps a lone
// one that way.
#pragma once

#include <cstdint>
#include <string>

namespace tarnel::utf8 {

inline void append(std::string& bytes, std::uint32_t code_point) {
    if (code_point < 0x80) {
        bytes += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        bytes += static_cast<char>(0xC0 | (code_point >> 6));
        bytes += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        bytes += static_cast<char>(0xE0 | (code_point >> 12));
        bytes += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        bytes += static_cast<char>(0xF0 | (code_point >> 18));
        bytes += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        bytes += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

}  // namespace tarnel::utf8
