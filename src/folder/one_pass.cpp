#include "folder/one_pass.hpp"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>
#include <vector>

#include "files/staged_output.hpp"
#include "gzip/inflate_engine.hpp"
#include "platform/file_io.hpp"
#include "resource/layout.hpp"

namespace tarnel {

namespace {

// -x's product holds this much of the data's start too: the header, with
// the datatype, the text type and the resource id.
constexpr std::size_t product_header = layout::short_length_offset;

// The expansion's target: holds the start of the data until the plan can
// be read, asks for the name, then hands the output's range of every block
// on: to the staged output, and, where an earlier input of the run holds
// the name, compared with that input's file (the same bytes make this one
// its duplicate, no failure).
class pass_target final : public expansion_target {
public:
    pass_target(const pass_request& request, pass_context& context, input_plan& plan, pass_outcome& outcome)
        : request_(request), context_(context), plan_(plan), outcome_(outcome) {}

    ~pass_target() override {
        if (compared_ >= 0) {
            file_io::close_file(compared_);
        }
    }
    pass_target(const pass_target&) = delete;
    pass_target& operator=(const pass_target&) = delete;

    bool write(const std::uint8_t* data, std::size_t size) override {
        const std::uint64_t at = seen_;
        seen_ += size;
        if (decided_) {
            if (product_ && prefix_.size() < product_header) {
                // What the header says, for the listing and the report.
                prefix_.insert(prefix_.end(), data, data + std::min(size, product_header - prefix_.size()));
            }
            return go_on_ && emit(data, size, at);
        }
        // Held only up to what the plan can need; the rest of this block
        // follows the held bytes once the plan is read.
        const std::size_t held = static_cast<std::size_t>(std::min<std::uint64_t>(
            size, longest_prefix - std::min<std::uint64_t>(prefix_.size(), longest_prefix)));
        prefix_.insert(prefix_.end(), data, data + held);
        if (!read_plan(false)) {
            return true;  // more of the data is wanted first
        }
        return go_on_ && emit(prefix_.data(), prefix_.size(), 0) && emit(data + held, size - held, at + held);
    }

    bool restart() override {
        seen_ = 0;
        if (!decided_ || product_) {
            prefix_.clear();
        }
        if (!decided_) {
            return true;
        }
        output_at_ = 0;
        differs_ = false;
        if (printer_) {
            printer_->restart();
        }
        if (output_.pending() && !output_.data().restart()) {
            return false;
        }
        return out(reinterpret_cast<const std::uint8_t*>(plan_.resource.head.data()),
                   plan_.resource.head.size());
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
        if (outcome_.interrupted) {
            return;
        }
        // write_error: this target stopped the expansion (its output could
        // not be made or written, or its bytes differ from the input that
        // holds the name), which is no damage of the input.
        if (expanded.fault != expand_fault::none && expanded.fault != expand_fault::write_error) {
            result.damaged = true;
            result.damage = expanded.fault;
            result.fail(failure_kind::damaged, request_.request.input, expanded.error_number);
        }
        // Cut short by this target: where the data would have ended is not
        // known, nor needed.
        if (product_) {
            resource.bytes = seen_;
            resource_reader reader(prefix_.data(), prefix_.size());
            const resource_plan header = plan_prefix(reader, extract_mode::any);
            resource.kind = header.kind;
            resource.datatype = header.datatype;
            resource.resource_id = header.resource_id;
        } else if (expanded.fault != expand_fault::write_error) {
            finish_plan(resource, seen_);
        }
        if (resource.stopped) {
            // As the extractors record it: the part only where nothing
            // failed before.
            if (result.failure == failure_kind::none) {
                result.incomplete_in = resource.stopped;
            }
            result.fail(failure_kind::incomplete);
        }
        result.skipped = !product_ && (resource.kind == resource_kind::unsupported_text ||
                                       resource.kind == resource_kind::unrecognised ||
                                       resource.kind == resource_kind::not_taken);
        if (printer_) {
            plan_.print = printer_->print();
        }
        if (verdict_.taken_by != no_input) {
            settle_taken();
        } else if (verdict_.damaged_holder != no_input && result.damaged) {
            settle_after_damaged_holder();
        } else if (claimed_ && plan_writes(plan_)) {
            commit();
        }
        output_.discard();
    }

private:
    // Reads the plan from the held bytes: false while more are wanted.
    // Once read, the name is claimed and the output staged.
    bool read_plan(bool at_end) {
        resource_reader reader(prefix_.data(), prefix_.size());
        resource_plan resource = plan_prefix(reader, request_.request.mode);
        if (!at_end && plan_wants_more(resource) && prefix_.size() < longest_prefix) {
            return false;
        }
        plan_.resource = std::move(resource);
        plan_.result.datatype = plan_.resource.datatype;
        if (!plan_.resource.output_name.empty()) {
            plan_.output = request_.request.output_dir + plan_.resource.output_name;
        }
        // A resource that ends inside what the plan reads claims nothing.
        claim_and_stage(!plan_.output.empty() && !plan_.resource.stopped);
        return true;
    }

public:
    // -x: the product is the whole expanded data, under a name known from
    // the input's own; it is claimed before a byte is read.
    void begin_product() {
        product_ = true;
        plan_.output = product_name_for(request_.request);
        claim_and_stage(true);
    }

private:
    void claim_and_stage(bool claims) {
        decided_ = true;
        claimed_ = claims;
        range_end_ = plan_.resource.data_length ? plan_.resource.data_from + *plan_.resource.data_length
                                                : std::numeric_limits<std::uint64_t>::max();
        verdict_ = context_.claim(claims ? plan_.output : std::string());
        outcome_.interrupted = verdict_.stopped;
        go_on_ = !verdict_.stopped;
        if (go_on_ && verdict_.folder_refused != 0) {
            refuse_folder(verdict_.folder_refused);
            go_on_ = false;
        }
        const bool taken = verdict_.taken_by != no_input;
        if (go_on_ && taken && !request_.list_only) {
            // Compared with the file of the input that keeps the name; with
            // --rename written too, for a name of its own if they differ.
            // A listing has no file: it compares the outputs' prints.
            compared_ = file_io::open_regular_at_once(verdict_.taker_file);
            go_on_ = compared_ >= 0;
        }
        printing_ = request_.list_only && claims;
        if (printing_) {
            printer_.emplace(context_.key());
        }
        // Nothing is staged for a name kept for a device: the rules refuse it.
        if (go_on_ && claims && !request_.list_only && !file_io::reserved_for_device(plan_.output) &&
            (!taken || request_.existing == existing_choice::rename)) {
            go_on_ = stage();
        }
        if (go_on_) {
            go_on_ = out(reinterpret_cast<const std::uint8_t*>(plan_.resource.head.data()),
                         plan_.resource.head.size());
        }
    }

    bool stage() {
        // Beside its final name, on its file system (-x's product without
        // an output folder goes beside its input). The job made the folder.
        const std::string folder = file_io::folder_of(plan_.output);
        policy_.scratch_dir = folder;
        policy_.output_dir = folder;
        policy_.unnamed = true;
        policy_.looked_at_commit = true;  // the rules look, when the output is whole
        policy_.existing = existing_file::never_replace;
        const file_result made = output_.create(plan_.output, policy_);
        if (!made.ok()) {
            if (made.status == file_status::not_created && file_io::refuses_every_file(made.error_number)) {
                refuse_folder(made.error_number);
            } else {
                plan_.result.fail(failure_kind::open, plan_.output, made.error_number);
            }
            return false;
        }
        return true;
    }

    void refuse_folder(int error_number) {
        const std::string folder = file_io::folder_of(plan_.output);
        plan_.result.fail(failure_kind::folder_refused, folder.empty() ? "." : folder, error_number);
        context_.refuse_folder(folder, error_number);
    }

    // Writes the part of [at, at + size) of the data that the output holds.
    bool emit(const std::uint8_t* data, std::size_t size, std::uint64_t at) {
        const std::uint64_t from = std::max(at, plan_.resource.data_from);
        const std::uint64_t to = std::min(at + size, range_end_);
        return from >= to || out(data + (from - at), static_cast<std::size_t>(to - from));
    }

    // The output's next bytes: staged, compared, or both. False when
    // nothing more is wanted of the data.
    bool out(const std::uint8_t* data, std::size_t size) {
        if (size == 0) {
            return true;
        }
        if (compared_ >= 0 && !differs_) {
            differs_ = !same_as_compared(data, size);
        }
        if (printing_) {
            printer_->add(data, size);
        }
        output_at_ += size;
        if (output_.pending()) {
            return output_.data().write(data, size);
        }
        return compared_ < 0 || !differs_;
    }

    bool same_as_compared(const std::uint8_t* data, std::size_t size) {
        compare_block_.resize(std::max(compare_block_.size(), std::min<std::size_t>(size, 1 << 20)));
        for (std::size_t done = 0; done < size;) {
            const std::size_t want = std::min(size - done, compare_block_.size());
            std::size_t have = 0;
            while (have < want) {  // a short read is not the end of the file
                const std::ptrdiff_t got = file_io::read_at(compared_, output_at_ + done + have,
                                                            compare_block_.data() + have, want - have);
                if (got <= 0) {
                    return false;
                }
                have += static_cast<std::size_t>(got);
            }
            if (!std::equal(data + done, data + done + want, compare_block_.begin())) {
                return false;
            }
            done += want;
        }
        return true;
    }

    // An earlier input keeps the name: the same bytes make this input its
    // duplicate; other bytes fail it, or with --rename go beside it.
    void settle_taken() {
        const bool whole = plan_.result.succeeded();
        const bool same = whole && (request_.list_only ? plan_.print == verdict_.taker_print
                                                       : compared_ >= 0 && !differs_ &&
                                                             static_cast<std::int64_t>(output_at_) ==
                                                                 file_io::describe(compared_).regular_size);
        if (same) {
            plan_.outcome = output_outcome::duplicate;
            plan_.written_as = verdict_.taker_file;
            return;
        }
        if (plan_.result.damaged) {
            // Its bytes were the keeper's as far as they went: the input
            // fails as damaged, and its part would add nothing.
            plan_.output.clear();
            return;
        }
        if (whole && request_.existing == existing_choice::rename &&
            (request_.list_only || output_.pending())) {
            commit();  // beside it, by the rules
            return;
        }
        outcome_.taken_by = verdict_.taken_by;
    }

    // A damaged input after an earlier damaged one of this name: the same
    // part is its duplicate; another gives way to the first.
    void settle_after_damaged_holder() {
        if (!request_.partial && !product_) {
            plan_.output.clear();
            return;
        }
        bool same = false;
        if (request_.list_only) {
            same = plan_.print == verdict_.holder_print;
        } else if (output_.pending() && !output_.data().failed()) {
            const int theirs = file_io::open_regular_at_once(verdict_.holder_file);
            same = theirs >= 0 && output_.same_bytes_as(theirs);
            if (theirs >= 0) {
                file_io::close_file(theirs);
            }
        }
        if (!product_) {
            plan_.output = partial_path(plan_.output);
            plan_.resource.bytes = output_at_;
        }
        if (same) {
            plan_.outcome = output_outcome::duplicate;
            plan_.written_as = verdict_.holder_file;
        } else {
            outcome_.taken_by = verdict_.damaged_holder;
        }
    }

    // What is under a name now, as the rules need it (a name kept for a
    // device is told by commit() before anything is looked at); made_by:
    // the input of the run that made it, if one did.
    found_there look(const std::string& name, std::size_t& made_by) {
        const file_io::name_look there = file_io::look_at_name(name);
        if (there.type == file_io::name_look::kind::nothing) {
            return found_there::nothing;
        }
        if (context_.is_input(name, there)) {
            return found_there::run_input;
        }
        if (there.type == file_io::name_look::kind::folder) {
            return found_there::folder;
        }
        if (there.type == file_io::name_look::kind::other) {
            return found_there::not_regular;
        }
        const made_file made = context_.made_at(name, there);
        made_by = made.by;
        if (made.by != no_input && made.damaged && !plan_.result.damaged) {
            return found_there::own_damaged;
        }
        const int theirs = file_io::open_regular_at_once(name);
        if (theirs < 0) {
            // Put there meanwhile: a FIFO or device (EINVAL), or gone.
            return errno == ENOENT ? found_there::nothing : found_there::not_regular;
        }
        bool same = false;
        if (request_.list_only) {
            output_print print;
            same = made.by != no_input
                       ? made.print == plan_.print
                       : file_io::describe(theirs).regular_size ==
                                 static_cast<std::int64_t>(plan_.print.bytes) &&
                             print_of_file(theirs, context_.key(), print) && print == plan_.print;
        } else {
            same = output_.same_bytes_as(theirs);
        }
        file_io::close_file(theirs);
        if (made.by != no_input) {
            return same ? found_there::own_same : found_there::own_other;
        }
        return same ? found_there::same_bytes : found_there::other_bytes;
    }

    // Where the output goes, by the rules: its name, or with --rename the
    // first "(k)" beside it that is free or holds the same bytes.
    void commit() {
        extract_result& result = plan_.result;
        if (!request_.list_only && output_.data().failed()) {
            result.fail(failure_kind::write, plan_.output, output_.data().write_error());
            return;
        }
        if (result.damaged && !product_) {
            if (!request_.partial) {
                plan_.output.clear();  // --no-partial: nothing of it
                return;
            }
            plan_.output = partial_path(plan_.output);
            plan_.resource.bytes = output_at_;
        }
        const std::string& name = plan_.output;
        bool retried = false;
        for (unsigned k = 1; k < 10000; ++k) {
            const std::string candidate = k == 1 ? name : renamed_path(name, k);
            output_facts facts{found_there::nothing, result.damaged, k > 1};
            std::size_t made_by = no_input;
            if (file_io::reserved_for_device(candidate)) {
                facts.found = found_there::device_name;
            } else if (request_.list_only) {
                facts.found = look(candidate, made_by);
            } else {
                // Where nothing is: linked in one step, and nothing to decide.
                output_.retarget(candidate);
                output_.set_existing(existing_file::never_replace);
                const file_result committed = output_.commit();
                if (committed.ok()) {
                    committed_as(candidate, outcome_of(output_action::write, facts));
                    return;
                }
                if (committed.status != file_status::name_taken) {
                    fail_commit(committed);
                    return;
                }
                facts.found = look(candidate, made_by);
            }
            const output_action action = decide(facts, request_.existing);
            switch (action) {
                case output_action::write:
                    if (request_.list_only) {
                        committed_as(candidate, outcome_of(action, facts));
                        return;
                    }
                    if (!retried) {  // gone since the link was tried: once more
                        retried = true;
                        --k;
                        continue;
                    }
                    result.fail(failure_kind::exists, candidate);
                    return;
                case output_action::leave:
                case output_action::drop:
                    plan_.outcome = outcome_of(action, facts);
                    plan_.written_as = candidate;
                    return;
                case output_action::replace:
                    if (request_.list_only) {
                        committed_as(candidate, outcome_of(action, facts));
                        return;
                    }
                    output_.set_existing(existing_file::replace);
                    if (const file_result committed = output_.commit(); committed.ok()) {
                        committed_as(candidate, outcome_of(action, facts));
                    } else {
                        fail_commit(committed);
                    }
                    return;
                case output_action::beside:
                    continue;
                case output_action::give_way:
                    outcome_.taken_by = made_by;
                    return;
                case output_action::refuse:
                    if (facts.damaged && facts.found == found_there::other_bytes) {
                        result.kept.push_back(candidate);
                    }
                    result.fail(refusal_for(facts), candidate);
                    return;
            }
        }
        result.fail(failure_kind::exists, name);
    }

    void committed_as(const std::string& name, output_outcome outcome) {
        plan_.outcome = outcome;
        plan_.written_as = name;
        plan_.result.written.push_back({name, output_at_});
        context_.record_made(name, request_.list_only ? file_io::file_identity{} : file_io::identity_of(name),
                             plan_.result.damaged, plan_.print);
    }

    void fail_commit(const file_result& committed) {
        extract_result& result = plan_.result;
        const std::string& name = output_.name();
        if (committed.status == file_status::not_written) {
            result.fail(failure_kind::write, name, committed.error_number);
        } else {
            result.fail(failure_kind::rename, name, committed.error_number);
        }
    }

    const pass_request& request_;
    pass_context& context_;
    input_plan& plan_;
    pass_outcome& outcome_;
    std::vector<std::uint8_t> prefix_;
    std::uint64_t seen_ = 0;  // bytes of the data so far
    bool decided_ = false;
    bool claimed_ = false;  // a name was claimed: there is an output to settle
    bool go_on_ = false;
    claim_verdict verdict_;
    output_policy policy_;
    staged_output output_;
    std::uint64_t range_end_ = 0;
    std::uint64_t output_at_ = 0;  // bytes of the output so far
    int compared_ = -1;            // the file of the input that keeps the name
    bool differs_ = false;
    std::vector<std::uint8_t> compare_block_;
    bool printing_ = false;               // a listing's claimant: its output's print is taken
    std::optional<print_maker> printer_;  // a listing's claimant's alone: a run hashes nothing
    bool product_ = false;                // -x: the output is the whole expanded data
};

}  // namespace

bool plan_writes(const input_plan& plan) {
    const failure_kind failure = plan.result.failure;
    return !plan.output.empty() && !plan.resource.stopped &&
           (failure == failure_kind::none || failure == failure_kind::damaged);
}

pass_outcome run_pass(const pass_request& request, pass_context& context, const read_watch& watch) {
    pass_outcome outcome;
    input_plan& plan = outcome.plan;
    plan.result.mode = request.request.mode;
    const input_file input(request.request.input, input_opening::at_once);
    if (!input.usable() || (request.walked && !input.regular())) {
        // A FIFO or a device where the walk found a file was put there
        // since: it is not read.
        plan.result.fail(input.usable() ? failure_kind::not_regular : failure_kind::open,
                         request.request.input, input.open_error());
        outcome.interrupted = context.claim({}).stopped;
        return outcome;
    }
    pass_target target(request, context, plan, outcome);
    if (request.request.mode == extract_mode::expand_only) {
        target.begin_product();
    }
    target.end(expand_input(input, target, watch));
    return outcome;
}

namespace {

// Where path's extension starts: its last dot, unless that is in a folder
// part or starts the name; else the end.
std::size_t extension_at(const std::string& path) {
    std::size_t name_at = path.size();
    while (name_at > 0 && !file_io::is_separator(path[name_at - 1])) {
        --name_at;
    }
    const std::size_t dot = path.rfind('.');
    return dot == std::string::npos || dot <= name_at ? path.size() : dot;
}

}  // namespace

failure_kind refusal_for(const output_facts& facts) {
    switch (facts.found) {
        case found_there::run_input:
            return failure_kind::is_input;
        case found_there::folder:
            return failure_kind::folder_there;
        case found_there::not_regular:
            return failure_kind::special_there;
        case found_there::device_name:
            return failure_kind::device_name;
        default:
            // Other bytes: a damaged input's part replaces nothing.
            return facts.damaged ? failure_kind::name_taken : failure_kind::exists;
    }
}

std::string renamed_path(const std::string& path, unsigned n) {
    const std::size_t dot = extension_at(path);
    return path.substr(0, dot) + " (" + std::to_string(n) + ")" + path.substr(dot);
}

std::string partial_path(const std::string& path) {
    const std::size_t dot = extension_at(path);
    return path.substr(0, dot) + ".partial" + path.substr(dot);
}

std::string output_folder_of(const extract_request& request) {
    return request.mode == extract_mode::expand_only && request.output_dir.empty()
               ? file_io::folder_of(request.input)
               : request.output_dir;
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
