#include "platform/windows_text.hpp"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>

#include "platform/utf8_encode.hpp"

namespace tarnel::windows_text {

namespace {

std::wstring to_wide(UINT code_page, std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(code_page, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string from_wide(UINT code_page, std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int length = WideCharToMultiByte(code_page, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(code_page, 0, text.data(), size, bytes.data(), length, nullptr, nullptr);
    return bytes;
}

bool is_high(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

// UTF-8 as the tool's text holds it, and the units of a name that is not
// valid UTF-16 too: a surrogate without its pair is written as the three
// bytes of its code point (ED A0-BF xx), which no valid UTF-8 holds, so the
// name goes back to the wide API exactly as it came.
std::string utf8_from_wide(std::wstring_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t k = 0; k < text.size(); ++k) {
        const auto unit = static_cast<std::uint32_t>(text[k]);
        if (is_high(unit) && k + 1 < text.size() && is_low(static_cast<std::uint32_t>(text[k + 1]))) {
            const auto low = static_cast<std::uint32_t>(text[++k]);
            utf8::append(bytes, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else {
            utf8::append(bytes, unit);
        }
    }
    return bytes;
}

// The reverse of utf8_from_wide; a byte that is no part of a sequence
// becomes U+FFFD, as the system's own conversion makes it.
std::wstring wide_from_utf8(std::string_view text) {
    std::wstring wide;
    wide.reserve(text.size());
    for (std::size_t k = 0; k < text.size();) {
        const auto lead = static_cast<unsigned char>(text[k]);
        const std::size_t length = lead < 0x80                    ? 1
                                   : lead >= 0xC2 && lead <= 0xDF ? 2
                                   : lead >= 0xE0 && lead <= 0xEF ? 3
                                   : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                                  : 0;
        std::uint32_t code_point = length == 1   ? lead
                                   : length == 2 ? lead & 0x1Fu
                                   : length == 3 ? lead & 0x0Fu
                                                 : lead & 0x07u;
        bool whole = length != 0 && k + length <= text.size();
        for (std::size_t j = 1; whole && j < length; ++j) {
            const auto next = static_cast<unsigned char>(text[k + j]);
            whole = (next & 0xC0) == 0x80;
            code_point = (code_point << 6) | (next & 0x3Fu);
        }
        const std::uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : length == 4 ? 0x10000 : 0;
        if (!whole || code_point < least || code_point > 0x10FFFF) {
            wide += static_cast<wchar_t>(0xFFFD);
            ++k;
            continue;
        }
        if (code_point >= 0x10000) {
            wide += static_cast<wchar_t>(0xD800 + ((code_point - 0x10000) >> 10));
            wide += static_cast<wchar_t>(0xDC00 + ((code_point - 0x10000) & 0x3FF));
        } else {
            wide += static_cast<wchar_t>(code_point);
        }
        k += length;
    }
    return wide;
}
std::string utf8_from_ansi(std::string_view bytes) { return utf8_from_wide(to_wide(CP_ACP, bytes)); }
std::string ansi_from_utf8(std::string_view text) { return from_wide(CP_ACP, wide_from_utf8(text)); }

}  // namespace tarnel::windows_text
