/*
 * Turns the program's arguments into an all_options value and an error message. parse_all_options
 * walks the arguments in order, treats some as paths and resolves the rest against the
 * options_known table, either as long names (whole or as an unambiguous prefix) or as bundled
 * short letters. apply then writes each option into the options. The walk stops at the first
 * error. Unless help or version was asked for, cross-option rules are checked last. Later options
 * overwrite earlier ones that set the same field, so "-j -x" ends in expand_only.
 */
#include "all/options.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include "all/pattern.hpp"
#include "all/words.hpp"
#include "resource/name_text.hpp"

namespace tarnel {

namespace {

namespace words = messages::all;
using words::usage_fault;

// One value per option; apply switches over it, so a new option needs an entry here, in
// options_known and in apply.
enum class option_id {
    extract,
    jpeg,
    text,
    expand,
    output_dir,
    tree,
    jobs,
    list,
    json,
    match,
    exclude,
    files0_from,
    verbose,
    quiet,
    force,
    no_clobber,
    rename,
    no_partial,
    name_charset,
    checksum,
    html,
    help,
    version
};

// takes_value decides whether the parser reads a value, from "=value", the rest of a short bundle,
// or the next argument.
struct option_form {
    option_id id;
    char short_name;  // 0 for none
    std::string_view long_name;
    bool takes_value;
};

constexpr option_form options_known[] = {
    {option_id::extract, 'e', "extract", false},
    {option_id::jpeg, 'j', "jpeg", false},
    {option_id::text, 't', "text", false},
    {option_id::expand, 'x', "expand", false},
    {option_id::output_dir, 'C', "output-dir", true},
    {option_id::tree, 0, "tree", false},
    {option_id::jobs, 'p', "jobs", true},
    {option_id::list, 'l', "list", false},
    {option_id::json, 0, "json", false},
    {option_id::match, 0, "match", true},
    {option_id::exclude, 0, "exclude", true},
    {option_id::files0_from, 0, "files0-from", true},
    {option_id::verbose, 'v', "verbose", false},
    {option_id::quiet, 'q', "quiet", false},
    {option_id::force, 'f', "force", false},
    {option_id::no_clobber, 'n', "no-clobber", false},
    {option_id::rename, 0, "rename", false},
    {option_id::no_partial, 0, "no-partial", false},
    {option_id::name_charset, 0, "name-charset", true},
    {option_id::checksum, 'c', "checksum", false},
    {option_id::html, 0, "html", false},
    {option_id::help, 'h', "help", false},
    {option_id::version, 'V', "version", false},
};

// A long name given whole, or a prefix of exactly one.
const option_form* long_option(std::string_view name, std::string& error) {
    // An exact name returns at once, even when it is also a prefix of another name. Otherwise a
    // second prefix match is reported as ambiguous: "ve" matches both "verbose" and "version". An
    // empty name, as in "--=x", matches every entry and is ambiguous too.
    const option_form* found = nullptr;
    for (const option_form& form : options_known) {
        if (form.long_name == name) {
            return &form;
        }
        if (form.long_name.substr(0, name.size()) == name) {
            if (found != nullptr) {
                error = words::usage_problem(usage_fault::ambiguous_option, name);
                return nullptr;
            }
            found = &form;
        }
    }
    if (found == nullptr) {
        error = words::usage_problem(usage_fault::unrecognized_option, name);
    }
    return found;
}

// Returns the first entry with that letter, or null for a letter no option has.
const option_form* short_option(char name) {
    const auto* form = std::find_if(std::begin(options_known), std::end(options_known),
                                    [name](const option_form& s) { return s.short_name == name; });
    return form == std::end(options_known) ? nullptr : form;
}

std::optional<unsigned> parsed_worker_count(const std::string& text) {
    // At most three ASCII digits, so stoul cannot overflow and signs or spaces are refused. "007"
    // gives 7, while "0" and values above max_workers give nullopt.
    if (text.empty() || text.size() > 3 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const unsigned value = static_cast<unsigned>(std::stoul(text));
    return value >= 1 && value <= max_workers ? std::optional<unsigned>(value) : std::nullopt;
}

// Applies one option; false (with error set) for a bad value.
bool apply(const option_form& form, const std::string& value, all_options& options, std::string& error) {
    // Options that share a field (mode, level, existing) overwrite it, so the last one given wins:
    // "-f -n" leaves no_clobber.
    switch (form.id) {
        case option_id::extract:
            options.mode = extract_mode::any;
            break;
        case option_id::jpeg:
            options.mode = extract_mode::jpeg_only;
            break;
        case option_id::text:
            options.mode = extract_mode::text_only;
            break;
        case option_id::expand:
            options.mode = extract_mode::expand_only;
            break;
        case option_id::output_dir:
            // "-C ''" is refused rather than taken to mean the current folder.
            if (value.empty()) {
                error = words::usage_problem(usage_fault::empty_output_dir, {});
                return false;
            }
            options.output_dir = value;
            break;
        case option_id::tree:
            options.tree = true;
            break;
        case option_id::jobs:
            if (const auto count = parsed_worker_count(value)) {
                options.jobs = *count;
                break;
            }
            error = words::bad_jobs(value, max_workers);
            return false;
        case option_id::list:
            options.list = true;
            break;
        case option_id::json:
            options.json = true;
            break;
        case option_id::match:
        case option_id::exclude:
            if (!pattern_is_valid(value)) {
                error = words::usage_problem(usage_fault::bad_pattern, value);
                return false;
            }
            (form.id == option_id::match ? options.patterns : options.excludes).push_back(value);
            break;
        case option_id::files0_from:
            options.names_list = value;
            break;
        case option_id::verbose:
            options.level = verbosity::verbose;
            break;
        case option_id::quiet:
            options.level = verbosity::quiet;
            break;
        case option_id::force:
            options.existing = existing_choice::force;
            break;
        case option_id::no_clobber:
            options.existing = existing_choice::no_clobber;
            break;
        case option_id::rename:
            options.existing = existing_choice::rename;
            break;
        case option_id::checksum:
            options.checksum = true;
            break;
        case option_id::no_partial:
            options.partial = false;
            break;
        case option_id::name_charset:
            // charset_named returns null for a name it does not know, and that is reported as a
            // usage fault.
            options.name_charset = charset_named(value);
            if (options.name_charset == nullptr) {
                error = words::usage_problem(usage_fault::unknown_charset, value);
                return false;
            }
            break;
        case option_id::html:
            options.html = true;
            break;
        case option_id::help:
            options.help = true;
            break;
        case option_id::version:
            options.version = true;
            break;
    }
    return true;
}

}  // namespace

parsed_command_line parse_all_options(const std::vector<std::string>& arguments) {
    parsed_command_line parsed;
    all_options& options = parsed.options;
    std::string& error = parsed.error;
    bool only_paths = false;
    // Index 0 is the program name. The loop condition also ends the walk once any step has set
    // error, including one set inside apply whose return is not checked.
    for (std::size_t k = 1; k < arguments.size() && error.empty(); ++k) {
        const std::string& argument = arguments[k];
        // A lone "-" is too short to be an option and counts as a path, and after "--" every
        // argument is a path, even "-x".
        if (only_paths || argument.size() < 2 || argument[0] != '-') {
            options.paths.push_back(argument);
        } else if (argument == "--") {
            only_paths = true;
        } else if (argument[1] == '-') {
            // "--jobs=4" splits at '=' into the name "jobs" (length equals - 2, since the name
            // starts at index 2) and the value "4". "--jobs 4" instead takes the next argument as
            // the value.
            const std::size_t equals = argument.find('=');
            const std::string name =
                argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            const option_form* form = long_option(name, error);
            if (form == nullptr) {
                break;
            }
            std::string value;
            if (form->takes_value) {
                if (equals != std::string::npos) {
                    value = argument.substr(equals + 1);
                } else if (k + 1 < arguments.size()) {
                    value = arguments[++k];
                } else {
                    error = words::usage_problem(usage_fault::long_needs_argument, form->long_name);
                    break;
                }
            } else if (equals != std::string::npos) {
                // A switch given with "=", as in "--tree=yes", is refused rather than having its
                // value ignored.
                error = words::usage_problem(usage_fault::allows_no_argument, form->long_name);
                break;
            }
            apply(*form, value, options, error);
        } else {
            // Letters are applied in turn, so "-vq" sets verbose and then quiet. A letter that
            // takes a value uses the rest of the argument ("-p4") or else the next argument ("-vp
            // 4"). The break after it ends this argument either way.
            for (std::size_t at = 1; at < argument.size(); ++at) {
                const option_form* form = short_option(argument[at]);
                if (form == nullptr) {
                    error = words::usage_problem(usage_fault::invalid_option, argument.substr(at, 1));
                    break;
                }
                if (!form->takes_value) {
                    if (!apply(*form, {}, options, error)) {
                        break;
                    }
                    continue;
                }
                std::string value;
                if (at + 1 < argument.size()) {
                    value = argument.substr(at + 1);
                } else if (k + 1 < arguments.size()) {
                    value = arguments[++k];
                } else {
                    error = words::usage_problem(usage_fault::short_needs_argument, argument.substr(at, 1));
                    break;
                }
                apply(*form, value, options, error);
                break;
            }
        }
    }
    // Help and version skip the path checks, so "--help" alone is not a missing-path error.
    if (!error.empty() || options.help || options.version) {
        return parsed;
    }
    // Names come either from the files0-from list or from the command line, never from both; the
    // error names the first path given.
    if (options.names_list && !options.paths.empty()) {
        error = words::usage_problem(usage_fault::paths_and_files0, options.paths.front());
    } else if (!options.names_list && options.paths.empty()) {
        error = words::usage_problem(usage_fault::missing_path, {});
    } else if (options.html && options.mode == extract_mode::expand_only) {
        // What -x gives is data, not pictures or texts: there is nothing to show.
        error = words::usage_problem(usage_fault::html_and_expand, {});
    }
    return parsed;
}

}  // namespace tarnel
