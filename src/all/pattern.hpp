// Shell patterns, as --match and --exclude take them and as cmd users type
// wildcards.
#pragma once

#include <string_view>

namespace tarnel {

// Whether pattern is well formed: every '[' closed by its ']', every range
// from low to high ("a-z", not "z-a"), no '\' at the end. A pattern that is
// not selects nothing, so the command line refuses it.
bool pattern_is_valid(std::string_view pattern);

// Whether name matches a valid pattern as a whole, character by character
// in UTF-8 (a byte that is not part of valid UTF-8 is a character of its
// own): '*' any run of characters but '/', "**" any run at all, '?' one
// character but '/', "[...]" one character but '/' of a set ("a-z" ranges
// by code point; '!' or '^' first negates; ']' first is a member), '\'
// takes the next character as it is. '/' separates the parts of a path on
// every platform; a file's name holds none, so the stars are one there.
// Characters are
// compared as they are: callers fold case where names do
// (file_io::name_key).
bool matches_pattern(std::string_view pattern, std::string_view name);

}  // namespace tarnel
