#include "folder/folder_job.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "platform/file_io.hpp"
#include "platform/interrupts.hpp"

namespace tarnel {

namespace {

// An input's index where one is kept for each input: 32 bits, as a run
// never holds 2^32 - 1 inputs (each takes over 100 bytes of memory).
using input_slot = std::uint32_t;
constexpr input_slot no_slot = ~input_slot{0};
input_slot slot_of(std::size_t index) { return static_cast<input_slot>(index); }

// The pools of the tables kept by the hundred thousand: chunks of a few
// thousand nodes, so that the last one, half used, wastes little.
const std::pmr::pool_options table_pool{4096, 0};

// Names kept by the hundred thousand, packed into blocks that never move:
// each as its length (7 bits a byte, low bits first, the top bit set
// where more follow) and its bytes. A name is known by its place, 8 bytes:
// its block above bit 32, its offset below.
class packed_names {
public:
    using place = std::uint64_t;
    static constexpr place none = ~place{0};  // the empty name

    place keep(std::string_view name) {
        if (name.empty()) {
            return none;
        }
        std::uint8_t length[10];
        std::size_t length_size = 0;
        for (std::size_t left = name.size(); left != 0 || length_size == 0; left >>= 7) {
            length[length_size++] = static_cast<std::uint8_t>((left & 0x7F) | (left > 0x7F ? 0x80 : 0));
        }
        const std::size_t need = length_size + name.size();
        if (room_ < need) {
            const std::size_t size = std::max(block_size, need);
            blocks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(size));
            used_ = 0;
            room_ = size;
        }
        std::uint8_t* at = blocks_.back().get() + used_;
        std::memcpy(at, length, length_size);
        std::memcpy(at + length_size, name.data(), name.size());
        const place kept = static_cast<place>(blocks_.size() - 1) << 32 | used_;
        used_ += need;
        room_ -= need;
        return kept;
    }

    std::string name_at(place kept) const {
        if (kept == none) {
            return {};
        }
        const std::uint8_t* at = blocks_[static_cast<std::size_t>(kept >> 32)].get() +
                                 static_cast<std::size_t>(kept & 0xFFFFFFFFu);
        std::size_t size = 0;
        for (int shift = 0;; shift += 7) {
            const std::uint8_t byte = *at++;
            size |= static_cast<std::size_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) {
                break;
            }
        }
        return std::string(reinterpret_cast<const char*>(at), size);
    }

private:
    // A name longer than a block has one of its own.
    static constexpr std::size_t block_size = 64 * 1024;
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
    std::size_t used_ = 0;  // offsets stay below 2^32: a block is never larger than one name
    std::size_t room_ = 0;
};

// Who keeps each output name. Each input publishes the name it would write
// (or none) as soon as the start of its data tells it; an input learns
// whether an earlier one has the same name once every earlier input has
// published. Where earlier inputs claim the same name, it waits for each of
// them to end (settle): the first that wrote it whole keeps the name; one
// whose resource ended early gives it up; one that wrote it from a damaged
// input holds it only until an intact input comes. An input waits only for
// earlier ones, which were all handed out before it and never wait for a
// later one: every wait ends.
//
// A name is known by a keyed 64-bit hash of it as its folder compares names
// (digest.hpp: the run's secret keys it, so no crafted name meets another's),
// and its claimants by a chain through the inputs in input order: a run
// over a hundred thousand inputs keeps some 60 bytes for each.
class name_claims {
public:
    // keeps_prints: a listing's, whose outputs are compared by their prints.
    name_claims(std::size_t count, bool keeps_prints)
        : published_(count, 0),
          settled_(count, unsettled),
          next_claimant_(count, no_slot),
          files_(count, packed_names::none),
          prints_(keeps_prints ? count : 0) {
        first_claimant_.reserve(count);
    }

    // key: the name's hash; none where the input writes no output.
    void publish(std::size_t index, std::optional<std::uint64_t> key) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (key) {
            const auto [first, fresh] = first_claimant_.try_emplace(*key, index);
            if (!fresh && index < first->second) {
                next_claimant_[index] = slot_of(first->second);
                first->second = index;
            } else if (!fresh) {
                std::size_t before = first->second;
                while (next_claimant_[before] < index) {
                    before = next_claimant_[before];
                }
                next_claimant_[index] = next_claimant_[before];
                next_claimant_[before] = slot_of(index);
            }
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
    // key_text: the name as its folder compares names, which key hashes.
    claim_verdict verdict(std::size_t index, std::optional<std::uint64_t> key, const std::string& key_text,
                          job_observer& observer) {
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
        if (!key) {
            return found;
        }
        // no_slot, the chain's end, is above every index.
        for (std::size_t earlier = first_claimant_.at(*key); earlier < index;
             earlier = next_claimant_[earlier]) {
            if (!wait(lock, observer, [&] { return settled_[earlier] != unsettled; })) {
                found.stopped = true;
                return found;
            }
            if (settled_[earlier] == wrote) {
                found.taken_by = earlier;
                found.taker_file = file_of(earlier, key_text);
                found.taker_print = print_of(earlier);
                return found;
            }
            if (settled_[earlier] == wrote_damaged && found.damaged_holder == no_input) {
                found.damaged_holder = earlier;
                found.holder_file = file_of(earlier, key_text);
                found.holder_print = print_of(earlier);
            }
        }
        return found;
    }

    // Waits until every earlier claimant of key has settled; false when
    // the run stops first.
    bool await_settled_before(std::size_t index, std::uint64_t key, job_observer& observer) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (std::size_t earlier = first_claimant_.at(key); earlier < index;
             earlier = next_claimant_[earlier]) {
            if (!wait(lock, observer, [&] { return settled_[earlier] != unsettled; })) {
                return false;
            }
        }
        return true;
    }

    // The input's end: whether it holds the name it claimed, and where its
    // bytes are.
    // A file that is the claimed name's key itself (the name, where the
    // folder compares names as they are) is not kept again: every input of
    // that key has it.
    void settle(std::size_t index, bool holds, bool damaged, const std::string& file,
                const std::string& key_text, const output_print& print) {
        const std::lock_guard<std::mutex> lock(mutex_);
        settled_[index] = !holds ? gave_up : damaged ? wrote_damaged : wrote;
        files_[index] = file == key_text ? the_key : file_names_.keep(file);
        if (index < prints_.size()) {
            prints_[index] = print;
        }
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
    std::vector<input_slot> next_claimant_;  // the next input that claims the same name
    packed_names file_names_;
    std::vector<packed_names::place> files_;  // where a settled input's bytes are
    static constexpr packed_names::place the_key = packed_names::none - 1;
    std::string file_of(std::size_t input, const std::string& key_text) const {
        return files_[input] == the_key ? key_text : file_names_.name_at(files_[input]);
    }
    std::vector<output_print> prints_;  // in a listing, what they are
    output_print print_of(std::size_t index) const {
        return index < prints_.size() ? prints_[index] : output_print{};
    }
    std::atomic<std::size_t> all_before_{0};                         // every input below it has published
    std::pmr::unsynchronized_pool_resource first_pool_{table_pool};  // used under mutex_ alone
    std::pmr::unordered_map<std::uint64_t, std::size_t> first_claimant_{&first_pool_};
};

// The files of the run: its inputs, by identity and, where a folder
// ignores case, by name, which no output replaces; and the outputs it made,
// by name as their folder compares names and by identity, for an output
// that finds one of them under its name.
class run_files {
public:
    explicit run_files(const std::vector<job_input>& inputs) : inputs_(inputs) {
        for (std::size_t k = 0; k < inputs.size(); ++k) {
            if (inputs[k].identity.known) {
                by_identity_.push_back(slot_of(k));
            }
        }
        std::sort(by_identity_.begin(), by_identity_.end(),
                  [&inputs](input_slot a, input_slot b) { return inputs[a].identity < inputs[b].identity; });
    }

    // key_of: the output's name as its folder compares names; folding:
    // whether that folder ignores case.
    bool is_input(const file_io::name_look& look, const std::string& key_in_folding_folder) {
        for (const file_io::file_identity& identity : {look.itself, look.reached}) {
            if (identity.known &&
                std::binary_search(by_identity_.begin(), by_identity_.end(), identity, before)) {
                return true;
            }
        }
        if (key_in_folding_folder.empty()) {
            return false;
        }
        // A file system that ignores case may give two spellings of one
        // file two identities: the inputs' names are compared too, folded,
        // with their folders as the system resolves them.
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!input_keys_made_) {
            input_keys_made_ = true;
            std::map<std::string, std::string> folders;
            for (const job_input& input : inputs_) {
                const std::string folder = file_io::folder_of(input.path);
                auto found = folders.find(folder);
                if (found == folders.end()) {
                    found = folders.emplace(folder, file_io::name_key(file_io::resolved_folder(folder), true))
                                .first;
                }
                input_keys_.insert(found->second + file_io::name_key(input.path.substr(folder.size()), true));
            }
        }
        return input_keys_.count(key_in_folding_folder) != 0;
    }

    // key: the hash of the output's name as its folder compares names.
    made_file made_at(std::uint64_t key, const file_io::name_look& look) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (const auto named = made_by_key_.find(key); named != made_by_key_.end()) {
            return named->second;
        }
        const auto found =
            look.itself.known ? made_.find({look.itself.device, look.itself.number}) : made_.end();
        return found == made_.end() ? made_file{}
                                    : made_file{found->second.by(), found->second.damaged(), {}};
    }

    // by_name: where identities cannot tell (a listing makes nothing; a
    // folder that ignores case may give two spellings two identities), by
    // the name as the folder compares names too. Elsewhere the identity
    // alone, which costs a run over many inputs less memory.
    void record(std::uint64_t key, bool by_name, const file_io::file_identity& identity,
                const made_file& made) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (by_name) {
            made_by_key_[key] = made;
        }
        if (identity.known) {
            made_[{identity.device, identity.number}] = made_mark::of(made.by, made.damaged);
        }
    }

private:
    const std::vector<job_input>& inputs_;
    // The inputs of known identity, by it; read only once the job runs.
    std::vector<input_slot> by_identity_;
    // Orders an input (by its index) and an identity, either way round.
    struct identity_order {
        const std::vector<job_input>& inputs;
        bool operator()(std::size_t input, const file_io::file_identity& identity) const {
            return inputs[input].identity < identity;
        }
        bool operator()(const file_io::file_identity& identity, std::size_t input) const {
            return identity < inputs[input].identity;
        }
    };
    const identity_order before{inputs_};
    std::mutex mutex_;
    bool input_keys_made_ = false;
    std::set<std::string> input_keys_;
    // Kept small: a run over many inputs holds one of each for every output,
    // 40 bytes with its share of the table, its nodes drawn from a pool
    // (no allocator's header on each).
    struct made_key {
        std::uint64_t device = 0;
        std::uint64_t number = 0;
        bool operator==(const made_key&) const = default;
    };
    struct made_key_hash {
        std::size_t operator()(const made_key& key) const noexcept {
            return std::hash<std::uint64_t>{}(key.number * 0x9E3779B97F4A7C15ull ^ key.device);
        }
    };
    // The input that made it, and whether that input was damaged, in one word.
    struct made_mark {
        std::size_t word = 0;
        static constexpr std::size_t damaged_bit = ~(~std::size_t{0} >> 1);
        static made_mark of(std::size_t by, bool damaged) { return {by | (damaged ? damaged_bit : 0)}; }
        std::size_t by() const { return word & ~damaged_bit; }
        bool damaged() const { return (word & damaged_bit) != 0; }
    };
    std::pmr::unsynchronized_pool_resource made_pool_{table_pool};  // used under mutex_ alone
    std::pmr::unordered_map<made_key, made_mark, made_key_hash> made_{&made_pool_};
    // By a keyed 64-bit hash of the name, not the name itself: a listing
    // keeps one for every output. The run's secret keys it, so no crafted
    // name meets another's.
    std::unordered_map<std::uint64_t, made_file> made_by_key_;
};

struct shared_state {
    shared_state(const std::vector<job_input>& all, const job_options& chosen, job_observer& told,
                 std::atomic<std::uint64_t>* read)
        : inputs(all),
          options(chosen),
          observer(told),
          claims(all.size(), chosen.list_only),
          files(all),
          bytes_read(read),
          key(print_key::drawn()),
          writers(static_cast<int>(chosen.processors)),
          folders(chosen.output_root, chosen.tree, chosen.list_only) {}

    const std::vector<job_input>& inputs;
    const job_options& options;
    job_observer& observer;
    name_claims claims;
    run_files files;
    std::atomic<std::uint64_t>* bytes_read;
    const print_key key;
    // Each worker holds one while it works; what is left may write.
    spare_threads writers;
    std::atomic<std::size_t> next{0};
    std::mutex observer_mutex;
    std::atomic<std::size_t> finished{0};

    output_folders folders;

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

    // Damaged inputs whose part may yet be found to add nothing (an intact
    // copy of the resource later in the list keeps the name): told at the
    // end, once every input has settled.
    std::mutex deferred_mutex;
    std::vector<input_outcome> deferred;
    // The damaged holder of a part, and the intact input whose output
    // begins with the part's bytes.
    std::unordered_map<std::size_t, std::size_t> superseded;
};

// One input's view of the job: its claim, published once, with the key its
// name compares by; the run's files.
class input_context final : public pass_context {
public:
    input_context(shared_state& shared, std::size_t index) : shared_(shared), index_(index) {}

    bool await_earlier_claimants() override {
        return shared_.claims.await_settled_before(index_, name_hash(key_, shared_.key), shared_.observer);
    }
    void part_superseded(std::size_t holder) override {
        const std::lock_guard<std::mutex> lock(shared_.deferred_mutex);
        shared_.superseded.emplace(holder, index_);
    }

    claim_verdict claim(const std::string& output) override {
        int refused = 0;
        std::string refused_at;
        if (!output.empty()) {
            const std::string folder = file_io::folder_of(output);
            const output_folder& state = shared_.folders.prepared(folder);
            refused = state.refused;
            refused_at = state.refused_at;
            key_ = key_in(state, output);
        }
        const std::optional<std::uint64_t> hashed =
            key_.empty() ? std::nullopt : std::optional<std::uint64_t>(name_hash(key_, shared_.key));
        shared_.claims.publish(index_, hashed);
        claim_verdict verdict = shared_.claims.verdict(index_, hashed, key_, shared_.observer);
        if (refused != 0) {
            shared_.refuse(file_io::folder_of(output), refused);
            verdict.folder_refused = refused;
            verdict.folder_refused_at = std::move(refused_at);
        }
        return verdict;
    }
    bool is_input(const std::string& name, const file_io::name_look& look) override {
        const output_folder& state = shared_.folders.prepared(file_io::folder_of(name));
        return shared_.files.is_input(look, state.folds ? folding_key(name, state) : std::string());
    }
    made_file made_at(const std::string& name, const file_io::name_look& look) override {
        return shared_.files.made_at(key_of(name), look);
    }
    void record_made(const std::string& name, const file_io::file_identity& identity, bool damaged,
                     const output_print& print) override {
        if (index_ == no_input) {
            return;  // after the run (its page): nothing more asks
        }
        const output_folder& state = shared_.folders.prepared(file_io::folder_of(name));
        // A listing makes nothing, so has no identities: it keeps names
        // where it looks again at a name another input would make
        // (--rename's beside); elsewhere the claims tell it all it meets.
        const bool by_name =
            state.folds || (shared_.options.list_only && shared_.options.existing == existing_choice::rename);
        shared_.files.record(name_hash(key_in(state, name), shared_.key), by_name, identity,
                             {index_, damaged, print});
    }
    const file_io::held_folder* folder_holding(const std::string& name) override {
        const output_folder& state = shared_.folders.prepared(file_io::folder_of(name));
        return state.refused != 0 ? nullptr : &state.held;
    }
    bool folder_found_empty(const std::string& folder) override {
        return shared_.folders.known_empty(folder);
    }
    void refuse_folder(const std::string& folder, int error_number) override {
        shared_.refuse(folder, error_number);
    }
    const print_key& key() override { return shared_.key; }
    const std::string& claimed_key() const { return key_; }

private:
    std::uint64_t key_of(const std::string& name) {
        return name_hash(key_in(shared_.folders.prepared(file_io::folder_of(name)), name), shared_.key);
    }
    // What name compares by: in its folder as first spelled, whatever
    // spelling reached it.
    static std::string key_in(const output_folder& state, const std::string& name) {
        return file_io::name_key(state.spelling + name.substr(file_io::folder_of(name).size()), state.folds);
    }
    static std::string folding_key(const std::string& name, const output_folder& state) {
        return state.resolved + file_io::name_key(name.substr(file_io::folder_of(name).size()), true);
    }

    shared_state& shared_;
    std::size_t index_;
    std::string key_;
};

void tell(shared_state& shared, const input_outcome& outcome);

// Removes the part that input `by` made under name, only while the name
// holds that file (a file put there since is left).
void remove_own_part(shared_state& shared, const std::string& name, std::size_t by) {
    input_context view(shared, no_input);
    const file_io::held_folder* folder = view.folder_holding(name);
    if (folder == nullptr) {
        return;
    }
    const std::string own = file_io::name_in_folder(name);
    const file_io::name_look there = file_io::look_at_name(own, folder);
    if (there.type != file_io::name_look::kind::regular || !(there.itself == there.reached)) {
        return;
    }
    const made_file made = view.made_at(name, there);
    if (made.by != by || !made.damaged) {
        return;
    }
    const file_io::owned_fd opened(file_io::open_regular_to_remove(own, folder));
    if (opened.get() >= 0 && file_io::identity_of_open(opened.get()) == there.itself) {
        const std::string aside = file_io::scratch_name(0);
        file_io::remove_if_ours(own.c_str(), aside.c_str(), opened.get(), folder);
    }
}

void run_input(shared_state& shared, std::size_t index, const read_watch& watch) {
    const job_input& input = shared.inputs[index];
    const pass_request request{{input.path, shared.options.mode, std::string(input.output_dir)},
                               shared.options.list_only,
                               input.walked,
                               shared.options.existing,
                               shared.options.partial,
                               shared.options.name_charset,
                               shared.options.checksum};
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
        pass = run_pass(request, context, watch);
    }
    if (!context.claimed_key().empty()) {
        // The name is held by the first input whose bytes are there (under
        // it, or with --rename beside it); a duplicate holds nothing.
        const bool holds = pass.taken_by == no_input && !pass.interrupted && plan_writes(pass.plan) &&
                           pass.plan.outcome != output_outcome::duplicate &&
                           pass.plan.outcome != output_outcome::none;
        shared.claims.settle(index, holds, pass.plan.result.damaged,
                             pass.plan.written_as.empty() ? pass.plan.output : pass.plan.written_as,
                             context.claimed_key(), pass.plan.print);
    }
    if (pass.interrupted) {
        return;  // not done: the note of the interrupt counts it
    }
    input_outcome outcome;
    outcome.index = index;
    outcome.result = pass.plan.result;
    outcome.plan = std::move(pass.plan);
    outcome.taken_by = pass.taken_by;
    const resource_kind kind = outcome.plan.resource.kind;
    outcome.verdict =
        verdict_for(pass.taken_by != no_input || !outcome.result.succeeded(), outcome.plan.outcome,
                    kind == resource_kind::jpeg   ? held::picture
                    : kind == resource_kind::text ? held::text
                                                  : held::other,
                    shared.options.mode == extract_mode::expand_only);
    if (outcome.result.damaged && !outcome.plan.output.empty() &&
        (outcome.plan.outcome == output_outcome::written ||
         outcome.plan.outcome == output_outcome::duplicate)) {
        // Its part may add nothing, which a later intact copy tells.
        const std::lock_guard<std::mutex> lock(shared.deferred_mutex);
        shared.deferred.push_back(std::move(outcome));
        return;
    }
    tell(shared, outcome);
}

// Tells the observer an input's outcome, once.
void tell(shared_state& shared, const input_outcome& outcome) {
    const std::lock_guard<std::mutex> lock(shared.observer_mutex);
    shared.observer.finished(outcome);
    shared.finished.fetch_add(1);
}

// The damaged inputs held back, in input order, once every input settled:
// a part whose bytes begin an intact copy's output, which keeps the name,
// adds nothing; the part this run wrote is removed (where the name still
// holds it), and the input, still failed as damaged, names that copy.
void tell_deferred(shared_state& shared) {
    std::sort(shared.deferred.begin(), shared.deferred.end(),
              [](const input_outcome& a, const input_outcome& b) { return a.index < b.index; });
    for (input_outcome& outcome : shared.deferred) {
        input_plan& plan = outcome.plan;
        const std::size_t holder =
            plan.outcome == output_outcome::duplicate ? plan.duplicate_of : outcome.index;
        const auto found = shared.superseded.find(holder);
        if (found != shared.superseded.end()) {
            if (plan.outcome == output_outcome::written && !shared.options.list_only) {
                remove_own_part(shared, plan.written_as, outcome.index);
            }
            plan.intact_copy = found->second;
            plan.output.clear();
            plan.written_as.clear();
            plan.outcome = output_outcome::none;
            plan.duplicate_of = no_input;
            plan.result.written.clear();
            outcome.result = plan.result;
        }
        tell(shared, outcome);
    }
    shared.deferred.clear();
}

void work(shared_state& shared) {
    read_watch watch;
    watch.bytes_read = shared.bytes_read;
    watch.stopping = [&shared] { return shared.observer.stopping(); };
    watch.wake_fd = interrupts::stop_wake_fd();
    watch.writers = &shared.writers;
    shared.writers.take();
    for (;;) {
        // Stopped or not, every input taken is published: later ones wait
        // for it.
        const std::size_t index =
            shared.observer.stopping() ? shared.inputs.size() : shared.next.fetch_add(1);
        if (index >= shared.inputs.size()) {
            break;
        }
        run_input(shared, index, watch);
    }
    shared.writers.give_back();
}

}  // namespace

unsigned worker_count(unsigned asked, unsigned processors) {
    return std::clamp(asked != 0 ? asked : processors, 1u, max_workers);
}

job_status run_job(const std::vector<job_input>& inputs, const job_options& options, job_observer& observer,
                   std::atomic<std::uint64_t>* bytes_read, const after_inputs& after) {
    shared_state shared(inputs, options, observer, bytes_read);
    // No more workers than inputs.
    const unsigned workers = static_cast<unsigned>(
        std::max<std::size_t>(std::min<std::size_t>(options.workers, inputs.size()), 1));
    std::vector<std::thread> threads;
    for (unsigned k = 1; k < workers; ++k) {
        threads.emplace_back(work, std::ref(shared));
    }
    work(shared);
    for (std::thread& thread : threads) {
        thread.join();
    }
    tell_deferred(shared);
    if (after) {
        input_context view(shared, no_input);
        after(view);
    }
    return {shared.finished.load(), shared.folders.take_leftovers()};
}

}  // namespace tarnel
