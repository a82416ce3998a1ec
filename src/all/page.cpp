#include "all/page.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>

#include "console.hpp"
#include "messages.hpp"
#include "platform/file_io.hpp"
#include "resource/naming.hpp"

namespace tarnel {

namespace {

namespace words = messages::all::page;

// How much of a text the page shows: its short text as a heading, the
// start of its long text beneath it, and a link to the whole.
constexpr std::size_t heading_characters = 300;
constexpr std::size_t text_characters = 3000;
constexpr std::size_t bytes_per_character = 4;  // UTF-8 at its longest

// The page's look, inline: nothing is loaded from elsewhere. Each picture
// sits in a fixed box, so the page does not move as pictures come in.
constexpr std::string_view style =
    "body{font:15px/1.4 system-ui,sans-serif;margin:0 2em 3em;color:#222;background:#fafafa}"
    "h1{margin:.8em 0 .2em}h2{border-bottom:1px solid #ccc;margin-top:1.6em}h3{margin:1.2em 0 .4em}"
    ".run{white-space:pre-line;margin:.3em 0}code{word-break:break-all}"
    "nav a{margin-right:1.2em}"
    ".grid{display:flex;flex-wrap:wrap;gap:14px;margin-bottom:14px;content-visibility:auto;"
    "contain-intrinsic-size:auto 2400px}"
    "figure{margin:0;width:180px;background:#fff;border:1px solid #ddd;padding:6px;overflow-wrap:anywhere}"
    "figure img{display:block;width:180px;height:135px;object-fit:contain;background:#eee}"
    "figcaption{font-size:13px;margin-top:4px}"
    ".id{color:#666}.from{color:#666;font-size:12px}"
    ".tag{display:inline-block;font-size:11px;padding:0 4px;border-radius:3px;background:#e4e4e4}"
    ".partial{border-color:#c33}.partial .tag{background:#c33;color:#fff}"
    "article{background:#fff;border:1px solid #ddd;padding:.2em 1em .6em;margin:1em 0}"
    "article h3{white-space:pre-wrap;overflow-wrap:anywhere}"
    "pre{white-space:pre-wrap;overflow-wrap:anywhere;font:14px/1.45 ui-monospace,monospace}"
    "li{margin:.2em 0}";

// What the browser may do with the page: show its own pictures and its
// inline style; no script, no frame, no form, nothing from elsewhere.
constexpr std::string_view policy =
    "default-src 'none'; img-src 'self'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'";

bool unreserved(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

// The characters that could reorder what is shown around them.
bool reorders_text(std::uint32_t code_point) {
    return (code_point >= 0x202A && code_point <= 0x202E) || (code_point >= 0x2066 && code_point <= 0x2069) ||
           code_point == 0x200E || code_point == 0x200F || code_point == 0x061C;
}

constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD

// A link to a file the run wrote, around what shows it; the text alone
// where the file cannot be reached from the page's folder.
std::string linked(const page_entry& entry, std::string_view inside) {
    if (entry.link.empty()) {
        return std::string(inside);
    }
    return "<a href=\"" + relative_url(entry.link) + "\">" + std::string(inside) + "</a>";
}

// A word beside what it tells of, after a space.
std::string tag(std::string_view word) { return " <span class=\"tag\">" + html_text(word) + "</span>"; }

// What became of an output, where it is not simply written.
std::string outcome_tag(const page_entry& entry) {
    if (entry.outcome == input_outcome_word::written || entry.outcome == input_outcome_word::failed) {
        return {};
    }
    return tag(messages::all::outcome_word(entry.outcome));
}

// The pictures of one Age, in blocks that the browser lays out only when
// they come near the screen: a page of thousands opens at once.
constexpr std::size_t figures_per_block = 60;
struct figure_group {
    std::string body;  // open: the caller closes the last block
    std::size_t count = 0;

    // Where the next figure goes.
    std::string& next() {
        if (count % figures_per_block == 0) {
            body += count == 0 ? "<div class=\"grid\">\n" : "</div>\n<div class=\"grid\">\n";
        }
        ++count;
        return body;
    }
};

// A picture's figure, appended to out: the picture in its box, a click
// away from its file, its name, id and input beneath.
void add_picture(std::string& out, const page_entry& entry, bool partial, std::string_view note = {}) {
    out += partial ? "<figure class=\"partial\">" : "<figure>";
    if (!entry.link.empty()) {
        std::string url;
        append_url(url, entry.link);
        out.append("<a href=\"").append(url).append("\"><img src=\"").append(url).append("\" alt=\"");
        append_html(out, entry.image_name, 200);
        out += "\" loading=\"lazy\" decoding=\"async\"></a>";
    }
    out += "<figcaption>";
    append_html(out, entry.image_name, 200);
    out += " <span class=\"id\">(";
    append_html(out, entry.id);
    out += ")</span>";
    out += partial ? tag(words::partial) : outcome_tag(entry);
    out += "<br><span class=\"from\">";
    append_html(out, entry.input);
    out += "</span>";
    if (!note.empty()) {
        out += "<br><span class=\"from\">";
        append_html(out, note);
        out += "</span>";
    }
    out += "</figcaption></figure>\n";
}

std::string text(const page_entry& entry, bool partial, const start_reader& read,
                 std::string_view note = {}) {
    const std::size_t most = entry.short_length + 2 + text_characters * bytes_per_character;
    const std::string bytes = entry.file.empty() ? std::string() : read(entry.file, most);
    const std::string_view all(bytes);
    const std::string_view heading = all.substr(0, std::min(entry.short_length, all.size()));
    const std::string_view body =
        all.size() > entry.short_length + 2 ? all.substr(entry.short_length + 2) : std::string_view();
    bool cut = bytes.size() == most;
    std::string shown_heading = html_text(heading, heading_characters, &cut);
    std::string out = partial ? "<article class=\"partial\"><h3>" : "<article><h3>";
    out += shown_heading.empty() ? html_text(words::no_short_text) : shown_heading;
    out += "</h3><p class=\"from\">" + html_text(entry.id) + " &middot; " + html_text(entry.input) +
           " &middot; " + linked(entry, html_text(words::whole_text));
    out += partial ? tag(words::partial) : outcome_tag(entry);
    if (!note.empty()) {
        out += "<br>" + html_text(note);
    }
    bool body_cut = false;
    out += "</p><pre>" + html_text(body, text_characters, &body_cut);
    if (cut || body_cut) {
        out += "\n&hellip;";
    }
    return out + "</pre></article>\n";
}

std::string listed(const page_entry& entry, std::string_view why, bool with_link) {
    std::string out = "<li><code>" + html_text(entry.input) + "</code>";
    if (with_link && !entry.file.empty()) {
        out += " &rarr; " + linked(entry, "<code>" + html_text(entry.file) + "</code>") + outcome_tag(entry);
    }
    if (!why.empty()) {
        out += ": " + html_text(why);
    }
    return out + "</li>\n";
}

std::string section(std::string_view id, std::string_view heading, std::size_t count,
                    const std::string& body) {
    return "<section id=\"" + std::string(id) + "\"><h2>" + html_text(heading) + " (" +
           std::to_string(count) + ")</h2>\n" + body + "</section>\n";
}

std::string_view why_not_taken(const page_entry& entry) {
    return entry.reason.empty() ? words::not_taken : std::string_view(entry.reason);
}

}  // namespace

bool is_our_page(std::string_view start) {
    return start.substr(0, page_mark_within).find(page_generator_mark) != std::string_view::npos;
}

std::string html_text(std::string_view bytes, std::size_t most_characters, bool* cut) {
    std::string out;
    out.reserve(bytes.size());
    append_html(out, bytes, most_characters, cut);
    return out;
}

void append_html(std::string& out, std::string_view bytes, std::size_t most_characters, bool* cut) {
    std::size_t characters = 0;
    while (!bytes.empty()) {
        if (characters == most_characters) {
            if (cut != nullptr) {
                *cut = true;
            }
            return;
        }
        // Printable ASCII that needs no reference, taken as a run.
        std::size_t plain = 0;
        const std::size_t room = std::min(bytes.size(), most_characters - characters);
        while (plain < room) {
            const char c = bytes[plain];
            if (c < 0x20 || c > 0x7E || c == '&' || c == '<' || c == '>' || c == '"' || c == '\'') {
                break;
            }
            ++plain;
        }
        if (plain > 0) {
            out.append(bytes.substr(0, plain));
            bytes.remove_prefix(plain);
            characters += plain;
            continue;
        }
        ++characters;
        std::uint32_t code_point = 0;
        const std::size_t length = utf8_sequence(bytes, code_point);
        if (length == 0) {
            out += replacement;
            bytes.remove_prefix(1);
            continue;
        }
        const bool white = code_point == '\t' || code_point == '\n' || code_point == '\r';
        if ((steers_a_terminal(code_point) && !white) || reorders_text(code_point)) {
            out += replacement;
        } else if (code_point == '&') {
            out += "&amp;";
        } else if (code_point == '<') {
            out += "&lt;";
        } else if (code_point == '>') {
            out += "&gt;";
        } else if (code_point == '"') {
            out += "&quot;";
        } else if (code_point == '\'') {
            out += "&#39;";
        } else {
            out.append(bytes.substr(0, length));
        }
        bytes.remove_prefix(length);
    }
}

std::string relative_url(std::string_view path) {
    std::string out;
    append_url(out, path);
    return out;
}

void append_url(std::string& out, std::string_view path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out.reserve(out.size() + path.size());
    // Every ':' is encoded too, so no first part can be read as a scheme.
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (unreserved(byte) || byte == '/') {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        }
    }
}

std::string link_below(std::string_view path, std::string_view folder) {
    if (path.substr(0, folder.size()) != folder) {
        return {};
    }
    std::string below(path.substr(folder.size()));
    if (below.empty() || file_io::root_length(below) != 0) {
        return {};
    }
    std::string link;
    std::size_t at = 0;
    while (at <= below.size()) {
        std::size_t end = at;
        while (end < below.size() && !file_io::is_separator(below[end])) {
            ++end;
        }
        const std::string_view part = std::string_view(below).substr(at, end - at);
        if (part == "..") {
            return {};
        }
        if (!part.empty() && part != ".") {
            link.append(link.empty() ? "" : "/").append(part);
        }
        at = end + 1;
    }
    return link;
}

std::string utc_date(long long seconds) {
    using namespace std::chrono;
    const sys_seconds when{std::chrono::seconds(seconds)};
    const sys_days day = floor<days>(when);
    const year_month_day date(day);
    const hh_mm_ss<std::chrono::seconds> time(when - day);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d UTC", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()));
    return text;
}

std::string render_page(const page_run& run, const std::vector<page_entry>& entries,
                        const start_reader& read) {
    // Pictures by Age name in byte order, "No Age" apart at the end; each
    // group in input order.
    std::map<std::string, figure_group> by_age;
    figure_group no_age;
    std::size_t pictures = 0, texts_count = 0, damaged_count = 0, failed_count = 0, others_count = 0;
    std::string texts_body, damaged_pictures, damaged_others, failed_body, others_body;
    for (const page_entry& entry : entries) {
        const bool failed = entry.outcome == input_outcome_word::failed;
        const bool has_file = !entry.file.empty();
        if (failed && has_file) {
            ++damaged_count;
            if (entry.kind == page_kind::picture) {
                add_picture(damaged_pictures, entry, true, entry.reason);
            } else if (entry.kind == page_kind::text) {
                damaged_others += text(entry, true, read, entry.reason);
            } else {
                damaged_others += "<ul>" + listed(entry, entry.reason, true) + "</ul>\n";
            }
        } else if (failed) {
            ++failed_count;
            failed_body += listed(entry, entry.reason, false);
        } else if (entry.outcome == input_outcome_word::skipped || !has_file) {
            ++others_count;
            others_body += listed(entry, why_not_taken(entry), false);
        } else if (entry.kind == page_kind::picture) {
            ++pictures;
            add_picture((entry.age_name.empty() ? no_age : by_age[entry.age_name]).next(), entry, false);
        } else {
            ++texts_count;
            texts_body += text(entry, false, read);
        }
    }

    std::string page;
    page.reserve(entries.size() * 320 + 4096);
    page += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    page += page_generator_mark;
    page += "\n<meta http-equiv=\"Content-Security-Policy\" content=\"" + std::string(policy) + "\">\n";
    page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
            html_text(words::title) + "</title>\n<style>" + std::string(style) +
            "</style>\n</head>\n<body>\n";
    page += "<header>\n<h1>" + html_text(words::title) + "</h1>\n<p class=\"run\">" + html_text(run.summary) +
            "</p>\n<p>" + html_text(words::from_paths);
    for (std::size_t k = 0; k < run.paths.size(); ++k) {
        page += (k == 0 ? "<code>" : ", <code>") + html_text(run.paths[k]) + "</code>";
    }
    page += "</p>\n<p>" + html_text(words::made_on) + html_text(run.date) + "</p>\n<nav>";
    const struct {
        std::string_view id, heading;
        std::size_t count;
    } parts[] = {{"pictures", words::pictures, pictures},
                 {"texts", words::texts, texts_count},
                 {"damaged", words::damaged, damaged_count},
                 {"failed", words::failed, failed_count},
                 {"others", words::not_extracted, others_count}};
    for (const auto& part : parts) {
        if (part.count > 0) {
            page += "<a href=\"#" + std::string(part.id) + "\">" + html_text(part.heading) + " (" +
                    std::to_string(part.count) + ")</a>";
        }
    }
    page += "</nav>\n</header>\n<main>\n";
    if (pictures > 0) {
        std::string body;
        for (const auto& [age, group] : by_age) {
            body += "<h3>" + html_text(age, 300) + "</h3>\n" + group.body + "</div>\n";
        }
        if (no_age.count > 0) {
            body += "<h3>" + html_text(no_age_name) + "</h3>\n" + no_age.body + "</div>\n";
        }
        page += section("pictures", words::pictures, pictures, body);
    }
    if (texts_count > 0) {
        page += section("texts", words::texts, texts_count, texts_body);
    }
    if (damaged_count > 0) {
        page += section(
            "damaged", words::damaged, damaged_count,
            "<p>" + html_text(words::damaged_note) + "</p>\n" +
                (damaged_pictures.empty() ? std::string()
                                          : "<div class=\"grid\">\n" + damaged_pictures + "</div>\n") +
                damaged_others);
    }
    if (failed_count > 0) {
        page += section("failed", words::failed, failed_count, "<ul>\n" + failed_body + "</ul>\n");
    }
    if (others_count > 0) {
        page += section("others", words::not_extracted, others_count, "<ul>\n" + others_body + "</ul>\n");
    }
    if (entries.empty()) {
        page += "<p>" + html_text(words::nothing) + "</p>\n";
    }
    return page + "</main>\n</body>\n</html>\n";
}

}  // namespace tarnel
