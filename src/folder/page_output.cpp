/*
 * Stages the page whole in an unnamed scratch file in the folder its name is in, fills it through
 * the writer that fill is handed, then has place_output name it by the run's rules. A failure at
 * opening, writing or placing is recorded in the returned result, which then leaves outcome at
 * none and written_as empty.
 */
#include "folder/page_output.hpp"

#include "files/staged_output.hpp"
#include "folder/placement.hpp"
#include "platform/file_io.hpp"

namespace tarnel {

page_outcome write_page(const std::string& name, const std::function<void(const page_writer&)>& fill,
                        existing_choice choice, bool (*ours)(std::string_view start), std::size_t mark_within,
                        run_view& run) {
    page_outcome page;
    extract_result& result = page.result;
    const std::string folder = file_io::folder_of(name);
    output_policy policy;
    policy.scratch_dir = folder;
    policy.output_dir = folder;
    policy.unnamed = true;
    policy.looked_at_commit = true;
    // The stage's own commit never replaces a file; any replacing happens in place_output, against
    // the file it judged.
    policy.existing = existing_file::never_replace;
    policy.folder = run.folder_holding(name);
    staged_output staged;
    if (const file_result made = staged.create(name, policy); !made.ok()) {
        result.fail(failure_kind::open, name, made.error_number);
        return page;
    }
    // Each write returns false once one has failed; the failure is checked only once, after fill
    // returns.
    fill([&staged](std::string_view piece) { return staged.data().write(piece); });
    if (staged.data().failed()) {
        result.fail(failure_kind::write, name, staged.data().write_error());
        return page;
    }
    placement request;
    request.name = name;
    request.choice = choice;
    request.ours = ours;
    request.mark_within = mark_within;
    // place_output looks at ours and mark_within only where no input of the run made the file
    // there.
    const placed done = place_output(&staged, request, run);
    if (done.given_way_to != no_input) {
        // An output of the run holds the name: the page never replaces it.
        result.fail(failure_kind::run_output, done.failed_name);
        return page;
    }
    if (done.failure != failure_kind::none) {
        result.fail(done.failure, done.failed_name, done.error_number);
        return page;
    }
    page.outcome = done.outcome;
    page.written_as = done.written_as;
    return page;
}

}  // namespace tarnel
