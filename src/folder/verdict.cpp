/*
 * Turns the facts at a name and the user's choice into an action (decide), the action into what
 * became of the output (outcome_of), and that into the report's word and tally (verdict_for).
 * Where decide says look_beside, the placement asks again at each "(k)" with beside set. Under
 * keep or -n that look ends in leave, beside or no_copy, and on no_copy without_copy gives the
 * action for the first name. None of these functions looks at a file.
 */
#include "folder/verdict.hpp"

namespace tarnel {

output_action decide(const output_facts& facts, existing_choice choice) {
    // A damaged input's part never goes beside under --rename: where something else is in the way,
    // the rules below give it refuse or give_way, as under keep.
    const bool renaming = choice == existing_choice::rename && !facts.damaged;
    if (facts.beside && (choice == existing_choice::keep || choice == existing_choice::no_clobber)) {
        // Looking beside (rule 3*): the first "(k)" that is free or holds the
        // same bytes ends the look, as it would end --rename's walk.
        switch (facts.found) {
            case found_there::same_bytes:
            case found_there::own_same:
                return output_action::leave;
            case found_there::nothing:
            case found_there::device_name:
                return output_action::no_copy;
            default:
                return output_action::beside;
        }
    }
    switch (facts.found) {
        case found_there::nothing:  // rule 1
            return output_action::write;
        case found_there::same_bytes:  // rule 2
        case found_there::own_same:    // rule 5
            return output_action::leave;
        case found_there::own_damaged:
            // An intact output takes the name from a damaged one of the
            // run; among damaged ones the first keeps it.
            return facts.damaged ? output_action::give_way : output_action::replace;
        case found_there::device_name:  // rule 9
            return output_action::refuse;
        case found_there::own_other:  // rule 6
            if (facts.beside || renaming) {
                return output_action::beside;
            }
            // Under keep or -n an intact output first looks beside for a copy; under -f it gives
            // way too, so the run never replaces what another of its inputs wrote.
            return !facts.damaged && choice != existing_choice::force ? output_action::look_beside
                                                                      : output_action::give_way;
        case found_there::other_bytes:  // rule 3
            if (facts.beside) {
                return output_action::beside;
            }
            if (facts.damaged) {
                return output_action::refuse;
            }
            switch (choice) {
                case existing_choice::keep:
                case existing_choice::no_clobber:
                    return output_action::look_beside;
                case existing_choice::force:
                    return output_action::replace;
                case existing_choice::rename:
                    return output_action::beside;
            }
            return output_action::refuse;
        case found_there::run_input:    // rule 4
        case found_there::folder:       // rule 7
        case found_there::not_regular:  // rule 8
            // Under --rename a damaged part is refused here, because renaming is false for it.
            return facts.beside || renaming ? output_action::beside : output_action::refuse;
    }
    return output_action::refuse;
}

output_action without_copy(const output_facts& at_name, existing_choice choice) {
    // Another input's output keeps the name under every option, so -n's drop applies only to a
    // file not of this run.
    if (at_name.found == found_there::own_other) {
        return output_action::give_way;
    }
    // The choice here is keep or -n, since decide gives look_beside under no other choice.
    return choice == existing_choice::no_clobber ? output_action::drop : output_action::refuse;
}

output_outcome outcome_of(output_action action, const output_facts& facts) {
    switch (action) {
        case output_action::write:
            // A write at a "(k)" is reported as renamed.
            return facts.beside ? output_outcome::renamed : output_outcome::written;
        case output_action::leave:
            return facts.found == found_there::own_same ? output_outcome::duplicate
                                                        : output_outcome::unchanged;
        case output_action::replace:
            // Over a damaged part of this run's, the output is what the
            // name was meant to hold from the start.
            return facts.found == found_there::own_damaged ? output_outcome::written
                                                           : output_outcome::replaced;
        case output_action::drop:
            return output_outcome::kept;
        case output_action::beside:
        case output_action::look_beside:
        case output_action::no_copy:
        case output_action::give_way:
        case output_action::refuse:
            return output_outcome::none;
    }
    return output_outcome::none;
}

input_verdict verdict_for(bool failed, output_outcome outcome, held what, bool expansion) {
    if (failed) {
        return {input_outcome_word::failed, tally::failed};
    }
    // An expansion counts as expanded whatever it held; otherwise only a picture or text is
    // counted as such, and anything else as skipped.
    tally counted = expansion               ? tally::expanded
                    : what == held::picture ? tally::picture
                    : what == held::text    ? tally::text
                                            : tally::skipped;
    switch (outcome) {
        case output_outcome::none:
            // An input that did not fail and gave no output is skipped, whatever it held.
            return {input_outcome_word::skipped, tally::skipped};
        case output_outcome::written:
            return {input_outcome_word::written, counted};
        case output_outcome::replaced:
            return {input_outcome_word::replaced, counted};
        case output_outcome::unchanged:
            return {input_outcome_word::unchanged, counted};
        case output_outcome::renamed:
            return {input_outcome_word::renamed, counted};
        // Nothing of this input's was written: -n's kept file, a duplicate.
        case output_outcome::kept:
            return {input_outcome_word::kept, tally::skipped};
        case output_outcome::duplicate:
            return {input_outcome_word::duplicate, tally::skipped};
    }
    return {};
}

}  // namespace tarnel
