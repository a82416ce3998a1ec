#include "all/run_all.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "all/json.hpp"
#include "all/options.hpp"
#include "all/page.hpp"
#include "all/progress.hpp"
#include "all/walk.hpp"
#include "all/words.hpp"
#include "folder/folder_job.hpp"
#include "folder/page_output.hpp"
#include "platform/file_io.hpp"
#include "resource/naming.hpp"
#include "tarnel_config.hpp"

namespace tarnel {

namespace {

namespace words = messages::all;
using clock_type = rate_window::clock_type;

// A folder as the job takes it: "" stays "", anything else ends in a
// separator.
std::string as_folder(const std::string& name) {
    if (name.empty() || file_io::is_separator(name.back())) {
        return name;
    }
    return name + file_io::path_separator;
}

// An input and why it is named at the end of the run.
using named_input = std::pair<std::string, std::string>;

// "<input>: <reason>", each escaped as a listing's field: no name can make
// a line of its own. Every line that holds a name is then shown through
// the console, which on a terminal also hides the bytes that an 8-bit
// terminal takes as controls (0x80-0x9F inside UTF-8 characters).
std::string problem_text(const named_input& problem) {
    return words::problem_line(listing_field(problem.first), listing_field(problem.second));
}

// The progress line on a terminal: redrawn every 200 ms from what
// `line` says, until stopped. Everything written to the terminal while it
// is shown goes through clear(), under lock().
class status_line {
public:
    explicit status_line(const console& io) : io_(io) {}

    template <typename Text>
    void show_until_ended(Text line) {
        std::unique_lock<std::mutex> held(mutex_);
        do {
            draw(line());
        } while (!wake_.wait_for(held, std::chrono::milliseconds(200), [this] { return ended_; }));
        clear();
        ended_ = false;
    }
    void end() {
        const std::lock_guard<std::mutex> held(mutex_);
        ended_ = true;
        wake_.notify_all();
    }
    std::mutex& lock() { return mutex_; }
    void clear() {
        if (width_ > 0) {
            io_.err << '\r' << std::string(width_, ' ') << '\r' << std::flush;
            width_ = 0;
        }
    }

private:
    void draw(std::string line) {
        const std::size_t shown = line.size();
        if (shown < width_) {
            line.append(width_ - shown, ' ');
        }
        width_ = shown;
        io_.err << '\r' << line << '\r' << std::flush;
    }

    const console& io_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool ended_ = false;
    std::size_t width_ = 0;
};

// Runs show() on a thread of its own for its lifetime, where there is a
// terminal to show it on.
class shown_while {
public:
    template <typename Text>
    shown_while(status_line* line, Text text) : line_(line) {
        if (line_ != nullptr) {
            thread_ = std::thread([line, text] { line->show_until_ended(text); });
        }
    }
    ~shown_while() {
        if (thread_.joinable()) {
            line_->end();
            thread_.join();
        }
    }
    shown_while(const shown_while&) = delete;
    shown_while& operator=(const shown_while&) = delete;

private:
    status_line* line_;
    std::thread thread_;
};

// What the console shows while the job runs and after it: counts, the
// lines of a listing or report in input order, what to name at the end.
class job_console final : public job_observer {
public:
    job_console(const console& io, const all_options& options, const std::vector<job_input>& inputs,
                const all_environment& environment, status_line& line)
        : io_(io), options_(options), inputs_(inputs), environment_(environment), line_(line) {
        if (options.html && !options.list) {
            shown_.resize(inputs.size());  // each input's entry, at its index
        }
        for (const job_input& input : inputs) {
            total_bytes_ += input.size;
        }
    }

    bool stopping() override {
        return reader_gone() || (environment_.stop_requested != nullptr && environment_.stop_requested());
    }

    // Whether standard output's reader has gone: the run then ends quietly.
    bool reader_gone() const { return io_.out_reader_gone != nullptr && io_.out_reader_gone->load(); }

    void finished(const input_outcome& outcome) override {
        const job_input& input = inputs_[outcome.index];
        const bool failed = outcome.failed();
        std::string reason;
        const input_plan& plan = outcome.plan;
        if (outcome.taken_by != no_input && !outcome.result.damaged) {
            reason = words::taken_reason(plan.output, inputs_[outcome.taken_by].path);
        } else if (failed) {
            reason = words::failure_reason(outcome.result, input.path,
                                           outcome.result.damaged ? plan.written_as : std::string());
            if (outcome.taken_by != no_input) {
                reason += words::part_held_by(plan.output, inputs_[outcome.taken_by].path);
            } else if (plan.intact_copy != no_input) {
                reason += words::part_not_needed(inputs_[plan.intact_copy].path);
            } else if (plan.part_refusal.failure != failure_kind::none) {
                reason += words::part_refused(plan.part_refusal);
            }
        } else if (outcome.verdict.outcome == input_outcome_word::skipped) {
            reason = words::skip_reason(plan.resource.kind, plan.resource.datatype);
        }
        const resource_plan& resource = outcome.plan.resource;
        const std::lock_guard<std::mutex> held(line_.lock());
        count(outcome);
        if (outcome.result.failure == failure_kind::folder_refused) {
            // Named once for all its inputs, at the end.
            auto& refusal = refused_[outcome.result.failed_file];
            refusal.first = outcome.result.error_number;
            ++refusal.second;
        } else if (failed) {
            failures_.emplace_back(input.path, reason);
        } else if (options_.mode != extract_mode::expand_only &&
                   (resource.kind == resource_kind::unrecognised ||
                    resource.kind == resource_kind::unsupported_text)) {
            skipped_.emplace_back(input.path, reason);
        }
        done_.fetch_add(1);
        if (options_.html && !options_.list) {
            shown_[outcome.index] = page_entry_of(outcome, reason);
        }
        if (options_.list || options_.json) {
            listed_.emplace(outcome.index, listed_line(outcome, reason));
            flush_listing();
        } else if (options_.level == verbosity::verbose) {
            line_.clear();
            write_message(io_.out, io_.shown_on_out(verbose_line(outcome, reason)));
        }
    }

    // The progress line's text, as it is now.
    std::string progress() {
        const auto now = clock_type::now();
        const std::uint64_t read = bytes_read_.load();
        window_.add(now, read);
        const double rate = window_.rate();
        return words::progress(done_.load(), inputs_.size(), read, rate,
                               seconds_left(total_bytes_, read, rate), failed_.load());
    }

    std::atomic<std::uint64_t>& bytes_read() { return bytes_read_; }
    const words::summary_counts& counts() const { return counts_; }
    std::vector<named_input>& failures() { return failures_; }
    std::vector<named_input>& skipped() { return skipped_; }
    // What the page shows of each input that finished, in input order.
    std::vector<page_entry> page_entries() {
        // An input a stop left undone has no entry.
        std::erase_if(shown_, [](const page_entry& entry) { return entry.input.empty(); });
        return std::move(shown_);
    }
    // Each output folder that took no file: its errno and how many inputs
    // failed for it.
    const std::map<std::string, std::pair<int, std::size_t>>& refused() const { return refused_; }

private:
    void count(const input_outcome& outcome) {
        words::count_verdict(counts_, outcome.verdict);
        if (outcome.verdict.outcome == input_outcome_word::failed) {
            failed_.fetch_add(1);
        }
        if (!options_.list) {
            for (const extract_result::output_file& written : outcome.result.written) {
                counts_.bytes_written += written.bytes;
            }
        } else if (outcome.verdict.counted != tally::skipped && outcome.verdict.counted != tally::failed) {
            counts_.bytes_written += outcome.plan.resource.bytes;  // what the run would write
        }
    }

    // What the input holds; "failed" only where that is not known (it could
    // not be read, or ended before its header).
    static std::string_view type_of(const input_outcome& outcome) {
        const resource_plan& resource = outcome.plan.resource;
        return outcome.failed() && !resource.datatype ? words::failed_word
                                                      : words::type_word(resource.kind, resource.datatype);
    }

    // The output a record names: the file that holds its bytes where they
    // were there already (unchanged, duplicate), else the name planned.
    static const std::string& output_of(const input_outcome& outcome) {
        const input_outcome_word word = outcome.verdict.outcome;
        return word == input_outcome_word::unchanged || word == input_outcome_word::duplicate
                   ? outcome.plan.written_as
                   : outcome.plan.output;
    }

    // Whether a record gives the output's size: an output is there, also a
    // damaged input's part.
    static bool sized(const input_outcome& outcome) {
        return !outcome.plan.output.empty() &&
               (!outcome.failed() ||
                (outcome.result.damaged && outcome.plan.outcome != output_outcome::none));
    }

    // What the page shows of an input: the file that holds its bytes (for
    // a renamed output its "(k)", for a kept one the file kept), and why it
    // failed or was not taken.
    page_entry page_entry_of(const input_outcome& outcome, const std::string& reason) const {
        const resource_plan& resource = outcome.plan.resource;
        page_entry entry;
        entry.input = inputs_[outcome.index].path;
        if (resource.kind == resource_kind::jpeg) {
            entry.kind = held::picture;
        } else if (resource.kind == resource_kind::text) {
            entry.kind = held::text;
            entry.short_length = resource.head.size() >= 2 ? resource.head.size() - 2 : 0;
        }
        entry.age_name = resource.age_name;
        entry.image_name = resource.image_name;
        entry.id = resource.resource_id;
        if (sized(outcome)) {
            entry.file = outcome.plan.written_as.empty() ? outcome.plan.output : outcome.plan.written_as;
        }
        entry.outcome = outcome.verdict.outcome;
        entry.counted = outcome.verdict.counted;
        if (entry.outcome == input_outcome_word::duplicate && outcome.plan.duplicate_of != no_input) {
            entry.duplicate_of = inputs_[outcome.plan.duplicate_of].path;
        }
        entry.reason = reason;
        return entry;
    }

    // A listing's line (-l), or a JSON record (--json): the same fields,
    // the same words, for a listing and for a run.
    std::string listed_line(const input_outcome& outcome, const std::string& reason) const {
        const std::string& input = inputs_[outcome.index].path;
        const resource_plan& resource = outcome.plan.resource;
        const std::string& output = output_of(outcome);
        const std::string_view word = words::outcome_word(outcome.verdict.outcome);
        const bool has_size = sized(outcome);
        if (options_.json) {
            const auto or_null = [](bool known, const std::string& text) {
                return known ? json_string(text) : "null";
            };
            std::string line =
                "{\"input\":" + json_string(input) + ",\"type\":\"" + std::string(type_of(outcome)) +
                "\",\"id\":" + or_null(!resource.resource_id.empty(), resource.resource_id) +
                ",\"resource_id\":" + or_null(!resource.resource_digits.empty(), resource.resource_digits) +
                ",\"output\":" + or_null(!output.empty(), output) +
                ",\"bytes\":" + (has_size ? std::to_string(resource.bytes) : "null") + ",\"outcome\":\"" +
                std::string(word) + "\"";
            const std::string_view checked = words::checked_word(outcome.plan.checked);
            line.append(",\"checked\":").append(checked.empty() ? "null" : json_string(std::string(checked)));
            if (outcome.verdict.outcome == input_outcome_word::renamed) {
                line += ",\"renamed_to\":" + json_string(outcome.plan.written_as);
            }
            if (outcome.verdict.outcome == input_outcome_word::duplicate &&
                outcome.plan.duplicate_of != no_input) {
                line += ",\"duplicate_of\":" + json_string(inputs_[outcome.plan.duplicate_of].path);
            }
            if (resource.name_undecoded) {
                line += ",\"name_undecoded\":true";
            }
            if (outcome.failed()) {
                line += ",\"error\":" + json_string(reason);
            } else if (outcome.verdict.outcome == input_outcome_word::skipped) {
                line += ",\"reason\":" + json_string(reason);
            }
            return line + "}";
        }
        const std::string dash = "-";
        const std::string fields[] = {input,
                                      std::string(type_of(outcome)),
                                      resource.resource_id.empty() ? dash : resource.resource_id,
                                      output.empty() ? dash : output,
                                      has_size ? std::to_string(resource.bytes) : dash,
                                      std::string(word),
                                      reason.empty() ? dash : reason};
        std::string line;
        for (const std::string& field : fields) {
            line.append(line.empty() ? "" : "\t").append(listing_field(field));
        }
        return line;
    }

    std::string verbose_line(const input_outcome& outcome, const std::string& reason) const {
        const std::string input = listing_field(inputs_[outcome.index].path);
        if (outcome.failed()) {
            return input + ": " + std::string(words::failed_word) + ": " + listing_field(reason);
        }
        std::string line = input + ": " + std::string(type_of(outcome));
        if (!outcome.plan.written_as.empty()) {
            line += " -> " + listing_field(outcome.plan.written_as) +
                    words::outcome_note(outcome.verdict.outcome);
        }
        return line;
    }

    // Writes the listed lines that follow the last one written, in input
    // order: the listing is the same whatever the timing.
    void flush_listing() {
        while (!listed_.empty() && listed_.begin()->first == next_listed_) {
            line_.clear();
            write_message(io_.out, io_.shown_on_out(listed_.begin()->second));
            listed_.erase(listed_.begin());
            ++next_listed_;
        }
    }

    const console& io_;
    const all_options& options_;
    const std::vector<job_input>& inputs_;
    const all_environment& environment_;
    status_line& line_;
    std::uint64_t total_bytes_ = 0;
    words::summary_counts counts_;
    std::vector<named_input> failures_;
    std::vector<named_input> skipped_;
    std::map<std::string, std::pair<int, std::size_t>> refused_;
    std::atomic<std::size_t> done_{0};
    std::atomic<std::size_t> failed_{0};
    std::atomic<std::uint64_t> bytes_read_{0};  // of the inputs, as they are read
    rate_window window_;                        // used by the progress thread alone
    std::map<std::size_t, std::string> listed_;
    std::size_t next_listed_ = 0;
    std::vector<page_entry> shown_;  // --html: each input's, at its index, once it finished
};

// The PATHs of --files0-from: NUL-separated names, "-" for standard input.
// An empty name is named among the failures, as "<list>:<n>".
struct listed_paths {
    std::vector<std::string> paths;
    std::vector<named_input> problems;
    int error_number = 0;
};

// Every byte of the list, to its end: 0, or the errno of a read that
// failed; ECANCELED when the first interrupt came while it waited (for a
// pipe or FIFO whose writer says nothing more and does not end).
int read_list(int fd, int wake_fd, std::string& bytes) {
    char block[65536];
    for (;;) {
        // A short read is not the end: only a read of nothing is.
        const std::ptrdiff_t got = file_io::read_waiting(fd, block, sizeof block, wake_fd);
        if (got < 0) {
            return errno;
        }
        if (got == 0) {
            return 0;
        }
        bytes.append(block, static_cast<std::size_t>(got));
    }
}

listed_paths read_paths_list(const std::string& list, int wake_fd) {
    listed_paths found;
    std::string bytes;
    if (list == "-") {
        found.error_number = read_list(file_io::standard_input(), wake_fd, bytes);
    } else {
        // A FIFO opens at once: its wait is read_list's, which a stop ends.
        const int fd = file_io::open_for_reading_at_once(list);
        if (fd < 0) {
            found.error_number = errno;
            return found;
        }
        found.error_number = read_list(fd, wake_fd, bytes);
        file_io::close_file(fd);
    }
    if (found.error_number != 0) {
        return found;
    }
    std::size_t number = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t end = bytes.find('\0', at);
        if (end == std::string::npos) {
            end = bytes.size();
        }
        ++number;
        if (end == at) {
            found.problems.emplace_back(list + ":" + std::to_string(number), words::empty_name_in_list());
        } else {
            found.paths.push_back(bytes.substr(at, end - at));
        }
        at = end + 1;
    }
    return found;
}

// The start of a text the run wrote, for the page; "" where it cannot be
// read. Only a regular file is opened, never waiting.
std::string read_start(const std::string& file, std::size_t most) {
    const int fd = file_io::open_regular_at_once(file);
    if (fd < 0) {
        return {};
    }
    std::string bytes = file_io::read_start(fd, most);
    file_io::close_file(fd);
    return bytes;
}

// Which summary the run ends with.
words::summary_of summary_kind(const all_options& options) {
    const bool expansion = options.mode == extract_mode::expand_only;
    if (options.list) {
        return expansion ? words::summary_of::expansion_listing : words::summary_of::listing;
    }
    return expansion ? words::summary_of::expansion : words::summary_of::extraction;
}

}  // namespace

int run_all(const std::vector<std::string>& arguments, const console& io,
            const all_environment& environment) {
    const unsigned default_jobs = worker_count(0, environment.processors);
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
    const bool default_patterns = options.patterns.empty();
    if (default_patterns) {
        options.patterns.emplace_back("*.[tT][aA][rR][nN][eE][lL]");
    }
    std::vector<named_input> list_problems;
    if (options.names_list) {
        listed_paths listed = read_paths_list(*options.names_list, environment.stop_wake_fd);
        if (listed.error_number == ECANCELED) {
            write_message(options.list || options.json ? io.err : io.out,
                          words::summary({}, summary_kind(options)));
            write_message(io.err, words::interrupted_in_list());
            return all_status_interrupted;
        }
        if (listed.error_number != 0) {
            write_message(io.err, io.shown_on_err(words::names_not_read(listing_field(*options.names_list),
                                                                        listed.error_number)));
            return all_status_failed;
        }
        options.paths = std::move(listed.paths);
        list_problems = std::move(listed.problems);
    }
    const bool listing = options.list;
    const std::string output_root = as_folder(file_io::with_one_separator(options.output_dir));
    if (!listing && !output_root.empty()) {
        if (const int error_number = make_folders(output_root); error_number != 0) {
            write_message(io.err, io.shown_on_err(words::output_folder_not_made(
                                      listing_field(options.output_dir), error_number)));
            return all_status_failed;
        }
    }
    std::vector<std::string> paths =
        environment.expand_wildcards ? expand_wildcards(options.paths) : options.paths;
    for (std::string& path : paths) {
        path = file_io::with_one_separator(std::move(path));
    }

    const bool show_progress = io.err_is_terminal && options.level != verbosity::quiet;
    status_line line(io);
    walk_options walk{options.patterns,
                      options.excludes,
                      output_root,
                      options.tree,
                      options.names_list.has_value(),
                      environment.stop_requested};
    std::atomic<std::size_t> found{0};
    walk.found = &found;
    walk_result walked;
    {
        const shown_while walking(show_progress ? &line : nullptr,
                                  [&found] { return words::walk_progress(found.load()); });
        walked = find_inputs(paths, walk);
    }

    job_console screen(io, options, walked.inputs, environment, line);
    // The page of what was done, also where the run was stopped: placed
    // once every input was told, as any output, by the run that knows its
    // inputs and outputs.
    std::optional<page_outcome> page;
    const auto write_the_page = [&](run_view& run) {
        if (!options.html || listing) {
            return;
        }
        const page_run shown{output_root, words::summary(screen.counts(), summary_kind(options)), paths,
                             utc_date(std::chrono::duration_cast<std::chrono::seconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count()),
                             options.tree};
        const std::vector<page_entry> entries = screen.page_entries();
        const auto fill = [&](const page_writer& write) {
            bool written = true;
            render_page(shown, entries, read_start,
                        [&](std::string_view piece) { written = written && write(piece); });
        };
        page = write_page(output_root + std::string(page_file_name), fill, options.existing, is_our_page,
                          page_mark_within, run);
    };
    job_status status;
    {
        const job_options job{
            options.mode,     listing,         worker_count(options.jobs, environment.processors),
            options.existing, options.partial, environment.processors,
            output_root,      options.tree,    options.name_charset,
            options.checksum};
        const shown_while running(
            show_progress && !walked.stopped && !walked.inputs.empty() ? &line : nullptr,
            [&screen] { return screen.progress(); });
        // A walk that was stopped runs no input, but still has its page.
        const std::vector<job_input> none;
        status =
            run_job(walked.stopped ? none : walked.inputs, job, screen, &screen.bytes_read(), write_the_page);
    }
    std::string summary = words::summary(screen.counts(), summary_kind(options));
    if (screen.reader_gone()) {
        // As the commands around it end when their reader goes: quietly.
        return all_status_reader_gone;
    }

    // What failed, then what was skipped that the mode would take, each in
    // path order; then the summary, on standard output unless that holds a
    // listing or a report.
    auto& failures = screen.failures();
    for (const walk_problem& problem : walked.problems) {
        failures.emplace_back(problem.path, words::folder_not_read(problem.error_number));
    }
    for (const auto& [folder, refusal] : screen.refused()) {
        failures.emplace_back(folder, words::folder_refused(refusal.first, refusal.second));
    }
    for (const leftover& left : status.leftovers) {
        failures.emplace_back(left.path, words::leftover_not_removed(left.error_number));
    }
    failures.insert(failures.end(), list_problems.begin(), list_problems.end());
    for (auto* named : {&failures, &screen.skipped()}) {
        std::stable_sort(named->begin(), named->end(),
                         [](const named_input& a, const named_input& b) { return a.first < b.first; });
        for (const named_input& problem : *named) {
            write_message(io.err, io.shown_on_err(problem_text(problem)));
        }
    }
    if (walked.inputs.empty() && !walked.stopped && !screen.stopping() && options.level != verbosity::quiet) {
        // An empty folder is no failure, but a run that did nothing says why.
        std::vector<std::string> shown_paths;
        std::vector<std::string> shown_patterns;
        for (const std::string& path : paths) {
            shown_paths.push_back(listing_field(path));
        }
        for (const std::string& pattern : default_patterns ? std::vector<std::string>{} : options.patterns) {
            shown_patterns.push_back(listing_field(pattern));
        }
        std::optional<std::string> list_shown;
        if (options.names_list) {
            list_shown = listing_field(*options.names_list);
        }
        write_message(io.err,
                      io.shown_on_err(words::no_input_found(shown_paths, shown_patterns, list_shown)));
    }
    const bool page_failed = page && !page->result.succeeded();
    if (page_failed) {
        write_message(
            io.err,
            io.shown_on_err(words::page_not_written(listing_field(words::failure_reason(page->result, {})))));
    }
    if (options.level == verbosity::quiet) {
        summary.erase(0, summary.rfind('\n') + 1);  // its last line alone
    }
    const bool summary_on_err = listing || options.json;
    auto& summary_stream = summary_on_err ? io.err : io.out;
    write_message(summary_stream, summary);
    if (page && !page_failed && options.level != verbosity::quiet &&
        (page->outcome == output_outcome::written || page->outcome == output_outcome::replaced ||
         page->outcome == output_outcome::renamed)) {
        const std::string where = words::page_written(listing_field(page->written_as));
        write_message(summary_stream, summary_on_err ? io.shown_on_err(where) : io.shown_on_out(where));
    }
    if (screen.reader_gone()) {
        return all_status_reader_gone;
    }
    if (screen.stopping() || walked.stopped) {
        write_message(io.err, words::interrupted_note(walked.inputs.size() - status.finished));
        return all_status_interrupted;
    }
    // Every failed input, unread folder, leftover and bad list entry was
    // named among the failures.
    return failures.empty() && !page_failed ? all_status_done : all_status_failed;
}

}  // namespace tarnel
