#include "all/run_all.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "all/json.hpp"
#include "all/options.hpp"
#include "all/walk.hpp"
#include "core/folder_job.hpp"
#include "messages.hpp"
#include "platform/file_io.hpp"
#include "tarnel_config.hpp"

namespace tarnel {

namespace {

namespace words = messages::all;

// A folder as the job takes it: "" stays "", anything else ends in a
// separator.
std::string as_folder(const std::string& name) {
    if (name.empty() || file_io::is_separator(name.back())) {
        return name;
    }
    return name + file_io::path_separator;
}

std::string bytes_field(const input_outcome& outcome) { return std::to_string(outcome.plan.resource.bytes); }

// What the console shows while the job runs and after it: counts, the
// lines of a listing in input order, the failures for the end.
class job_console final : public job_observer {
public:
    job_console(const console& io, const all_options& options, const std::vector<job_input>& inputs,
                const all_environment& environment)
        : io_(io), options_(options), inputs_(inputs), environment_(environment) {
        for (const job_input& input : inputs) {
            total_bytes_ += input.size;
        }
    }

    bool stopping() override {
        return environment_.stop_requested != nullptr && environment_.stop_requested();
    }

    void finished(const input_outcome& outcome) override {
        const job_input& input = inputs_[outcome.index];
        const bool failed = outcome.failed();
        std::string reason;
        if (outcome.taken_by != no_input) {
            reason = words::taken_reason(outcome.plan.output, inputs_[outcome.taken_by].path);
        } else if (failed) {
            reason = words::failure_reason(outcome.result, input.path);
        }
        const std::lock_guard<std::mutex> lock(screen_);
        count(outcome, failed);
        if (failed) {
            problems_.emplace_back(input.path, reason);
        } else if (outcome.plan.resource.kind == resource_kind::unrecognised &&
                   options_.mode != extract_mode::expand_only) {
            problems_.emplace_back(input.path, words::not_a_resource(outcome.plan.resource.datatype));
        }
        done_.fetch_add(1);
        if (options_.list) {
            listed_.emplace(outcome.index, list_line(outcome, failed, reason));
            flush_listing();
        } else if (options_.level == verbosity::verbose) {
            clear_progress();
            write_message(io_.out, verbose_line(outcome, failed, reason));
        }
    }

    // The progress line: drawn at once (also for a job that ends before
    // this thread runs), then redrawn until the job ends.
    void show_progress(std::atomic<bool>& ended) {
        const auto start = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> lock(screen_);
        do {
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            std::string line = words::progress(done_.load(), inputs_.size(), bytes_read_.load(),
                                               elapsed.count(), counts_.failed, total_bytes_);
            const std::size_t shown = line.size();
            if (shown < progress_width_) {
                line.append(progress_width_ - shown, ' ');
            }
            progress_width_ = shown;
            io_.err << '\r' << line << '\r' << std::flush;
        } while (!wake_.wait_for(lock, std::chrono::milliseconds(200), [&ended] { return ended.load(); }));
        clear_progress();
    }

    void end_progress() {
        const std::lock_guard<std::mutex> lock(screen_);
        wake_.notify_all();
    }

    std::atomic<std::uint64_t>& bytes_read() { return bytes_read_; }
    const words::summary_counts& counts() const { return counts_; }
    std::vector<std::pair<std::string, std::string>>& problems() { return problems_; }

private:
    void count(const input_outcome& outcome, bool failed) {
        ++counts_.files;
        for (const extract_result::output_file& written : outcome.result.written) {
            counts_.bytes_written += written.bytes;
        }
        const auto outcome_at = static_cast<std::size_t>(outcome.plan.outcome);
        if (!failed && outcome_at > 0) {
            ++counts_.outcomes[outcome_at - 1];
        }
        const bool not_written =
            outcome.plan.outcome == output_outcome::kept || outcome.plan.outcome == output_outcome::duplicate;
        if (failed) {
            ++counts_.failed;
        } else if (not_written) {
            ++counts_.skipped;  // -n's kept file, a duplicate: nothing of this input's
        } else if (options_.mode == extract_mode::expand_only) {
            ++counts_.expanded;
            counts_.bytes_written += options_.list ? outcome.plan.resource.bytes : 0;
        } else if (outcome.plan.resource.kind == resource_kind::jpeg) {
            ++counts_.pictures;
            counts_.bytes_written += options_.list ? outcome.plan.resource.bytes : 0;
        } else if (outcome.plan.resource.kind == resource_kind::text) {
            ++counts_.texts;
            counts_.bytes_written += options_.list ? outcome.plan.resource.bytes : 0;
        } else {
            ++counts_.skipped;
        }
    }

    std::string_view kind_of(const input_outcome& outcome, bool failed, bool json) const {
        if (failed) {
            return words::failed_word;
        }
        if (options_.mode == extract_mode::expand_only) {
            return words::expanded_word;
        }
        const resource_plan& resource = outcome.plan.resource;
        return json ? words::json_type(resource.kind, resource.datatype) : words::kind_word(resource.kind);
    }

    std::string list_line(const input_outcome& outcome, bool failed, const std::string& reason) const {
        const std::string& input = inputs_[outcome.index].path;
        const resource_plan& resource = outcome.plan.resource;
        const bool sized = !failed && !outcome.plan.output.empty();
        if (options_.json) {
            const auto or_null = [](bool known, const std::string& text) {
                return known ? json_string(text) : "null";
            };
            std::string line = "{\"input\":" + json_string(input) + ",\"type\":\"" +
                               std::string(kind_of(outcome, failed, true)) +
                               "\",\"id\":" + or_null(!resource.resource_id.empty(), resource.resource_id) +
                               ",\"output\":" + or_null(!outcome.plan.output.empty(), outcome.plan.output) +
                               ",\"bytes\":" + (sized ? bytes_field(outcome) : "null");
            if (failed) {
                line += ",\"error\":" + json_string(reason);
            }
            return line + "}";
        }
        const std::string dash = "-";
        std::vector<std::string> fields{
            io_.shown_on_out(input), std::string(kind_of(outcome, failed, false)),
            resource.resource_id.empty() ? dash : io_.shown_on_out(resource.resource_id),
            outcome.plan.output.empty() ? dash : io_.shown_on_out(outcome.plan.output),
            sized ? bytes_field(outcome) : dash};
        if (failed) {
            fields.push_back(io_.shown_on_out(reason));
        }
        std::string line;
        for (const std::string& field : fields) {
            line.append(line.empty() ? "" : "\t").append(field);
        }
        return line;
    }

    std::string verbose_line(const input_outcome& outcome, bool failed, const std::string& reason) const {
        const std::string input = io_.shown_on_out(inputs_[outcome.index].path);
        if (failed) {
            return input + ": " + std::string(words::failed_word) + ": " + io_.shown_on_out(reason);
        }
        std::string line = input + ": " + std::string(kind_of(outcome, false, false));
        if (!outcome.plan.written_as.empty()) {
            line += " -> " + io_.shown_on_out(outcome.plan.written_as) +
                    words::outcome_note(static_cast<std::size_t>(outcome.plan.outcome));
        }
        for (const extract_result::output_file& written : outcome.result.written) {
            if (written.name != outcome.plan.written_as) {
                line += " -> " + io_.shown_on_out(written.name);  // -x's product
            }
        }
        return line;
    }

    // Writes the listed lines that follow the last one written, in input
    // order: the listing is the same whatever the timing.
    void flush_listing() {
        while (!listed_.empty() && listed_.begin()->first == next_listed_) {
            clear_progress();
            write_message(io_.out, listed_.begin()->second);
            listed_.erase(listed_.begin());
            ++next_listed_;
        }
    }

    void clear_progress() {
        if (progress_width_ > 0) {
            io_.err << '\r' << std::string(progress_width_, ' ') << '\r' << std::flush;
            progress_width_ = 0;
        }
    }

    const console& io_;
    const all_options& options_;
    const std::vector<job_input>& inputs_;
    const all_environment& environment_;
    std::uint64_t total_bytes_ = 0;
    words::summary_counts counts_;
    std::vector<std::pair<std::string, std::string>> problems_;
    std::mutex screen_;
    std::condition_variable wake_;
    std::atomic<std::size_t> done_{0};
    std::atomic<std::uint64_t> bytes_read_{0};  // of the inputs, as they are read
    std::size_t progress_width_ = 0;
    std::map<std::size_t, std::string> listed_;
    std::size_t next_listed_ = 0;
};

}  // namespace

int run_all(const std::vector<std::string>& arguments, const console& io,
            const all_environment& environment) {
    const unsigned default_jobs = std::clamp(environment.processors, 1u, max_workers);
    parsed_command_line parsed = parse_all_options(arguments);
    if (!parsed.error.empty()) {
        write_message(io.err, words::usage_error(parsed.error));
        return all_status_usage;
    }
    all_options& options = parsed.options;
    if (options.help) {
        write_message(io.out, words::help(default_jobs, max_workers));
        return all_status_done;
    }
    if (options.version) {
        write_message(io.out, words::version_text(TARNEL_VERSION));
        return all_status_done;
    }
    if (options.patterns.empty()) {
        options.patterns.push_back("*.tarnel");
    }
    const std::string output_root = as_folder(options.output_dir);
    if (!options.list && !output_root.empty()) {
        if (const int error_number = make_folders(output_root); error_number != 0) {
            write_message(io.err,
                          words::output_folder_not_made(io.shown_on_err(options.output_dir), error_number));
            return all_status_failed;
        }
    }
    const std::vector<std::string> paths =
        environment.expand_wildcards ? expand_wildcards(options.paths) : options.paths;
    const walk_result walked = find_inputs(paths, {options.patterns, output_root, options.tree});

    job_console screen(io, options, walked.inputs, environment);
    const job_options job{options.mode, options.list, options.jobs != 0 ? options.jobs : default_jobs,
                          options.existing};
    std::atomic<bool> ended{false};
    std::thread progress;
    if (io.err_is_terminal && options.level != verbosity::quiet && !walked.inputs.empty()) {
        progress = std::thread([&screen, &ended] { screen.show_progress(ended); });
    }
    const job_status status = run_job(walked.inputs, job, screen, &screen.bytes_read());
    ended.store(true);
    if (progress.joinable()) {
        screen.end_progress();
        progress.join();
    }

    if (!options.json) {
        std::string summary = words::summary(screen.counts(), options.list);
        if (options.level == verbosity::quiet) {
            summary.erase(0, summary.rfind('\n') + 1);  // its last line alone
        }
        write_message(io.out, summary);
    }
    auto& problems = screen.problems();
    for (const walk_problem& problem : walked.problems) {
        problems.emplace_back(problem.path, words::folder_not_read(problem.error_number));
    }
    for (const leftover& left : status.leftovers) {
        problems.emplace_back(left.path, words::leftover_not_removed(left.error_number));
    }
    std::stable_sort(problems.begin(), problems.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [input, reason] : problems) {
        write_message(io.err, words::problem_line(io.shown_on_err(input), io.shown_on_err(reason)));
    }
    const bool stopped = screen.stopping();
    if (stopped) {
        write_message(io.err, words::interrupted_note(walked.inputs.size() - status.finished));
        return all_status_interrupted;
    }
    const bool failed = screen.counts().failed > 0 || !walked.problems.empty() || !status.leftovers.empty();
    return failed ? all_status_failed : all_status_done;
}

}  // namespace tarnel
