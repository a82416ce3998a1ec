#include "folder/placement.hpp"

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "files/staged_output.hpp"
#include "folder/source_record.hpp"
#include "resource/naming.hpp"

namespace tarnel {

namespace {

// What is under a name now, as the rules need it (a name kept for a device
// is told before anything is looked at).
struct look_result {
    found_there found = found_there::nothing;
    std::size_t made_by = no_input;  // the input of the run that made it, if one did
    bool ours = false;               // a page of ours (the page's placement alone asks)
    file_io::file_identity judged;   // the name's own file, as looked at
    // The regular file judged, held open until it is replaced: while it is
    // open its inode is not given to another file, so the identity that
    // the replacement checks is this file's alone.
    file_io::owned_fd held;
    learned_by checked = learned_by::nothing;
    std::int64_t size = -1;  // the regular file's, where it was opened
    // records_alone: a file of another input's or of none, which only its
    // bytes could judge: taken as other bytes as far as the look goes, and
    // known to be so only where its size differs from the file a record
    // vouches for.
    bool provisional = false;
    bool undecided = false;  // records_alone: an output of this run's
    // The name's own file was opened, not one a link leads to (which may
    // be outside the output folder, and is never given a record).
    bool own_file = false;
    file_io::file_stamp state;  // the regular file's, as opened
};

// A name as the calls in its folder take it: the name itself in the held
// folder; the path where there is none.
struct in_folder {
    const file_io::held_folder* folder = nullptr;
    std::string local(const std::string& name) const {
        return folder != nullptr ? file_io::name_in_folder(name) : name;
    }
};

look_result look(const std::string& name, const in_folder& where, staged_output* staged,
                 const placement& request, run_view& run) {
    look_result result;
    const file_io::name_look there = file_io::look_at_name(where.local(name), where.folder);
    result.judged = there.itself;
    if (there.type == file_io::name_look::kind::nothing) {
        return result;
    }
    if (run.is_input(name, there)) {
        result.found = found_there::run_input;
        return result;
    }
    if (there.type == file_io::name_look::kind::folder) {
        result.found = found_there::folder;
        return result;
    }
    if (there.type == file_io::name_look::kind::other) {
        result.found = found_there::not_regular;
        return result;
    }
    const made_file made = run.made_at(name, there);
    result.made_by = made.by;
    if (made.by != no_input && made.damaged && !request.damaged) {
        result.found = found_there::own_damaged;
        return result;
    }
    if (request.records_alone && made.by != no_input) {
        result.undecided = true;
        return result;
    }
    file_io::file_stamp state;  // the file opened, from the look that tells it is regular
    file_io::owned_fd opened(file_io::open_regular_at_once(where.local(name), where.folder, &state));
    const int theirs = opened.get();
    if (theirs < 0) {
        // Put there meanwhile: a FIFO or device (EINVAL), or gone.
        result.found = errno == ENOENT ? found_there::nothing : found_there::not_regular;
        return result;
    }
    result.state = state;
    result.own_file =
        there.itself == there.reached &&
        (state.identity.known ? state.identity : file_io::identity_of_open(theirs)) == there.itself;
    bool same = false;
    if (made.by == no_input && request.trust_record && request.source != nullptr &&
        vouched_by_record(theirs, *request.source, state)) {
        same = true;
        result.checked = learned_by::record;
        result.size = state.size;
    } else if (request.records_alone) {
        result.found = found_there::other_bytes;
        result.provisional = true;
        result.size = state.size;
        return result;
    } else if (request.list_only) {
        result.checked = learned_by::bytes;
        output_print print;
        same = made.by != no_input ? made.print == request.print
                                   : file_io::describe(theirs).regular_size ==
                                             static_cast<std::int64_t>(request.print.bytes) &&
                                         print_of_file(theirs, run.key(), print) && print == request.print;
    } else {
        if (made.by == no_input && request.ours != nullptr) {
            result.ours = request.ours(file_io::read_start(theirs, request.mark_within));
        }
        same = !result.ours && staged->same_bytes_as(theirs);
        result.checked = result.ours ? learned_by::nothing : learned_by::bytes;
    }
    if (!request.list_only) {
        result.held = std::move(opened);
    }
    if (made.by != no_input) {
        result.found = same ? found_there::own_same : found_there::own_other;
    } else {
        result.found = same ? found_there::same_bytes : found_there::other_bytes;
    }
    return result;
}

// Whether the record on the file open at fd names another input of the
// run than source (one with the same bytes, which found this file too):
// that record stays, so that which of two such inputs a record names does
// not depend on which of them a worker ran first.
bool names_another_input(int fd, const std::string& name, const file_io::file_stamp& source, run_view& run) {
    const file_io::file_identity named = recorded_input(fd);
    if (!named.known || named == source.identity) {
        return false;
    }
    file_io::name_look look;
    look.type = file_io::name_look::kind::regular;
    look.itself = named;
    look.reached = named;
    return run.is_input(name, look);
}

failure_kind commit_failure(const file_result& committed) {
    return committed.status == file_status::not_written ? failure_kind::write : failure_kind::rename;
}

}  // namespace

placed place_output(staged_output* staged, const placement& request, run_view& run) {
    placed done;
    const in_folder where{run.folder_holding(request.name)};
    // One look at the staged file gives the state its record holds and the
    // identity it keeps under whatever name it takes (where the system
    // tells it; else it is looked up under the name once it has it).
    file_io::file_stamp staged_state;
    if (staged != nullptr) {
        staged_state = file_io::stamp_of_open(staged->data().fd());
    }
    const auto committed_as = [&](const std::string& name, output_outcome outcome) {
        done.outcome = outcome;
        done.written_as = name;
        run.record_made(name,
                        request.list_only             ? file_io::file_identity{}
                        : staged_state.identity.known ? staged_state.identity
                                                      : file_io::identity_of(where.local(name), where.folder),
                        request.damaged, request.print);
    };
    const auto refused = [&](failure_kind failure, const std::string& name, int error_number) {
        done.failure = failure;
        done.failed_name = name;
        done.error_number = error_number;
    };
    const auto undecided = [&] {
        done = placed{};
        done.undecided = true;
        return done;
    };
    // The output remembers its input from the start: whatever name it
    // takes, it has the record when it has the name.
    if (staged != nullptr && request.source != nullptr) {
        record_source(staged->data().fd(), *request.source, staged_state);
    }
    // records_alone: the sizes of the files passed over as other bytes
    // without a look at their bytes.
    std::vector<std::int64_t> passed_over;
    // A look that found nothing, or another file than the one replaced, is
    // tried again: something came or went since. Bounded, as each try
    // follows a change that another process made.
    unsigned looks_again = 0;
    constexpr unsigned most_looks_again = 8;
    // Rules 3 and 6 without -f or --rename: the "(k)" are only looked at,
    // and where none holds a copy, the name's own rule stands.
    bool looking_beside = false;
    output_facts at_name;
    std::size_t at_name_made_by = no_input;
    const auto without_a_copy = [&] {
        if (request.records_alone) {
            return undecided();
        }
        done.facts = at_name;
        switch (without_copy(at_name, request.choice)) {
            case output_action::drop:
                done.outcome = outcome_of(output_action::drop, at_name);
                done.written_as = request.name;
                break;
            case output_action::give_way:
                done.given_way_to = at_name_made_by;
                done.failed_name = request.name;
                break;
            default:
                refused(refusal_for(at_name), request.name, 0);
                break;
        }
        return done;
    };
    for (unsigned k = 1; k < most_renamed;) {
        const std::string candidate = k == 1 ? request.name : renamed_path(request.name, k);
        output_facts facts{found_there::nothing, request.damaged, k > 1};
        look_result found;
        if (k == 1 && request.held_by != no_input) {
            facts.found = found_there::own_other;
            found.made_by = request.held_by;
        } else if (file_io::reserved_for_device(candidate)) {
            facts.found = found_there::device_name;
        } else if (request.list_only || request.records_alone || looking_beside) {
            found = look(candidate, where, staged, request, run);
            facts.found = found.found;
        } else {
            // Where nothing is: linked in one step, and nothing to decide.
            staged->retarget(candidate);
            staged->set_existing(existing_file::never_replace);
            const file_result committed = staged->commit();
            if (committed.ok()) {
                committed_as(candidate, outcome_of(output_action::write, facts));
                return done;
            }
            if (committed.status != file_status::name_taken) {
                refused(commit_failure(committed), candidate, committed.error_number);
                return done;
            }
            found = look(candidate, where, staged, request, run);
            facts.found = found.found;
        }
        done.facts = facts;
        if (found.checked != learned_by::nothing) {
            done.checked = found.checked;
        }
        // A page of ours is refreshed, whatever the option.
        const output_action action = found.ours ? output_action::replace : decide(facts, request.choice);
        if (request.records_alone) {
            // Only a record's "the same bytes", with no file passed over
            // that could hold them too, decides before the bytes are known.
            if (found.undecided) {
                return undecided();
            }
            if (found.provisional) {
                passed_over.push_back(found.size);
            }
            const bool vouched =
                action == output_action::leave && found.checked == learned_by::record &&
                std::find(passed_over.begin(), passed_over.end(), found.size) == passed_over.end();
            if (!vouched && action != output_action::beside && action != output_action::look_beside) {
                return undecided();
            }
        }
        switch (action) {
            case output_action::write:
                if (request.list_only) {
                    committed_as(candidate, outcome_of(action, facts));
                    return done;
                }
                if (++looks_again <= most_looks_again) {  // gone since the link was tried
                    continue;
                }
                refused(failure_kind::exists, candidate, 0);
                return done;
            case output_action::leave:
            case output_action::drop:
                done.outcome = outcome_of(action, facts);
                done.written_as = candidate;
                if (done.outcome == output_outcome::duplicate) {
                    done.duplicate_of = found.made_by;
                }
                if (found.checked == learned_by::record) {
                    done.vouched_size = found.size;
                } else if (facts.found == found_there::same_bytes && request.source != nullptr &&
                           found.held.get() >= 0 && found.own_file &&
                           !names_another_input(found.held.get(), candidate, *request.source, run)) {
                    // Through the file compared: nothing but the record is
                    // written to it, and its modification time stays.
                    record_source(found.held.get(), *request.source, found.state);
                }
                return done;
            case output_action::replace: {
                const output_outcome outcome =
                    found.ours ? output_outcome::written : outcome_of(action, facts);
                if (request.list_only) {
                    committed_as(candidate, outcome);
                    return done;
                }
                // Looking beside, nothing was linked at this name: the stage
                // is pointed at it here, so that what is replaced is the file
                // judged, never the name the look began at.
                staged->retarget(candidate);
                if (request.before_replace) {
                    request.before_replace(candidate);
                }
                const file_result committed = staged->commit_replacing(found.judged, std::move(found.held));
                if (committed.ok()) {
                    committed_as(candidate, outcome);
                    return done;
                }
                if (committed.status == file_status::changed_since_look &&
                    ++looks_again <= most_looks_again) {
                    continue;  // another file is there now: decided again
                }
                refused(committed.status == file_status::changed_since_look ? failure_kind::exists
                                                                            : commit_failure(committed),
                        candidate, committed.error_number);
                return done;
            }
            case output_action::look_beside:
                looking_beside = true;
                at_name = facts;
                at_name_made_by = found.made_by;
                ++k;
                continue;
            case output_action::beside:
                ++k;
                continue;
            case output_action::no_copy:
                return without_a_copy();
            case output_action::give_way:
                done.given_way_to = found.made_by;
                done.failed_name = candidate;
                return done;
            case output_action::refuse:
                refused(refusal_for(facts), candidate, 0);
                return done;
        }
    }
    if (looking_beside) {
        return without_a_copy();
    }
    if (request.records_alone) {
        return undecided();
    }
    refused(failure_kind::exists, request.name, 0);
    return done;
}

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
        case found_there::own_same:
        case found_there::own_other:
        case found_there::own_damaged:
            return failure_kind::run_output;
        default:
            // Other bytes: a damaged input's part replaces nothing.
            return facts.damaged ? failure_kind::name_taken : failure_kind::exists;
    }
}

}  // namespace tarnel
