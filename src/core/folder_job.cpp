#include "core/folder_job.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "platform/file_io.hpp"
#include "platform/interrupts.hpp"

namespace tarnel {

namespace {

// Who keeps each output name. Each input publishes the name it would write
// (or none) as soon as the start of its data tells it; an input learns
// whether an earlier one has the same name once every earlier input has
// published. Where earlier inputs claim the same name, it waits for each of
// them to end (settle): the first that wrote it whole keeps the name; one
// whose resource ended early gives it up; one that wrote it from a damaged
// input holds it only until an intact input comes. An input waits only for
// earlier ones, which were all handed out before it and never wait for a
// later one: every wait ends.
class name_claims {
public:
    explicit name_claims(std::size_t count)
        : published_(count, 0), settled_(count, unsettled), files_(count), prints_(count) {}

    void publish(std::size_t index, const std::string& key) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!key.empty()) {
            std::vector<std::size_t>& claimants = claimants_[key];
            claimants.insert(std::upper_bound(claimants.begin(), claimants.end(), index), index);
        }
        published_[index] = 1;
        std::size_t all_before = all_before_.load();
        while (all_before < published_.size() && published_[all_before] != 0) {
            ++all_before;
        }
        all_before_.store(all_before);
        changed_.notify_all();
    }

    // Who holds key before this input; stopped when the run stops first.
    claim_verdict verdict(std::size_t index, const std::string& key, job_observer& observer) {
        // The input just before is mostly a few microseconds from saying its
        // name: looked for a moment before sleeping, as a sleep and a wake
        // cost more than that (on two cores, two workers otherwise go no
        // faster than one on small inputs).
        for (int look = 0; look < spin_looks && all_before_.load(std::memory_order_acquire) < index; ++look) {
        }
        std::unique_lock<std::mutex> lock(mutex_);
        claim_verdict found;
        if (!wait(lock, observer, [&] { return all_before_ >= index; })) {
            found.stopped = true;
            return found;
        }
        if (key.empty()) {
            return found;
        }
        for (const std::size_t earlier : claimants_.at(key)) {
            if (earlier >= index) {
                break;
            }
            if (!wait(lock, observer, [&] { return settled_[earlier] != unsettled; })) {
                found.stopped = true;
                return found;
            }
            if (settled_[earlier] == wrote) {
                found.taken_by = earlier;
                found.taker_file = files_[earlier];
                found.taker_print = prints_[earlier];
                return found;
            }
            if (settled_[earlier] == wrote_damaged && found.damaged_holder == no_input) {
                found.damaged_holder = earlier;
            }
        }
        return found;
    }

    // The input's end: whether it holds the name it claimed, and where its
    // bytes are.
    void settle(std::size_t index, bool holds, bool damaged, const std::string& file,
                const output_print& print) {
        const std::lock_guard<std::mutex> lock(mutex_);
        settled_[index] = !holds ? gave_up : damaged ? wrote_damaged : wrote;
        files_[index] = file;
        prints_[index] = print;
        changed_.notify_all();
    }

private:
    enum : unsigned char { unsettled, wrote, wrote_damaged, gave_up };
    static constexpr int spin_looks = 1 << 14;

    // Waits until ready(); false when the run stops first. A stop comes
    // from a signal handler, which cannot notify: it is looked at often.
    template <typename Ready>
    bool wait(std::unique_lock<std::mutex>& lock, job_observer& observer, Ready ready) {
        // Once the run stops, nothing waits and nothing more is begun.
        while (!observer.stopping()) {
            if (ready()) {
                return true;
            }
            changed_.wait_for(lock, std::chrono::milliseconds(20));
        }
        return false;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<unsigned char> published_;
    std::vector<unsigned char> settled_;
    std::vector<std::string> files_;          // where a settled input's bytes are
    std::vector<output_print> prints_;        // in a listing, what they are
    std::atomic<std::size_t> all_before_{0};  // every input below it has published
    std::unordered_map<std::string, std::vector<std::size_t>> claimants_;  // in input order
};

// The files of the run: its inputs, by identity, which no output replaces,
// and the outputs it made, by identity, for an output that finds one of
// them under its name (names the file system takes for one).
class run_files {
public:
    explicit run_files(const std::vector<job_input>& inputs) {
        for (const job_input& input : inputs) {
            if (input.identity.known) {
                inputs_.insert(input.identity);
            }
        }
    }

    bool is_input(const file_io::file_identity& identity) const {
        return identity.known && inputs_.count(identity) != 0;
    }

    made_file made_as(const file_io::file_identity& identity) {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto found = identity.known ? made_.find(identity) : made_.end();
        return found == made_.end() ? made_file{} : found->second;
    }

    void record(const file_io::file_identity& identity, std::size_t by, bool damaged) {
        if (identity.known) {
            const std::lock_guard<std::mutex> lock(mutex_);
            made_[identity] = {by, damaged};
        }
    }

private:
    std::set<file_io::file_identity> inputs_;  // read only once the job runs
    std::mutex mutex_;
    std::map<file_io::file_identity, made_file> made_;
};

struct shared_state {
    shared_state(const std::vector<job_input>& all, const job_options& chosen, job_observer& told,
                 std::atomic<std::uint64_t>* read)
        : inputs(all), options(chosen), observer(told), claims(all.size()), files(all), bytes_read(read) {}

    const std::vector<job_input>& inputs;
    const job_options& options;
    job_observer& observer;
    name_claims claims;
    run_files files;
    std::atomic<std::uint64_t>* bytes_read;
    std::atomic<std::size_t> next{0};
    std::mutex observer_mutex;
    std::atomic<std::size_t> finished{0};

    // Whether the names in an output folder ignore case, looked at once for
    // each folder (made first: the answer is the folder's own).
    bool folds(const std::string& folder) {
        const std::lock_guard<std::mutex> lock(folders_mutex);
        const auto known = folding.find(folder);
        if (known != folding.end()) {
            return known->second;
        }
        if (!options.list_only) {
            make_folders(folder);
            sweep(folder);
        }
        return folding[folder] = file_io::folder_ignores_case(folder);
    }

    // The scratch files that killed runs left in an output folder, made
    // where the system has no files without a name: each removed where no
    // run holds it; one that cannot be removed is named at the end.
    void sweep(const std::string& folder) {
        std::vector<file_io::folder_entry> entries;
        file_io::list_folder(folder.empty() ? "." : folder, entries);
        for (const file_io::folder_entry& entry : entries) {
            const std::string& name = entry.name;
            const bool scratch = name.rfind(".tarnel-", 0) == 0 && name.size() > 13 &&
                                 (name.compare(name.size() - 5, 5, ".part") == 0 ||
                                  name.compare(name.size() - 4, 4, ".tmp") == 0);
            // An input of the run under such a name is never removed.
            if (!scratch || entry.type != file_io::folder_entry::kind::file ||
                files.is_input(file_io::identity_of(folder + name))) {
                continue;
            }
            const int error_number = file_io::remove_if_abandoned(folder + name);
            if (error_number != 0 && error_number != EBUSY && error_number != ELOOP) {
                leftovers.push_back({folder + name, error_number});
            }
        }
    }
    std::mutex folders_mutex;
    std::map<std::string, bool> folding;
    std::vector<leftover> leftovers;

    // Output folders that took no file, by the folder as inputs name it.
    void refuse(const std::string& folder, int error_number) {
        const std::lock_guard<std::mutex> lock(refused_mutex);
        refused.emplace(folder, error_number);
    }
    // The errno that an output folder refused files with, or 0.
    int refusal_of(const std::string& folder) {
        const std::lock_guard<std::mutex> lock(refused_mutex);
        const auto found = refused.find(folder);
        return found == refused.end() ? 0 : found->second;
    }
    std::mutex refused_mutex;
    std::map<std::string, int> refused;
};

// One input's view of the job: its claim, published once, with the key its
// name compares by; the run's files.
class input_context final : public pass_context {
public:
    input_context(shared_state& shared, std::size_t index) : shared_(shared), index_(index) {}

    claim_verdict claim(const std::string& output) override {
        key_ = output.empty() ? std::string()
                              : file_io::name_key(output, shared_.folds(file_io::folder_of(output)));
        shared_.claims.publish(index_, key_);
        return shared_.claims.verdict(index_, key_, shared_.observer);
    }
    bool is_input(const file_io::file_identity& identity) override {
        return shared_.files.is_input(identity);
    }
    made_file made_as(const file_io::file_identity& identity) override {
        return shared_.files.made_as(identity);
    }
    void record_made(const file_io::file_identity& identity, bool damaged) override {
        shared_.files.record(identity, index_, damaged);
    }
    void refuse_folder(const std::string& folder, int error_number) override {
        shared_.refuse(folder, error_number);
    }
    const std::string& key() const { return key_; }

private:
    shared_state& shared_;
    std::size_t index_;
    std::string key_;
};

void run_input(shared_state& shared, std::size_t index, const read_watch& watch, pass_worker& worker) {
    const job_input& input = shared.inputs[index];
    const pass_request request{{input.path, shared.options.mode, input.output_dir},
                               shared.options.list_only,
                               input.walked,
                               shared.options.existing};
    input_context context(shared, index);
    pass_outcome pass;
    const std::string output_folder = output_folder_of(request.request);
    if (const int refusal = shared.refusal_of(output_folder); refusal != 0) {
        // Its folder took no file: tried no more, and the input not read.
        pass.plan.result.fail(failure_kind::folder_refused, output_folder.empty() ? "." : output_folder,
                              refusal);
    } else if (input.refused != failure_kind::none) {
        pass.plan.result.fail(input.refused, input.path);
    }
    if (pass.plan.result.failure != failure_kind::none) {
        pass.plan.result.mode = request.request.mode;
        pass.interrupted = context.claim({}).stopped;
    } else {
        pass = run_pass(request, context, watch, worker);
    }
    if (!context.key().empty()) {
        // A listing writes nothing: where the bytes would be is not known.
        const bool holds = pass.taken_by == no_input && !pass.interrupted && plan_writes(pass.plan) &&
                           pass.plan.outcome != output_outcome::duplicate &&
                           pass.plan.outcome != output_outcome::renamed;
        shared.claims.settle(index, holds, pass.plan.result.damaged,
                             pass.plan.written_as.empty() ? pass.plan.output : pass.plan.written_as,
                             pass.plan.print);
    }
    if (pass.interrupted) {
        return;  // not done: the note of the interrupt counts it
    }
    input_outcome outcome;
    outcome.index = index;
    outcome.result = pass.plan.result;
    outcome.plan = std::move(pass.plan);
    outcome.taken_by = pass.taken_by;
    const std::lock_guard<std::mutex> lock(shared.observer_mutex);
    shared.observer.finished(outcome);
    shared.finished.fetch_add(1);
}

void work(shared_state& shared) {
    read_watch watch;
    watch.bytes_read = shared.bytes_read;
    watch.stopping = [&shared] { return shared.observer.stopping(); };
    watch.wake_fd = interrupts::stop_wake_fd();
    pass_worker worker;
    for (;;) {
        // Stopped or not, every input taken is published: later ones wait
        // for it.
        const std::size_t index =
            shared.observer.stopping() ? shared.inputs.size() : shared.next.fetch_add(1);
        if (index >= shared.inputs.size()) {
            break;
        }
        run_input(shared, index, watch, worker);
    }
}

}  // namespace

job_status run_job(const std::vector<job_input>& inputs, const job_options& options, job_observer& observer,
                   std::atomic<std::uint64_t>* bytes_read) {
    shared_state shared(inputs, options, observer, bytes_read);
    const unsigned workers = std::clamp<unsigned>(
        std::min<unsigned>(options.workers, static_cast<unsigned>(std::max<std::size_t>(inputs.size(), 1))),
        1u, static_cast<unsigned>(interrupts::max_runs_at_once));
    std::vector<std::thread> threads;
    for (unsigned k = 1; k < workers; ++k) {
        threads.emplace_back(work, std::ref(shared));
    }
    work(shared);
    for (std::thread& thread : threads) {
        thread.join();
    }
    return {shared.finished.load(), std::move(shared.leftovers)};
}

}  // namespace tarnel
