// The words of tarnel_extract_all, in one table beside tarnel_extract's
// (src/messages.hpp), in the folder tool's own room: its help, usage
// errors, reasons, summary and progress, and how a verdict is counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "events.hpp"
#include "folder/verdict.hpp"
#include "resource/resource_kind.hpp"

namespace tarnel::messages {

// The words of tarnel_extract_all. Names come in as the stream may show
// them; nothing here ends with a newline.
namespace all {

inline constexpr std::string_view program = "tarnel_extract_all";

// Written by the interrupt handler at a second interrupt, whole.
inline constexpr char interrupted_again_bytes[] =
    "tarnel_extract_all: interrupted again; unfinished files removed\n";
inline constexpr std::string_view interrupted_again{interrupted_again_bytes,
                                                    sizeof interrupted_again_bytes - 1};

std::string help(unsigned default_jobs, unsigned most_jobs);
std::string version_text(std::string_view version);
// What is wrong with a command line. The subject is the option as given:
// its letter for a short one, its name for a long one.
enum class usage_fault {
    missing_path,
    invalid_option,        // a short option: its letter
    unrecognized_option,   // a long option: its name
    ambiguous_option,      // a long option: the prefix given
    allows_no_argument,    // a long option given "=value": its name
    short_needs_argument,  // its letter
    long_needs_argument,   // its name
    empty_output_dir,
    bad_pattern,       // the pattern as given
    paths_and_files0,  // PATHs given beside --files0-from: the first
    html_and_expand,   // --html with -x
    unknown_charset,   // --name-charset's value as given
};
std::string usage_problem(usage_fault fault, std::string_view subject);
std::string bad_jobs(std::string_view given, unsigned most_jobs);
// "tarnel_extract_all: <what>" and where to find help.
std::string usage_error(std::string_view what);
// A problem with the run as a whole: "tarnel_extract_all: <what>".
std::string run_error(std::string_view what);
std::string output_folder_not_made(std::string_view folder, int error_number);
// A run that found no input: "tarnel_extract_all: no input found in a, b
// (matching *.dat)". paths and patterns as shown (escaped); names_list: the
// --files0-from list's, which the names were read from; no patterns: the
// default's.
std::string no_input_found(const std::vector<std::string>& paths, const std::vector<std::string>& patterns,
                           std::optional<std::string_view> names_list);
std::string interrupted_note(std::size_t not_done);
// --files0-from's list: it cannot be read, or one of its names is empty
// (where: "<list>:<n>", the name's place in it, from 1).
std::string names_not_read(std::string_view list, int error_number);
std::string empty_name_in_list();

// Why an input failed, in words, with the system's text where there is one.
// part: where a damaged input's part is, if anywhere.
std::string failure_reason(const extract_result& result, std::string_view input, std::string_view part = {});
std::string taken_reason(std::string_view output, std::string_view keeper);
// What follows a damaged input's reason where it wrote no part: its bytes
// are, as far as they go, those of the intact copy's output; or a file with
// other bytes holds the part's name; or another damaged input's part does.
std::string part_not_needed(std::string_view intact_copy);
std::string part_refused(const extract_result& refusal);
std::string part_held_by(std::string_view part, std::string_view holder);
// A scratch file that a killed run left in an output folder, not removed.
std::string leftover_not_removed(int error_number);
// Why an input that is not a resource is named among the failures.
std::string not_a_resource(std::optional<std::uint8_t> datatype);
std::string folder_not_read(int error_number);
// The first interrupt came while the list of names was awaited.
std::string interrupted_in_list();
// An output folder that took no file, named once for the inputs that then
// failed for it.
std::string folder_refused(int error_number, std::size_t inputs);
// "<input>: <reason>"
std::string problem_line(std::string_view input, std::string_view reason);

// What an input holds, as every listing, report and verbose line says it:
// "jpeg", "text", "unsupported" or "unrecognised" ("failed" is said of a
// failed input). A picture or a text that the mode does not take is still
// a picture or a text.
std::string_view type_word(resource_kind kind, std::optional<std::uint8_t> datatype);
inline constexpr std::string_view failed_word = "failed";
// What became of an input, as the report says it: "written", "replaced",
// "unchanged", "kept", "renamed", "duplicate", "skipped", "failed".
std::string_view outcome_word(input_outcome_word outcome);
// How -v tells what became of an output other than written: " (unchanged)".
std::string outcome_note(input_outcome_word outcome);
// How the file under an output's name was judged, as --json says it ("" for
// not at all: null).
std::string_view checked_word(learned_by checked);
// Why an input was skipped: an unsupported text, data that is not a
// resource (the two the mode would have taken, told on standard error), a
// resource the mode does not take.
std::string skip_reason(resource_kind kind, std::optional<std::uint8_t> datatype);

struct summary_counts {
    std::size_t files = 0, pictures = 0, texts = 0, skipped = 0, failed = 0, expanded = 0;
    std::uint64_t bytes_written = 0;
    // What became of the outputs of the inputs that did not fail.
    std::size_t written = 0, replaced = 0, unchanged = 0, kept = 0, renamed = 0, duplicate = 0;
};
// Counts one input by its verdict.
void count_verdict(summary_counts& counts, const input_verdict& verdict);
enum class summary_of { extraction, expansion, listing, expansion_listing };
// The summary's lines. The last counts every input once:
// "<n> files: <p> pictures, <t> texts, <s> skipped, <f> failed", or for -x
// "<n> files: <x> expanded, <s> skipped, <f> failed". Before it, the bytes
// written ("1.5 MiB written"; "1.5 MiB to expand" in an expansion
// listing; none in another listing) and, where an output met a file under
// its name (or another input's), the outputs by what became of them, the
// zeros left out: "3 written, 1 unchanged, 1 duplicate".
std::string summary(const summary_counts& counts, summary_of what);

// The progress line, without the carriage return that starts it: files
// done, input bytes read and the rate they are read at (none until it is
// known), the time left by bytes, the failures.
std::string progress(std::size_t done, std::size_t total, std::uint64_t bytes_read, double rate,
                     std::optional<double> seconds_left, std::size_t failed);
// While the folders are walked: how many inputs are found so far.
std::string walk_progress(std::size_t found);

// The words of the run's page (--html).
namespace page {
inline constexpr std::string_view title = "Tarnel resources";
inline constexpr std::string_view made_on = "Made on ";
inline constexpr std::string_view from_paths = "From: ";
inline constexpr std::string_view pictures = "Pictures";
inline constexpr std::string_view texts = "Texts";
inline constexpr std::string_view damaged = "Damaged inputs";
inline constexpr std::string_view damaged_note =
    "What could be expanded of each: a part, not the whole resource.";
inline constexpr std::string_view partial = "partial";
inline constexpr std::string_view failed = "Failed";
inline constexpr std::string_view failed_tag = "failed";
inline constexpr std::string_view skipped = "Skipped";
inline constexpr std::string_view folders = "Folders: ";
inline constexpr std::string_view top_folder = "(the output folder)";
inline constexpr std::string_view kept_tag = "kept (-n)";
inline constexpr std::string_view kept_reason = "a file of other bytes is there, which -n keeps";
inline constexpr std::string_view whole_text = "the whole text";
inline constexpr std::string_view no_short_text = "(no short text)";
inline constexpr std::string_view not_taken = "not taken in this mode";
inline constexpr std::string_view nothing = "Nothing to show.";
// After the PATHs the head names: ", and 980 more".
std::string more_paths(std::size_t count);
// "a, b, c, and 4 more": the first `most` names, each handed to `one`
// (which writes it as its caller shows a name: escaped, in <code>), and
// the joins and the count of the rest to `text`. The one way a few names
// of many are said: the page's head, its tiles, the notice of no input.
template <typename Names, typename One, typename Text>
void name_the_first(const Names& names, std::size_t most, One one, Text text) {
    for (std::size_t k = 0; k < names.size() && k < most; ++k) {
        if (k > 0) {
            text(std::string_view(", "));
        }
        one(names[k]);
    }
    if (names.size() > most) {
        text(std::string_view(more_paths(names.size() - most)));
    }
}
// A renamed output's tag: "renamed: Garden - Bench(02a7) (2).jpg".
std::string renamed_as(std::string_view file_name);
// What a duplicate is, in the list of skipped inputs.
std::string duplicate_reason(std::string_view original_input);
// Before the inputs whose bytes a picture or text also is: "also in ".
inline constexpr std::string_view also_in = "also in ";
}  // namespace page
// The run's page was not written: "tarnel_extract_all: no page written: <why>".
std::string page_not_written(std::string_view why);
// Where the page went, after the summary: "page: <file>".
std::string page_written(std::string_view file);

}  // namespace all

}  // namespace tarnel::messages
