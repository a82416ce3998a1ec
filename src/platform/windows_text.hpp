// Text on Windows (included by the Windows sources alone). There the tool's own text is UTF-8: the command
// line arrives wide (any name Explorer can show), resource bytes are in the ANSI code page and are turned
// into UTF-8 before they become a name or a message, and every name goes to the wide file API. The console
// gets wide text, a redirected stream the ANSI code page's bytes or UTF-8. A name that is not valid UTF-16
// (a surrogate without its pair) keeps that unit, written as the three bytes of its code point. Elsewhere
// none of this applies: names and messages are bytes.
#pragma once

#include <string>
#include <string_view>

namespace tarnel::windows_text {

std::wstring wide_from_utf8(std::string_view text);
std::string utf8_from_wide(std::wstring_view text);
std::string utf8_from_ansi(std::string_view bytes);
std::string ansi_from_utf8(std::string_view text);

}  // namespace tarnel::windows_text
