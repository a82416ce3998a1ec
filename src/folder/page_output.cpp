#include "folder/page_output.hpp"

#include <cerrno>

#include "files/staged_output.hpp"
#include "folder/one_pass.hpp"
#include "platform/file_io.hpp"

namespace tarnel {

namespace {

// What is under a name, for the page: a folder or anything but a regular
// file is never opened; a regular file is ours, or holds the same bytes,
// or other bytes.
struct page_found {
    found_there found = found_there::nothing;
    bool ours = false;
};

page_found look(const std::string& name, staged_output& staged, bool (*ours)(std::string_view),
                std::size_t mark_within) {
    const file_io::name_look there = file_io::look_at_name(name);
    switch (there.type) {
        case file_io::name_look::kind::nothing:
            return {};
        case file_io::name_look::kind::folder:
            return {found_there::folder, false};
        case file_io::name_look::kind::other:
            return {found_there::not_regular, false};
        case file_io::name_look::kind::regular:
            break;
    }
    const int theirs = file_io::open_regular_at_once(name);
    if (theirs < 0) {
        return {errno == ENOENT ? found_there::nothing : found_there::not_regular, false};
    }
    page_found found{found_there::other_bytes, ours(file_io::read_start(theirs, mark_within))};
    if (!found.ours && staged.same_bytes_as(theirs)) {
        found.found = found_there::same_bytes;
    }
    file_io::close_file(theirs);
    return found;
}

}  // namespace

page_outcome write_page(const std::string& name, const std::function<void(const page_writer&)>& fill,
                        existing_choice choice, bool (*ours)(std::string_view start),
                        std::size_t mark_within) {
    page_outcome page;
    extract_result& result = page.result;
    const std::string folder = file_io::folder_of(name);
    output_policy policy;
    policy.scratch_dir = folder;
    policy.output_dir = folder;
    policy.unnamed = true;
    policy.looked_at_commit = true;
    policy.existing = existing_file::never_replace;
    staged_output staged;
    if (const file_result made = staged.create(name, policy); !made.ok()) {
        result.fail(failure_kind::open, name, made.error_number);
        return page;
    }
    fill([&staged](std::string_view piece) { return staged.data().write(piece); });
    if (staged.data().failed()) {
        result.fail(failure_kind::write, name, staged.data().write_error());
        return page;
    }
    bool retried = false;
    for (unsigned k = 1; k < 10000; ++k) {
        const std::string candidate = k == 1 ? name : renamed_path(name, k);
        output_facts facts{found_there::nothing, false, k > 1};
        page_found found;
        if (file_io::reserved_for_device(candidate)) {
            facts.found = found_there::device_name;
        } else {
            staged.retarget(candidate);
            staged.set_existing(existing_file::never_replace);
            const file_result committed = staged.commit();
            if (committed.ok()) {
                page.outcome = output_outcome::written;
                page.written_as = candidate;
                return page;
            }
            if (committed.status != file_status::name_taken) {
                result.fail(
                    committed.status == file_status::not_written ? failure_kind::write : failure_kind::rename,
                    candidate, committed.error_number);
                return page;
            }
            found = look(candidate, staged, ours, mark_within);
            facts.found = found.found;
        }
        // A page of ours is refreshed, whatever the option.
        const output_action action = found.ours ? output_action::replace : decide(facts, choice);
        switch (action) {
            case output_action::write:
                if (!retried) {  // gone since the link was tried: once more
                    retried = true;
                    --k;
                    continue;
                }
                result.fail(failure_kind::exists, candidate);
                return page;
            case output_action::leave:
            case output_action::drop:
                page.outcome = outcome_of(action, facts);
                page.written_as = candidate;
                return page;
            case output_action::replace:
                staged.set_existing(existing_file::replace);
                if (const file_result committed = staged.commit(); committed.ok()) {
                    page.outcome = found.ours ? output_outcome::written : outcome_of(action, facts);
                    page.written_as = candidate;
                } else {
                    result.fail(committed.status == file_status::not_written ? failure_kind::write
                                                                             : failure_kind::rename,
                                candidate, committed.error_number);
                }
                return page;
            case output_action::beside:
                continue;
            case output_action::give_way:  // no output of the run is a page
            case output_action::refuse:
                result.fail(refusal_for(facts), candidate);
                return page;
        }
    }
    result.fail(failure_kind::exists, name);
    return page;
}

}  // namespace tarnel
