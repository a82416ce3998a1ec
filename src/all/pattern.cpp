#include "all/pattern.hpp"

#include <cstddef>

namespace tarnel {

namespace {

// Whether c is in the set that starts at pattern[at] (just after '['); sets
// `end` to the index after its ']'. False with end == npos when the set is
// not closed.
bool in_set(std::string_view pattern, std::size_t at, unsigned char c, std::size_t& end) {
    bool negated = false;
    if (at < pattern.size() && (pattern[at] == '!' || pattern[at] == '^')) {
        negated = true;
        ++at;
    }
    bool found = false;
    bool first = true;
    while (at < pattern.size() && (first || pattern[at] != ']')) {
        first = false;
        auto low = static_cast<unsigned char>(pattern[at]);
        if (low == '\\' && at + 1 < pattern.size()) {
            low = static_cast<unsigned char>(pattern[++at]);
        }
        unsigned char high = low;
        if (at + 2 < pattern.size() && pattern[at + 1] == '-' && pattern[at + 2] != ']') {
            high = static_cast<unsigned char>(pattern[at + 2]);
            at += 2;
        }
        found = found || (low <= c && c <= high);
        ++at;
    }
    if (at >= pattern.size()) {
        end = std::string_view::npos;
        return false;
    }
    end = at + 1;
    return found != negated;
}

}  // namespace

bool matches_pattern(std::string_view pattern, std::string_view name) {
    // The classic backtracking match: on a mismatch, the last '*' takes one
    // more byte. Linear in practice, quadratic at worst.
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t star = std::string_view::npos;
    std::size_t star_n = 0;
    while (n < name.size()) {
        if (p < pattern.size()) {
            const char token = pattern[p];
            if (token == '*') {
                star = ++p;
                star_n = n;
                continue;
            }
            const auto c = static_cast<unsigned char>(name[n]);
            std::size_t next = p + 1;
            bool ok = false;
            if (token == '?') {
                ok = true;
            } else if (token == '[') {
                std::size_t end = 0;
                const bool member = in_set(pattern, p + 1, c, end);
                if (end == std::string_view::npos) {
                    ok = c == '[';
                } else {
                    ok = member;
                    next = end;
                }
            } else if (token == '\\' && p + 1 < pattern.size()) {
                ok = static_cast<unsigned char>(pattern[p + 1]) == c;
                next = p + 2;
            } else {
                ok = static_cast<unsigned char>(token) == c;
            }
            if (ok) {
                p = next;
                ++n;
                continue;
            }
        }
        if (star == std::string_view::npos) {
            return false;
        }
        p = star;
        n = ++star_n;
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

}  // namespace tarnel
