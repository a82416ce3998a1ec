#include "all/page.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>

#include "all/words.hpp"
#include "console.hpp"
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

// What each byte is to a link and to HTML text, looked up rather than
// worked out: a page of thousands of names is mostly these two loops.
struct byte_classes {
    bool kept_in_url[256] = {};    // A-Z a-z 0-9 - . _ ~ and '/'
    bool plain_in_html[256] = {};  // printable ASCII that needs no reference
    constexpr byte_classes() {
        for (unsigned c = 0; c < 256; ++c) {
            kept_in_url[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                             c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
            plain_in_html[c] =
                c >= 0x20 && c <= 0x7E && c != '&' && c != '<' && c != '>' && c != '"' && c != '\'';
        }
    }
};
constexpr byte_classes classes;

bool kept_in_url(char c) { return classes.kept_in_url[static_cast<unsigned char>(c)]; }
bool plain_in_html(char c) { return classes.plain_in_html[static_cast<unsigned char>(c)]; }

// The marks that reorder what is shown around them (left-to-right,
// right-to-left, Arabic), beside the overrides and isolates that
// steers_a_terminal() names already.
bool reorders_text(std::uint32_t code_point) {
    return code_point == 0x200E || code_point == 0x200F || code_point == 0x061C;
}

constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD

// A link to a file the run wrote, around what shows it; the text alone
// where the file cannot be reached from the page's folder.
std::string linked(const std::string& link, std::string_view inside) {
    if (link.empty()) {
        return std::string(inside);
    }
    return "<a href=\"" + relative_url(link) + "\">" + std::string(inside) + "</a>";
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

// The pictures of one Age are in blocks that the browser lays out only
// when they come near the screen: a page of thousands opens at once.
constexpr std::size_t figures_per_block = 60;

// The page is handed on in pieces of about this size, so that its whole
// never has to be held.
constexpr std::size_t piece_size = 64 * 1024;

// How many PATHs the page's head names.
constexpr std::size_t paths_shown = 20;

// A picture's figure, appended to out: the picture in its box, a click
// away from its file, its name, id and input beneath.
void add_picture(std::string& out, const page_entry& entry, const std::string& link, bool partial,
                 std::string_view note = {}) {
    out += partial ? "<figure class=\"partial\">" : "<figure>";
    if (!link.empty()) {
        std::string url;
        append_url(url, link);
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

std::string text(const page_entry& entry, const std::string& link, bool partial, const start_reader& read,
                 std::string_view note = {}) {
    // One byte more than is shown tells whether the file goes on.
    const std::size_t most = entry.short_length + 2 + text_characters * bytes_per_character;
    const std::string bytes = entry.file.empty() ? std::string() : read(entry.file, most + 1);
    const bool more = bytes.size() > most;
    const std::string_view all = std::string_view(bytes).substr(0, most);
    const std::string_view heading = all.substr(0, std::min(entry.short_length, all.size()));
    const std::string_view body =
        all.size() > entry.short_length + 2 ? all.substr(entry.short_length + 2) : std::string_view();
    bool heading_cut = false;
    std::string shown_heading = html_text(heading, heading_characters, &heading_cut);
    if (heading_cut) {
        shown_heading += "&hellip;";
    }
    std::string out = partial ? "<article class=\"partial\"><h3>" : "<article><h3>";
    out += shown_heading.empty() ? html_text(words::no_short_text) : shown_heading;
    out += "</h3><p class=\"from\">" + html_text(entry.id) + " &middot; " + html_text(entry.input) +
           " &middot; " + linked(link, html_text(words::whole_text));
    out += partial ? tag(words::partial) : outcome_tag(entry);
    if (!note.empty()) {
        out += "<br>" + html_text(note);
    }
    bool body_cut = false;
    out += "</p><pre>" + html_text(body, text_characters, &body_cut);
    if (more || body_cut) {
        out += "\n&hellip;";
    }
    return out + "</pre></article>\n";
}

std::string listed(const page_entry& entry, const std::string& link, std::string_view why, bool with_link) {
    std::string out = "<li><code>" + html_text(entry.input) + "</code>";
    if (with_link && !entry.file.empty()) {
        out += " &rarr; " + linked(link, "<code>" + html_text(entry.file) + "</code>") + outcome_tag(entry);
    }
    if (!why.empty()) {
        out += ": " + html_text(why);
    }
    return out + "</li>\n";
}

// A section's opening: its heading, with how many it holds.
void open_section(std::string& out, std::string_view id, std::string_view heading, std::size_t count) {
    out.append("<section id=\"").append(id).append("\"><h2>");
    append_html(out, heading);
    out.append(" (").append(std::to_string(count)).append(")</h2>\n");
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
        while (plain < room && plain_in_html(bytes[plain])) {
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
    std::size_t length = 0;
    for (const char c : path) {
        length += kept_in_url(c) ? 1 : 3;
    }
    std::size_t at = out.size();
    out.resize(at + length);
    // Every ':' is encoded too, so no first part can be read as a scheme.
    for (const char c : path) {
        if (kept_in_url(c)) {
            out[at++] = c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            out[at++] = '%';
            out[at++] = hex[byte >> 4];
            out[at++] = hex[byte & 0xF];
        }
    }
}

std::string link_below(std::string_view path, std::string_view folder) {
    if (path.substr(0, folder.size()) != folder) {
        return {};
    }
    const std::string_view below = path.substr(folder.size());
    if (below.empty() || file_io::root_length(std::string(below)) != 0) {
        return {};
    }
    // Its parts, joined by '/': none may lead up, and "." parts go.
    static const bool backslash_separates = file_io::is_separator('\\');
    std::string link;
    link.reserve(below.size());
    std::size_t at = 0;
    while (at <= below.size()) {
        std::size_t end = at;
        while (end < below.size() && below[end] != '/' && !(backslash_separates && below[end] == '\\')) {
            ++end;
        }
        const std::string_view part = below.substr(at, end - at);
        if (part == "..") {
            return {};
        }
        if (!part.empty() && part != ".") {
            if (!link.empty()) {
                link += '/';
            }
            link.append(part);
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

void render_page(const page_run& run, const std::vector<page_entry>& entries, const start_reader& read,
                 const page_sink& emit) {
    // Where each input goes on the page.
    std::vector<std::size_t> pictures, texts, damaged_pictures, damaged_others, failed, others;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const page_entry& entry = entries[k];
        const bool has_file = !entry.file.empty();
        if (entry.outcome == input_outcome_word::failed) {
            (!has_file                     ? failed
             : entry.kind == held::picture ? damaged_pictures
                                           : damaged_others)
                .push_back(k);
        } else if (entry.outcome == input_outcome_word::skipped || !has_file) {
            others.push_back(k);
        } else {
            (entry.kind == held::picture ? pictures : texts).push_back(k);
        }
    }
    // Pictures by Age name in byte order, "No Age" last; input order within.
    std::map<std::string_view, std::vector<std::size_t>> by_age;
    std::vector<std::size_t> no_age;
    for (const std::size_t k : pictures) {
        const std::string& age = entries[k].age_name;
        (age.empty() ? no_age : by_age[age]).push_back(k);
    }
    if (!no_age.empty()) {
        by_age.emplace(std::string_view(), std::move(no_age));  // "" sorts first: shown last
    }

    std::string out;
    out.reserve(piece_size + 4096);
    const auto hand_on = [&out, &emit](bool all) {
        if (all || out.size() >= piece_size) {
            emit(out);
            out.clear();
        }
    };
    out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    out += page_generator_mark;
    out.append("\n<meta http-equiv=\"Content-Security-Policy\" content=\"").append(policy).append("\">\n");
    out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    append_html(out, words::title);
    out.append("</title>\n<style>").append(style).append("</style>\n</head>\n<body>\n<header>\n<h1>");
    append_html(out, words::title);
    out += "</h1>\n<p class=\"run\">";
    append_html(out, run.summary);
    out += "</p>\n<p>";
    append_html(out, words::from_paths);
    // The first few: a list of names from --files0-from may hold thousands.
    const std::size_t shown_paths = std::min(run.paths.size(), paths_shown);
    for (std::size_t k = 0; k < shown_paths; ++k) {
        out += k == 0 ? "<code>" : ", <code>";
        append_html(out, run.paths[k]);
        out += "</code>";
    }
    if (shown_paths < run.paths.size()) {
        append_html(out, words::more_paths(run.paths.size() - shown_paths));
    }
    out += "</p>\n<p>";
    append_html(out, words::made_on);
    append_html(out, run.date);
    out += "</p>\n<nav>";
    const std::size_t damaged_count = damaged_pictures.size() + damaged_others.size();
    const struct {
        std::string_view id, heading;
        std::size_t count;
    } parts[] = {{"pictures", words::pictures, pictures.size()},
                 {"texts", words::texts, texts.size()},
                 {"damaged", words::damaged, damaged_count},
                 {"failed", words::failed, failed.size()},
                 {"others", words::not_extracted, others.size()}};
    for (const auto& part : parts) {
        if (part.count > 0) {
            out.append("<a href=\"#").append(part.id).append("\">");
            append_html(out, part.heading);
            out.append(" (").append(std::to_string(part.count)).append(")</a>");
        }
    }
    out += "</nav>\n</header>\n<main>\n";

    if (!pictures.empty()) {
        open_section(out, "pictures", words::pictures, pictures.size());
        const auto group = [&](std::string_view age, const std::vector<std::size_t>& members) {
            out += "<h3>";
            append_html(out, age.empty() ? no_age_name : age, 300);
            out += "</h3>\n";
            for (std::size_t n = 0; n < members.size(); ++n) {
                if (n % figures_per_block == 0) {
                    out += n == 0 ? "<div class=\"grid\">\n" : "</div>\n<div class=\"grid\">\n";
                }
                const page_entry& entry = entries[members[n]];
                add_picture(out, entry, link_below(entry.file, run.folder), false);
                hand_on(false);
            }
            out += "</div>\n";
        };
        for (auto named = std::next(by_age.begin(), by_age.begin()->first.empty() ? 1 : 0);
             named != by_age.end(); ++named) {
            group(named->first, named->second);
        }
        if (by_age.begin()->first.empty()) {
            group({}, by_age.begin()->second);
        }
        out += "</section>\n";
    }
    if (!texts.empty()) {
        open_section(out, "texts", words::texts, texts.size());
        for (const std::size_t k : texts) {
            out += text(entries[k], link_below(entries[k].file, run.folder), false, read);
            hand_on(false);
        }
        out += "</section>\n";
    }
    if (damaged_count > 0) {
        open_section(out, "damaged", words::damaged, damaged_count);
        out += "<p>";
        append_html(out, words::damaged_note);
        out += "</p>\n";
        if (!damaged_pictures.empty()) {
            out += "<div class=\"grid\">\n";
            for (const std::size_t k : damaged_pictures) {
                add_picture(out, entries[k], link_below(entries[k].file, run.folder), true,
                            entries[k].reason);
                hand_on(false);
            }
            out += "</div>\n";
        }
        for (const std::size_t k : damaged_others) {
            const page_entry& entry = entries[k];
            const std::string link = link_below(entry.file, run.folder);
            out += entry.kind == held::text ? text(entry, link, true, read, entry.reason)
                                            : "<ul>" + listed(entry, link, entry.reason, true) + "</ul>\n";
            hand_on(false);
        }
        out += "</section>\n";
    }
    const struct {
        const std::vector<std::size_t>& which;
        std::string_view id, heading;
        bool failures;
    } lists[] = {{failed, "failed", words::failed, true}, {others, "others", words::not_extracted, false}};
    for (const auto& list : lists) {
        if (list.which.empty()) {
            continue;
        }
        open_section(out, list.id, list.heading, list.which.size());
        out += "<ul>\n";
        for (const std::size_t k : list.which) {
            out += listed(entries[k], {},
                          list.failures ? std::string_view(entries[k].reason) : why_not_taken(entries[k]),
                          false);
            hand_on(false);
        }
        out += "</ul>\n</section>\n";
    }
    if (entries.empty()) {
        out += "<p>";
        append_html(out, words::nothing);
        out += "</p>\n";
    }
    out += "</main>\n</body>\n</html>\n";
    hand_on(true);
}

}  // namespace tarnel
