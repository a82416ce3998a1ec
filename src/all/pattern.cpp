#include "all/pattern.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "console.hpp"

namespace tarnel {

namespace {

// A character of a pattern or name: its code point, or for a byte that is
// not part of valid UTF-8, a value past every code point.
struct character {
    std::uint32_t value = 0;
    std::size_t length = 0;
};

constexpr std::uint32_t stray_byte = 0x110000;

character character_at(std::string_view text, std::size_t at) {
    std::uint32_t code_point = 0;
    const std::size_t length = utf8_sequence(text.substr(at), code_point);
    if (length == 0) {
        return {stray_byte + static_cast<unsigned char>(text[at]), 1};
    }
    return {code_point, length};
}

constexpr std::size_t not_closed = std::string_view::npos;

// The set that starts at pattern[at] (just after '['): whether c is in it,
// and where it ends (the index after its ']'; not_closed when it is not
// closed). ok is false for a range from high to low.
struct set_read {
    bool member = false;
    std::size_t end = not_closed;
    bool ok = true;
};

set_read read_set(std::string_view pattern, std::size_t at, std::uint32_t c) {
    set_read set;
    bool negated = false;
    if (at < pattern.size() && (pattern[at] == '!' || pattern[at] == '^')) {
        negated = true;
        ++at;
    }
    bool first = true;
    while (at < pattern.size() && (first || pattern[at] != ']')) {
        first = false;
        if (pattern[at] == '\\') {
            if (++at == pattern.size()) {
                return set;
            }
        }
        const character low = character_at(pattern, at);
        at += low.length;
        std::uint32_t high = low.value;
        if (at + 1 < pattern.size() && pattern[at] == '-' && pattern[at + 1] != ']') {
            ++at;
            if (pattern[at] == '\\' && ++at == pattern.size()) {
                return set;
            }
            const character last = character_at(pattern, at);
            at += last.length;
            high = last.value;
            set.ok = set.ok && low.value <= high;
        }
        set.member = set.member || (low.value <= c && c <= high);
    }
    if (at < pattern.size()) {
        set.end = at + 1;
        set.member = set.member != negated;
    }
    return set;
}

}  // namespace

bool pattern_is_valid(std::string_view pattern) {
    for (std::size_t at = 0; at < pattern.size();) {
        if (pattern[at] == '\\') {
            if (at + 1 == pattern.size()) {
                return false;
            }
            at += 1 + character_at(pattern, at + 1).length;
        } else if (pattern[at] == '[') {
            const set_read set = read_set(pattern, at + 1, 0);
            if (set.end == not_closed || !set.ok) {
                return false;
            }
            at = set.end;
        } else {
            at += character_at(pattern, at).length;
        }
    }
    return true;
}

namespace {

// One step of a match: whether pattern[p...] matches name[n...]. Each pair
// of positions is tried once (memo: 0 unknown, 1 no, 2 yes), so the match
// is at worst the product of the two lengths, however many stars.
class matcher {
public:
    matcher(std::string_view pattern, std::string_view name)
        : pattern_(pattern), name_(name), memo_((pattern.size() + 1) * (name.size() + 1), 0) {}

    bool at(std::size_t p, std::size_t n) {
        unsigned char& known = memo_[p * (name_.size() + 1) + n];
        if (known == 0) {
            known = step(p, n) ? 2 : 1;
        }
        return known == 2;
    }

private:
    bool step(std::size_t p, std::size_t n) {
        if (p == pattern_.size()) {
            return n == name_.size();
        }
        if (pattern_[p] == '*') {
            // "**" runs over anything; '*' stops at a '/'.
            std::size_t after = p + 1;
            const bool any = after < pattern_.size() && pattern_[after] == '*';
            while (after < pattern_.size() && pattern_[after] == '*') {
                ++after;
            }
            for (std::size_t k = n;; k += character_at(name_, k).length) {
                if (at(after, k)) {
                    return true;
                }
                if (k == name_.size() || (!any && name_[k] == '/')) {
                    return false;
                }
            }
        }
        if (n == name_.size()) {
            return false;
        }
        const character c = character_at(name_, n);
        const char token = pattern_[p];
        std::size_t next = p + 1;
        bool ok = false;
        if (token == '?') {
            ok = c.value != '/';
        } else if (token == '[') {
            const set_read set = read_set(pattern_, p + 1, c.value);
            if (set.end == not_closed) {
                ok = c.value == '[';  // a '[' that is not closed: itself
            } else {
                ok = set.member && c.value != '/';
                next = set.end;
            }
        } else if (token == '\\' && p + 1 < pattern_.size()) {
            const character literal = character_at(pattern_, p + 1);
            ok = literal.value == c.value;
            next = p + 1 + literal.length;
        } else {
            const character literal = character_at(pattern_, p);
            ok = literal.value == c.value;
            next = p + literal.length;
        }
        return ok && at(next, n + c.length);
    }

    std::string_view pattern_;
    std::string_view name_;
    std::vector<unsigned char> memo_;
};

}  // namespace

bool matches_pattern(std::string_view pattern, std::string_view name) {
    return matcher(pattern, name).at(0, 0);
}

}  // namespace tarnel
