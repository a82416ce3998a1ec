#include "all/walk.hpp"

#include <algorithm>
#include <set>
#include <string_view>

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

// Scratch and aside names of the file owners, and the expanded data of an
// input beside it ("<input>.temp", while the input is there too).
bool made_by_the_tool(const std::string& name, const std::set<std::string>& names_here) {
    if (name.rfind(".tarnel-", 0) == 0) {
        return true;
    }
    constexpr std::string_view temp = ".temp";
    return name.size() > temp.size() && name.compare(name.size() - temp.size(), temp.size(), temp) == 0 &&
           names_here.count(name.substr(0, name.size() - temp.size())) != 0;
}

bool matches_one(const std::vector<std::string>& patterns, const std::string& key) {
    return std::any_of(patterns.begin(), patterns.end(), [&key](const std::string& pattern) {
        return matches_pattern(file_io::name_key(pattern), key);
    });
}

bool excluded(const std::string& name, const walk_options& options) {
    return !options.excludes.empty() && matches_one(options.excludes, file_io::name_key(name));
}

bool wanted(const std::string& name, const walk_options& options) {
    const std::string key = file_io::name_key(name);
    return matches_one(options.patterns, key) && !excluded(name, options);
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

struct pending_folder {
    std::string path;
    std::string relative;  // under the PATH, ending in a separator, or ""
};

void walk_folder(const std::string& root, const walk_options& options, walk_result& found) {
    std::vector<pending_folder> pending{{root, {}}};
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
        std::set<std::string> names_here;
        for (const folder_entry& entry : entries) {
            names_here.insert(entry.name);
        }
        const std::string output_dir = options.output_root + (options.tree ? folder.relative : std::string());
        for (folder_entry& entry : entries) {
            if (entry.type == folder_entry::kind::folder) {
                pending.push_back({joined(folder.path, entry.name),
                                   folder.relative + entry.name + file_io::path_separator});
            } else if (entry.type == folder_entry::kind::file && wanted(entry.name, options) &&
                       !made_by_the_tool(entry.name, names_here)) {
                found.inputs.push_back({joined(folder.path, entry.name), output_dir, entry.size, true,
                                        entry.identity, folder.relative.size()});
                if (options.found != nullptr) {
                    options.found->fetch_add(1, std::memory_order_relaxed);
                }
            }
        }
    }
}

}  // namespace

walk_result find_inputs(const std::vector<std::string>& paths, const walk_options& options) {
    walk_result found;
    for (const std::string& path : paths) {
        if (found.stopped) {
            break;  // what was found is still told once each
        }
        if (file_io::state_of(path) == file_io::path_state::directory) {
            walk_folder(path, options, found);
        } else if (!excluded(name_in(path), options)) {
            found.inputs.push_back({path, options.output_root, 0, false, {}, 0});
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
    // the first path in order takes it.
    std::set<file_io::file_identity> seen;
    std::vector<job_input> once;
    once.reserve(found.inputs.size());
    for (job_input& input : found.inputs) {
        if (!input.identity.known) {
            input.identity = file_io::identity_followed(input.path);
        }
        if (!input.identity.known || seen.insert(input.identity).second) {
            once.push_back(std::move(input));
        }
    }
    found.inputs = std::move(once);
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
