#include "core/extract_one.hpp"

#include "core/dispatch.hpp"
#include "core/expand.hpp"
#include "extract/output_steps.hpp"
#include "files/staged_output.hpp"
#include "files/temp_file.hpp"
#include "platform/file_io.hpp"
#include "resource/naming.hpp"

namespace tarnel {

namespace {

// The expansion went as far as the input allowed: a failed write ends the
// run (told; the file is removed), damage is told and the run goes on with
// what was expanded. False when the run ends here.
bool expansion_went_on(const std::string& input, const std::string& target_name, new_file& target,
                       const expand_result& expanded, reporter& report, extract_result& result) {
    if (target.failed()) {
        report.report({event_kind::not_written, target_name, target.write_error()});
        result.fail(failure_kind::write, target_name, target.write_error());
        return false;
    }
    if (expanded.fault != expand_fault::none) {
        report.report({.kind = event_kind::input_damaged,
                       .text = input,
                       .error_number = expanded.error_number,
                       .fault = expanded.fault});
        result.damaged = true;
        result.damage = expanded.fault;
        result.fail(failure_kind::damaged, input, expanded.error_number);
    }
    return true;
}

// Whether the input could be opened (told and recorded if not).
bool opened(const input_file& input, const extract_request& request, reporter& report,
            extract_result& result) {
    if (input.usable()) {
        return true;
    }
    report.report({event_kind::input_not_opened, request.input});
    result.fail(failure_kind::open, request.input, input.open_error());
    return false;
}

// -x: the expanded data is the product. It is made under a scratch name
// beside its final name and appears whole under it at the end, so a
// parallel run that reads and removes its own temp file never takes it.
// Kept even when damaged: what was expanded is the product; only a whole
// expansion is called complete.
void expand_only(const input_file& input, const extract_request& request, reporter& report,
                 extract_result& result) {
    const std::string name = product_name_for(request);
    const output_policy policy{{request.input}, existing_file::replace, file_io::folder_of(name), {}};
    const extraction run{report, result, policy};
    output_in_progress product(run);
    if (!product.open(name)) {
        return;
    }
    read_watch watch;
    watch.writers = request.writers;
    const expand_result expanded = expand_input(input, product.data(), watch);
    if (!expansion_went_on(request.input, name, product.data(), expanded, report, result)) {
        return;
    }
    if (product.finish() && !result.damaged) {
        report.report({event_kind::expansion_complete});
    }
}

}  // namespace

std::string product_name_for(const extract_request& request) {
    return product_name(request.input, request.output_dir);
}

void expand_to_product(const extract_request& request, reporter& report, extract_result& result) {
    const input_file input(request.input);
    if (opened(input, request, report, result)) {
        expand_only(input, request, report, result);
    }
}

extract_result extract_one(const extract_request& request, reporter& report) {
    extract_result result;
    result.mode = request.mode;
    if (request.mode == extract_mode::expand_only) {
        expand_to_product(request, report, result);
        return result;
    }
    const input_file input(request.input);
    if (!opened(input, request, report, result)) {
        return result;
    }
    // A temp name that leads to the input itself (a link) is refused.
    const std::string temp_name = temp_name_for(request.input);
    temp_file temp;
    if (const file_result made = temp.create(temp_name, {request.input}); !made.ok()) {
        report.report({event_kind::output_not_opened, temp_name});
        result.fail(failure_kind::open, temp_name, made.error_number);
        return result;
    }
    read_watch watch;
    watch.writers = request.writers;
    const expand_result expanded = expand_input(input, temp.data(), watch);
    if (expansion_went_on(request.input, temp_name, temp.data(), expanded, report, result)) {
        // What a damaged input gave goes only where no file is yet.
        const output_policy policy{{request.input, temp_name},
                                   result.damaged ? existing_file::never_replace : existing_file::replace,
                                   request.output_dir,
                                   request.output_dir};
        dispatch_resource(request.mode, temp.data(), {report, result, policy});
    }
    // Whichever way the run went: the temp file is this run's alone.
    report_removal(report, temp_name, temp.remove());
    return result;
}

}  // namespace tarnel
