/*
 * Turns the tool's events into the lines it shows. stream_of sends each event kind to standard
 * output or standard error, and message_for builds the text from the event's kind and fields plus
 * the caller's shown name. Every failure message goes through error() so that it starts with
 * error_prefix. damage_reason and part_name fill in the parenthesised cause and the resource part
 * inside message_for, and are also exported for the folder tool's own wording.
 */
#include "messages.hpp"

#include <cstdio>
#include <cstring>

#include "resource/layout.hpp"

namespace tarnel::messages {

namespace {

// Joins error_prefix and the text with nothing between them, so callers write the words as they
// should follow the prefix, e.g. "Unable to open x!  Aborting...".
std::string error(std::string_view text) { return std::string(error_prefix).append(text); }

// " (<reason>)" for an errno value, or nothing for none.
std::string reason_for(int error_number) {
    // An errno of 0 means no reason is known, so the message gets no parenthesis at all rather
    // than an empty "()".
    if (error_number == 0) {
        return {};
    }
    // For example, ENOSPC gives " (" followed by the C library's text for it and ")", appended
    // right after the file name.
    return std::string(" (").append(std::strerror(error_number)).append(")");
}

}  // namespace

// Our words for a damaged input, the same on every platform and engine; a
// read error is told by the system's text for its errno.
std::string damage_reason(const event& what) {
    // The named faults get fixed words so that the message reads the same on every platform; kinds
    // that are not damage fall out of the switch to an empty string.
    switch (what.fault) {
        case expand_fault::ends_early:
            return "the data ends early";
        case expand_fault::bad_data:
            return "damaged data";
        case expand_fault::wrong_checksum:
            return "wrong checksum";
        case expand_fault::wrong_length:
            return "wrong length";
        case expand_fault::read_error:
            // This is the only case whose wording comes from the C library's strerror, so it
            // differs between platforms.
            return std::strerror(what.error_number);
        case expand_fault::none:
        case expand_fault::write_error:
        case expand_fault::stopped:  // no damage: the folder tool's interrupt
            break;
    }
    return {};
}

// Gives the words that follow "ends inside the"; a value outside the listed parts falls through to
// an empty name.
std::string_view part_name(resource_part part) {
    switch (part) {
        case resource_part::resource_id:
            return "resource id";
        case resource_part::age_name_length:
            return "Age name length";
        case resource_part::age_name:
            return "Age name";
        case resource_part::image_name:
            return "image name";
        case resource_part::bytes_before_image:
            return "bytes before the image data";
        case resource_part::image_data:
            return "image data";
        case resource_part::text_type:
            return "text type";
        case resource_part::short_text_length:
            return "short text length";
        case resource_part::short_text:
            return "short text";
        case resource_part::long_text_length:
            return "long text length";
        case resource_part::long_text:
            return "long text";
    }
    return {};
}

// The version is appended directly after the "v", so "1.2" reads "v1.2 --"; the text starts with
// two blank lines and a tab.
std::string banner(std::string_view version) {
    return std::string("\n\n\t\t-- Quorvane Tarnel Extractor v")
        .append(version)
        .append(
            " --\n\n"
            "WARNING: This program is not authorised by Marrowick or Dovrel.\n"
            "It is provided as-is.  The author(s) of this program are not responsible\n"
            "for any use of this program.  Use at your own risk!\n");
}

std::string usage() {
    return "\n\tSyntax:\n"
           "\t\ttarnel_extract.exe -[e|j|t|x|h] <infilename>\n"
           "\n\tThe available switches are as follows:\n"
           "\t\te - Extracts any resources from <infilename>.\n"
           "\t\tj - Extracts only JPEG resources from <infilename>.\n"
           "\t\tt - Extracts only TEXT resources from <infilename>.\n"
           "\t\tx - Expand only.  Uncompresses <infilename>\n\t\t    but does not process it.\n"
           "\t\th - Displays this help screen.";
}

// Progress and success reports go to standard output; every failure, the unsupported-text notice
// included, goes to standard error. A value outside the listed kinds also ends on standard error.
stream stream_of(event_kind kind) {
    switch (kind) {
        case event_kind::jpeg_started:
        case event_kind::age_absent:
        case event_kind::age_named:
        case event_kind::image_named:
        case event_kind::jpeg_output_named:
        case event_kind::jpeg_written:
        case event_kind::text_started:
        case event_kind::text_output_named:
        case event_kind::text_written:
        case event_kind::unrecognised:
        case event_kind::expansion_complete:
            return stream::out;
        case event_kind::text_unsupported:
        case event_kind::input_not_opened:
        case event_kind::output_not_opened:
        case event_kind::not_written:
        case event_kind::not_replaced:
        case event_kind::not_deleted:
        case event_kind::input_damaged:
        case event_kind::temp_not_read:
        case event_kind::expanded_not_read:
        case event_kind::resource_incomplete:
            break;
    }
    return stream::err;
}

// shown is copied once into a std::string so that it can be joined with operator+; kinds whose
// message names nothing ignore it.
std::string message_for(const event& what, std::string_view shown) {
    const std::string text(shown);
    switch (what.kind) {
        case event_kind::jpeg_started:
            return "\n\tExtracting JPEG Resource...";
        case event_kind::age_absent:
            return "\tAge is absent.";
        case event_kind::age_named:
            return "\tAge is " + text + ".";
        case event_kind::image_named:
            return "\tImage name is \"" + text + "\".";
        case event_kind::jpeg_output_named:
            return "\tPreparing to write image data to \"" + text + "\"...";
        case event_kind::jpeg_written:
            return "\tExtraction of JPEG resource was successful.";
        case event_kind::text_started:
            return "\n\tExtracting TEXT Resource...";
        case event_kind::text_output_named:
            return "\tPreparing to write text data to \"" + text + "\"...";
        case event_kind::text_written:
            return "\tExtraction of TEXT resource was successful.";
        case event_kind::unrecognised:
            return "\tUnrecognised datatype.  Skipping file.";
        case event_kind::expansion_complete:
            return "\tExpansion complete.";
        case event_kind::text_unsupported:
            return "\tThis type of text resource is currently unsupported.  Skipping file.";
        case event_kind::input_not_opened:
            return error("Unable to open " + text + "!  Aborting...");
        case event_kind::output_not_opened:
            return error("Unable to open " + text + " for writing!  Aborting...");
        case event_kind::not_written:
            // With shown "a.jpg" and ENOSPC this reads "Unable to write a.jpg (<reason>)!
            // Aborting..." after the prefix; with error_number 0 it is "Unable to write a.jpg!
            // Aborting...".
            return error("Unable to write " + text + reason_for(what.error_number) + "!  Aborting...");
        case event_kind::not_replaced:
            return error("Unable to replace " + text + " (the input is damaged)!  Aborting...");
        case event_kind::not_deleted:
            return error("Unable to delete " + text + reason_for(what.error_number) + "!");
        case event_kind::input_damaged:
            // This is the only error that says the run goes on, using what was expanded;
            // damage_reason supplies the words inside the parentheses.
            return error("Unable to expand all of " + text + " (" + damage_reason(what) +
                         ")!  Continuing with what was expanded...");
        case event_kind::temp_not_read:
            return error("Unable to read " + text + "!  Aborting...");
        case event_kind::expanded_not_read:
            return error("Unable to read the expanded data!  Aborting...");
        case event_kind::resource_incomplete:
            // part_name returns a string_view, so it is wrapped in std::string before it can be
            // concatenated.
            return error("Incomplete resource: it ends inside the " + std::string(part_name(what.part)) +
                         "!  Aborting...");
    }
    // Reached only for a kind outside the enum, which then yields an empty message.
    return {};
}

}  // namespace tarnel::messages
