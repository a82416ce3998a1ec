// The tool's messages as the tests expect them, written out by hand (tabs,
// newlines, two spaces after a full stop), once for every test.
#pragma once

#include <string>
#include <string_view>

namespace tarnel::test {

// The banner, written out by hand: every run starts with it.
inline constexpr std::string_view banner =
    "\n\n\t\t-- Quorvane Tarnel Extractor v1.1 --\n\n"
    "WARNING: This program is not authorised by Marrowick or Dovrel.\n"
    "It is provided as-is.  The author(s) of this program are not responsible\n"
    "for any use of this program.  Use at your own risk!\n\n";

inline constexpr std::string_view usage_text =
    "\n\tSyntax:\n"
    "\t\ttarnel_extract.exe -[e|j|t|x|h] <infilename>\n"
    "\n\tThe available switches are as follows:\n"
    "\t\te - Extracts any resources from <infilename>.\n"
    "\t\tj - Extracts only JPEG resources from <infilename>.\n"
    "\t\tt - Extracts only TEXT resources from <infilename>.\n"
    "\t\tx - Expand only.  Uncompresses <infilename>\n\t\t    but does not process it.\n"
    "\t\th - Displays this help screen.\n";

// An error line: "\n\t** Error - " + text + "\n".
inline std::string error_line(std::string_view text) { return "\n\t** Error - " + std::string(text) + "\n"; }

inline std::string cannot_open_for_writing(std::string_view name) {
    return error_line("Unable to open " + std::string(name) + " for writing!  Aborting...");
}

inline std::string incomplete(std::string_view what) {
    return error_line("Incomplete resource: it ends inside the " + std::string(what) + "!  Aborting...");
}

inline std::string damaged_input(std::string_view input, std::string_view reason) {
    return error_line("Unable to expand all of " + std::string(input) + " (" + std::string(reason) +
                      ")!  Continuing with what was expanded...");
}

inline const std::string interrupted = error_line("Interrupted!  Unfinished files removed.");
inline const std::string unrecognised = "\tUnrecognised datatype.  Skipping file.\n";
inline const std::string expansion_complete = "\tExpansion complete.\n";

inline std::string cannot_open_input(std::string_view name) {
    return error_line("Unable to open " + std::string(name) + "!  Aborting...");
}

inline std::string cannot_replace_after_damage(std::string_view name) {
    return error_line("Unable to replace " + std::string(name) + " (the input is damaged)!  Aborting...");
}

inline std::string cannot_read_temp(std::string_view temp) {
    return error_line("Unable to read " + std::string(temp) + "!  Aborting...");
}

inline const std::string cannot_read_expanded = error_line("Unable to read the expanded data!  Aborting...");
inline const std::string unsupported_text =
    "\tThis type of text resource is currently unsupported.  Skipping file.\n";

inline const std::string jpeg_announced = "\n\tExtracting JPEG Resource...\n";
inline const std::string text_announced = "\n\tExtracting TEXT Resource...\n";
inline const std::string jpeg_success = "\tExtraction of JPEG resource was successful.\n";
inline const std::string text_success = "\tExtraction of TEXT resource was successful.\n";

// What the JPEG extractor prints up to the writing of the picture.
inline std::string jpeg_prepared(std::string_view age_line, std::string_view image_name,
                                 std::string_view output_name) {
    return jpeg_announced + "\t" + std::string(age_line) + "\n\tImage name is \"" + std::string(image_name) +
           "\".\n\tPreparing to write image data to \"" + std::string(output_name) + "\"...\n";
}

// What the JPEG extractor prints for a picture written whole.
inline std::string jpeg_messages(std::string_view age_line, std::string_view image_name,
                                 std::string_view output_name) {
    return jpeg_prepared(age_line, image_name, output_name) + jpeg_success;
}

// The picture most tests use: Age "Garden", image "Bench", id 00 2A 07.
inline const std::string garden_bench_name = "Garden - Bench(02a7).jpg";
inline const std::string garden_bench_messages = jpeg_messages("Age is Garden.", "Bench", garden_bench_name);

// What the TEXT extractor prints up to the writing of the texts, and for
// texts written whole.
inline std::string text_prepared(std::string_view output_name) {
    return text_announced + "\tPreparing to write text data to \"" + std::string(output_name) + "\"...\n";
}
inline std::string text_messages(std::string_view output_name) {
    return text_prepared(output_name) + text_success;
}

}  // namespace tarnel::test
