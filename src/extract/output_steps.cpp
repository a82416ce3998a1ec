/*
 * Carries out the steps both extractors share when data ends early or an output is made, each sent
 * to the run's reporter and recorded in its result. output_in_progress wraps a staged_output:
 * open() makes its scratch file in the policy's output folder, data() is then written to, and
 * finish() commits it and records it as written or as failed. The destructor calls discard() and
 * reports a removal that fails, so an early return still drops the scratch file.
 */
#include "extract/output_steps.hpp"

namespace tarnel {

void report_removal(reporter& report, const std::string& name, int error_number) {
    if (error_number != 0) {
        report.report({event_kind::not_deleted, name, error_number});
    }
}

// A read error comes before running out of data: it is recorded as a read failure with its error
// number, and no part is kept.
bool stopped_inside(const extraction& run, const resource_reader& reader, resource_part part) {
    if (reader.read_error() != 0) {
        run.report.report({event_kind::expanded_not_read});
        run.result.fail(failure_kind::read, {}, reader.read_error());
        return false;
    }
    run.report.report({.kind = event_kind::resource_incomplete, .part = part});
    // Only the first failure of a run sets incomplete_in, so an earlier cause is not overwritten
    // by this part.
    if (run.result.failure == failure_kind::none) {
        run.result.incomplete_in = part;
    }
    run.result.fail(failure_kind::incomplete);
    return false;
}

output_in_progress::~output_in_progress() {
    report_removal(run_.report, output_.scratch_path(), output_.discard());
}

bool output_in_progress::open(const std::string& name) {
    // The folder is joined as plain text, so it must be empty or end in a separator: "out/" and
    // "a.txt" give "out/a.txt".
    const std::string path = run_.policy.output_dir + name;
    const file_result made = output_.create(path, run_.policy);
    if (!made.ok()) {
        run_.report.report({event_kind::output_not_opened, path});
        run_.result.fail(failure_kind::open, path, made.error_number);
        return false;
    }
    return true;
}

bool output_in_progress::finish() {
    // Taken before commit() and recorded with the name only when the commit succeeds.
    const std::uint64_t bytes = output_.data().size_written();
    const file_result committed = output_.commit();
    const std::string& name = output_.name();
    switch (committed.status) {
        case file_status::done:
            run_.result.written.push_back({name, bytes});
            return true;
        // The name is already in use and is not replaced: it is listed as kept and the run fails
        // with that name.
        case file_status::name_taken:
            run_.report.report({event_kind::not_replaced, name});
            run_.result.kept.push_back(name);
            run_.result.fail(failure_kind::name_taken, name);
            break;
        case file_status::not_renamed:
        case file_status::not_created:
        case file_status::changed_since_look:  // commit_replacing() alone
            run_.report.report({event_kind::output_not_opened, name});
            run_.result.fail(failure_kind::rename, name, committed.error_number);
            break;
        case file_status::not_written:
            run_.report.report({event_kind::not_written, name, committed.error_number});
            run_.result.fail(failure_kind::write, name, committed.error_number);
            break;
    }
    // Every status but done leaves the switch and reaches this discard; done returns before it,
    // since its file now has the output's name.
    report_removal(run_.report, output_.scratch_path(), output_.discard());
    return false;
}

}  // namespace tarnel
