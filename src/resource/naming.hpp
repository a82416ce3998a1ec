// Names of the output files. A name is built from bytes of the resource and
// then made safe as a whole, extension included, before it is shown or used.
#pragma once

#include <string>
#include <string_view>

namespace tarnel {

// Replaces, in place, each byte that no Windows file name may hold with an
// apostrophe: < > : " \ / ? * |, and also NUL, which every operating system
// would take as the end of the name (so the file would land under another,
// shorter name, possibly an existing one). Every other byte is kept as it is:
// no trimming, no case change, no length limit, no character-set conversion.
// Because both slashes go, a sanitised name never leaves the working directory.
void sanitise_file_name(std::string& name);

// What stands for the Age name of a resource that has none.
inline constexpr std::string_view no_age_name = "No Age";

// "<age> - <image>(<id>).jpg", sanitised: of the names' bytes, or of their
// text (name_text.hpp), which is sanitised as characters so.
std::string composed_jpeg_name(std::string_view age_name, std::string_view image_name,
                               std::string_view resource_id);
// composed_jpeg_name() of the resource's bytes, as the tool's text.
std::string jpeg_output_name(std::string_view age_name, std::string_view image_name,
                             std::string_view resource_id);

// "<id>.txt", sanitised.
std::string text_output_name(std::string_view resource_id);

// The expanded data's file beside its input: "<input>.temp".
std::string temp_name_for(const std::string& input_name);
// -x's product: the temp name, or with an output folder ("" for none, else
// ending in a separator) "<output_dir><input's file name>.temp".
std::string product_name(const std::string& input, const std::string& output_dir);

// The folder tool's names beside an output's: "<stem> (<n>)<ext>" of path
// (--rename), where the extension is what follows the last dot of its file
// name (none for a name without one, or that starts with it), and
// "<stem>.partial<ext>" (a damaged input's part), split the same way.
std::string renamed_path(const std::string& path, unsigned n);
std::string partial_path(const std::string& path);
// --rename tries "(2)" up to "(most_renamed - 1)".
inline constexpr unsigned most_renamed = 10000;

// The folder tool's page, in the output folder.
inline constexpr std::string_view page_file_name = "index.html";

}  // namespace tarnel
