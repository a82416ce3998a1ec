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
#include "resource/naming.hpp"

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
    // source: the input's state where it is a regular file (else unknown).
    pass_target(const pass_request& request, pass_context& context, input_plan& plan, pass_outcome& outcome,
                const file_io::file_stamp& source)
        : request_(request), context_(context), plan_(plan), outcome_(outcome), source_(source) {}

    ~pass_target() override {
        for (const int fd : {compared_, holder_fd_}) {
            if (fd >= 0) {
                file_io::close_file(fd);
            }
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
            if (by_record_ && prefix_.size() >= product_header) {
                return false;  // the header is known, and the record says the rest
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

    // Until the plan is read: where the records say that the same bytes
    // are there, the input is read no further than the block that held its
    // header.
    bool wants_each_read() const override {
        return (!decided_ && records_may_stand_) || (by_record_ && product_);
    }

    // Whether a record may stand for this input's bytes: it is a regular
    // file, records are trusted, and its output folder is not known to
    // have held nothing. Else the start goes on as any block does.
    void expect_records(bool may) { records_may_stand_ = may; }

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
        holder_prefix_ = true;
        if (printer_) {
            printer_->restart();
        }
        if (holder_printer_) {
            holder_printer_->restart();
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
        if (expanded.fault == expand_fault::stopped) {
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
            resource.resource_digits = header.resource_digits;
        } else if (expanded.fault != expand_fault::write_error) {
            finish_plan(resource, seen_);
        }
        if (by_record_) {
            settle_by_record();
            return;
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
            if (verdict_.damaged_holder != no_input && holds_its_name() && holder_is_prefix()) {
                context_.part_superseded(verdict_.damaged_holder);
            }
        }
        output_.discard();
    }

private:
    // Reads the plan from the held bytes: false while more are wanted.
    // Once read, the name is claimed and the output staged.
    bool read_plan(bool at_end) {
        resource_reader reader(prefix_.data(), prefix_.size());
        resource_plan resource = plan_prefix(reader, request_.request.mode, request_.name_charset);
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
            refuse_folder(verdict_.folder_refused, verdict_.folder_refused_at);
            go_on_ = false;
        }
        const bool taken = verdict_.taken_by != no_input;
        if (go_on_ && taken && !request_.list_only) {
            // Compared with the file of the input that keeps the name; with
            // --rename written too, for a name of its own if they differ.
            // A listing has no file: it compares the outputs' prints.
            compared_ = open_in_folder(verdict_.taker_file);
            go_on_ = compared_ >= 0;
        }
        if (go_on_ && claims && !taken && !product_ && verdict_.damaged_holder != no_input) {
            // An earlier damaged input left a part for this name: where this
            // output, whole, begins with the part's bytes, the part adds
            // nothing (compared as the bytes stream: the part's file, or in a
            // listing its print against the print of as many bytes here).
            if (request_.list_only) {
                holder_printer_.emplace(context_.key());
                holder_size_ = verdict_.holder_print.bytes;
            } else if ((holder_fd_ = open_in_folder(verdict_.holder_file)) >= 0) {
                const std::int64_t size = file_io::describe(holder_fd_).regular_size;
                holder_size_ = size > 0 ? static_cast<std::uint64_t>(size) : 0;
            }
        }
        if (go_on_ && claims && !taken && verdict_.damaged_holder == no_input && !request_.list_only) {
            look_at_records();
            // -x's product reads on until its header is held.
            go_on_ = !by_record_ || product_;
        }
        printing_ = request_.list_only && claims;
        if (printing_) {
            printer_.emplace(context_.key());
        }
        // Nothing is staged for a name kept for a device: the rules refuse it.
        if (go_on_ && claims && !by_record_ && !request_.list_only &&
            !file_io::reserved_for_device(plan_.output) &&
            (!taken || request_.existing == existing_choice::rename)) {
            go_on_ = stage();
        }
        if (go_on_) {
            go_on_ = out(reinterpret_cast<const std::uint8_t*>(plan_.resource.head.data()),
                         plan_.resource.head.size());
        }
    }

    // The placement as the output is known: its name, the option, what the
    // input was, and whether records are trusted and made.
    placement placing() const {
        placement request;
        request.name = plan_.output;
        request.choice = request_.existing;
        request.damaged = plan_.result.damaged;
        request.list_only = request_.list_only;
        request.print = plan_.print;
        if (!plan_.result.damaged && source_.known()) {
            request.source = &source_;
            request.trust_record = !request_.checksum;
        }
        return request;
    }

    // Whether the records under the name give the verdict before a byte of
    // the output is known: the same bytes are there (by_record_).
    void look_at_records() {
        placement request = placing();
        if (!request.trust_record || context_.folder_found_empty(file_io::folder_of(plan_.output))) {
            return;
        }
        request.records_alone = true;
        const placed found = place_output(nullptr, request, context_);
        if (!found.undecided) {
            by_record_ = found;
        }
    }

    // The input was read only as far as its header: a record stood for its
    // bytes. Where what was read is damaged even so (a record made for
    // bytes that are not whole), the input fails as damaged, and nothing
    // is placed.
    void settle_by_record() {
        if (plan_.result.damaged) {
            plan_.output.clear();
            return;
        }
        plan_.resource.bytes = static_cast<std::uint64_t>(by_record_->vouched_size);
        plan_.outcome = by_record_->outcome;
        plan_.written_as = by_record_->written_as;
        plan_.checked = learned_by::record;
    }

    // An earlier output of the run, in this output's folder (as held).
    int open_in_folder(const std::string& name) {
        const file_io::held_folder* folder = context_.folder_holding(plan_.output);
        return file_io::open_regular_at_once(folder != nullptr ? file_io::name_in_folder(name) : name,
                                             folder);
    }

    bool stage() {
        // Beside its final name, on its file system (-x's product without
        // an output folder goes beside its input), in the folder the job
        // made and holds.
        const std::string folder = file_io::folder_of(plan_.output);
        policy_.scratch_dir = folder;
        policy_.output_dir = folder;
        policy_.folder = context_.folder_holding(plan_.output);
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

    void refuse_folder(int error_number, const std::string& at = {}) {
        const std::string folder = file_io::folder_of(plan_.output);
        plan_.result.fail(failure_kind::folder_refused,
                          !at.empty()      ? at
                          : folder.empty() ? "."
                                           : folder,
                          error_number);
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
            differs_ = !same_as_file(compared_, data, size);
            if (differs_ && !output_.pending() && !product_ &&
                (request_.partial || request_.existing != existing_choice::force)) {
                // Other bytes than the keeper's: the rest is read to tell
                // whether the input is damaged, and staged with the start
                // both agreed on, as a damaged input's part is its own and
                // a whole one may find its copy beside the name (rule 6*).
                // A copy of the keeper's bytes is never staged.
                if (!stage() || !stage_agreed_start()) {
                    return false;
                }
            }
        }
        if (printing_) {
            printer_->add(data, size);
        }
        if (output_at_ < holder_size_ && holder_prefix_) {
            const auto within =
                static_cast<std::size_t>(std::min<std::uint64_t>(size, holder_size_ - output_at_));
            if (holder_printer_) {
                holder_printer_->add(data, within);
            } else if (holder_fd_ >= 0) {
                holder_prefix_ = same_as_file(holder_fd_, data, within);
            }
        }
        output_at_ += size;
        if (output_.pending()) {
            return output_.data().write(data, size);
        }
        return compared_ < 0 || !differs_;
    }

    // The output's bytes so far, which the keeper's file holds too.
    bool stage_agreed_start() {
        new_file& staged = output_.data();
        std::uint64_t done = staged.copy_in(compared_, 0, output_at_);
        std::vector<std::uint8_t> block(64 * 1024);
        while (done < output_at_) {  // a short read is not the end of the file
            const std::ptrdiff_t got = file_io::read_at(
                compared_, done, block.data(),
                static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), output_at_ - done)));
            if (got <= 0 || !staged.write(block.data(), static_cast<std::size_t>(got))) {
                return false;
            }
            done += static_cast<std::uint64_t>(got);
        }
        return true;
    }

    // Whether the file open at fd holds data at the output's offset.
    bool same_as_file(int fd, const std::uint8_t* data, std::size_t size) {
        compare_block_.resize(std::max(compare_block_.size(), std::min<std::size_t>(size, 1 << 20)));
        for (std::size_t done = 0; done < size;) {
            const std::size_t want = std::min(size - done, compare_block_.size());
            std::size_t have = 0;
            while (have < want) {  // a short read is not the end of the file
                const std::ptrdiff_t got =
                    file_io::read_at(fd, output_at_ + done + have, compare_block_.data() + have, want - have);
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
        plan_.checked = learned_by::bytes;  // with the keeper's file, or its print
        const bool same = whole && (request_.list_only ? plan_.print == verdict_.taker_print
                                                       : compared_ >= 0 && !differs_ &&
                                                             static_cast<std::int64_t>(output_at_) ==
                                                                 file_io::describe(compared_).regular_size);
        if (same) {
            plan_.outcome = output_outcome::duplicate;
            plan_.written_as = verdict_.taker_file;
            plan_.duplicate_of = verdict_.taken_by;
            return;
        }
        if (plan_.result.damaged) {
            if (differs_) {
                commit();  // its own part, as the rules place a part
                return;
            }
            // Its bytes were the keeper's as far as they went (a listing,
            // which has no file to compare, takes them so): the input fails
            // as damaged, and its part would add nothing.
            plan_.output.clear();
            plan_.intact_copy = verdict_.taken_by;
            return;
        }
        if (whole && request_.existing == existing_choice::rename &&
            (request_.list_only || output_.pending())) {
            // Beside it, by the rules, once every earlier claimant of the
            // name has taken its own "(k)": the same one for any timing.
            if (!context_.await_earlier_claimants()) {
                outcome_.interrupted = true;
                return;
            }
            commit();
            return;
        }
        if (whole && request_.existing != existing_choice::force &&
            (request_.list_only || output_.pending())) {
            // Rule 6*: a copy beside the name that a --rename run made is
            // this input's; without one it is taken.
            commit(verdict_.taken_by);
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
            const int theirs = open_in_folder(verdict_.holder_file);
            same = theirs >= 0 && output_.same_bytes_as(theirs);
            if (theirs >= 0) {
                file_io::close_file(theirs);
            }
        }
        if (!product_) {
            plan_.output = partial_path(plan_.output);
            plan_.resource.bytes = output_at_;
        }
        plan_.checked = learned_by::bytes;
        if (same) {
            plan_.outcome = output_outcome::duplicate;
            plan_.written_as = verdict_.holder_file;
            plan_.duplicate_of = verdict_.damaged_holder;
        } else {
            outcome_.taken_by = verdict_.damaged_holder;
        }
    }

    // Whether this input's output went under the name it claimed (not a
    // "(k)" beside it), intact.
    bool holds_its_name() const {
        const output_outcome outcome = plan_.outcome;
        return !plan_.result.damaged && plan_.written_as == plan_.output &&
               (outcome == output_outcome::written || outcome == output_outcome::replaced ||
                outcome == output_outcome::unchanged);
    }

    // Whether the damaged holder's part is the start of this output.
    bool holder_is_prefix() const {
        if (output_at_ < holder_size_) {
            return false;
        }
        if (holder_printer_) {
            return holder_printer_->print() == verdict_.holder_print;
        }
        return holder_fd_ >= 0 && holder_prefix_;
    }

    // Where the output goes, by the rules (placement.hpp): its name, or
    // with --rename the first "(k)" beside it that is free or holds the
    // same bytes; a damaged input's part under a name of its own.
    // held_by: the earlier input of the run that holds the name, which is
    // then not looked at again.
    void commit(std::size_t held_by = no_input) {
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
        placement request = placing();
        request.held_by = held_by;
        const placed done = place_output(request_.list_only ? nullptr : &output_, request, context_);
        if (done.checked != learned_by::nothing) {
            plan_.checked = done.checked;
        }
        if (done.given_way_to != no_input) {
            outcome_.taken_by = done.given_way_to;
            return;
        }
        if (done.failure != failure_kind::none) {
            if (result.damaged) {
                // No part was written: the record names none, never what
                // is there (the user's).
                plan_.part_refusal.fail(done.failure, done.failed_name, done.error_number);
                plan_.output.clear();
            }
            result.fail(done.failure, done.failed_name, done.error_number);
            return;
        }
        plan_.outcome = done.outcome;
        plan_.written_as = done.written_as;
        if (done.outcome == output_outcome::duplicate) {
            plan_.duplicate_of = done.duplicate_of;
        }
        if (done.outcome == output_outcome::written || done.outcome == output_outcome::replaced ||
            done.outcome == output_outcome::renamed) {
            result.written.push_back({done.written_as, output_at_});
        }
    }

    const pass_request& request_;
    pass_context& context_;
    input_plan& plan_;
    pass_outcome& outcome_;
    const file_io::file_stamp source_;
    std::optional<placed> by_record_;  // the records said: the same bytes are there
    bool records_may_stand_ = false;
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
    // An earlier damaged input's part for this name, compared with the
    // start of this output: its file, or in a listing a print of as many
    // bytes.
    int holder_fd_ = -1;
    std::uint64_t holder_size_ = 0;
    bool holder_prefix_ = true;
    std::optional<print_maker> holder_printer_;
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
    // Taken when it was opened, before a byte is read: a change while it is
    // read makes its record one that no later state matches.
    pass_target target(request, context, plan, outcome, input.stamp());
    target.expect_records(!request.list_only && !request.checksum && input.stamp().known() &&
                          !context.folder_found_empty(output_folder_of(request.request)));
    if (request.request.mode == extract_mode::expand_only) {
        target.begin_product();
    }
    target.end(expand_input(input, target, watch));
    return outcome;
}

std::string output_folder_of(const extract_request& request) {
    return request.mode == extract_mode::expand_only && request.output_dir.empty()
               ? file_io::folder_of(request.input)
               : request.output_dir;
}

}  // namespace tarnel
