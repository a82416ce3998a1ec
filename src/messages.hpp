// Every text the tool writes, in one place. A message is returned without
// its end of line: the caller writes it, then the newline, then flushes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "events.hpp"
#include "extract/plan.hpp"

namespace tarnel::messages {

// The start of every error message.
inline constexpr char error_prefix[] = "\n\t** Error - ";

namespace detail {
template <std::size_t A, std::size_t B>
constexpr std::array<char, A + B - 1> join(const char (&first)[A], const char (&second)[B]) {
    std::array<char, A + B - 1> joined{};
    for (std::size_t k = 0; k + 1 < A; ++k) {
        joined[k] = first[k];
    }
    for (std::size_t k = 0; k < B; ++k) {
        joined[A - 1 + k] = second[k];
    }
    return joined;
}
}  // namespace detail

// Written by the interrupt handler, whole, with its end of line: a constant,
// as the handler may only write bytes that already exist.
inline constexpr auto interrupted_bytes =
    detail::join(error_prefix, "Interrupted!  Unfinished files removed.\n");
inline constexpr std::string_view interrupted{interrupted_bytes.data(), interrupted_bytes.size() - 1};

std::string banner(std::string_view version);
std::string usage();

enum class stream { out, err };
stream stream_of(event_kind kind);

// The message for an event; `shown` is the event's text as the stream it
// goes to may show it (console.hpp).
std::string message_for(const event& what, std::string_view shown);

// What the folder tool's words share with tarnel_extract's: a damaged
// input's reason ("wrong checksum"), and the name of a resource part.
std::string damage_reason(const event& what);
std::string_view part_name(resource_part part);

}  // namespace tarnel::messages
