#include "core/one_pass.hpp"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>
#include <vector>

#include "files/staged_output.hpp"
#include "platform/file_io.hpp"

namespace tarnel {

namespace {

// Made once for a worker's inputs in a row that share it; a failure shows
// as the output's.
void make_output_folder(pass_worker& worker, const std::string& folder) {
    if (!folder.empty() && folder != worker.made_folder) {
        make_folders(folder);
        worker.made_folder = folder;
    }
}

// The expansion's target: holds the start of the data until the plan can
// be read, asks for the name, then writes the output's range of every
// block to the staged output (or, listing, only counts).
class pass_target final : public expansion_target {
public:
    pass_target(const pass_request& request, name_claim& claim, pass_worker& worker, input_plan& plan,
                pass_outcome& outcome)
        : request_(request), claim_(claim), worker_(worker), plan_(plan), outcome_(outcome) {}

    bool write(const std::uint8_t* data, std::size_t size) override {
        const std::uint64_t at = seen_;
        seen_ += size;
        if (decided_) {
            return go_on_ && emit(data, size, at);
        }
        // Held only up to what the plan can need; the rest of this block
        // follows the held bytes once the plan is read.
        const std::size_t held = static_cast<std::size_t>(
            std::min<std::uint64_t>(size, longest_prefix - std::min<std::uint64_t>(prefix_.size(), longest_prefix)));
        prefix_.insert(prefix_.end(), data, data + held);
        if (!read_plan(false)) {
            return true;  // more of the data is wanted first
        }
        return go_on_ && emit(prefix_.data(), prefix_.size(), 0) &&
               emit(data + held, size - held, at + held);
    }

    bool restart() override {
        seen_ = 0;
        if (!decided_) {
            prefix_.clear();
            return true;
        }
        if (!output_.pending()) {
            return true;
        }
        return output_.data().restart() && output_.data().write(plan_.resource.head);
    }

    // After the expansion: the plan, if the data ended before it could be
    // read, and the output's end.
    void end(const expand_result& expanded) {
        if (!decided_) {
            read_plan(true);
        }
        resource_plan& resource = plan_.resource;
        extract_result& result = plan_.result;
        if (expanded.fault == expand_fault::read_error && expanded.error_number == ECANCELED) {
            outcome_.interrupted = true;
            return;
        }
        if (outcome_.interrupted || outcome_.taken_by != no_input) {
            return;  // nothing more is known, nor wanted
        }
        // write_error: this target stopped the expansion (its output could
        // not be made or written), which is no damage of the input.
        if (expanded.fault != expand_fault::none && expanded.fault != expand_fault::write_error) {
            result.damaged = true;
            result.damage = expanded.fault;
            result.fail(failure_kind::damaged, request_.request.input, expanded.error_number);
        }
        finish_plan(resource, seen_);
        if (resource.stopped) {
            // As the extractors record it: the part only where nothing
            // failed before.
            if (result.failure == failure_kind::none) {
                result.incomplete_in = resource.stopped;
            }
            result.fail(failure_kind::incomplete);
        }
        result.skipped = resource.kind == resource_kind::unsupported_text ||
                         resource.kind == resource_kind::unrecognised || resource.kind == resource_kind::not_taken;
        if (output_.pending()) {
            commit();
        }
    }

private:
    bool output_failed() const { return output_.pending() && output_.data().failed(); }

    // Reads the plan from the held bytes: false while more are wanted.
    // Once read, the name is claimed and the output staged.
    bool read_plan(bool at_end) {
        resource_reader reader(prefix_.data(), prefix_.size());
        resource_plan resource = plan_prefix(reader, request_.request.mode);
        if (!at_end && plan_wants_more(resource) && prefix_.size() < longest_prefix) {
            return false;
        }
        decided_ = true;
        plan_.resource = std::move(resource);
        plan_.result.datatype = plan_.resource.datatype;
        if (!plan_.resource.output_name.empty()) {
            plan_.output = request_.request.output_dir + plan_.resource.output_name;
        }
        // A resource that ends inside what the plan reads claims nothing.
        const bool claims = !plan_.output.empty() && !plan_.resource.stopped;
        const claim_verdict verdict = claim_.claim(claims ? plan_.output : std::string());
        outcome_.interrupted = verdict.stopped;
        outcome_.taken_by = verdict.taken_by;
        go_on_ = !verdict.stopped && verdict.taken_by == no_input;
        if (go_on_ && claims && !request_.list_only) {
            go_on_ = stage();
        }
        return true;
    }

    bool stage() {
        const std::string& folder = request_.request.output_dir;
        make_output_folder(worker_, folder);
        policy_.keep_intact = {request_.request.input};
        policy_.scratch_dir = folder;
        policy_.output_dir = folder;
        policy_.unnamed = true;
        const file_result made = output_.create(plan_.output, policy_);
        if (!made.ok()) {
            plan_.result.fail(failure_kind::open, plan_.output, made.error_number);
            return false;
        }
        range_end_ = plan_.resource.data_length
                         ? plan_.resource.data_from + *plan_.resource.data_length
                         : std::numeric_limits<std::uint64_t>::max();
        return output_.data().write(plan_.resource.head);
    }

    // Writes the part of [at, at + size) of the data that the output holds.
    bool emit(const std::uint8_t* data, std::size_t size, std::uint64_t at) {
        if (!output_.pending()) {
            return true;
        }
        const std::uint64_t from = std::max(at, plan_.resource.data_from);
        const std::uint64_t to = std::min(at + size, range_end_);
        if (from < to && !output_.data().write(data + (from - at), static_cast<std::size_t>(to - from))) {
            return false;
        }
        return true;
    }

    void commit() {
        extract_result& result = plan_.result;
        const std::string& name = plan_.output;
        if (output_.data().failed()) {
            result.fail(failure_kind::write, name, output_.data().write_error());
            output_.discard();
            return;
        }
        if (plan_.resource.stopped || result.failure == failure_kind::read) {
            output_.discard();
            return;
        }
        // What a damaged input gave goes only where no file is yet.
        output_.set_existing(result.damaged ? existing_file::never_replace : existing_file::replace);
        const std::uint64_t bytes = output_.data().size_written();
        const file_result committed = output_.commit();
        switch (committed.status) {
            case file_status::done:
                result.written.push_back({name, bytes});
                return;
            case file_status::name_taken:
                result.kept.push_back(name);
                result.fail(failure_kind::name_taken, name);
                break;
            case file_status::not_renamed:
            case file_status::not_created:
                result.fail(failure_kind::rename, name, committed.error_number);
                break;
            case file_status::not_written:
                result.fail(failure_kind::write, name, committed.error_number);
                break;
        }
        output_.discard();
    }

    const pass_request& request_;
    name_claim& claim_;
    pass_worker& worker_;
    input_plan& plan_;
    pass_outcome& outcome_;
    std::vector<std::uint8_t> prefix_;
    std::uint64_t seen_ = 0;  // bytes of the data so far
    bool decided_ = false;
    bool go_on_ = false;
    output_policy policy_;
    staged_output output_;
    std::uint64_t range_end_ = 0;
};

// -x in a listing: the product's bytes, counted, nothing kept.
class counting_target final : public expansion_target {
public:
    bool write(const std::uint8_t*, std::size_t size) override {
        count += size;
        return true;
    }
    bool restart() override {
        count = 0;
        return true;
    }
    std::uint64_t count = 0;
};

struct unheard final : reporter {
    void report(const event&) override {}  // the outcome is worded from the result
};

void run_product(const pass_request& request, const input_file& input, name_claim& claim,
                 const read_watch& watch, pass_worker& worker, pass_outcome& outcome) {
    input_plan& plan = outcome.plan;
    plan.output = product_name_for(request.request);
    const claim_verdict verdict = claim.claim(plan.output);
    outcome.taken_by = verdict.taken_by;
    outcome.interrupted = verdict.stopped;
    if (verdict.stopped || verdict.taken_by != no_input) {
        return;
    }
    if (request.list_only) {
        counting_target counted;
        const expand_result expanded = expand_input(input, counted, watch);
        if (expanded.fault == expand_fault::read_error && expanded.error_number == ECANCELED) {
            outcome.interrupted = true;
            return;
        }
        if (expanded.fault != expand_fault::none) {
            plan.result.damaged = true;
            plan.result.damage = expanded.fault;
            plan.result.fail(failure_kind::damaged, request.request.input, expanded.error_number);
        }
        plan.resource.bytes = counted.count;
        return;
    }
    make_output_folder(worker, request.request.output_dir);
    unheard quiet;
    expand_to_product(input, request.request, quiet, plan.result, watch);
    if (plan.result.failure == failure_kind::damaged && plan.result.error_number == ECANCELED) {
        outcome.interrupted = true;
    }
}

}  // namespace

bool plan_writes(const input_plan& plan) {
    const failure_kind failure = plan.result.failure;
    return !plan.output.empty() && !plan.resource.stopped &&
           (failure == failure_kind::none || failure == failure_kind::damaged);
}

pass_outcome run_pass(const pass_request& request, name_claim& claim, const read_watch& watch,
                      pass_worker& worker) {
    pass_outcome outcome;
    input_plan& plan = outcome.plan;
    plan.result.mode = request.request.mode;
    const input_file input(request.request.input, input_opening::at_once);
    if (!input.usable() || (request.walked && !input.regular())) {
        // A FIFO or a device where the walk found a file was put there
        // since: it is not read.
        plan.result.fail(input.usable() ? failure_kind::not_regular : failure_kind::open, request.request.input,
                         input.open_error());
        outcome.interrupted = claim.claim({}).stopped;
        return outcome;
    }
    if (request.request.mode == extract_mode::expand_only) {
        run_product(request, input, claim, watch, worker, outcome);
        return outcome;
    }
    pass_target target(request, claim, worker, plan, outcome);
    target.end(expand_input(input, target, watch));
    return outcome;
}

int make_folders(const std::string& folder) {
    // Each level from the top: a level that exists (or that another worker
    // makes meanwhile) is passed.
    int error_number = 0;
    for (std::size_t end = folder.find_first_of("/\\", 1); end != std::string::npos;
         end = folder.find_first_of("/\\", end + 1)) {
        error_number = file_io::make_folder(folder.substr(0, end));
    }
    return error_number;
}

}  // namespace tarnel
