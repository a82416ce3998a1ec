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
    "body{font:15px/1.4 system-ui,sans-serif;margin:0;padding:0 1.2em 3em;color:#222;background:#fafafa}"
    "h1{margin:.8em 0 .2em}h2{border-bottom:1px solid #ccc;margin-top:1.6em}h3{margin:1.2em 0 .4em}"
    "h1,h2,h3,li,p{overflow-wrap:anywhere}"
    ".run{white-space:pre-line;margin:.3em 0}code{word-break:break-all}"
    "nav{display:flex;flex-wrap:wrap;gap:.2em 1.2em}"
    ".grid{display:grid;grid-template-columns:repeat(auto-fill,minmax(150px,1fr));gap:14px;"
    "margin-bottom:14px;content-visibility:auto;contain-intrinsic-size:auto 2400px}"
    "figure{margin:0;min-width:0;background:#fff;border:1px solid #ddd;padding:6px;overflow-wrap:anywhere}"
    "figure img{display:block;width:100%;height:auto;aspect-ratio:4/3;object-fit:contain;background:#eee}"
    "figcaption{font-size:13px;margin-top:4px}figcaption small{font-size:12px}"
    "small,.from{color:#666}.from{font-size:12px}"
    ".tag{display:inline-block;font-size:11px;padding:0 4px;border-radius:3px;background:#ffe08a}"
    ".partial{border-color:#c33}.partial .tag,.failed .tag{background:#c33;color:#fff}"
    "article{background:#fff;border:1px solid #ddd;padding:.2em 1em .6em;margin:1em 0}"
    "article h3{white-space:pre-wrap}"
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

// A tag only where a person must look (a damaged input's part is tagged
// where it is shown): a renamed output, with the name it took. Written,
// replaced, unchanged and duplicate outputs are simply there.
std::string outcome_tag(const page_entry& entry) {
    if (entry.outcome == input_outcome_word::renamed) {
        const std::string_view file = entry.file;
        std::size_t name_at = file.size();
        while (name_at > 0 && !file_io::is_separator(file[name_at - 1])) {
            --name_at;
        }
        return tag(words::renamed_as(file.substr(name_at)));
    }
    return {};
}

// "also in a.tarnel, b.tarnel, and 3 more": the inputs that gave these very
// bytes too (duplicates), the first few named.
std::string also_in(const std::vector<std::string_view>* copies) {
    if (copies == nullptr || copies->empty()) {
        return {};
    }
    constexpr std::size_t named = 3;
    std::string out = html_text(words::also_in);
    const auto html = [&out](std::string_view text) { append_html(out, text); };
    words::name_the_first(*copies, named, html, html);
    return out;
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
                 std::string_view note = {}, std::string_view extra_html = {}) {
    out += partial ? "<figure class=\"partial\">" : "<figure>";
    if (!link.empty()) {
        std::string url;
        append_url(url, link);
        // The caption names the picture: its alt would say it twice.
        out.append("<a href=\"").append(url).append("\"><img src=\"").append(url).append("\" alt=\"\"");
        out += " loading=\"lazy\" decoding=\"async\"></a>";
    }
    out += "<figcaption>";
    append_html(out, entry.image_name, 200);
    out += " <small>(";
    append_html(out, entry.id);
    out += ")</small>";
    out += partial ? tag(words::partial) : outcome_tag(entry);
    out += "<br><small>";
    append_html(out, entry.input);
    out += "</small>";
    if (!note.empty()) {
        out += "<br><small>";
        append_html(out, note);
        out += "</small>";
    }
    if (!extra_html.empty()) {
        out.append("<br><small>").append(extra_html).append("</small>");
    }
    out += "</figcaption></figure>\n";
}

std::string text(const page_entry& entry, const std::string& link, bool partial, const start_reader& read,
                 std::string_view note = {}, std::string_view extra_html = {}) {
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
    if (!extra_html.empty()) {
        out.append("<br>").append(extra_html);
    }
    bool body_cut = false;
    out += "</p><pre>" + html_text(body, text_characters, &body_cut);
    if (more || body_cut) {
        out += "\n&hellip;";
    }
    return out + "</pre></article>\n";
}

// An input in a list (failed, skipped): its path; where a file of its name
// is there (-n's kept file, a damaged input's part), a link to it; and why.
std::string listed(const page_entry& entry, const std::string& link, std::string_view why,
                   std::string_view tag_word) {
    std::string out = "<li><code>" + html_text(entry.input) + "</code>";
    if (!entry.file.empty()) {
        out += " &rarr; " + linked(link, "<code>" + html_text(entry.file) + "</code>");
    }
    if (!tag_word.empty()) {
        out += tag(tag_word);
    }
    if (!why.empty()) {
        out += ": " + html_text(why);
    }
    return out + "</li>\n";
}

// Why an input that the summary counts as skipped is not shown as a picture
// or a text.
std::string why_skipped(const page_entry& entry) {
    if (entry.outcome == input_outcome_word::kept) {
        return std::string(words::kept_reason);
    }
    if (entry.outcome == input_outcome_word::duplicate) {
        return words::duplicate_reason(entry.duplicate_of);
    }
    return entry.reason.empty() ? std::string(words::not_taken) : entry.reason;
}

// The folder below the page's that holds a link's file: "" for the page's own.
std::string_view folder_of_link(std::string_view link) {
    const std::size_t slash = link.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : link.substr(0, slash);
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

bool natural_less(std::string_view a, std::string_view b) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            std::size_t a_end = i;
            std::size_t b_end = j;
            while (a_end < a.size() && digit(a[a_end])) {
                ++a_end;
            }
            while (b_end < b.size() && digit(b[b_end])) {
                ++b_end;
            }
            // The value: without its leading zeros, the longer is the larger.
            std::size_t a_from = i;
            std::size_t b_from = j;
            while (a_from + 1 < a_end && a[a_from] == '0') {
                ++a_from;
            }
            while (b_from + 1 < b_end && b[b_from] == '0') {
                ++b_from;
            }
            const std::string_view a_value = a.substr(a_from, a_end - a_from);
            const std::string_view b_value = b.substr(b_from, b_end - b_from);
            if (a_value.size() != b_value.size()) {
                return a_value.size() < b_value.size();
            }
            if (a_value != b_value) {
                return a_value < b_value;
            }
            if (a_end - i != b_end - j) {
                return a_end - i < b_end - j;  // of equal values, the shorter run first
            }
            i = a_end;
            j = b_end;
            continue;
        }
        if (a[i] != b[j]) {
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        }
        ++i;
        ++j;
    }
    return a.size() - i < b.size() - j;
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
    // Where each input goes on the page, by where the summary counts it: a
    // picture or a text where its bytes are; a failed input with its part
    // among the damaged, without one among the failed; everything the
    // summary counts as skipped (duplicates and -n's kept inputs too) in
    // the list of skipped inputs. So the page's counts are the summary's.
    std::vector<std::size_t> shown, damaged_pictures, damaged_others, failed, skipped;
    std::vector<std::string> links(entries.size());
    // The inputs whose bytes a shown output also is, by the file it holds.
    std::map<std::string_view, std::vector<std::string_view>> copies;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const page_entry& entry = entries[k];
        links[k] = link_below(entry.file, run.folder);
        const bool has_file = !entry.file.empty();
        if (entry.counted == tally::failed) {
            (!has_file                     ? failed
             : entry.kind == held::picture ? damaged_pictures
                                           : damaged_others)
                .push_back(k);
        } else if ((entry.counted == tally::picture || entry.counted == tally::text) && has_file) {
            shown.push_back(k);
        } else {
            skipped.push_back(k);
            if (entry.outcome == input_outcome_word::duplicate && has_file) {
                copies[entry.file].push_back(entry.input);
            }
        }
    }
    const auto by_input = [&](std::size_t a, std::size_t b) {
        return natural_less(entries[a].input, entries[b].input);
    };
    for (auto* list : {&damaged_pictures, &damaged_others, &failed, &skipped}) {
        std::stable_sort(list->begin(), list->end(), by_input);
    }
    for (auto& [file, inputs] : copies) {
        std::stable_sort(inputs.begin(), inputs.end(), natural_less);
    }
    const auto copies_of = [&](std::size_t k) -> const std::vector<std::string_view>* {
        const auto found = copies.find(entries[k].file);
        return found == copies.end() ? nullptr : &found->second;
    };
    // The shown outputs in the order of the page: by folder (with --tree),
    // pictures before texts, pictures by Age name ("No Age" last) and image
    // name, texts by input; every name in natural order.
    const auto folder_of = [&](std::size_t k) {
        return run.tree ? folder_of_link(links[k]) : std::string_view();
    };
    std::stable_sort(shown.begin(), shown.end(), [&](std::size_t a, std::size_t b) {
        const page_entry& x = entries[a];
        const page_entry& y = entries[b];
        const std::string_view x_folder = folder_of(a);
        const std::string_view y_folder = folder_of(b);
        if (x_folder != y_folder) {
            return natural_less(x_folder, y_folder);
        }
        if (x.kind != y.kind) {
            return x.kind == held::picture;
        }
        if (x.kind == held::picture) {
            if (x.age_name.empty() != y.age_name.empty()) {
                return y.age_name.empty();
            }
            if (x.age_name != y.age_name) {
                return natural_less(x.age_name, y.age_name);
            }
            if (x.image_name != y.image_name) {
                return natural_less(x.image_name, y.image_name);
            }
        }
        return natural_less(x.input, y.input);
    });
    std::size_t picture_count = 0;
    for (const std::size_t k : shown) {
        picture_count += entries[k].kind == held::picture ? 1 : 0;
    }
    const std::size_t text_count = shown.size() - picture_count;
    // The runs of shown outputs in one folder: [begin, end) of shown.
    struct folder_run {
        std::string_view folder;
        std::size_t begin, end;
    };
    std::vector<folder_run> folders;
    for (std::size_t n = 0; n < shown.size(); ++n) {
        if (folders.empty() || folder_of(shown[n]) != folders.back().folder) {
            folders.push_back({folder_of(shown[n]), n, n});
        }
        folders.back().end = n + 1;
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
    words::name_the_first(
        run.paths, paths_shown,
        [&out](std::string_view path) {
            out += "<code>";
            append_html(out, path);
            out += "</code>";
        },
        [&out](std::string_view text) { append_html(out, text); });
    out += "</p>\n<p>";
    append_html(out, words::made_on);
    append_html(out, run.date);
    out += "</p>\n";
    const auto nav_link = [&out](std::string_view id, std::string_view heading, std::size_t count) {
        out.append("<a href=\"#").append(id).append("\">");
        append_html(out, heading, 300);
        out.append(" (").append(std::to_string(count)).append(")</a>");
    };
    // A folder's section: "f1", "f2", ... (appended: GCC 12 sees an overlap
    // in "f" + std::string that cannot happen).
    const auto folder_id = [](std::size_t f) {
        std::string id = "f";
        return id.append(std::to_string(f + 1));
    };
    const auto folder_heading = [](std::string_view folder) {
        return folder.empty() ? words::top_folder : folder;
    };
    if (run.tree && !folders.empty()) {
        out += "<nav>";
        append_html(out, words::folders);
        for (std::size_t f = 0; f < folders.size(); ++f) {
            nav_link(folder_id(f), folder_heading(folders[f].folder), folders[f].end - folders[f].begin);
            hand_on(false);
        }
        out += "</nav>\n";
    }
    const std::size_t damaged_count = damaged_pictures.size() + damaged_others.size();
    const struct {
        std::string_view id, heading;
        std::size_t count;
    } parts[] = {{"pictures", words::pictures, run.tree ? 0 : picture_count},
                 {"texts", words::texts, run.tree ? 0 : text_count},
                 {"damaged", words::damaged, damaged_count},
                 {"failed", words::failed, failed.size()},
                 {"skipped", words::skipped, skipped.size()}};
    out += "<nav>";
    for (const auto& part : parts) {
        if (part.count > 0) {
            nav_link(part.id, part.heading, part.count);
        }
    }
    out += "</nav>\n</header>\n<main>\n";

    // Pictures of one Age under its name, in grids; then the texts.
    const auto show = [&](std::size_t begin, std::size_t end, bool texts_heading) {
        std::size_t in_grid = 0;
        const std::string* age = nullptr;
        bool texts_begun = false;
        for (std::size_t n = begin; n < end; ++n) {
            const std::size_t k = shown[n];
            const page_entry& entry = entries[k];
            if (entry.kind == held::picture) {
                if (age == nullptr || *age != entry.age_name) {
                    if (age != nullptr) {
                        out += "</div>\n";
                    }
                    age = &entry.age_name;
                    out += "<h3>";
                    append_html(out, age->empty() ? no_age_name : std::string_view(*age), 300);
                    out += "</h3>\n<div class=\"grid\">\n";
                    in_grid = 0;
                } else if (in_grid % figures_per_block == 0) {
                    out += "</div>\n<div class=\"grid\">\n";
                }
                add_picture(out, entry, links[k], false, {}, also_in(copies_of(k)));
                ++in_grid;
            } else {
                if (!texts_begun) {
                    if (age != nullptr) {
                        out += "</div>\n";
                        age = nullptr;
                    }
                    texts_begun = true;
                    if (texts_heading) {
                        out += "<h3>";
                        append_html(out, words::texts);
                        out.append(" (").append(std::to_string(end - n)).append(")</h3>\n");
                    }
                }
                out += text(entry, links[k], false, read, {}, also_in(copies_of(k)));
            }
            hand_on(false);
        }
        if (age != nullptr) {
            out += "</div>\n";
        }
    };
    const auto open_section_at = [&out](std::string_view id, std::string_view heading, std::size_t count) {
        out.append("<section id=\"").append(id).append("\"><h2>");
        append_html(out, heading, 300);
        out.append(" (").append(std::to_string(count)).append(")</h2>\n");
    };
    if (run.tree) {
        for (std::size_t f = 0; f < folders.size(); ++f) {
            open_section_at(folder_id(f), folder_heading(folders[f].folder),
                            folders[f].end - folders[f].begin);
            show(folders[f].begin, folders[f].end, true);
            out += "</section>\n";
        }
    } else {
        if (picture_count > 0) {
            open_section_at("pictures", words::pictures, picture_count);
            show(0, picture_count, false);
            out += "</section>\n";
        }
        if (text_count > 0) {
            open_section_at("texts", words::texts, text_count);
            show(picture_count, shown.size(), false);
            out += "</section>\n";
        }
    }
    if (damaged_count > 0) {
        open_section_at("damaged", words::damaged, damaged_count);
        out += "<p>";
        append_html(out, words::damaged_note);
        out += "</p>\n";
        if (!damaged_pictures.empty()) {
            out += "<div class=\"grid\">\n";
            for (const std::size_t k : damaged_pictures) {
                add_picture(out, entries[k], links[k], true, entries[k].reason);
                hand_on(false);
            }
            out += "</div>\n";
        }
        for (const std::size_t k : damaged_others) {
            const page_entry& entry = entries[k];
            out += entry.kind == held::text
                       ? text(entry, links[k], true, read, entry.reason)
                       : "<ul>" + listed(entry, links[k], entry.reason, words::partial) + "</ul>\n";
            hand_on(false);
        }
        out += "</section>\n";
    }
    if (!failed.empty()) {
        open_section_at("failed", words::failed, failed.size());
        out += "<ul class=\"failed\">\n";
        for (const std::size_t k : failed) {
            out += listed(entries[k], {}, entries[k].reason, words::failed_tag);
            hand_on(false);
        }
        out += "</ul>\n</section>\n";
    }
    if (!skipped.empty()) {
        open_section_at("skipped", words::skipped, skipped.size());
        out += "<ul>\n";
        for (const std::size_t k : skipped) {
            const page_entry& entry = entries[k];
            const bool kept = entry.outcome == input_outcome_word::kept;
            // A kept input links the file that is there; a duplicate is
            // shown with the output it duplicates.
            page_entry item = entry;
            if (!kept) {
                item.file.clear();
            }
            out += listed(item, kept ? links[k] : std::string(), why_skipped(entry),
                          kept ? words::kept_tag : std::string_view());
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
