// Shell patterns, as --match takes them and as cmd users type wildcards.
#pragma once

#include <string_view>

namespace tarnel {

// Whether name matches pattern as a whole: '*' any run of bytes, '?' one
// byte, "[...]" one byte of a set ("a-z" ranges; '!' or '^' first negates;
// ']' first is a member), '\' takes the next byte as it is. A '[' without
// its ']' is itself. Bytes are compared as they are: callers fold case
// where names do (file_io::name_key).
bool matches_pattern(std::string_view pattern, std::string_view name);

}  // namespace tarnel
