#include "core/one_pass.hpp"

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

// Made once for a worker's inputs in a row that share it: 0, or the errno
// of the level that could not be made.
int make_output_folder(pass_worker& worker, const std::string& folder) {
    if (!folder.empty() && folder != worker.made_folder) {
        if (const int error_number = make_folders(folder); error_number != 0) {
            return error_number;
        }
        worker.made_folder = folder;
    }
    return 0;
}

// The expansion's target: holds the start of the data until the plan can
// be read, asks for the name, then hands the output's range of every block
// on: to the staged output, and, where an earlier input of the run holds
// the name, compared with that input's file (the same bytes make this one
// its duplicate, no failure).
// -x's product holds this much of the data's start too: the header, with
// the datatype, the text type and the resource id.
constexpr std::size_t product_header = layout::short_length_offset;

class pass_target final : public expansion_target {
public:
    pass_target(const pass_request& request, pass_context& context, pass_worker& worker, input_plan& plan,
                pass_outcome& outcome)
        : request_(request), context_(context), worker_(worker), plan_(plan), outcome_(outcome) {}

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
        plan_.print = {};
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
        if (verdict_.taken_by != no_input) {
            settle_taken();
        } else if (verdict_.damaged_holder != no_input && result.damaged) {
            // Among damaged inputs the first keeps the name.
            outcome_.taken_by = verdict_.damaged_holder;
        }
        if (output_.pending() && outcome_.taken_by == no_input) {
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
        range_end_ = plan_.resource.data_length ? plan_.resource.data_from + *plan_.resource.data_length
                                                : std::numeric_limits<std::uint64_t>::max();
        verdict_ = context_.claim(claims ? plan_.output : std::string());
        outcome_.interrupted = verdict_.stopped;
        go_on_ = !verdict_.stopped;
        const bool taken = verdict_.taken_by != no_input;
        if (go_on_ && taken && !request_.list_only) {
            // Compared with the file of the input that keeps the name; with
            // --rename written too, for a name of its own if they differ.
            // A listing has no file: it compares the outputs' prints.
            compared_ = file_io::open_for_reading(verdict_.taker_file);
            go_on_ = compared_ >= 0;
        }
        printing_ = request_.list_only && claims;
        if (go_on_ && claims && !request_.list_only &&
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
        // an output folder goes beside its input).
        const std::string folder = file_io::folder_of(plan_.output);
        if (const int error_number = make_output_folder(worker_, request_.request.output_dir);
            error_number != 0 && file_io::refuses_every_file(error_number)) {
            refuse(folder, error_number);
            return false;
        }
        policy_.keep_intact = {request_.request.input};
        policy_.scratch_dir = folder;
        policy_.output_dir = folder;
        policy_.unnamed = true;
        policy_.existing = existing_file::never_replace;
        const file_result made = output_.create(plan_.output, policy_);
        if (!made.ok()) {
            if (made.status == file_status::not_created && file_io::refuses_every_file(made.error_number)) {
                refuse(folder, made.error_number);
            } else {
                plan_.result.fail(failure_kind::open, plan_.output, made.error_number);
            }
            return false;
        }
        return true;
    }

    void refuse(const std::string& folder, int error_number) {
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
            plan_.print.crc = gzip_crc32(plan_.print.crc, data, size);
            plan_.print.bytes += size;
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
        if (whole && output_.pending()) {
            return;  // --rename: committed beside it
        }
        outcome_.taken_by = verdict_.taken_by;
    }

    void committed_as(const std::string& name, output_outcome outcome) {
        plan_.outcome = outcome;
        plan_.written_as = name;
        plan_.result.written.push_back({name, output_at_});
        context_.record_made(file_io::identity_of(name), plan_.result.damaged);
    }

    void commit() {
        extract_result& result = plan_.result;
        const std::string& name = plan_.output;
        if (output_.data().failed()) {
            result.fail(failure_kind::write, name, output_.data().write_error());
            return;
        }
        if (plan_.resource.stopped || result.failure == failure_kind::read) {
            return;
        }
        // First where no file is: one step, and nothing to decide.
        output_.set_existing(existing_file::never_replace);
        file_result committed = output_.commit();
        if (committed.status == file_status::done) {
            committed_as(name, output_outcome::written);
            return;
        }
        if (committed.status != file_status::name_taken) {
            fail_commit(committed);
            return;
        }
        // A file holds the name. What a damaged input gave goes only where
        // no file is; an input of the run is never replaced; a file this
        // run made is another input's output (names that the file system
        // takes for one): the same bytes are its duplicate.
        const file_io::file_identity there = file_io::identity_of(name);
        const made_file made = context_.made_as(there);
        if (result.damaged) {
            result.kept.push_back(name);
            result.fail(failure_kind::name_taken, name);
            return;
        }
        if (context_.is_input(there)) {
            result.fail(failure_kind::is_input, name);
            return;
        }
        if (made.by != no_input && made.damaged) {
            replace(name, output_outcome::written);  // an intact input's output over a damaged one's
            return;
        }
        if (made.by != no_input || request_.existing == existing_choice::keep) {
            if (output_.same_bytes_as(name)) {
                plan_.outcome = made.by != no_input ? output_outcome::duplicate : output_outcome::unchanged;
                plan_.written_as = name;
            } else if (request_.existing == existing_choice::rename) {
                rename_beside(name);
            } else if (made.by != no_input) {
                outcome_.taken_by = made.by;
            } else {
                result.fail(failure_kind::exists, name);
            }
            return;
        }
        switch (request_.existing) {
            case existing_choice::force:
                replace(name, output_outcome::replaced);
                return;
            case existing_choice::no_clobber:
                plan_.outcome = output_outcome::kept;
                plan_.written_as = name;
                return;
            case existing_choice::rename:
                rename_beside(name);
                return;
            case existing_choice::keep:
                return;
        }
    }

    void replace(const std::string& name, output_outcome outcome) {
        output_.set_existing(existing_file::replace);
        const file_result committed = output_.commit();
        if (committed.ok()) {
            committed_as(name, outcome);
        } else {
            fail_commit(committed);
        }
    }

    // The first free "<stem> (<n>)<ext>", n from 2: each tried in one step,
    // taken only where no file is.
    void rename_beside(const std::string& name) {
        for (unsigned n = 2; n < 10000; ++n) {
            const std::string beside = renamed_path(name, n);
            output_.retarget(beside);
            const file_result committed = output_.commit();
            if (committed.ok()) {
                committed_as(beside, output_outcome::renamed);
                return;
            }
            if (committed.status != file_status::name_taken) {
                fail_commit(committed);
                return;
            }
        }
        plan_.result.fail(failure_kind::exists, name);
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
    pass_worker& worker_;
    input_plan& plan_;
    pass_outcome& outcome_;
    std::vector<std::uint8_t> prefix_;
    std::uint64_t seen_ = 0;  // bytes of the data so far
    bool decided_ = false;
    bool go_on_ = false;
    claim_verdict verdict_;
    output_policy policy_;
    staged_output output_;
    std::uint64_t range_end_ = 0;
    std::uint64_t output_at_ = 0;  // bytes of the output so far
    int compared_ = -1;            // the file of the input that keeps the name
    bool differs_ = false;
    std::vector<std::uint8_t> compare_block_;
    bool printing_ = false;  // a listing's claimant: its output's print is taken
    bool product_ = false;   // -x: the output is the whole expanded data
};

}  // namespace

bool plan_writes(const input_plan& plan) {
    const failure_kind failure = plan.result.failure;
    return !plan.output.empty() && !plan.resource.stopped &&
           (failure == failure_kind::none || failure == failure_kind::damaged);
}

pass_outcome run_pass(const pass_request& request, pass_context& context, const read_watch& watch,
                      pass_worker& worker) {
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
    pass_target target(request, context, worker, plan, outcome);
    if (request.request.mode == extract_mode::expand_only) {
        target.begin_product();
    }
    target.end(expand_input(input, target, watch));
    return outcome;
}

std::string renamed_path(const std::string& path, unsigned n) {
    std::size_t name_at = path.size();
    while (name_at > 0 && !file_io::is_separator(path[name_at - 1])) {
        --name_at;
    }
    std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot <= name_at) {
        dot = path.size();
    }
    return path.substr(0, dot) + " (" + std::to_string(n) + ")" + path.substr(dot);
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
