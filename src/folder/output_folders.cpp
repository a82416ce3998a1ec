#include "folder/output_folders.hpp"

#include <cerrno>
#include <string_view>

#include "platform/file_io.hpp"

namespace tarnel {

bool output_folders::known_empty(const std::string& folder) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto known = spellings_.find(folder);
    return known != spellings_.end() && known->second->found_empty;
}

const output_folder& output_folders::prepared(const std::string& folder) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (const auto known = spellings_.find(folder); known != spellings_.end()) {
        return *known->second;
    }
    // Below the root under --tree, level by level from it; any other
    // folder as it is named.
    const bool mirrored = tree_ && folder.size() > root_.size() && folder.starts_with(root_);
    output_folder* at = mirrored ? level(root_, nullptr, {}) : level(folder, nullptr, {});
    if (mirrored) {
        std::string spelled = root_;
        for (std::size_t from = root_.size(); from < folder.size();) {
            std::size_t end = from;
            while (end < folder.size() && !file_io::is_separator(folder[end])) {
                ++end;
            }
            const std::string part = folder.substr(from, end - from);
            spelled += folder.substr(from, end + 1 - from);
            from = end + 1;
            if (part.empty() || part == ".") {
                continue;
            }
            at = level(spelled, at, part);
        }
    }
    spellings_.emplace(folder, at);
    return *at;
}

// The folder spelled so, in parent (nullptr: opened as it is named).
output_folder* output_folders::level(const std::string& spelled, output_folder* parent,
                                     const std::string& part) {
    if (const auto known = spellings_.find(spelled); known != spellings_.end()) {
        return known->second;
    }
    const std::string child_key = parent != nullptr ? file_io::name_key(part, parent->folds) : std::string();
    if (parent != nullptr) {
        if (const auto known = parent->children.find(child_key); known != parent->children.end()) {
            spellings_.emplace(spelled, known->second);
            return known->second;
        }
    }
    output_folder state;
    if (parent != nullptr && parent->refused != 0) {
        state.refused = parent->refused;
        state.refused_at = parent->refused_at;
    } else {
        const int error_number = parent != nullptr
                                     ? file_io::open_folder_in(parent->held, part, !list_only_, state.held)
                                     : open_as_named(spelled, state.held);
        if (error_number == ENOENT && list_only_) {
            state.held = file_io::unopened_folder(spelled);  // not made yet: nothing there to meet
        } else if (error_number != 0) {
            state.refused = error_number;
            // A link where a level goes is named without its separator.
            state.refused_at =
                error_number == ELOOP && !spelled.empty() ? spelled.substr(0, spelled.size() - 1) : spelled;
        }
    }
    output_folder* known = state.refused != 0 ? nullptr : same_folder(spelled, state);
    if (known == nullptr) {
        if (state.refused == 0 && !list_only_) {
            state.found_empty = sweep(state.held);
        }
        state.spelling = spelled;
        known = &kept_.emplace_back(std::move(state));
        remember(*known);
    }
    spellings_.emplace(spelled, known);
    if (parent != nullptr) {
        parent->children.emplace(child_key, known);
    }
    return known;
}

// Opens a folder named as it is: made first (with its parents) where a
// run finds it missing.
int output_folders::open_as_named(const std::string& spelled, file_io::held_folder& into) const {
    int error_number = file_io::open_folder(spelled, into);
    if (error_number == ENOENT && !list_only_) {
        error_number = make_folders(spelled);
        if (error_number == 0) {
            error_number = file_io::open_folder(spelled, into);
        }
    }
    return error_number;
}

// The folder met before under another spelling, if state holds it; its
// letter case is tried here, for a folder met for the first time.
output_folder* output_folders::same_folder(const std::string& spelled, output_folder& state) {
    const file_io::file_identity identity = file_io::identity_of_folder(state.held);
    if (const auto found = by_identity_.find(identity); identity.known && found != by_identity_.end()) {
        return found->second;
    }
    state.folds = list_only_ || !state.held.is_open() ? file_io::folder_ignores_case(state.held)
                                                      : file_io::probe_ignores_case(state.held);
    if (state.folds) {
        state.resolved = file_io::name_key(file_io::resolved_folder(spelled), true);
        if (const auto found = by_folded_.find(state.resolved); found != by_folded_.end()) {
            return found->second;
        }
    }
    return nullptr;
}

void output_folders::remember(output_folder& state) {
    if (const file_io::file_identity identity = file_io::identity_of_folder(state.held); identity.known) {
        by_identity_.emplace(identity, &state);
    }
    if (state.folds) {
        by_folded_.emplace(state.resolved, &state);
    }
}

// The scratch files that killed runs left in an output folder, made
// where the system has no files without a name: each of the exact
// shape the tool makes removed where no run holds it and the process
// named in it runs no more on this machine (a lock alone is not
// trusted: a file system may not share it between two spellings of a
// folder); one that cannot be removed is named at the end.
bool output_folders::sweep(const file_io::held_folder& folder) {
    std::vector<file_io::folder_entry> entries;
    std::size_t names = 0;
    const int unread = file_io::list_folder(
        folder, entries,
        [](std::string_view name) { return file_io::scratch_shape_of(name) != file_io::scratch_shape::none; },
        &names);
    for (const file_io::folder_entry& entry : entries) {
        // Only the tool's shapes were listed; a file moved aside is its
        // mover's to remove.
        if (file_io::scratch_shape_of(entry.name) == file_io::scratch_shape::aside ||
            entry.type != file_io::folder_entry::kind::file) {
            continue;
        }
        // This run's own files are never taken (one of them may be
        // closed, waiting for its name, when a folder is first used
        // late: the page's), nor those of a run that lives.
        const unsigned long owner = file_io::scratch_owner(entry.name);
        if (owner == file_io::this_process() || file_io::process_runs(owner)) {
            continue;
        }
        const int error_number = file_io::remove_if_abandoned(entry.name, &folder);
        if (error_number != 0 && error_number != EBUSY && error_number != ELOOP) {
            leftovers_.push_back({folder.path() + entry.name, error_number});
        }
    }
    return unread == 0 && names == 0;
}

int make_folders(const std::string& folder) {
    // Each level from the top: a level that exists (or that another worker
    // makes meanwhile) is passed.
    int error_number = 0;
    for (std::size_t end = 1; end < folder.size(); ++end) {
        if (file_io::is_separator(folder[end])) {
            error_number = file_io::make_folder(folder.substr(0, end));
        }
    }
    return error_number;
}

}  // namespace tarnel
