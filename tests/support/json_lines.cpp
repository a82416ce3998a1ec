#include "json_lines.hpp"

#include <cstddef>

namespace tarnel::test {

namespace {

// The length of a valid UTF-8 sequence at text[at], or 0.
std::size_t utf8_length(const std::string& text, std::size_t at) {
    // Lead bytes C0 and C1 start only overlong two-byte forms, and F5 to FF start only values past
    // U+10FFFF, so they give 0, as does a continuation byte 80-BF in lead position.
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80                    ? 1
                               : lead >= 0xC2 && lead <= 0xDF ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    // A sequence cut short by the end of the text fails instead of being read past it.
    if (length == 0 || at + length > text.size()) {
        return 0;
    }
    // Every following byte must have the form 10xxxxxx.
    for (std::size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) {
            return 0;
        }
    }
    // These are limits the lead byte alone cannot set. After E0, a second byte below A0 is an
    // overlong form; after ED, one from A0 up is a surrogate; after F0, one below 90 is overlong;
    // after F4, one from 90 up is past U+10FFFF. No one-byte lead matches these tests, so its
    // second byte is never used.
    const auto second = static_cast<unsigned char>(text[at + 1]);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90)) {
        return 0;
    }
    return length;
}

// Writes c in the shortest UTF-8 form for its range. A single escape gives at most U+FFFF, so the
// four-byte form is reached only through a joined surrogate pair.
void put_utf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Holds the line by reference, so it must not outlive that string. at_ only moves forward, and
// every method returns false at the first byte it cannot take.
class line_reader {
public:
    explicit line_reader(const std::string& line) : s_(line) {}

    // Succeeds only when the object closes at the line's very end, so any text after it fails. No
    // blanks are skipped, so {"a": 1} fails at the space. A duplicate key fails through emplace,
    // and a trailing comma fails because string() then meets '}'.
    bool object(json_object& out) {
        if (!take('{')) {
            return false;
        }
        if (take('}')) {
            return at_ == s_.size();
        }
        do {
            std::string key;
            json_value value;
            if (!string(key) || !take(':') || !any(value) || !out.emplace(key, value).second) {
                return false;
            }
        } while (take(','));
        return take('}') && at_ == s_.size();
    }

private:
    bool take(char c) {
        if (at_ < s_.size() && s_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    // Tries a string, null, true, false, then an unsigned integer. A leading 0 is taken alone, so
    // in 01 the 1 is left over and object() fails at it. A minus sign, a fraction or any other
    // byte moves nothing, and at_ == from fails.
    bool any(json_value& value) {
        if (at_ < s_.size() && s_[at_] == '"') {
            value.type = json_value::kind::string;
            return string(value.text);
        }
        if (s_.compare(at_, 4, "null") == 0) {
            at_ += 4;
            value.type = json_value::kind::null;
            return true;
        }
        for (const std::string_view word : {"true", "false"}) {
            if (s_.compare(at_, word.size(), word) == 0) {
                at_ += word.size();
                value.type = json_value::kind::boolean;
                value.text = word;
                return true;
            }
        }
        const std::size_t from = at_;
        if (at_ < s_.size() && s_[at_] == '0') {
            ++at_;
        } else {
            while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') {
                ++at_;
            }
        }
        value.type = json_value::kind::number;
        value.text = s_.substr(from, at_ - from);
        return at_ > from;
    }

    // Reads exactly four hex digits of either case; a line with fewer than four bytes left fails
    // before any is read.
    bool hex4(std::uint32_t& unit) {
        if (at_ + 4 > s_.size()) {
            return false;
        }
        unit = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s_[at_++];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) {
                return false;
            }
            unit = unit * 16 + static_cast<std::uint32_t>(digit);
        }
        return true;
    }

    // The caller passes out empty; bytes are appended as they are read.
    bool string(std::string& out) {
        if (!take('"')) {
            return false;
        }
        while (at_ < s_.size() && s_[at_] != '"') {
            const auto c = static_cast<unsigned char>(s_[at_]);
            // Raw bytes below 0x20 must be escaped in JSON, so one inside a string fails it.
            if (c < 0x20) {
                return false;
            }
            if (c != '\\') {
                // Unescaped text is copied a whole UTF-8 sequence at a time, so a stray or invalid
                // byte fails here.
                const std::size_t length = utf8_length(s_, at_);
                if (length == 0) {
                    return false;
                }
                out.append(s_, at_, length);
                at_ += length;
                continue;
            }
            ++at_;
            if (at_ >= s_.size()) {
                return false;
            }
            const char escape = s_[at_++];
            // The table holds pairs of an escape letter and the byte it stands for, with the
            // letter at an even index. Example: n is found at 10, and simple[11], a newline, is
            // appended. A character found only at an odd index, such as a raw backspace after the
            // backslash, fails.
            const std::string simple = "\"\"\\\\//b\bf\fn\nr\rt\t";
            const std::size_t found = simple.find(escape);
            if (escape != 'u') {
                if (found == std::string::npos || found % 2 != 0) {
                    return false;
                }
                out += simple[found + 1];
                continue;
            }
            std::uint32_t unit = 0;
            if (!hex4(unit)) {
                return false;
            }
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                std::uint32_t low = 0;
                if (!take('\\') || !take('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF) {
                    return false;
                }
                put_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
                out += static_cast<char>(unit - 0xDC00);  // a byte that was not UTF-8
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                return false;
            } else {
                put_utf8(out, unit);
            }
        }
        // Fails when the line ends before the closing quote.
        return take('"');
    }

    const std::string& s_;
    std::size_t at_ = 0;
};

}  // namespace

// True for empty text; stops at the first position where no valid sequence starts.
bool valid_utf8(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8_length(text, at);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

// Every line must end with a newline, the last one included. Reading stops at the first bad line
// and keeps the objects read before it, and error names that line, counting from 1. Empty text
// gives no objects and an empty error, while an empty line fails because it holds no object.
json_lines_read read_json_lines(const std::string& text) {
    json_lines_read read;
    std::size_t at = 0;
    std::size_t number = 0;
    while (at < text.size()) {
        ++number;
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            read.error = "line " + std::to_string(number) + " has no end";
            return read;
        }
        json_object object;
        // The substring lives until this full expression ends, so it outlives the line_reader that
        // refers to it.
        if (!line_reader(text.substr(at, end - at)).object(object)) {
            read.error = "line " + std::to_string(number) +
                         " is not a strict JSON object: " + text.substr(at, end - at);
            return read;
        }
        read.objects.push_back(std::move(object));
        at = end + 1;
    }
    return read;
}

}  // namespace tarnel::test
