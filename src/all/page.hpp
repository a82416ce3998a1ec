// The run's page: one HTML file that shows every picture and text a run
// gave, grouped as people look for them, beside the inputs it could not
// take. Made from what the run recorded of each input; nothing here
// touches a file but through the reader handed in.
//
// Safe with any bytes: each string from a resource or a path goes through
// html_text() (valid UTF-8, escaped, no control characters), each link
// through relative_url() (every byte but letters, digits, "-._~" and the
// '/' between parts percent-encoded), so no name can close an attribute,
// open an element, start a scheme or address another site. The page loads
// nothing from elsewhere and holds no script; its Content-Security-Policy
// says so to the browser too.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "folder/verdict.hpp"

namespace tarnel {

struct page_entry {
    // As given; it views the run's list of inputs, which outlives the page.
    std::string_view input;
    held kind = held::other;  // what the page shows it as
    std::string age_name;     // a picture's, as the resource holds it
    std::string image_name;   // a picture's
    std::string id;           // the resource id, "" where none
    // The file that holds the output's bytes (a duplicate's: the file it
    // duplicates; a damaged input's: its part), as the run names it; "" for
    // none. The page links it where it lies below the page's folder.
    std::string file;
    std::size_t short_length = 0;  // a text's: the bytes of its short text
    input_outcome_word outcome = input_outcome_word::skipped;
    tally counted = tally::skipped;  // where the summary counts it: the page counts it there too
    std::string_view duplicate_of;   // a duplicate's: the input whose output it is
    std::string reason;              // why it failed or was skipped; "" for none
};

// The run as the page's head shows it.
struct page_run {
    // The page's folder as the run names it: "" for the working folder,
    // else ending in a separator. Links are relative to it.
    std::string folder;
    std::string summary;             // the summary's lines
    std::vector<std::string> paths;  // the PATHs as given
    std::string date;                // when the page was made
    bool tree = false;               // --tree: a section for each mirrored folder
};

// Reads up to `most` bytes from the start of a file the run wrote (a
// text's output); "" where it cannot.
using start_reader = std::function<std::string(const std::string& file, std::size_t most)>;

// Takes the page piece by piece, in order.
using page_sink = std::function<void(std::string_view piece)>;

// The page, handed to emit in pieces of some 64 KiB. entries in input order.
void render_page(const page_run& run, const std::vector<page_entry>& entries, const start_reader& read,
                 const page_sink& emit);

// The mark of a page this tool made: a file whose first bytes hold it is
// the tool's own, refreshed by the next run.
inline constexpr std::string_view page_generator_mark =
    "<meta name=\"generator\" content=\"tarnel_extract_all\">";
inline constexpr std::size_t page_mark_within = 512;  // bytes from the start
bool is_our_page(std::string_view start);

// bytes as HTML text, safe in an element and in a quoted attribute: '&',
// '<', '>', '"' and '\'' as references; each byte that is not part of valid
// UTF-8, and each character that could steer a terminal or reorder text
// (controls but tab, line feed and carriage return; bidirectional
// overrides), as U+FFFD. At most `most_characters` characters are kept;
// `cut` (if given) tells whether any were left out. A character is never
// split.
std::string html_text(std::string_view bytes, std::size_t most_characters = std::string_view::npos,
                      bool* cut = nullptr);
// The same, appended to out.
void append_html(std::string& out, std::string_view bytes,
                 std::size_t most_characters = std::string_view::npos, bool* cut = nullptr);

// A relative path as a URL path: each byte but A-Z, a-z, 0-9, '-', '.',
// '_', '~' and '/' percent-encoded (uppercase hex), so '#', '?', '%', ':',
// quotes and letters outside ASCII reach the file they name.
std::string relative_url(std::string_view path);
void append_url(std::string& out, std::string_view path);

// path (as the run names it, with the system's separators) relative to
// folder ("" for the working folder, else ending in a separator), with '/'
// between its parts; "" where it is not below folder (absolute, or with a
// ".." part).
std::string link_below(std::string_view path, std::string_view folder);

// The order of names on the page: runs of digits compared by their value
// (of equal values, the shorter run first: "7" before "007"), everything
// else byte by byte; so "note 2" comes before "note 10".
bool natural_less(std::string_view a, std::string_view b);

// "YYYY-MM-DD HH:MM UTC" of a time in seconds since 1970.
std::string utc_date(long long seconds);

}  // namespace tarnel
