/*
 * Builds every piece of text the folder-walking front end shows: the help, usage and run errors,
 * failure and skip reasons, the short words for each input's type and outcome, the summary and the
 * progress lines. Each function only returns a string or view and writes nothing itself. run_error
 * and usage_error put the program's name in front, and most error builders go through run_error.
 * failure_reason turns an extract_result into a sentence, and part_refused falls back on it.
 * count_verdict adds each input's verdict to summary_counts, which summary later turns into its
 * closing lines.
 */
#include "all/words.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "messages.hpp"
#include "resource/charset_tables.hpp"

namespace tarnel::messages {

namespace all {

namespace {

// Only exactly one takes the singular word, so zero is plural: 0 gives "0 files", 1 gives "1
// file", 2 gives "2 files".
std::string with_count(std::size_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// "1.5 MiB", "312 KiB", "12 B".
std::string size_text(double bytes) {
    // The value is divided by 1024 until it is below 1024 or the unit reaches TiB. The cap at
    // index 4 keeps units[unit] in range, so a very large size shows as many TiB rather than
    // overrunning the array.
    const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    while (bytes >= 1024 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    // Plain bytes and values of 100 or more get no decimals, and smaller values in a larger unit
    // get one. For example, 1572864 becomes 1536 KiB, then 1.5 MiB, shown as "1.5 MiB". 319488
    // becomes 312 KiB, shown as "312 KiB" because 312 is at least 100.
    std::snprintf(text, sizeof text, unit == 0 || bytes >= 100 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
    return text;
}

std::string duration_text(double seconds) {
    // Adding 0.5 before truncating rounds to the nearest whole second.
    const auto whole = static_cast<long long>(seconds + 0.5);
    char text[32];
    // From one hour upward the text is hours:minutes:seconds, so 3725 s gives "1:02:05". Below an
    // hour the minutes are unpadded, so 125.4 s gives "2:05".
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    }
    return text;
}

// --help's list of the charsets --name-charset takes, with their other
// names in parentheses, as lines below the option.
std::string charset_list() {
    std::string lines;
    std::string line;
    for (const charset_tables::charset_table& table : charset_tables::all()) {
        std::string item(table.name);
        if (!table.aliases.empty()) {
            std::string aliases(table.aliases);
            // Each space between aliases becomes " or ". The next search starts 4 characters on,
            // which is the end of the " or " just inserted, so the inserted spaces are never found
            // again. For example, aliases "a b c" becomes "a or b or c".
            for (std::size_t at = aliases.find(' '); at != std::string::npos;
                 at = aliases.find(' ', at + 4)) {
                aliases.replace(at, 1, " or ");
            }
            item.append(" (").append(aliases).append(")");
        }
        // Each line is indented 27 columns to sit under the option texts and kept within 78
        // columns, with one column left for the trailing comma. That leaves 50 characters of
        // items, and ", " counts 2 more. An item longer than that still goes alone on a line,
        // because a flush needs a non-empty line.
        if (!line.empty() && line.size() + 2 + item.size() > 78 - 27 - 1) {
            // Every flushed line ends with a comma, and the last one, appended below, ends without
            // one.
            lines.append(27, ' ').append(line).append(",\n");
            line.clear();
        }
        line.append(line.empty() ? "" : ", ").append(item);
    }
    return lines.append(27, ' ').append(line).append("\n");
}

// The first line of the help, and of every usage error's hint.
std::string usage_line() { return "Usage: " + std::string(program) + " [-e|-j|-t|-x] [OPTION]... PATH..."; }

}  // namespace

// most_jobs and default_jobs fill in the range and default of -p, and charset_list is spliced
// under --name-charset. The exit statuses stated at the end are the values of the all_status_
// constants.
std::string help(unsigned default_jobs, unsigned most_jobs) {
    return usage_line() +
           "\n"
           "Extract the resource of every Tarnel file among the PATHs: each file given,\n"
           "and the files named '*.tarnel' (in any letter case) in each folder given\n"
           "and below it.\n"
           "\n"
           "  -e, --extract          extract pictures and texts (the default)\n"
           "  -j, --jpeg             extract pictures only\n"
           "  -t, --text             extract texts only\n"
           "  -x, --expand           expand only: write <input>.temp\n"
           "  -C, --output-dir=DIR   write the outputs in DIR (made if missing);\n"
           "                           by default the current folder\n"
           "      --tree             mirror each input's folder below its PATH under\n"
           "                           the output folder (a listed name: as listed)\n"
           "      --match=PATTERN    take the files whose names match PATTERN in the\n"
           "                           folders walked (may be given more than once)\n"
           "      --exclude=PATTERN  leave out the files and folders (not entered)\n"
           "                           whose names match PATTERN; with a '/' inside,\n"
           "                           whose paths below their PATH match it; with a\n"
           "                           '/' at the end, folders alone (may be given\n"
           "                           more than once)\n"
           "      --files0-from=FILE read the PATHs from FILE, each ended by a NUL byte\n"
           "                           (- for standard input: find -print0 | ...)\n"
           "  -p, --jobs=N           run N workers (1-" +
           std::to_string(most_jobs) + "; by default " + std::to_string(default_jobs) +
           ")\n"
           "  -f, --force            replace a file of other bytes under an output's name\n"
           "  -n, --no-clobber       keep a file of other bytes under an output's name,\n"
           "                           counting the input as skipped\n"
           "      --rename           write beside whatever is under the name, as\n"
           "                           '<name> (2).jpg', or leave the (k) that holds the\n"
           "                           same bytes\n"
           "  -c, --checksum         judge a file under an output's name by its bytes,\n"
           "                           not by the record it keeps of its input\n"
           "      --no-partial       write nothing of a damaged input (by default its\n"
           "                           part goes under '<name>.partial.jpg')\n"
           "      --name-charset=CHARSET\n"
           "                         read a picture's names that are not UTF-8 as\n"
           "                           CHARSET (in any letter case), one of\n" +
           charset_list() +
           "                           (names that are UTF-8 are read as UTF-8)\n"
           "  -l, --list             write nothing: list what each input holds\n"
           "      --json             JSON Lines on standard output: with -l the listing,\n"
           "                           else a report of what became of each input\n"
           "      --html             also write index.html in the output folder: a page\n"
           "                           of every picture and text of the run, to look at\n"
           "                           in a browser (not with -x; a listing writes none)\n"
           "  -v, --verbose          a line for each input as it completes\n"
           "  -q, --quiet            only failures and the summary's last line\n"
           "  -h, --help             display this help and exit\n"
           "  -V, --version          output version information and exit\n"
           "\n"
           "A file already under an output's name is kept: an input that would write\n"
           "the very same bytes is unchanged, whatever the option, one with other bytes\n"
           "fails (-f, -n and --rename say otherwise), so a second run into the same\n"
           "folder rewrites nothing and adds nothing.  Each output records its input's\n"
           "size and times (in a user extended attribute, where the file system keeps\n"
           "them): where neither the input nor the output changed since, a later run\n"
           "reads that input only as far as its header (-c compares every byte).\n"
           "An input of the run is never replaced, and a FIFO or device under an\n"
           "output's name is never opened.\n"
           "When several inputs give one output name, the first intact one in path\n"
           "order keeps it; an input with the same bytes is its duplicate, one with\n"
           "other bytes fails.  A damaged input's part goes under <name>.partial.jpg\n"
           "(or .partial.txt), never under the intact name.  Nothing is written beside\n"
           "the inputs, except -x's <input>.temp when no output folder is given.\n"
           "\n"
           "Listings and failure lines write a tab, line end, carriage return and\n"
           "backslash in a name as \\t, \\n, \\r and \\\\, other controls and bytes that\n"
           "are not UTF-8 as \\xHH; a listing or report leaves the summary and the\n"
           "failures to standard error.\n"
           "\n"
           "In patterns '*' and '?' never match a '/', and '**' matches anything.\n"
           "\n"
           "Exit status: 0 if every input was extracted or skipped, 1 if any failed,\n"
           "2 for a usage error, 130 if interrupted, 141 if standard output was closed.";
}

namespace page {
// Pieces for the page: a tail for a list of paths cut short, the note on a renamed output, and why
// a duplicate is shown with its original.
std::string more_paths(std::size_t count) { return ", and " + std::to_string(count) + " more"; }
std::string renamed_as(std::string_view file_name) { return "renamed: " + std::string(file_name); }
std::string duplicate_reason(std::string_view original_input) {
    return "the same bytes as " + std::string(original_input) + ", shown with it";
}
}  // namespace page

// Goes through run_error and so carries the program's name, unlike page_written below.
std::string page_not_written(std::string_view why) {
    return run_error("no page written: " + std::string(why));
}

std::string page_written(std::string_view file) { return "page: " + std::string(file); }

std::string version_text(std::string_view version) {
    return std::string(program) + " " + std::string(version);
}

// subject is the option or text as the user gave it. Short options are quoted bare, long ones get
// "--" put back in front. paths_and_files0 gives two lines. The return after the switch is reached
// only by a value outside the enumeration.
std::string usage_problem(usage_fault fault, std::string_view subject) {
    const std::string given(subject);
    switch (fault) {
        case usage_fault::missing_path:
            return "missing PATH";
        case usage_fault::invalid_option:
            return "invalid option -- '" + given + "'";
        case usage_fault::unrecognized_option:
            return "unrecognized option '--" + given + "'";
        case usage_fault::ambiguous_option:
            return "option '--" + given + "' is ambiguous";
        case usage_fault::allows_no_argument:
            return "option '--" + given + "' doesn't allow an argument";
        case usage_fault::short_needs_argument:
            return "option requires an argument -- '" + given + "'";
        case usage_fault::long_needs_argument:
            return "option '--" + given + "' requires an argument";
        case usage_fault::empty_output_dir:
            return "the output folder's name is empty";
        case usage_fault::bad_pattern:
            return "invalid pattern '" + given + "'";
        case usage_fault::paths_and_files0:
            return "extra operand '" + given + "'\nfile operands cannot be combined with --files0-from";
        case usage_fault::html_and_expand:
            return "--html cannot be combined with -x: an expansion has nothing to show";
        case usage_fault::unknown_charset:
            return "unknown charset '" + given + "' for --name-charset (--help lists them)";
    }
    return {};
}

std::string bad_jobs(std::string_view given, unsigned most_jobs) {
    return "invalid number of jobs: '" + std::string(given) + "' (1 to " + std::to_string(most_jobs) + ")";
}

// Three lines: the program's name with the problem, the usage line, then the pointer to --help.
std::string usage_error(std::string_view what) {
    return std::string(program) + ": " + std::string(what) + "\n" + usage_line() + "\nTry '" +
           std::string(program) + " --help' for more information.";
}

std::string run_error(std::string_view what) { return std::string(program) + ": " + std::string(what); }

std::string output_folder_not_made(std::string_view folder, int error_number) {
    return run_error("cannot make the output folder " + std::string(folder) + ": " +
                     std::strerror(error_number));
}

// With names_list set, the paths came from a list file, and "-" means standard input. Without it
// the PATHs are named, with the same lambda passed for both of name_the_first's callbacks, so each
// piece is appended as given.
std::string no_input_found(const std::vector<std::string>& paths, const std::vector<std::string>& patterns,
                           std::optional<std::string_view> names_list) {
    std::string text = "no input found in ";
    if (names_list) {
        text += *names_list == "-" ? std::string("the names read from standard input")
                                   : "the names read from " + std::string(*names_list);
    } else {
        // As the page's head names them: a few, then how many more.
        constexpr std::size_t named = 3;
        const auto plain = [&text](std::string_view part) { text += part; };
        page::name_the_first(paths, named, plain, plain);
    }
    // Without --match the default pattern is stated, since the help's default is '*.tarnel' in any
    // case.
    if (patterns.empty()) {
        return run_error(text + " (matching *.tarnel, in any letter case)");
    }
    text += " (matching ";
    // The patterns are joined as typed, separated by ", ".
    for (std::size_t k = 0; k < patterns.size(); ++k) {
        text.append(k == 0 ? "" : ", ").append(patterns[k]);
    }
    return run_error(text + ")");
}

// not_done is counted with with_count, so 1 gives "1 input" and any other number "inputs".
std::string interrupted_note(std::size_t not_done) {
    return run_error("interrupted; " + with_count(not_done, "input", "inputs") + " not done");
}

std::string interrupted_in_list() { return run_error("interrupted while reading the list of names"); }

std::string names_not_read(std::string_view list, int error_number) {
    return run_error("cannot read file names from '" + std::string(list) +
                     "': " + std::strerror(error_number));
}

std::string empty_name_in_list() { return "invalid zero-length file name"; }

// input is the input's path as shown, and part is the partial output's name, or empty when none
// was written. system is empty when error_number is 0, so no ": " is left dangling.
// failure_kind::none and values outside the enumeration give an empty string.
std::string failure_reason(const extract_result& result, std::string_view input, std::string_view part) {
    const std::string file = result.failed_file;
    const std::string system =
        result.error_number != 0 ? std::string(": ") + std::strerror(result.error_number) : "";
    switch (result.failure) {
        case failure_kind::none:
            break;
        case failure_kind::open:
            // When the failed file is the input itself, only the system's message is given, as the
            // failure line already starts with the input. With no error number it says "cannot be
            // read".
            if (file == input) {
                // The input itself: the system's words alone, as GNU tools say it.
                return result.error_number != 0 ? std::strerror(result.error_number) : "cannot be read";
            }
            return "cannot create " + file + system;
        case failure_kind::not_regular:
            return "not a regular file now, though the folder held one: not read";
        case failure_kind::read:
            return "cannot read the expanded data" + system;
        case failure_kind::write:
            // An empty failed_file means the write that failed was of the expanded data, not of a
            // named output.
            return (file.empty() ? std::string("cannot write the expanded data") : "cannot write " + file) +
                   system;
        case failure_kind::rename:
            return "cannot give " + file + " its name" + system;
        case failure_kind::name_taken:
            return file + " was there before and is kept, as the input is damaged";
        case failure_kind::exists:
            return file +
                   " is there with other bytes and is kept (-f replaces it, -n keeps it quietly, "
                   "--rename writes beside it)";
        case failure_kind::is_input:
            return file +
                   " is an input of this run (or a link to one) and is never replaced (-C names another "
                   "folder, --rename writes beside it)";
        case failure_kind::outside_output:
            return "a name with a '..' part is not mirrored under --tree, as it would lead out of the "
                   "output folder: not read";
        case failure_kind::folder_there:
            return file + " is a folder and is left alone (--rename writes beside it)";
        case failure_kind::special_there:
            return file +
                   " is not a regular file (a FIFO, socket or device) and is left alone, unopened "
                   "(--rename writes beside it)";
        case failure_kind::run_output:
            return file +
                   " is an output of this run and is never replaced by the page (--rename writes "
                   "beside it)";
        case failure_kind::device_name:
            return file + " is a name Windows keeps for a device: nothing is written under it";
        case failure_kind::folder_refused:
            // ELOOP here is a link met where an output folder is made, and it gets its own
            // sentence rather than the system's words.
            if (result.error_number == ELOOP) {
                return file +
                       " is a link where a folder is made, and is never followed: nothing is written "
                       "through it";
            }
            return "cannot create files in " + file + system;
        case failure_kind::incomplete:
            // incomplete_in, when set, names where the resource ended, through part_name.
            return result.incomplete_in ? "incomplete resource: it ends inside the " +
                                              std::string(part_name(*result.incomplete_in))
                                        : std::string("incomplete resource");
        case failure_kind::damaged: {
            // An input_damaged event is built only so damage_reason can word the fault and error
            // number as it does elsewhere. When part is non-empty the sentence also points to the
            // partial output.
            event what{event_kind::input_damaged};
            what.fault = result.damage;
            what.error_number = result.error_number;
            return "damaged input (" + damage_reason(what) + ")" +
                   (part.empty() ? "" : "; what could be expanded is in " + std::string(part));
        }
    }
    return {};
}

// keeper is the input that already holds the output name.
std::string taken_reason(std::string_view output, std::string_view keeper) {
    return std::string(output) + " is taken by " + std::string(keeper) +
           ", with other bytes (--rename writes it beside)";
}

std::string part_not_needed(std::string_view intact_copy) {
    return "; its bytes are, as far as they go, those of the intact copy " + std::string(intact_copy) +
           ", so no part is written";
}

// Every result starts with "; " because it is appended to a failure line about the partial output.
std::string part_refused(const extract_result& refusal) {
    // What is there, without the advice of an option: none writes a part
    // elsewhere.
    const std::string& file = refusal.failed_file;
    const std::string replaces_nothing = "; a damaged input's part replaces nothing";
    switch (refusal.failure) {
        case failure_kind::name_taken:
            return "; " + file + " is there with other bytes" + replaces_nothing;
        case failure_kind::folder_there:
            return "; " + file + " is a folder" + replaces_nothing;
        case failure_kind::special_there:
            return "; " + file + " is not a regular file (a FIFO, socket or device), left unopened" +
                   replaces_nothing;
        case failure_kind::is_input:
            return "; " + file + " is an input of this run (or a link to one)" + replaces_nothing;
        default:
            // Other failures reuse failure_reason with an empty input, so an open failure is
            // worded as the file that could not be created unless failed_file is empty too.
            return "; " + failure_reason(refusal, {});
    }
}

std::string part_held_by(std::string_view part, std::string_view holder) {
    return "; " + std::string(part) + " holds the part of " + std::string(holder) +
           ", with other bytes; a damaged input's part replaces nothing";
}

// A run that was killed left the scratch file behind, and removing it failed with error_number.
std::string leftover_not_removed(int error_number) {
    return std::string("a scratch file left by a run that was killed; cannot remove it: ") +
           std::strerror(error_number);
}

// Without a datatype the input was too short to hold a resource at all.
std::string not_a_resource(std::optional<std::uint8_t> datatype) {
    if (!datatype) {
        return "not a resource: too short to hold one";
    }
    char code[8];
    // The datatype byte is shown as 0x and two upper-case hex digits, so 10 gives "0x0A".
    std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(*datatype));
    return std::string("not a resource: unrecognised datatype ") + code;
}

// ELOOP means the output folder is a link, which is never followed. inputs is how many inputs
// bound for that folder go unextracted once it is given up.
std::string folder_refused(int error_number, std::size_t inputs) {
    const std::string why =
        error_number == ELOOP
            ? std::string("a link where a folder is made, never followed")
            : std::string("cannot create files in this output folder: ") + std::strerror(error_number);
    return why + "; " + with_count(inputs, "input", "inputs") +
           " not extracted, and the folder tried no more";
}

std::string folder_not_read(int error_number) {
    return std::string("cannot read the folder: ") + std::strerror(error_number);
}

// The failure line's form is the input, a colon and space, then the reason.
std::string problem_line(std::string_view input, std::string_view reason) {
    return std::string(input) + ": " + std::string(reason);
}

std::string_view type_word(resource_kind kind, std::optional<std::uint8_t> datatype) {
    switch (kind) {
        case resource_kind::jpeg:
            return "jpeg";
        case resource_kind::text:
            return "text";
        case resource_kind::unsupported_text:
            return "unsupported";
        case resource_kind::unrecognised:
            return "unrecognised";
        // The datatype is set only if the mode did not take the resource. Equal to jpeg_resource
        // it gives "jpeg", and anything else, including no datatype, gives "text".
        case resource_kind::not_taken:
            // What it holds, which the mode does not take.
            return datatype == static_cast<std::uint8_t>(resource_datatype::jpeg_resource) ? "jpeg" : "text";
    }
    return {};
}

std::string_view outcome_word(input_outcome_word outcome) {
    switch (outcome) {
        case input_outcome_word::skipped:
            return "skipped";
        case input_outcome_word::written:
            return "written";
        case input_outcome_word::replaced:
            return "replaced";
        case input_outcome_word::unchanged:
            return "unchanged";
        case input_outcome_word::kept:
            return "kept";
        case input_outcome_word::renamed:
            return "renamed";
        case input_outcome_word::duplicate:
            return "duplicate";
        case input_outcome_word::failed:
            return failed_word;
    }
    return {};
}

// learned_by::nothing gives an empty view, meaning no check was made.
std::string_view checked_word(learned_by checked) {
    switch (checked) {
        case learned_by::record:
            return "record";
        case learned_by::bytes:
            return "bytes";
        case learned_by::nothing:
            break;
    }
    return {};
}

// Only outcomes that say more than the plain result get a note, such as " (unchanged)". Written,
// skipped and failed get none.
std::string outcome_note(input_outcome_word outcome) {
    switch (outcome) {
        case input_outcome_word::replaced:
        case input_outcome_word::unchanged:
        case input_outcome_word::kept:
        case input_outcome_word::renamed:
        case input_outcome_word::duplicate:
            return " (" + std::string(outcome_word(outcome)) + ")";
        default:
            return {};
    }
}

// Each verdict counts one file and adds to two independent tallies: what it gave (picture, text,
// expanded, skipped or failed) and what became of the output name. Skipped and failed add to no
// outcome counter, as the first tally already holds them. bytes_written is not touched here.
void count_verdict(summary_counts& counts, const input_verdict& verdict) {
    ++counts.files;
    switch (verdict.counted) {
        case tally::picture:
            ++counts.pictures;
            break;
        case tally::text:
            ++counts.texts;
            break;
        case tally::expanded:
            ++counts.expanded;
            break;
        case tally::skipped:
            ++counts.skipped;
            break;
        case tally::failed:
            ++counts.failed;
            break;
    }
    switch (verdict.outcome) {
        case input_outcome_word::written:
            ++counts.written;
            break;
        case input_outcome_word::replaced:
            ++counts.replaced;
            break;
        case input_outcome_word::unchanged:
            ++counts.unchanged;
            break;
        case input_outcome_word::kept:
            ++counts.kept;
            break;
        case input_outcome_word::renamed:
            ++counts.renamed;
            break;
        case input_outcome_word::duplicate:
            ++counts.duplicate;
            break;
        case input_outcome_word::skipped:
        case input_outcome_word::failed:
            break;
    }
}

// Anything neither unsupported text nor not taken is treated as no resource, worded from its
// datatype by not_a_resource.
std::string skip_reason(resource_kind kind, std::optional<std::uint8_t> datatype) {
    if (kind == resource_kind::unsupported_text) {
        return "a text resource of a type not supported: skipped";
    }
    if (kind == resource_kind::not_taken) {
        return std::string(page::not_taken);
    }
    return not_a_resource(datatype);
}

std::string summary(const summary_counts& counts, summary_of what) {
    // Listing modes write no bytes, so only an expansion listing gets a size line, "to expand". A
    // plain listing has no size line at all.
    const bool listing = what == summary_of::listing || what == summary_of::expansion_listing;
    const bool expansion = what == summary_of::expansion || what == summary_of::expansion_listing;
    std::string text;
    if (what == summary_of::expansion_listing) {
        text += size_text(static_cast<double>(counts.bytes_written)) + " to expand\n";
    } else if (!listing) {
        text += size_text(static_cast<double>(counts.bytes_written)) + " written\n";
    }
    // Shown where an output met a file under its name: written alone says
    // nothing more than the last line.
    const std::pair<std::size_t, input_outcome_word> outcomes[] = {
        {counts.written, input_outcome_word::written},     {counts.replaced, input_outcome_word::replaced},
        {counts.unchanged, input_outcome_word::unchanged}, {counts.kept, input_outcome_word::kept},
        {counts.renamed, input_outcome_word::renamed},     {counts.duplicate, input_outcome_word::duplicate}};
    // The outcome line appears only when some count other than written is non-zero. It then
    // includes written too, for example "3 written, 2 unchanged".
    if (!listing &&
        counts.replaced + counts.unchanged + counts.kept + counts.renamed + counts.duplicate > 0) {
        std::string line;
        for (const auto& [n, word] : outcomes) {
            if (n != 0) {
                line += (line.empty() ? "" : ", ") + std::to_string(n) + " " +
                        std::string(outcome_word(word)) +
                        (word == input_outcome_word::duplicate && n > 1 ? "s" : "");
            }
        }
        text += line + "\n";
    }
    // The last line, for example "5 files: 3 pictures, 1 text, 1 skipped, 0 failed". In expansion
    // modes it gives a bare "N expanded" instead of pictures and texts.
    text += with_count(counts.files, "file", "files") + ": ";
    if (expansion) {
        text += std::to_string(counts.expanded) + " expanded, ";
    } else {
        text += with_count(counts.pictures, "picture", "pictures") + ", " +
                with_count(counts.texts, "text", "texts") + ", ";
    }
    return text + std::to_string(counts.skipped) + " skipped, " + std::to_string(counts.failed) + " failed";
}

// The rate is shown only when positive, the time left only when given, and failures only when
// non-zero. For example: "12/40 files, 3.2 MiB read, 1.1 MiB/s, 0:25 left".
std::string progress(std::size_t done, std::size_t total, std::uint64_t bytes_read, double rate,
                     std::optional<double> seconds_left, std::size_t failed) {
    std::string line = std::to_string(done) + "/" + std::to_string(total) + " files, " +
                       size_text(static_cast<double>(bytes_read)) + " read";
    if (rate > 0) {
        line += ", " + size_text(rate) + "/s";
    }
    if (seconds_left) {
        line += ", " + duration_text(*seconds_left) + " left";
    }
    if (failed > 0) {
        line += ", " + std::to_string(failed) + " failed";
    }
    return line;
}

// The line shown while the walk is still finding inputs, before any total is known.
std::string walk_progress(std::size_t found) {
    return "looking for inputs: " + with_count(found, "file", "files") + " found";
}

}  // namespace all

}  // namespace tarnel::messages
