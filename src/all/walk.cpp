#include "all/walk.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "all/pattern.hpp"
#include "platform/file_io.hpp"

namespace tarnel {

namespace {

using file_io::folder_entry;

std::string joined(const std::string& folder, const std::string& name) {
    if (folder.empty()) {
        return name;
    }
    return file_io::is_separator(folder.back()) ? folder + name : folder + file_io::path_separator + name;
}

// The tool's scratch files, by their exact shape, and the expanded data of
// an input beside it ("<input>.temp", while the input is there too). A
// user's ".tarnel-old.tarnel" is an input like any other.
// names_here: the folder's names, sorted.
bool made_by_the_tool(const std::string& name, const std::vector<std::string_view>& names_here) {
    if (file_io::scratch_shape_of(name) != file_io::scratch_shape::none) {
        return true;
    }
    constexpr std::string_view temp = ".temp";
    return name.size() > temp.size() && name.compare(name.size() - temp.size(), temp.size(), temp) == 0 &&
           std::binary_search(names_here.begin(), names_here.end(),
                              std::string_view(name).substr(0, name.size() - temp.size()));
}

// Folds each '/'-separated part of a name or pattern as the file system
// compares names, leaving the '/' between them.
std::string folded_parts(const std::string& text) {
    std::string folded;
    for (std::size_t at = 0;;) {
        const std::size_t end = std::min(text.find('/', at), text.size());
        folded += file_io::name_key(text.substr(at, end - at));
        if (end == text.size()) {
            return folded;
        }
        folded += '/';
        at = end + 1;
    }
}

bool matches_one(const std::vector<std::string>& patterns, const std::string& key) {
    return std::any_of(patterns.begin(), patterns.end(), [&key](const std::string& pattern) {
        return matches_pattern(file_io::name_key(pattern), key);
    });
}

// An --exclude as the walk applies it.
struct exclude_rule {
    std::string pattern;        // folded; without its leading and trailing '/'
    bool whole_path = false;    // a '/' inside: matched against the path
    bool folders_only = false;  // it ended in '/'
};

std::vector<exclude_rule> exclude_rules(const std::vector<std::string>& excludes) {
    std::vector<exclude_rule> rules;
    for (std::string pattern : excludes) {
        exclude_rule rule;
        while (!pattern.empty() && pattern.back() == '/') {
            pattern.pop_back();
            rule.folders_only = true;
        }
        pattern.erase(0, std::min(pattern.find_first_not_of('/'), pattern.size()));
        rule.whole_path = pattern.find('/') != std::string::npos;
        rule.pattern = folded_parts(pattern);
        rules.push_back(std::move(rule));
    }
    return rules;
}

// What the excludes see of a file or folder: its name, and its path ('/'
// between the parts) below the PATH, or as listed.
struct met_entry {
    std::string name;
    std::string path;
    bool folder = false;
};

bool excluded(const std::vector<exclude_rule>& rules, const met_entry& entry, bool names_only = false) {
    if (rules.empty()) {
        return false;
    }
    const std::string name = file_io::name_key(entry.name);
    const std::string path = folded_parts(entry.path);
    return std::any_of(rules.begin(), rules.end(), [&](const exclude_rule& rule) {
        if ((rule.folders_only && !entry.folder) || (rule.whole_path && names_only)) {
            return false;
        }
        return matches_pattern(rule.pattern, rule.whole_path ? path : name);
    });
}

bool wanted(const std::string& name, const walk_options& options) {
    return matches_one(options.patterns, file_io::name_key(name));
}

// The last part of a path, as the excludes see it.
std::string name_in(const std::string& path) {
    std::size_t end = path.size();
    while (end > 1 && file_io::is_separator(path[end - 1])) {
        --end;
    }
    std::size_t at = end;
    while (at > 0 && !file_io::is_separator(path[at - 1])) {
        --at;
    }
    return path.substr(at, end - at);
}

// A listed name as --tree mirrors it: its parts without its root and
// without "." parts. escapes: it holds a ".." part.
struct mirrored_name {
    std::vector<std::string> parts;
    bool escapes = false;
};

mirrored_name mirror_of(const std::string& path) {
    mirrored_name mirrored;
    std::size_t at = file_io::root_length(path);
    while (at < path.size()) {
        std::size_t end = at;
        while (end < path.size() && !file_io::is_separator(path[end])) {
            ++end;
        }
        const std::string part = path.substr(at, end - at);
        if (part == "..") {
            mirrored.escapes = true;
        }
        if (!part.empty() && part != ".") {
            mirrored.parts.push_back(part);
        }
        at = end + 1;
    }
    return mirrored;
}

std::string joined_parts(const std::vector<std::string>& parts, std::size_t count, char separator) {
    std::string text;
    for (std::size_t k = 0; k < count; ++k) {
        text += parts[k];
        text += separator;
    }
    return text;
}

// A path's length below the PATH walked, for the order of one path found
// twice (a path is far shorter than 4 GiB).
std::uint32_t depth_of(const std::string& relative) {
    return static_cast<std::uint32_t>(std::min<std::size_t>(relative.size(), UINT32_MAX));
}

struct pending_folder {
    std::string path;
    std::string relative;  // its output folder below the output root, ending in a separator, or ""
    std::string matched;   // its path as the excludes see it, ending in '/', or ""
};

void walk_folder(const pending_folder& root, const std::vector<exclude_rule>& rules,
                 const walk_options& options, walk_result& found) {
    std::vector<pending_folder> pending{root};
    std::vector<folder_entry> entries;
    while (!pending.empty()) {
        if (options.stopping != nullptr && options.stopping()) {
            found.stopped = true;
            return;
        }
        const pending_folder folder = std::move(pending.back());
        pending.pop_back();
        entries.clear();
        if (const int error_number = file_io::list_folder(folder.path, entries); error_number != 0) {
            found.problems.push_back({folder.path, error_number});
        }
        // Views of the entries' names, which stay put until the next folder.
        std::vector<std::string_view> names_here;
        names_here.reserve(entries.size());
        for (const folder_entry& entry : entries) {
            names_here.emplace_back(entry.name);
        }
        std::sort(names_here.begin(), names_here.end());
        // Room for this folder's files at once: a folder of a hundred
        // thousand does not double the list's room past what it needs.
        if (found.inputs.capacity() < found.inputs.size() + entries.size()) {
            found.inputs.reserve(std::max(found.inputs.size() + entries.size(), 2 * found.inputs.capacity()));
        }
        const std::string_view output_dir =
            found.output_folder(options.output_root + (options.tree ? folder.relative : std::string()));
        for (folder_entry& entry : entries) {
            const bool is_folder = entry.type == folder_entry::kind::folder;
            if (!is_folder && (entry.type != folder_entry::kind::file || !wanted(entry.name, options) ||
                               made_by_the_tool(entry.name, names_here))) {
                continue;
            }
            if (excluded(rules, {entry.name, folder.matched + entry.name, is_folder})) {
                continue;  // a folder is pruned with everything below it
            }
            if (is_folder) {
                pending.push_back({joined(folder.path, entry.name),
                                   folder.relative + entry.name + file_io::path_separator,
                                   folder.matched + entry.name + '/'});
                continue;
            }
            found.inputs.push_back({joined(folder.path, entry.name), output_dir, entry.size, true,
                                    entry.identity, depth_of(folder.relative)});
            if (options.found != nullptr) {
                options.found->fetch_add(1, std::memory_order_relaxed);
            }
        }
    }
}

}  // namespace

walk_result find_inputs(const std::vector<std::string>& paths, const walk_options& options) {
    walk_result found;
    const std::vector<exclude_rule> rules = exclude_rules(options.excludes);
    for (const std::string& path : paths) {
        if (found.stopped) {
            break;  // what was found is still told once each
        }
        const bool folder = file_io::state_of(path) == file_io::path_state::directory;
        // A listed name is mirrored and matched as it is listed; a PATH of
        // the command line mirrors below itself.
        const mirrored_name listed = options.listed ? mirror_of(path) : mirrored_name{};
        const std::size_t folder_parts = listed.parts.size() - (folder || listed.parts.empty() ? 0 : 1);
        const std::string relative =
            options.tree ? joined_parts(listed.parts, folder_parts, file_io::path_separator) : std::string();
        std::string matched = joined_parts(listed.parts, listed.parts.size(), '/');
        if (options.tree && listed.escapes) {
            // Refused: nothing is read, and nothing written outside the
            // output folder.
            job_input refused{path, found.output_folder(options.output_root), 0, false, {}, 0};
            refused.refused = failure_kind::outside_output;
            found.inputs.push_back(std::move(refused));
        } else if (folder) {
            walk_folder({path, relative, matched}, rules, options, found);
        } else {
            if (!matched.empty()) {
                matched.pop_back();
            }
            const met_entry entry{name_in(path), matched, false};
            if (!excluded(rules, entry, !options.listed)) {
                found.inputs.push_back(
                    {path, found.output_folder(options.output_root + relative), 0, false, {}, 0});
            }
        }
    }
    // One path reached from two PATHs (ov and ov/sub) is mirrored from the
    // outermost of them, whatever their order: the deepest relative folder
    // sorts first among equal paths and is kept.
    std::sort(found.inputs.begin(), found.inputs.end(), [](const job_input& a, const job_input& b) {
        return a.path != b.path ? a.path < b.path : a.depth > b.depth;
    });
    found.inputs.erase(std::unique(found.inputs.begin(), found.inputs.end(),
                                   [](const job_input& a, const job_input& b) { return a.path == b.path; }),
                       found.inputs.end());
    // One file reached by two paths (a link, dir and ./dir) is one input:
    // the first path in order takes it. Found by sorting the identities
    // with their places, and the others removed in place: no second list.
    // A name refused before it is read is reported as it is, and takes
    // the file from no other name.
    std::vector<std::pair<file_io::file_identity, std::size_t>> places;
    for (std::size_t k = 0; k < found.inputs.size(); ++k) {
        job_input& input = found.inputs[k];
        if (input.refused != failure_kind::none) {
            continue;
        }
        if (!input.identity.known) {
            input.identity = file_io::identity_followed(input.path);
        }
        if (input.identity.known) {
            places.emplace_back(input.identity, k);
        }
    }
    std::sort(places.begin(), places.end());
    std::vector<bool> again(found.inputs.size(), false);
    for (std::size_t k = 1; k < places.size(); ++k) {
        if (!(places[k - 1].first < places[k].first)) {
            again[places[k].second] = true;
        }
    }
    places = {};
    std::size_t kept = 0;
    for (std::size_t k = 0; k < found.inputs.size(); ++k) {
        if (!again[k]) {
            if (kept != k) {
                found.inputs[kept] = std::move(found.inputs[k]);
            }
            ++kept;
        }
    }
    found.inputs.erase(found.inputs.begin() + static_cast<std::ptrdiff_t>(kept), found.inputs.end());
    std::sort(found.problems.begin(), found.problems.end(),
              [](const walk_problem& a, const walk_problem& b) { return a.path < b.path; });
    return found;
}

std::vector<std::string> expand_wildcards(const std::vector<std::string>& arguments) {
    std::vector<std::string> expanded;
    for (const std::string& argument : arguments) {
        const std::string folder = file_io::folder_of(argument);
        const std::string pattern = argument.substr(folder.size());
        if (pattern.find_first_of("*?") == std::string::npos ||
            file_io::state_of(argument) != file_io::path_state::missing) {
            expanded.push_back(argument);
            continue;
        }
        std::vector<folder_entry> entries;
        file_io::list_folder(folder.empty() ? "." : folder, entries);
        std::vector<std::string> names;
        for (const folder_entry& entry : entries) {
            if (matches_pattern(file_io::name_key(pattern), file_io::name_key(entry.name))) {
                names.push_back(folder + entry.name);
            }
        }
        std::sort(names.begin(), names.end());
        if (names.empty()) {
            names.push_back(argument);
        }
        expanded.insert(expanded.end(), names.begin(), names.end());
    }
    return expanded;
}

}  // namespace tarnel
