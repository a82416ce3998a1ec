/*
 * Runs one input in two calls that share the caller's space. plan_input opens the input, empties a
 * used space, expands the input into it, records any damage, and reads the resource plan back from
 * the written bytes. For -x without counting, it stops once the product is named. plan_writes
 * turns that plan into a yes or no. extract_planned then writes from the same space, or makes -x's
 * product from the request.
 */
#include "core/planned_run.hpp"

#include <cerrno>

#include "core/dispatch.hpp"
#include "core/expand.hpp"

namespace tarnel {

input_plan plan_input(const extract_request& request, new_file& space, bool count_product) {
    input_plan plan;
    plan.result.mode = request.mode;
    const bool product = request.mode == extract_mode::expand_only;
    const input_file input(request.input);
    if (!input.usable()) {
        plan.result.fail(failure_kind::open, request.input, input.open_error());
        return plan;
    }
    if (product) {
        plan.output = product_name_for(request);
        // Without count_product, -x is planned from its name alone: nothing is expanded and the
        // space is left untouched.
        if (!count_product) {
            return plan;
        }
    }
    // Emptied only when it holds something (files/expansion_space.hpp).
    if ((space.size_written() > 0 || space.failed()) && !space.restart()) {
        // errno is read straight after restart fails; where it was left 0, EIO is reported.
        plan.result.fail(failure_kind::write, {}, errno != 0 ? errno : EIO);
        return plan;
    }
    const expand_result expanded = expand_input(input, space);
    if (space.failed()) {
        plan.result.fail(failure_kind::write, {}, space.write_error());
        return plan;
    }
    // Damage does not end the plan: the bytes that were expanded are still read and may be
    // written, since plan_writes accepts damaged.
    if (expanded.fault != expand_fault::none) {
        plan.result.damaged = true;
        plan.result.damage = expanded.fault;
        plan.result.fail(failure_kind::damaged, request.input, expanded.error_number);
    }
    if (product) {
        // -x's count is the bytes that reached the space, whole or cut short by damage.
        plan.resource.bytes = space.size_written();
        return plan;
    }
    // The space is read back through its own descriptor, bounded by the count written, with no
    // second open.
    resource_reader reader(space.fd(), space.size_written());
    plan.resource = plan_resource(reader, request.mode);
    // A read error takes precedence over a stopped resource, which is then not recorded as
    // incomplete.
    if (plan.resource.read_error != 0) {
        plan.result.fail(failure_kind::read, {}, plan.resource.read_error);
    } else if (plan.resource.stopped) {
        // As the extractor records it: the part only where nothing failed
        // before.
        if (plan.result.failure == failure_kind::none) {
            plan.result.incomplete_in = plan.resource.stopped;
        }
        plan.result.fail(failure_kind::incomplete);
    }
    if (!plan.resource.output_name.empty()) {
        // output_dir is joined as it stands, with no separator added.
        plan.output = request.output_dir + plan.resource.output_name;
    }
    return plan;
}

bool plan_writes(const input_plan& plan) {
    const failure_kind failure = plan.result.failure;
    // A stopped resource writes nothing, even where damage is its only failure.
    return !plan.output.empty() && !plan.resource.stopped &&
           (failure == failure_kind::none || failure == failure_kind::damaged);
}

extract_result extract_planned(const extract_request& request, new_file& space, const input_plan& plan,
                               reporter& report) {
    extract_result result = plan.result;
    const failure_kind failure = result.failure;
    if (failure != failure_kind::none && failure != failure_kind::damaged) {
        return result;  // the input could not be opened, expanded or read
    }
    // Here -x is made from the request alone; the space is not passed.
    if (request.mode == extract_mode::expand_only) {
        expand_to_product(request, report, result);
        return result;
    }
    // What a damaged input gave goes only where no file is yet.
    const output_policy policy{{request.input},
                               result.damaged ? existing_file::never_replace : existing_file::replace,
                               request.output_dir,
                               request.output_dir};
    dispatch_resource(request.mode, space, {report, result, policy});
    return result;
}

}  // namespace tarnel
