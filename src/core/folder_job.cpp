#include "core/folder_job.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "files/expansion_space.hpp"
#include "platform/file_io.hpp"

namespace tarnel {

namespace {

// Who keeps each output name. Each input publishes the name it would write
// (or none); an input learns whether an earlier one has the same name only
// once every earlier input has published. Inputs are handed out in order and
// publishing never waits, so every earlier input is being planned by a
// worker when a later one waits: the wait always ends.
class name_claims {
public:
    explicit name_claims(std::size_t count) : published_(count, 0) {}

    void publish(std::size_t index, const std::string& key) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!key.empty()) {
            const auto [owner, added] = owners_.try_emplace(key, index);
            if (!added && index < owner->second) {
                owner->second = index;
            }
        }
        published_[index] = 1;
        const std::size_t before = all_before_;
        while (all_before_ < published_.size() && published_[all_before_] != 0) {
            ++all_before_;
        }
        if (all_before_ != before) {
            changed_.notify_all();
        }
    }

    // The earlier input that keeps key, or no_input.
    std::size_t earlier_owner(std::size_t index, const std::string& key) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return all_before_ >= index; });
        if (key.empty()) {
            return no_input;
        }
        const std::size_t owner = owners_.at(key);
        return owner < index ? owner : no_input;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<unsigned char> published_;
    std::size_t all_before_ = 0;  // every input below it has published
    std::unordered_map<std::string, std::size_t> owners_;
};

struct shared_state {
    shared_state(const std::vector<job_input>& all, const job_options& chosen, job_observer& told)
        : inputs(all), options(chosen), observer(told), claims(all.size()) {}

    const std::vector<job_input>& inputs;
    const job_options& options;
    job_observer& observer;
    name_claims claims;
    std::atomic<std::size_t> next{0};
    std::mutex observer_mutex;
    std::atomic<int> space_error{0};
};

void run_input(shared_state& shared, std::size_t index, new_file& space, std::string& made_folder) {
    const job_input& input = shared.inputs[index];
    const extract_request request{input.path, shared.options.mode, input.output_dir};
    input_outcome outcome;
    outcome.index = index;
    outcome.plan = plan_input(request, space, shared.options.list_only);
    const std::string key =
        plan_writes(outcome.plan) ? file_io::name_key(outcome.plan.output) : std::string();
    shared.claims.publish(index, key);
    outcome.taken_by = shared.claims.earlier_owner(index, key);
    if (outcome.taken_by != no_input || shared.options.list_only) {
        outcome.result = outcome.plan.result;
    } else {
        if (!key.empty() && input.output_dir != made_folder) {
            make_folders(input.output_dir);  // a failure shows as the output's
            made_folder = input.output_dir;
        }
        struct : reporter {
            void report(const event&) override {}
        } unheard;  // the outcome is worded from the result
        outcome.result = extract_planned(request, space, outcome.plan, unheard);
    }
    const std::lock_guard<std::mutex> lock(shared.observer_mutex);
    shared.observer.finished(outcome);
}

void work(shared_state& shared) {
    expansion_space space;
    const int error_number = space.create(shared.options.space_folder);
    std::string made_folder;
    for (;;) {
        // Stopped or not, every input taken is published: later ones wait
        // for it.
        const bool stop = error_number != 0 || shared.observer.stopping();
        const std::size_t index = stop ? shared.inputs.size() : shared.next.fetch_add(1);
        if (index >= shared.inputs.size()) {
            break;
        }
        run_input(shared, index, space.data(), made_folder);
    }
    if (error_number != 0) {
        shared.space_error.store(error_number);
    }
}

}  // namespace

job_status run_job(const std::vector<job_input>& inputs, const job_options& options, job_observer& observer) {
    shared_state shared(inputs, options, observer);
    const unsigned workers = std::max(
        1u,
        std::min<unsigned>(options.workers, static_cast<unsigned>(std::max<std::size_t>(inputs.size(), 1))));
    std::vector<std::thread> threads;
    for (unsigned k = 1; k < workers; ++k) {
        threads.emplace_back(work, std::ref(shared));
    }
    work(shared);
    for (std::thread& thread : threads) {
        thread.join();
    }
    return {std::min(shared.next.load(), inputs.size()), shared.space_error.load()};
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
