#include "platform/windows_text.hpp"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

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

}  // namespace

std::wstring wide_from_utf8(std::string_view text) { return to_wide(CP_UTF8, text); }
std::string utf8_from_wide(std::wstring_view text) { return from_wide(CP_UTF8, text); }
std::string utf8_from_ansi(std::string_view bytes) { return utf8_from_wide(to_wide(CP_ACP, bytes)); }
std::string ansi_from_utf8(std::string_view text) { return from_wide(CP_ACP, wide_from_utf8(text)); }

}  // namespace tarnel::windows_text
