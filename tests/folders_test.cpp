// End-to-end: tarnel_extract_all, the real executable, in fresh scratch
// folders. Each case states the exit status, stdout, stderr and every file
// afterwards; the files are also held against what tarnel_extract makes
// of each input on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>
#endif
#ifdef __linux__
#include <sys/mount.h>
#endif

#include "garden.hpp"
#include "gzip.hpp"
#include "resource_builder.hpp"
#include "test_support.hpp"

namespace {

using tarnel::test::as_shown;
using tarnel::test::below;
using tarnel::test::native;
using tarnel::test::run_all;

namespace build = tarnel::build;
namespace fs = std::filesystem;
using tarnel::test::file_map;
using namespace std::string_literals;

using tarnel::test::garden;
using tarnel::test::garden_name;
using tarnel::test::with_wrong_checksum;
// Reference to the picture bytes that garden expands to; every case that expects garden's output
// compares the written file against it, and the listings put its size at 16 bytes.
const std::string& picture = tarnel::test::garden_picture;
using tarnel::test::garden_data;
// A gzipped text resource; the cases expect it to come out as 501c.txt holding note_bytes, and its
// resource id as 05001c in JSON.
const std::string note =
    build::gzip(build::text_resource({{0x05, 0x00, 0x1C}, 0, "Short", "Long text", "", {}}));
// The text file made from note: the short text, an empty line, then the long text, "Short" +
// "\n\n" + "Long text", 5 + 2 + 9 = 16 bytes, the 16 that "16 B written" and the listings report.
const std::string note_bytes = "Short\n\nLong text";
// The same name as garden's, other bytes.
const std::string other_garden =
    build::gzip(build::jpeg_resource({{0x00, 0x2A, 0x07}, "Garden", "Bench", "\xFF\xD8 another \xFF\xD9"s}));
// A picture whose output name is "b - b(0bb).jpg".
const std::string input_named_output =
    build::gzip(build::jpeg_resource({{0x00, 0x0B, 0x0B}, "b", "b", picture}));

// ------------------------------------------------------------ the same files as tarnel_extract

// Inputs of every kind, with outputs of different names.
file_map corpus() {
    // A 200000-byte picture kept uncompressed here; only the first 2000 bytes of its gzip stream
    // go into the corpus, so that input's data ends early.
    const std::string big =
        build::jpeg_resource({{0x01, 0x00, 0x01}, "Big", "Cut", tarnel::test::picture_of(200000, 3)});
    // Kept uncompressed; it is gzipped whole below as deep/ends_in_text.tarnel.
    const std::string long_text = build::text_resource({{0x01, 0x00, 0x02}, 0, "S", "L", "", 100u});
    // Keys ending in '/' are folders with empty bytes. The inputs mix gzipped and plain resources,
    // a text of unsupported kind 2, a header of kind 0x33, a too-short file, a cut stream, a wrong
    // checksum and a .txt file that a folder run must not take. Each input that yields a file must
    // yield a distinct name, since every output lands flat in out/.
    return {
        {"src/", ""},
        {"src/garden.tarnel", garden},
        {"src/note.tarnel", note},
        {"src/plain.tarnel", build::jpeg_resource({{0x01, 0x00, 0x03}, "", "Plain", picture})},
        {"src/unsupported.tarnel",
         build::gzip(build::text_resource({{0x01, 0x00, 0x04}, 2, "S", "L", "", {}}))},
        {"src/other.tarnel", build::gzip(build::header(0x33, {0x01, 0x00, 0x05}) + "body")},
        {"src/short.tarnel", "short"},
        {"src/deep/", ""},
        {"src/deep/cut.tarnel", build::gzip(big).substr(0, 2000)},
        {"src/deep/wrong_crc.tarnel",
         [] {
             // The gzip trailer is the CRC-32 followed by the 4-byte length. Index size - 6 is
             // therefore the third byte of the CRC. Flipping one bit there lets the data inflate
             // in full while the checksum fails.
             std::string gz = build::gzip(build::jpeg_resource({{0x01, 0x00, 0x06}, "A", "Crc", picture}));
             gz[gz.size() - 6] ^= 0x40;
             return gz;
         }()},
        {"src/deep/ends_in_text.tarnel", build::gzip(long_text)},
        {"src/deep/not_taken.txt", garden},
    };
}

// The result that tarnel_extract_all should give for one corpus: the files it should leave in
// out/, and the counts that its summary line should show.
struct expected_run {
    file_map outputs;
    // Each .tarnel input falls into exactly one of pictures, texts, expanded, skipped and failed,
    // so these five always add up to inputs.
    std::size_t inputs = 0, pictures = 0, texts = 0, expanded = 0, skipped = 0, failed = 0;
};

// What tarnel_extract makes of each input, each alone in an empty folder.
expected_run by_tarnel_extract(const file_map& inputs, const std::string& mode) {
    // Each input is run through tarnel_extract on its own. The products are renamed as the folder
    // tool names them, and the outcome is counted the way the folder tool's summary counts it.
    expected_run expected;
    for (const auto& [name, bytes] : inputs) {
        // Skips folder entries (trailing '/') and names that do not end in ".tarnel", such as
        // src/deep/not_taken.txt. The size check keeps substr from throwing out_of_range on names
        // shorter than 7 characters.
        if (name.back() == '/' || name.size() < 7 || name.substr(name.size() - 7) != ".tarnel") {
            continue;
        }
        ++expected.inputs;
        // A fresh folder for each input, so that one input's products cannot be mistaken for
        // another's.
        const tarnel::test::scratch_dir alone;
        tarnel::test::write_file(alone.path() / "in.tarnel", bytes);
        // tarnel_extract always sees the input as in.tarnel. Any output name that depends on the
        // input's name therefore has to be mapped back below.
        const auto run = tarnel::test::run_tool(alone.path(), {mode, "in.tarnel"});
        file_map made = tarnel::test::snapshot(alone.path());
        // After this erase, only what the tool made is left.
        made.erase("in.tarnel");
        for (const auto& [output, data] : made) {
            // -x's product is named after its input.
            const std::string base = name.substr(name.rfind('/') + 1);
            // Under -x, tarnel_extract names its product after the input. "in.tarnel.temp" becomes
            // e.g. "garden.tarnel.temp", while content-named outputs such as a .jpg keep their
            // names.
            expected.outputs[output == "in.tarnel.temp" ? base + ".temp" : output] = data;
        }
        // When an input fails outside -x, whatever tarnel_extract left behind is expected under
        // partial_name, the name the folder tool gives a damaged input's part. Under -x the
        // product keeps its name.
        if (run.status != 0 && mode != "-x") {
            // The folder tool names a damaged input's part apart.
            for (const auto& [output, data] : made) {
                // The plain name is erased before the partial one is set, so a damaged input never
                // yields both.
                expected.outputs.erase(output);
                expected.outputs[tarnel::test::partial_name(output)] = data;
            }
        }
        // Whether the first product's name holds ".jpg" decides the picture or text count. For an
        // input that made nothing, this is false and unused.
        const bool jpg = !made.empty() && made.begin()->first.find(".jpg") != std::string::npos;
        // The order sets precedence: a failure counts as failed even if it left a part, and a
        // clean run that made nothing counts as skipped (unrecognised or unsupported). Only then
        // does the mode, or the kind of product, choose the counter.
        if (run.status != 0) {
            ++expected.failed;
        } else if (made.empty()) {
            ++expected.skipped;
        } else if (mode == "-x") {
            ++expected.expanded;
        } else if (jpg) {
            ++expected.pictures;
        } else {
            ++expected.texts;
        }
    }
    return expected;
}

// Checks every mode with one worker and with three. out/ must hold exactly what tarnel_extract
// gave input by input, src/ must be untouched, the status must follow the failures, and stdout
// must end in the summary.
TEST(Folders, GiveTheFilesTarnelExtractGivesAndWriteNothingBesideTheInputs) {
    const file_map inputs = corpus();
    // Each const char* is copied into a std::string, so SCOPED_TRACE and the comparisons below
    // take it as text.
    for (const std::string mode : {"-e", "-j", "-t", "-x"}) {
        SCOPED_TRACE(mode);
        const expected_run expected = by_tarnel_extract(inputs, mode);
        // Both worker counts are held against the same expected_run, so the number of workers must
        // not change any file or count.
        for (const std::string jobs : {"1", "3"}) {
            const tarnel::test::scratch_dir dir;
            tarnel::test::lay_out(dir.path(), inputs);
            // src is named as a folder; -C out puts every product in a folder of its own beside
            // it.
            const auto run = run_all(dir.path(), {mode, "-p", jobs, "-C", "out", "src"});
            const file_map after = tarnel::test::snapshot(dir.path());
            // The keys are compared without the out/ prefix, because by_tarnel_extract records
            // bare output names.
            EXPECT_EQ(below(after, "out/"), expected.outputs);
            // The tool must neither write beside the inputs nor alter them.
            EXPECT_EQ(below(after, "src/"), below(inputs, "src/")) << "the source folder changed";
            // 1 when any input failed, else 0; usage errors take 2, which the cases below check.
            EXPECT_EQ(run.status, expected.failed > 0 ? 1 : 0);
            // Pluralises: counted(1, "file", "files") gives "1 file", and counted(0, "text",
            // "texts") gives "0 texts".
            const auto counted = [](std::size_t n, const char* one, const char* many) {
                return std::to_string(n) + " " + (n == 1 ? one : many);
            };
            // Each input counted once, whatever the mode.
            const std::string last_line =
                counted(expected.inputs, "file", "files") + ": " +
                (mode == "-x" ? std::to_string(expected.expanded) + " expanded, "
                              : counted(expected.pictures, "picture", "pictures") + ", " +
                                    counted(expected.texts, "text", "texts") + ", ") +
                std::to_string(expected.skipped) + " skipped, " + std::to_string(expected.failed) +
                " failed\n";
            // The size check comes first, so substr never throws on a stdout shorter than the
            // expected line.
            EXPECT_TRUE(run.out.size() >= last_line.size() &&
                        run.out.substr(run.out.size() - last_line.size()) == last_line)
                << run.out << " instead of " << last_line;
        }
    }
}

// ------------------------------------------------------------ cases

struct folder_case {
    // Becomes the test's name through the generator below, so each must be unique and hold only
    // letters, digits and underscores.
    const char* what;
    // Laid out in a fresh scratch folder before the run.
    file_map before;
    // Passed to tarnel_extract_all as they stand, relative to the scratch folder.
    std::vector<std::string> args;
    // Compared whole, not just its tail as above.
    int status;
    // Compared whole, not just its tail as above.
    std::string out;
    // Compared whole, not just its tail as above.
    std::string err;
    file_map after;  // the whole folder afterwards
};

// Found by gtest through argument-dependent lookup, so a failing case prints its name rather than
// a dump of its bytes.
void PrintTo(const folder_case& c, std::ostream* os) { *os << c.what; }

// The parameterised fixture that runs each folder_case below.
class Cases : public ::testing::TestWithParam<folder_case> {};

// Runs one case in its own scratch folder and compares all four results exactly, so any extra
// line, file or leftover fails the case.
TEST_P(Cases, StateStatusOutputsAndFiles) {
    const folder_case& c = GetParam();
    const tarnel::test::scratch_dir dir;
    tarnel::test::lay_out(dir.path(), c.before);
    const auto run = run_all(dir.path(), c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    // The snapshot covers the inputs too, so a changed or removed input shows here.
    EXPECT_EQ(tarnel::test::snapshot(dir.path()), c.after);
}

// The two lines that follow the specific message of every status-2 case.
const std::string usage_tail =
    "Usage: tarnel_extract_all [-e|-j|-t|-x] [OPTION]... PATH...\n"
    "Try 'tarnel_extract_all --help' for more information.\n";

// a/x.tarnel and b/x.tarnel hold the same bytes, and b/y.tarnel holds the text. The returned map
// is new on each call, so callers may pass it to plus freely.
file_map two_gardens() {
    return {{"a/", ""}, {"a/x.tarnel", garden}, {"b/", ""}, {"b/x.tarnel", garden}, {"b/y.tarnel", note}};
}

// Why a folder cannot be made below a file, in the system's words.
#ifdef _WIN32
const std::string not_a_folder = "No such file or directory\n";
#else
// The strerror text for ENOTDIR, which the tool appends when x.tarnel/out cannot be made below a
// file.
const std::string not_a_folder = "Not a directory\n";
#endif

// files with more added, or put in place of what they name.
file_map plus(file_map files, const file_map& more) {
    // Later entries replace earlier ones under the same key, which is how plus puts new bytes in
    // place of a name.
    for (const auto& [name, bytes] : more) {
        files[name] = bytes;
    }
    // The copied map with more merged in; the caller's original is untouched.
    return files;
}

// The status is 2 for usage errors, 1 when an input failed, and 0 otherwise. The byte counts
// follow from 16-byte outputs: one picture is "16 B written", and a picture plus a text is 32. -q
// drops every line but the summary. The first input in path order keeps a name, whatever the order
// of the PATHs: with "b" "a", it is a/x.tarnel.
INSTANTIATE_TEST_SUITE_P(
    Folders, Cases,
    ::testing::Values(
        // A usage error has a status of its own, apart from failed inputs.
        folder_case{"missing_path", {}, {"-e"}, 2, "", "tarnel_extract_all: missing PATH\n" + usage_tail, {}},
        folder_case{"unknown_option",
                    {},
                    {"--frobnicate", "x"},
                    2,
                    "",
                    "tarnel_extract_all: unrecognized option '--frobnicate'\n" + usage_tail,
                    {}},
        folder_case{"bad_jobs",
                    {},
                    {"-p", "many", "x"},
                    2,
                    "",
                    "tarnel_extract_all: invalid number of jobs: 'many' (1 to 64)\n" + usage_tail,
                    {}},
        folder_case{"ambiguous_option",
                    {},
                    {"--ex", "x"},
                    2,
                    "",
                    "tarnel_extract_all: option '--ex' is ambiguous\n" + usage_tail,
                    {}},
        folder_case{"empty_output_dir",
                    {{"x.tarnel", garden}},
                    {"-C", "", "x.tarnel"},
                    2,
                    "",
                    "tarnel_extract_all: the output folder's name is empty\n" + usage_tail,
                    {{"x.tarnel", garden}}},
        // -C naming a file is refused before any input is read: one line
        // that names it, and nothing made.
        folder_case{"output_dir_is_a_file",
                    {{"x.tarnel", garden}, {"out", "mine"}},
                    {"-C", "out", "x.tarnel"},
                    1,
                    "",
                    "tarnel_extract_all: cannot make the output folder out: File exists\n",
                    {{"x.tarnel", garden}, {"out", "mine"}}},
        folder_case{"one_picture",
                    {{"x.tarnel", garden}},
                    {"x.tarnel"},
                    0,
                    "16 B written\n1 file: 1 picture, 0 texts, 0 skipped, 0 failed\n",
                    "",
                    {{"x.tarnel", garden}, {garden_name, picture}}},
        folder_case{
            "quiet",
            {{"x.tarnel", garden}, {"y.tarnel", note}},
            {"-q", "."},
            0,
            "2 files: 1 picture, 1 text, 0 skipped, 0 failed\n",
            "",
            {{"x.tarnel", garden}, {"y.tarnel", note}, {garden_name, picture}, {"501c.txt", note_bytes}}},
        folder_case{"verbose_with_one_worker",
                    {{"x.tarnel", garden}, {"y.tarnel", note}, {"z.tarnel", "stray"}},
                    {"-v", "-p", "1", "."},
                    0,
                    as_shown("./x.tarnel: jpeg -> " + garden_name +
                             "\n"
                             "./y.tarnel: text -> 501c.txt\n"
                             "./z.tarnel: unrecognised\n"
                             "32 B written\n"
                             "3 files: 1 picture, 1 text, 1 skipped, 0 failed\n"),
                    as_shown("./z.tarnel: not a resource: too short to hold one\n"),
                    {{"x.tarnel", garden},
                     {"y.tarnel", note},
                     {"z.tarnel", "stray"},
                     {garden_name, picture},
                     {"501c.txt", note_bytes}}},
        folder_case{"output_folder_that_cannot_be_made",
                    {{"x.tarnel", garden}},
                    {"-C", "x.tarnel/out", "x.tarnel"},
                    1,
                    "",
                    // The folder as it was given.
                    "tarnel_extract_all: cannot make the output folder x.tarnel/out: " + not_a_folder,
                    {{"x.tarnel", garden}}},
        folder_case{"missing_input",
                    {},
                    {"nope.tarnel"},
                    1,
                    "0 B written\n1 file: 0 pictures, 0 texts, 0 skipped, 1 failed\n",
                    "nope.tarnel: No such file or directory\n",
                    {}},
        folder_case{"stray_file_is_named_not_failed",
                    {{"stray.tarnel", "not a resource"}, {"x.tarnel", garden}},
                    {"-q", "."},
                    0,
                    "2 files: 1 picture, 0 texts, 1 skipped, 0 failed\n",
                    as_shown("./stray.tarnel: not a resource: too short to hold one\n"),
                    {{"stray.tarnel", "not a resource"}, {"x.tarnel", garden}, {garden_name, picture}}},
        folder_case{"a_type_the_mode_does_not_take_is_only_counted",
                    {{"y.tarnel", note}},
                    {"-j", "-q", "y.tarnel"},
                    0,
                    "1 file: 0 pictures, 0 texts, 1 skipped, 0 failed\n",
                    "",
                    {{"y.tarnel", note}}},
        folder_case{"identical_copies_are_duplicates",
                    two_gardens(),
                    {"-C", "out", "b", "a"},
                    0,
                    "32 B written\n2 written, 1 duplicate\n3 files: 1 picture, 1 text, 1 skipped, 0 failed\n",
                    "",
                    plus(two_gardens(),
                         {{"out/", ""}, {"out/" + garden_name, picture}, {"out/501c.txt", note_bytes}})},
        folder_case{"other_bytes_under_one_name_the_first_path_keeps_it",
                    plus(two_gardens(), {{"b/x.tarnel", other_garden}}),
                    {"-q", "-C", "out", "b", "a"},
                    1,
                    "3 files: 1 picture, 1 text, 0 skipped, 1 failed\n",
                    as_shown("b/x.tarnel: out/" + garden_name +
                             " is taken by a/x.tarnel, with other bytes (--rename writes it beside)\n"),
                    plus(plus(two_gardens(), {{"b/x.tarnel", other_garden}}),
                         {{"out/", ""}, {"out/" + garden_name, picture}, {"out/501c.txt", note_bytes}})},
        folder_case{"tree_keeps_folders_apart",
                    two_gardens(),
                    {"-q", "-p", "1", "--tree", "-C", "out", "."},  // one worker makes each folder
                    0,
                    "3 files: 2 pictures, 1 text, 0 skipped, 0 failed\n",
                    "",
                    plus(two_gardens(), {{"out/", ""},
                                         {"out/a/", ""},
                                         {"out/a/" + garden_name, picture},
                                         {"out/b/", ""},
                                         {"out/b/" + garden_name, picture},
                                         {"out/b/501c.txt", note_bytes}})},
        folder_case{
            "expand_only_into_the_output_folder",
            {{"x.tarnel", garden}},
            {"-x", "-C", "out", "x.tarnel"},
            0,
            "176 B written\n1 file: 1 expanded, 0 skipped, 0 failed\n",
            "",
            {{"x.tarnel", garden},
             {"out/", ""},
             {"out/x.tarnel.temp", build::jpeg_resource({{0x00, 0x2A, 0x07}, "Garden", "Bench", picture})}}},
        folder_case{"a_second_run_leaves_the_same_bytes_unchanged",
                    {{"x.tarnel", garden}, {garden_name, picture}},
                    {"x.tarnel"},
                    0,
                    "0 B written\n1 unchanged\n1 file: 1 picture, 0 texts, 0 skipped, 0 failed\n",
                    "",
                    {{"x.tarnel", garden}, {garden_name, picture}}},
        folder_case{"an_older_file_with_other_bytes_is_kept_and_named",
                    {{"x.tarnel", garden}, {garden_name, "older"}},
                    {"-q", "x.tarnel"},
                    1,
                    "1 file: 0 pictures, 0 texts, 0 skipped, 1 failed\n",
                    "x.tarnel: " + garden_name +
                        " is there with other bytes and is kept (-f replaces it, -n keeps it quietly, "
                        "--rename writes beside it)\n",
                    {{"x.tarnel", garden}, {garden_name, "older"}}},
        folder_case{"force_replaces_an_older_file",
                    {{"x.tarnel", garden}, {garden_name, "older"}},
                    {"-f", "x.tarnel"},
                    0,
                    "16 B written\n1 replaced\n1 file: 1 picture, 0 texts, 0 skipped, 0 failed\n",
                    "",
                    {{"x.tarnel", garden}, {garden_name, picture}}},
        folder_case{"no_clobber_keeps_an_older_file",
                    {{"x.tarnel", garden}, {garden_name, "older"}},
                    {"-n", "x.tarnel"},
                    0,
                    "0 B written\n1 kept\n1 file: 0 pictures, 0 texts, 1 skipped, 0 failed\n",
                    "",
                    {{"x.tarnel", garden}, {garden_name, "older"}}},
        folder_case{
            "rename_writes_beside_an_older_file",
            {{"x.tarnel", garden}, {garden_name, "older"}, {"Garden - Bench(02a7) (2).jpg", "older 2"}},
            {"--rename", "-v", "x.tarnel"},
            0,
            "x.tarnel: jpeg -> Garden - Bench(02a7) (3).jpg (renamed)\n"
            "16 B written\n1 renamed\n1 file: 1 picture, 0 texts, 0 skipped, 0 failed\n",
            "",
            {{"x.tarnel", garden},
             {garden_name, "older"},
             {"Garden - Bench(02a7) (2).jpg", "older 2"},
             {"Garden - Bench(02a7) (3).jpg", picture}}},
        folder_case{
            "an_output_never_replaces_an_input_by_default_either",
            {{"a.tarnel", input_named_output}, {"b - b(0bb).jpg", note}},
            {"-q", "a.tarnel", "b - b(0bb).jpg"},
            1,
            "2 files: 0 pictures, 1 text, 0 skipped, 1 failed\n",
            "a.tarnel: b - b(0bb).jpg is an input of this run (or a link to one) and is never replaced (-C "
            "names another folder, --rename writes beside it)\n",
            {{"a.tarnel", input_named_output}, {"b - b(0bb).jpg", note}, {"501c.txt", note_bytes}}},
        folder_case{"expand_only_leaves_the_same_product_unchanged",
                    {{"x.tarnel", garden}, {"out/", ""}, {"out/x.tarnel.temp", garden_data}},
                    {"-x", "-C", "out", "x.tarnel"},
                    0,
                    "0 B written\n1 unchanged\n1 file: 1 expanded, 0 skipped, 0 failed\n",
                    "",
                    {{"x.tarnel", garden}, {"out/", ""}, {"out/x.tarnel.temp", garden_data}}},
        folder_case{
            "an_output_never_replaces_an_input",
            {{"a.tarnel", input_named_output}, {"b - b(0bb).jpg", note}},
            {"-f", "-q", "a.tarnel", "b - b(0bb).jpg"},
            1,
            "2 files: 0 pictures, 1 text, 0 skipped, 1 failed\n",
            "a.tarnel: b - b(0bb).jpg is an input of this run (or a link to one) and is never replaced (-C "
            "names another folder, --rename writes beside it)\n",
            {{"a.tarnel", input_named_output}, {"b - b(0bb).jpg", note}, {"501c.txt", note_bytes}}},
        folder_case{"list_counts_a_copy_as_a_duplicate",
                    two_gardens(),
                    {"--list", "-q", "-C", "out", "."},
                    0,
                    as_shown("./a/x.tarnel\tjpeg\t02a7\tout/" + garden_name +
                             "\t16\twritten\t-\n./b/x.tarnel\tjpeg\t02a7\tout/" + garden_name +
                             "\t16\tduplicate\t-\n./b/y.tarnel\ttext\t501c\tout/501c.txt\t16\twritten\t-\n"),
                    "3 files: 1 picture, 1 text, 1 skipped, 0 failed\n",
                    two_gardens()},
        folder_case{
            "list_writes_nothing",
            plus(two_gardens(), {{"a/short.tarnel", "short"}, {"b/x.tarnel", other_garden}}),
            {"--list", "-C", "out", "."},
            1,
            // Seven fields a row, always: the outcome, then the reason.
            as_shown(
                "./a/short.tarnel\tunrecognised\t-\t-\t-\tskipped\tnot a resource: too short to hold one\n"
                "./a/x.tarnel\tjpeg\t02a7\tout/" +
                garden_name +
                "\t16\twritten\t-\n"
                "./b/x.tarnel\tjpeg\t02a7\tout/" +
                garden_name + "\t-\tfailed\tout/" + garden_name +
                " is taken by ./a/x.tarnel, with other bytes (--rename writes it beside)\n"
                "./b/y.tarnel\ttext\t501c\tout/501c.txt\t16\twritten\t-\n"),
            // The failures, then what the mode would take but skipped, then
            // the summary: stdout holds the listing alone.
            as_shown("./b/x.tarnel: out/" + garden_name +
                     " is taken by ./a/x.tarnel, with other bytes (--rename writes it beside)\n"
                     "./a/short.tarnel: not a resource: too short to hold one\n") +
                "4 files: 1 picture, 1 text, 1 skipped, 1 failed\n",
            plus(two_gardens(), {{"a/short.tarnel", "short"}, {"b/x.tarnel", other_garden}})},
        folder_case{
            "damaged_input_keeps_an_older_file",
            {{"x.tarnel", with_wrong_checksum(garden)}, {"out/", ""}, {"out/" + garden_name, "older"}},
            {"-f", "-C", "out", "x.tarnel"},  // whatever the option: its part goes apart
            1,
            "16 B written\n1 file: 0 pictures, 0 texts, 0 skipped, 1 failed\n",
            as_shown("x.tarnel: damaged input (wrong checksum); what could be expanded is in out/" +
                     tarnel::test::partial_name(garden_name) + "\n"),
            {{"x.tarnel", with_wrong_checksum(garden)},
             {"out/", ""},
             {"out/" + garden_name, "older"},
             {"out/" + tarnel::test::partial_name(garden_name), picture}}},
        folder_case{
            "json_lines",
            {{"x.tarnel", garden}, {"cut.tarnel", garden.substr(0, 30)}},
            {"--json", "-l", "-p", "2", "cut.tarnel", "x.tarnel", "none.tarnel"},
            1,
            // What an input holds is its type, also where it failed.
            "{\"input\":\"cut.tarnel\",\"type\":\"jpeg\",\"id\":\"02a7\",\"resource_id\":\"002a07\","
            "\"output\":null,"
            "\"bytes\":null,"
            "\"outcome\":\"failed\",\"checked\":null,\"error\":\"damaged input (the data ends early)\"}\n"
            "{\"input\":\"none.tarnel\",\"type\":\"failed\",\"id\":null,\"resource_id\":null,\"output\":null,"
            "\"bytes\":null,"
            "\"outcome\":\"failed\",\"checked\":null,\"error\":\"No such file or directory\"}\n"
            "{\"input\":\"x.tarnel\",\"type\":\"jpeg\",\"id\":\"02a7\",\"resource_id\":\"002a07\",\"output\":"
            "\"" +
                garden_name + "\",\"bytes\":16,\"outcome\":\"written\",\"checked\":null}\n",
            "cut.tarnel: damaged input (the data ends early)\n"
            "none.tarnel: No such file or directory\n"
            "3 files: 1 picture, 0 texts, 0 skipped, 2 failed\n",
            {{"x.tarnel", garden}, {"cut.tarnel", garden.substr(0, 30)}}}),
    [](const ::testing::TestParamInfo<folder_case>& param_info) {
        // gtest demands unique, identifier-like names, which every what above is.
        return std::string(param_info.param.what);
    });

// --help and -V both write to stdout only, end with 0, and make nothing in the folder they run in.
TEST(Folders, HelpAndVersionGoToStandardOutput) {
    const tarnel::test::scratch_dir dir;
    const auto help = run_all(dir.path(), {"--help"});
    EXPECT_EQ(help.status, 0);
    // rfind(prefix, 0) can only match at position 0, so comparing its result with 0 is a
    // starts-with test.
    EXPECT_EQ(help.out.rfind("Usage: tarnel_extract_all [-e|-j|-t|-x] [OPTION]... PATH...\n", 0), 0u)
        << help.out;
    EXPECT_NE(help.out.find("--json"), std::string::npos);
    // The help states the same 1-64 range that the bad_jobs case reports.
    EXPECT_NE(help.out.find("run N workers (1-64; by default "), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
    const auto version = run_all(dir.path(), {"-V"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("tarnel_extract_all ", 0), 0u);
    EXPECT_EQ(version.err, "");
    // Neither --help nor -V left any file behind.
    EXPECT_TRUE(tarnel::test::snapshot(dir.path()).empty());
}

// ------------------------------------------------------------ timing

// Many inputs, few names: each run, with one worker or several, gives the
// same files and the same report.
TEST(Folders, TheSameInputsGiveTheSameFilesAndReportWhateverTheWorkers) {
    // 60 inputs spread over in0..in3 by k % 4, with 7 output names by k % 7. Every picture has its
    // own seed, so each name is wanted by several inputs with different bytes. For example, Image
    // 0 comes from k = 0, 7, 14, ... 56, nine inputs.
    file_map inputs;
    for (int k = 0; k < 60; ++k) {
        const std::string folder = "in" + std::to_string(k % 4) + "/";
        inputs[folder] = "";
        const std::string image = "Image " + std::to_string(k % 7);
        inputs[folder + std::to_string(k) + ".tarnel"] = build::gzip(build::jpeg_resource(
            {{0x00, 0x00, 0x07}, "Age", image, tarnel::test::picture_of(3000, static_cast<unsigned>(k))}));
    }
    // Holds the first run's report and files, the reference each later run is compared with.
    std::optional<tarnel::test::run_result> first;
    std::optional<file_map> first_files;
    // "4" runs twice, so that a run-to-run difference at one worker count is caught too.
    for (const std::string jobs : {"1", "4", "4", "8"}) {
        SCOPED_TRACE(jobs);
        const tarnel::test::scratch_dir dir;
        tarnel::test::lay_out(dir.path(), inputs);
        // The PATHs are given in reverse. The outcome must still follow the inputs' sorted paths,
        // which the next checks depend on.
        const auto run = run_all(dir.path(), {"-p", jobs, "-C", "out", "in3", "in2", "in1", "in0"});
        const file_map files = tarnel::test::snapshot(dir.path());
        // Status 1 because every name but the first claim of it collides with other bytes.
        EXPECT_EQ(run.status, 1);
        // One file per image name: 7.
        EXPECT_EQ(below(files, "out/").size(), 7u);
        if (!first) {
            first = run;
            first_files = files;
            continue;
        }
        // Report and files must match the first run byte for byte.
        EXPECT_EQ(run.out, first->out);
        EXPECT_EQ(run.err, first->err);
        EXPECT_EQ(files, *first_files);
    }
    // in0/0.tarnel sorts before every other input of Image 0.
    EXPECT_EQ(first_files->at("out/Age - Image 0(007).jpg"), tarnel::test::picture_of(3000, 0));

    // The listing: in the inputs' order, whatever order the workers finish in.
    const tarnel::test::scratch_dir dir;
    // One layout serves all listing runs, since -l writes nothing.
    tarnel::test::lay_out(dir.path(), inputs);
    std::optional<std::string> first_listing;
    for (const std::string jobs : {"1", "8", "8", "8"}) {
        SCOPED_TRACE(jobs);
        // JSON lines, one per input; no -C, as nothing is written.
        const auto listed = run_all(dir.path(), {"--json", "-l", "-p", jobs, "in3", "in2", "in1", "in0"});
        std::vector<std::string> inputs_listed;
        // Takes, from each line of the listing, the text after its "input" key up to the next
        // quote.
        for (std::size_t at = 0; at < listed.out.size();) {
            const std::size_t end = listed.out.find('\n', at);
            const std::size_t name = listed.out.find("\"input\":\"", at) + 10;
            inputs_listed.push_back(listed.out.substr(name, listed.out.find('"', name) - name));
            at = end + 1;
        }
        // One record per input, none lost or doubled between workers.
        EXPECT_EQ(inputs_listed.size(), 60u);
        // Sorted by path, although in3 was named first and eight workers may finish in any order.
        EXPECT_TRUE(std::is_sorted(inputs_listed.begin(), inputs_listed.end()));
        if (!first_listing) {
            first_listing = listed.out;
        }
        // Byte-identical across worker counts and repeated runs.
        EXPECT_EQ(listed.out, *first_listing);
    }
}

// An input whose resource ends early writes nothing, and so keeps no name
// from a later input: whole, or damaged too (a second member cut short).
TEST(Folders, AnInputThatWritesNothingKeepsNoName) {
    // A picture resource with no image data; cutting its last 10 bytes makes it end among the
    // bytes before the image data.
    const std::string head = build::jpeg_head({{0x00, 0x2A, 0x07}, "Garden", "Bench", ""});
    // Gzipped after the cut, so the gzip stream itself is whole and only the resource ends early.
    const std::string ends_early = build::gzip(head.substr(0, head.size() - 10));
    // The second case appends 1F 8B 08, the gzip magic and deflate method byte: a second member
    // that stops in its header, which the tool reports as damaged input.
    const std::pair<std::string, std::string> cases[] = {
        {ends_early, "incomplete resource: it ends inside the bytes before the image data"},
        {ends_early + "\x1F\x8B\x08", "damaged input (the data ends early)"},
    };
    // Each case runs in a fresh scratch folder, so the two cannot share state.
    for (const auto& [input, reason] : cases) {
        SCOPED_TRACE(reason);
        // a.tarnel sorts first and would claim garden's name, since it carries the same id and
        // names. Having written nothing, it must leave that name to b.tarnel.
        const file_map inputs = {{"a.tarnel", input}, {"b.tarnel", garden}};
        const tarnel::test::scratch_dir dir;
        tarnel::test::lay_out(dir.path(), inputs);
        // Both inputs go into the one out/ folder, so their claims on garden's name meet there.
        const auto run = run_all(dir.path(), {"-q", "-C", "out", "a.tarnel", "b.tarnel"});
        // Status 1 for a's failure, although b succeeds.
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "2 files: 1 picture, 0 texts, 0 skipped, 1 failed\n");
        EXPECT_EQ(run.err, "a.tarnel: " + reason + "\n");
        // out/ holds only b's picture: no part of a and no collision report.
        EXPECT_EQ(tarnel::test::snapshot(dir.path()),
                  plus(inputs, {{"out/", ""}, {"out/" + garden_name, picture}}));
    }
}

// A damaged input whose text then ends early wrote nothing: it keeps no
// name from a later damaged input either, which writes what it could.
TEST(Folders, ADamagedInputThatWroteNothingKeepsNoName) {
    // The same resource as note, left uncompressed so it can be cut.
    const std::string text = build::text_resource({{0x05, 0x00, 0x1C}, 0, "Short", "Long text", "", {}});
    // The text loses its last 3 bytes, and a truncated second gzip member follows. The input is
    // both damaged and empty of output, so nothing of it is written.
    const std::string cut = build::gzip(text.substr(0, text.size() - 3)) + "\x1F\x8B\x08";
    // The whole text inflates but fails its checksum, so it is written as a part.
    const std::string bad_checksum = with_wrong_checksum(note);
    // a sorts first, but writes nothing and claims no name, so b's part takes it.
    const file_map inputs = {{"a.tarnel", cut}, {"b.tarnel", bad_checksum}};
    const tarnel::test::scratch_dir dir;
    tarnel::test::lay_out(dir.path(), inputs);
    const auto run = run_all(dir.path(), {"-q", "-C", "out", "a.tarnel", "b.tarnel"});
    EXPECT_EQ(run.status, 1);
    // a's line offers no part; b's line names the part it wrote.
    EXPECT_EQ(run.err,
              "a.tarnel: damaged input (the data ends early)\n"
              "b.tarnel: damaged input (wrong checksum); what could be expanded is in " +
                  as_shown("out/501c.partial.txt") + "\n");
    // The part of 501c.txt is named 501c.partial.txt; nothing else is in out/.
    EXPECT_EQ(tarnel::test::snapshot(dir.path()),
              plus(inputs, {{"out/", ""}, {"out/501c.partial.txt", note_bytes}}));
}

// ------------------------------------------------------------ the README

// What a page of the tool's own stands for in a folder's snapshot.
const std::string a_page = "(a page of the tool's)";

// A line of the README's shell block as it appears there, comment included, with the status it
// should end with and the files it should add to the laid-out inputs.
struct readme_line {
    std::string line;
    int status;
    file_map made;  // what the line adds to the folder
};

// The README's lines that run tarnel_extract_all in the platform's shell.
std::vector<std::string> readme_lines(const std::string& fence) {
    // Collects the matching lines of the code block opened by fence, in the README's order.
    std::vector<std::string> lines;
    for (const std::string& line : tarnel::test::readme_block_lines(fence)) {
        // Keeps only lines that invoke the tool; other commands in the block are not run.
        if (line.find("tarnel_extract_all") != std::string::npos) {
            lines.push_back(line);
        }
    }
    // The README lines that invoke the tool, in the order the block gives them.
    return lines;
}

// Runs every README command line through the platform's shell on one set of inputs, and checks its
// status and every file it leaves.
TEST(Folders, TheReadmesLinesDoWhatItSays) {
    // Same resource id as note, other text: it comes out as 501c.txt holding "Dock\n\nDeep", 4 + 2
    // + 4 = 10 bytes, the 10 in the JSON report.
    const std::string dock =
        build::gzip(build::text_resource({{0x05, 0x00, 0x1C}, 0, "Dock", "Deep", "", {}}));
    // garden1.tarnel is there for the glob line. resources/cut.tarnel is 12 bytes of a gzip stream
    // and fails, so the commands over resources end with 1. other.dat is not a .tarnel name and is
    // not taken unless --match names it. "dock map.tarnel" holds a space, so it must survive the
    // shell.
    const file_map inputs = {{"garden1.tarnel", garden},
                             {"resources/", ""},
                             {"resources/garden.tarnel", garden},
                             {"resources/cut.tarnel", garden.substr(0, 12)},
                             {"resources/other.dat", garden},
                             {"resources/sub/", ""},
                             {"resources/sub/dock map.tarnel", dock}};
    // Without --tree, both outputs land directly in pictures/.
    const file_map flat = {
        {"pictures/", ""}, {"pictures/" + garden_name, picture}, {"pictures/501c.txt", "Dock\n\nDeep"}};
#ifdef _WIN32
    // Picks the README's batch block on Windows and its sh block elsewhere.
    const std::string fence = "```bat";
    // Only garden1.tarnel matches garden*.tarnel at the top, so the glob line ends with 0 and
    // makes only the picture.
    const std::vector<readme_line> known = {
        {"tarnel_extract_all.exe -C pictures resources", 1, flat},
        {"tarnel_extract_all.exe -C pictures garden*.tarnel",
         0,
         {{"pictures/", ""}, {"pictures/" + garden_name, picture}}},
    };
#else
    // Picks the README's batch block on Windows and its sh block elsewhere.
    const std::string fence = "```sh";
    // --tree keeps sub/ under pictures/, where the text is written.
    const file_map mirrored = {{"pictures/", ""},
                               {"pictures/" + garden_name, picture},
                               {"pictures/sub/", ""},
                               {"pictures/sub/501c.txt", "Dock\n\nDeep"}};
    // Lines are matched on their exact text, so a changed word or spacing in the README's comment
    // fails this test. The 12-byte cut.tarnel reports type "failed" and no id, unlike the 30-byte
    // cut in the json_lines case, which is still typed jpeg.
    const std::vector<readme_line> known = {
        {"tarnel_extract_all --tree -C pictures resources      # every *.tarnel below resources into "
         "pictures/, "
         "folders mirrored",
         1, mirrored},
        {"tarnel_extract_all --html --tree -C pictures resources  # the same, and pictures/index.html: every "
         "picture and text on one page",
         1, plus(mirrored, {{"pictures/index.html", a_page}})},
        {"tarnel_extract_all --json --tree -C pictures resources > report.jsonl  # the same, and a record of "
         "every input",
         1,
         plus(mirrored,
              {{"report.jsonl",
                "{\"input\":\"resources/"
                "cut.tarnel\",\"type\":\"failed\",\"id\":null,\"resource_id\":null,\"output\":null,\"bytes\":"
                "null,"
                "\"outcome\":\"failed\",\"checked\":null,\"error\":\"damaged input (the data ends early)\"}\n"
                "{\"input\":\"resources/"
                "garden.tarnel\",\"type\":\"jpeg\",\"id\":\"02a7\",\"resource_id\":\"002a07\",\"output\":"
                "\"pictures/" +
                    garden_name +
                    "\",\"bytes\":16,\"outcome\":\"written\",\"checked\":null}\n"
                    "{\"input\":\"resources/sub/dock "
                    "map.tarnel\",\"type\":\"text\",\"id\":\"501c\",\"resource_id\":\"05001c\","
                    "\"output\":\"pictures/sub/"
                    "501c.txt\",\"bytes\":10,\"outcome\":\"written\",\"checked\":null}\n"}})},
        {"tarnel_extract_all --list --match '*.dat' resources  # what each file holds and would give; writes "
         "nothing",
         0,
         {}},
    };
#endif
    // The README's lines that invoke the tool, to be run one by one.
    const std::vector<std::string> lines = readme_lines(fence);
    // The count catches lines this test knows that the README lacks; ADD_FAILURE below catches the
    // opposite.
    EXPECT_EQ(lines.size(), known.size()) << "the README's lines and this test's differ";
    // The tool as the README names it, alone in a folder of its own.
    const tarnel::test::scratch_dir bin;
#ifdef _WIN32
    // A copy under the name the README uses, in a folder holding nothing else.
    fs::copy_file(tarnel::test::all_tool_path(), bin.path() / "tarnel_extract_all.exe");
#else
    // The link target is made absolute, because a relative target would be resolved against bin's
    // folder, not the working folder.
    fs::create_symlink(fs::absolute(tarnel::test::all_tool_path()), bin.path() / "tarnel_extract_all");
#endif
    // Each README line runs on a fresh copy of the same inputs.
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        // Finds the known entry whose text equals the README line exactly.
        const auto match =
            std::find_if(known.begin(), known.end(), [&](const readme_line& k) { return k.line == line; });
        // A README line this test does not know is reported and skipped.
        if (match == known.end()) {
            // Reported without ending the test, so the other lines are still checked.
            ADD_FAILURE() << "a line in the README that this test does not know";
            continue;
        }
        // A fresh folder per line, so one line's outputs cannot satisfy another's expectations.
        const tarnel::test::scratch_dir dir;
        tarnel::test::lay_out(dir.path(), inputs);
        // Runs the line through the platform's shell in dir, with bin passed along for finding the
        // tool.
        const auto run = tarnel::test::run_shell(dir.path(), line, bin.path());
        // run.err is shown on a mismatch to explain it.
        EXPECT_EQ(run.status, match->status) << run.err;
        // Everything the line left in dir, the inputs included.
        file_map made = tarnel::test::snapshot(dir.path());
        // A page holds the date it was made: it is told by its mark.
        for (auto& [name, bytes] : made) {
            // The size check keeps substr from throwing on names shorter than 10 characters.
            if (name.size() >= 10 && name.substr(name.size() - 10) == "index.html" &&
                bytes.find(tarnel::test::page_mark) != std::string::npos) {
                bytes = a_page;
            }
        }
        // The inputs plus exactly what the line is said to add, e.g. report.jsonl from the
        // redirect.
        EXPECT_EQ(made, plus(inputs, match->made));
    }
}

#ifndef _WIN32
// ------------------------------------------------------------ the terminal and signals

file_map many_inputs(int count, std::size_t size) {
    // Every input gets its own image name, "Image k", so no two outputs collide. size sets each
    // picture's bytes.
    file_map inputs{{"src/", ""}};
    for (int k = 0; k < count; ++k) {
        inputs["src/" + std::to_string(k) + ".tarnel"] =
            build::gzip(build::jpeg_resource({{0x00, 0x00, 0x07},
                                              "Age",
                                              "Image " + std::to_string(k),
                                              tarnel::test::picture_of(size, static_cast<unsigned>(k))}));
    }
    // Folders appear as keys ending in '/', as in corpus.
    return inputs;
}

// On a terminal, the tool draws progress that it then erases, while the summary still goes to
// stdout. With -q it draws nothing at all.
TEST(Folders, ShowProgressOnlyOnATerminal) {
    const tarnel::test::scratch_dir dir;
    tarnel::test::lay_out(dir.path(), many_inputs(3, 100));
    // The tool is started with this terminal; usable() is asserted first so a platform without one
    // fails clearly.
    tarnel::test::pseudo_terminal terminal;
    ASSERT_TRUE(terminal.usable());
    tarnel::test::tool_process tool(dir.path(), {"-C", "out", "src"}, {}, -1, false, terminal.terminal(),
                                    tarnel::test::all_tool_path());
    // The terminal is closed before finish and drain.
    terminal.close_terminal();
    const auto run = tool.finish();
    // Everything that reached the terminal during the run.
    const std::string shown = terminal.drain();
    EXPECT_EQ(run.status, 0);
    // Drawn in place and erased: carriage returns, no line of its own.
    EXPECT_NE(shown.find("3 files"), std::string::npos) << shown;
    // Input bytes, said to be read; no rate from a run of milliseconds.
    EXPECT_NE(shown.find(" read"), std::string::npos) << shown;
    // A run this short must show no rate.
    EXPECT_EQ(shown.find("/s"), std::string::npos) << shown;
    // Progress is only overwritten in place, never ending in a newline.
    EXPECT_EQ(shown.find('\n'), std::string::npos) << shown;
    // The last byte returns the cursor to the line's start after erasing.
    EXPECT_EQ(shown.back(), '\r');
    // Three pictures of 100 bytes each: 300 B.
    EXPECT_EQ(run.out, "300 B written\n3 files: 3 pictures, 0 texts, 0 skipped, 0 failed\n");

    // -q: none.
    tarnel::test::pseudo_terminal quiet_terminal;
    // The same inputs with -q on a fresh terminal.
    tarnel::test::tool_process quiet(dir.path(), {"-q", "-C", "out", "src"}, {}, -1, false,
                                     quiet_terminal.terminal(), tarnel::test::all_tool_path());
    quiet_terminal.close_terminal();
    EXPECT_EQ(quiet.finish().status, 0);
    // Nothing reached the terminal.
    EXPECT_EQ(quiet_terminal.drain(), "");
}

TEST(Folders, AnInterruptStopsBetweenInputsAndLeavesOnlyWholeFiles) {
    // 4000 inputs of 20000 bytes each, so that a run is still busy when the signal comes.
    const int count = 4000;
    const tarnel::test::scratch_dir dir;
    // Laid out once and shared by both signals' runs.
    const file_map inputs = many_inputs(count, 20000);
    tarnel::test::lay_out(dir.path(), inputs);
    // SIGINT and SIGTERM are both expected to end the run with status 130.
    for (const int signal_number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal_number);
        // The folder is reused, so the first signal's outputs are cleared before the second.
        fs::remove_all(dir.path() / "out");
        tarnel::test::tool_process tool(dir.path(), {"-p", "2", "-C", "out", "src"}, {}, -1, false, -1,
                                        tarnel::test::all_tool_path());
        // Waits until out/ holds more than 20 entries, so the signal lands mid-run. The error_code
        // overloads keep a missing or changing folder from throwing while it is polled.
        ASSERT_TRUE(tarnel::test::eventually([&] {
            std::error_code ignored;
            return fs::exists(dir.path() / "out", ignored) &&
                   std::distance(fs::directory_iterator(dir.path() / "out", ignored),
                                 fs::directory_iterator()) > 20;
        }));
        ::kill(tool.pid(), signal_number);
        // Waits for the tool to end after the signal.
        const auto run = tool.finish();
        EXPECT_EQ(run.status, 130);
        const file_map made = below(tarnel::test::snapshot(dir.path()), "out/");
        // The run stopped before all 4000 inputs were done.
        EXPECT_LT(made.size(), static_cast<std::size_t>(count));
        // A leftover part or scratch file would fail the name check or the byte comparison.
        for (const auto& [name, bytes] : made) {
            // Each file is a whole picture: no scratch, no part.
            ASSERT_EQ(name.rfind("Age - Image ", 0), 0u) << name;
            // "Age - Image " is 12 characters, so "Age - Image 123(007).jpg" gives
            // stoi("123(007).jpg") = 123, stopping at '('.
            const int k = std::stoi(name.substr(12));
            EXPECT_EQ(bytes, tarnel::test::picture_of(20000, static_cast<unsigned>(k))) << name;
        }
        // The summary of what was done, and what was not.
        const std::string last_line = std::to_string(made.size()) + " files: " + std::to_string(made.size()) +
                                      " pictures, 0 texts, 0 skipped, 0 failed\n";
        EXPECT_EQ(run.out.substr(run.out.size() - last_line.size()), last_line) << run.out;
        // The rest are counted as not done, e.g. 4000 - 37 = 3963.
        EXPECT_EQ(run.err, "tarnel_extract_all: interrupted; " + std::to_string(count - made.size()) +
                               " inputs not done\n");
        // An interrupt never touches the inputs.
        EXPECT_EQ(below(tarnel::test::snapshot(dir.path()), "src/"), below(inputs, "src/"));
    }
}

// A FIFO named as a PATH is read as tarnel_extract reads one; once the start
// of its data has come, the inputs after it go on while it holds.
TEST(Folders, AFifoHoldsNoOtherInputOnceItsStartHasCome) {
    // -p 2 lets one worker hold the FIFO while another handles b.
    const tarnel::test::scratch_dir dir;
    // Left uncompressed and fed through the FIFO in two pieces.
    const std::string data = build::jpeg_resource({{0x00, 0x00, 0x09}, "Slow", "Pipe", picture});
    // Two inputs in b/ that must be done while the FIFO holds one worker.
    tarnel::test::lay_out(dir.path(), {{"b/", ""}, {"b/x.tarnel", garden}, {"b/y.tarnel", note}});
    // 0600: only the owner may read or write the FIFO.
    ASSERT_EQ(::mkfifo((dir.path() / "a.tarnel").c_str(), 0600), 0);
    bool others_went_on = false;
    // Opening the FIFO for writing blocks until the tool opens it to read.
    std::thread writer([&] {
        std::ofstream fifo(dir.path() / "a.tarnel", std::ios::binary);
        // All but the last 4 bytes, so the tool has the start of the data but cannot finish the
        // resource.
        fifo << data.substr(0, data.size() - 4) << std::flush;
        // Held until the inputs after it are written.
        others_went_on = tarnel::test::eventually([&] {
            std::error_code ignored;
            return fs::exists(dir.path() / "out" / garden_name, ignored) &&
                   fs::exists(dir.path() / "out" / "501c.txt", ignored);
        });
        // The rest, so the FIFO input completes and the run can end.
        fifo << data.substr(data.size() - 4);
    });
    // Returns only once every input, the FIFO included, is done.
    const auto run = run_all(dir.path(), {"-q", "-p", "2", "-C", "out", "a.tarnel", "b"});
    // Joined before others_went_on is read, so the writer thread has finished setting it.
    writer.join();
    // The other inputs were written while the FIFO was still held.
    EXPECT_TRUE(others_went_on) << "the FIFO held the other inputs";
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "3 files: 2 pictures, 1 text, 0 skipped, 0 failed\n");
    // All three products, the FIFO's picture among them.
    EXPECT_EQ(
        below(tarnel::test::snapshot(dir.path()), "out/"),
        (file_map{{garden_name, picture}, {"501c.txt", note_bytes}, {"Slow - Pipe(009).jpg", picture}}));
}

// A FIFO that no writer ever opens: the first SIGTERM ends the wait, and the
// run ends as any interrupted run, with its summary, its unfinished files
// gone. So does Ctrl-C while an output is being written.
TEST(Folders, TheFirstInterruptEndsAWaitForAFifo) {
    // Uncompressed, so part of it can be fed through the FIFO.
    const std::string data = build::jpeg_resource({{0x00, 0x00, 0x09}, "Slow", "Pipe", picture});
    // Without a writer, the tool blocks in opening the FIFO and is sent SIGTERM. With one, it has
    // the start of the data and is writing an output when SIGINT comes.
    for (const bool opened : {false, true}) {
        SCOPED_TRACE(opened ? "a writer holds it half-way" : "never opened");
        const tarnel::test::scratch_dir dir;
        tarnel::test::lay_out(dir.path(), {{"b/", ""}, {"b/x.tarnel", garden}});
        ASSERT_EQ(::mkfifo((dir.path() / "a.tarnel").c_str(), 0600), 0);
        // With one worker, b/x.tarnel waits behind the FIFO and is never started.
        tarnel::test::tool_process tool(dir.path(), {"-p", "1", "-C", "out", "a.tarnel", "b"}, {}, -1, false,
                                        -1, tarnel::test::all_tool_path());
        // Holds the writer's stream open across the interrupt.
        std::optional<std::ofstream> fifo;
        if (opened) {
            // Blocks until the tool opens the FIFO to read.
            fifo.emplace(dir.path() / "a.tarnel", std::ios::binary);
            *fifo << data.substr(0, data.size() - 4) << std::flush;  // its output is being written
            // Gives the tool time to reach the wait or begin its output before the signal.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        } else {
            // Gives the tool time to reach the wait or begin its output before the signal.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        ::kill(tool.pid(), opened ? SIGINT : SIGTERM);
        // Ten seconds allows for the tool leaving a blocked open or read.
        const auto run = tool.finish(std::chrono::seconds(10));
        // Both signals end with 130.
        EXPECT_EQ(run.status, 130);
        // Nothing was finished: 0 B and 0 files.
        EXPECT_EQ(run.out, "0 B written\n0 files: 0 pictures, 0 texts, 0 skipped, 0 failed\n");
        // Both inputs, a.tarnel and b/x.tarnel, are reported as not done.
        EXPECT_EQ(run.err, "tarnel_extract_all: interrupted; 2 inputs not done\n");
        const file_map after = tarnel::test::snapshot(dir.path());
        // The output that the FIFO input was writing has gone.
        EXPECT_EQ(below(after, "out/"), file_map{}) << "an unfinished file stayed";
    }
}

// A second run into the same folder rewrites nothing: every output is
// the same file, untouched, and the run ends well.
TEST(Folders, ASecondRunRewritesNothing) {
    // The first run makes the three outputs the second run must leave alone.
    const tarnel::test::scratch_dir dir;
    tarnel::test::lay_out(dir.path(), two_gardens());
    // -q makes no difference to the files, only to what is printed.
    ASSERT_EQ(run_all(dir.path(), {"-q", "--tree", "-C", "out", "."}).status, 0);
    // Inode plus mtime to the nanosecond: a file replaced by a new one changes its inode, and a
    // rewrite in place changes its mtime.
    const auto stamp = [&](const std::string& name) {
        struct stat info {};
        // EXPECT_EQ rather than ASSERT, since a lambda returning a value cannot use ASSERT. A
        // failed stat compares zeroed fields.
        EXPECT_EQ(::stat((dir.path() / name).c_str(), &info), 0) << name;
        return std::to_string(info.st_ino) + "@" + std::to_string(info.st_mtim.tv_sec) + "." +
               std::to_string(info.st_mtim.tv_nsec);
    };
    // The three outputs that the first --tree run made.
    const std::vector<std::string> outputs = {"out/a/" + garden_name, "out/b/" + garden_name,
                                              "out/b/501c.txt"};
    std::vector<std::string> before;
    for (const std::string& name : outputs) {
        before.push_back(stamp(name));
    }
    // The same arguments without -q, so that the counts of written and unchanged outputs are
    // printed.
    const auto again = run_all(dir.path(), {"--tree", "-C", "out", "."});
    EXPECT_EQ(again.status, 0);
    // 0 B written and all 3 unchanged, while the summary still counts each input by kind.
    EXPECT_EQ(again.out, "0 B written\n3 unchanged\n3 files: 2 pictures, 1 text, 0 skipped, 0 failed\n");
    EXPECT_EQ(again.err, "");
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        // Each output is still the same file, unwritten.
        EXPECT_EQ(stamp(outputs[k]), before[k]) << outputs[k];
    }
}

// One file reached twice (a link beside it, overlapping PATHs) is one
// input; --tree mirrors it from the outermost PATH whatever their order.
TEST(Folders, OneFileReachedTwiceIsOneInput) {
    // ov/sub is reachable both directly and through ov.
    const tarnel::test::scratch_dir dir;
    tarnel::test::lay_out(dir.path(), {{"ov/", ""}, {"ov/sub/", ""}, {"ov/sub/x.tarnel", garden}});
    // A relative link target resolves against the link's folder, so link.tarnel names
    // ov/sub/x.tarnel: a second name for the one file.
    fs::create_symlink("x.tarnel", dir.path() / "ov/sub/link.tarnel");
    // Nested PATHs in both orders, and one folder spelled two ways. Each must give one input,
    // mirrored from ov as sub/.
    for (const std::vector<std::string>& paths :
         {std::vector<std::string>{"ov", "ov/sub"}, std::vector<std::string>{"ov/sub", "ov"},
          std::vector<std::string>{"ov", "./ov"}}) {
        SCOPED_TRACE(paths[0] + " " + paths[1]);
        // Cleared between orders, so each run starts with no out/.
        fs::remove_all(dir.path() / "out");
        std::vector<std::string> args = {"-q", "--tree", "-C", "out"};
        args.insert(args.end(), paths.begin(), paths.end());
        // run_all with -q --tree -C out, then the two PATHs of this order.
        const auto run = run_all(dir.path(), args);
        EXPECT_EQ(run.status, 0) << run.err;
        // One input, although the file is reached up to four ways.
        EXPECT_EQ(run.out, "1 file: 1 picture, 0 texts, 0 skipped, 0 failed\n");
        EXPECT_EQ(below(tarnel::test::snapshot(dir.path()), "out/"),
                  (file_map{{"sub/", ""}, {"sub/" + garden_name, picture}}));
    }
}

// A damaged copy that sorts first never keeps the name from an intact one,
// whatever the workers, and leaves no part of the same bytes; and a folder
// named with a backslash is one folder.
TEST(Folders, TheIntactCopyKeepsTheNameAndABackslashIsACharacter) {
    // Same bytes as garden, but with a checksum that fails.
    const std::string damaged = with_wrong_checksum(garden);
    // "a\\b" in C++ is the three characters a, backslash, b: one folder name on this platform.
    const file_map inputs = {{"a\\b/", ""}, {"a\\b/1.tarnel", damaged}, {"a\\b/2.tarnel", garden}};
    // The damaged copy sorts first; with two workers, the intact one may finish first.
    for (const std::string jobs : {"1", "2"}) {
        SCOPED_TRACE(jobs);
        const tarnel::test::scratch_dir dir;
        tarnel::test::lay_out(dir.path(), inputs);
        // --tree mirrors the backslash folder under out/.
        const auto run = run_all(dir.path(), {"-q", "-p", jobs, "--tree", "-C", "out", "."});
        // Status 1 for the damaged copy.
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "2 files: 1 picture, 0 texts, 0 skipped, 1 failed\n");
        // The failure line writes the backslash as a listing does.
        EXPECT_EQ(run.err,
                  "./a\\\\b/1.tarnel: damaged input (wrong checksum); its bytes are, as far as they go, "
                  "those of the intact copy ./a\\\\b/2.tarnel, so no part is written\n");
        // Only the intact copy's picture, under out/a\b/ as a single folder.
        EXPECT_EQ(tarnel::test::snapshot(dir.path()),
                  plus(inputs, {{"out/", ""}, {"out/a\\b/", ""}, {"out/a\\b/" + garden_name, picture}}));
    }
}

// SIGKILL leaves nothing of an output in the making where it is staged
// without a name; the next run into the folder finds it as it was.
TEST(Folders, AKilledRunLeavesNoScratchFile) {
    // No PATH folder; the input is a FIFO at the top of the scratch folder.
    const tarnel::test::scratch_dir dir;
    // Uncompressed, so part of it can be fed through the FIFO.
    const std::string data = build::jpeg_resource({{0x00, 0x00, 0x09}, "Slow", "Pipe", picture});
    // 0600: only the owner may read or write the FIFO.
    ASSERT_EQ(::mkfifo((dir.path() / "a.tarnel").c_str(), 0600), 0);
    // Made beforehand, so whatever the killed run leaves in out/ can be seen.
    fs::create_directory(dir.path() / "out");
    // One input, the FIFO, whose output will be half-made when the run is killed.
    tarnel::test::tool_process tool(dir.path(), {"-C", "out", "a.tarnel"}, {}, -1, false, -1,
                                    tarnel::test::all_tool_path());
    {
        // Blocks until the tool opens the FIFO to read.
        std::ofstream fifo(dir.path() / "a.tarnel", std::ios::binary);
        // All but the last 4 bytes, so the output is begun but cannot be finished.
        fifo << data.substr(0, data.size() - 4) << std::flush;
        // Gives the tool time to start the output before SIGKILL, which it cannot catch.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(tool.pid(), SIGKILL);
        // Reaps the killed process before the folder is checked; the stream closes at the block's
        // end.
        tool.finish();
    }
    // out/ holds no scratch or part of the killed run.
    EXPECT_EQ(below(tarnel::test::snapshot(dir.path()), "out/"), file_map{}) << "a part was left";
    // The FIFO is replaced by a regular file with the whole data.
    fs::remove(dir.path() / "a.tarnel");
    tarnel::test::write_file(dir.path() / "a.tarnel", data);
    // The next run into the same folder succeeds.
    EXPECT_EQ(run_all(dir.path(), {"-q", "-C", "out", "a.tarnel"}).status, 0);
    // Only the finished picture: the killed run left nothing behind.
    EXPECT_EQ(below(tarnel::test::snapshot(dir.path()), "out/"),
              (file_map{{"Slow - Pipe(009).jpg", picture}}));
}

// Scratch files that killed runs left in an output folder go with the next
// run into it (their process ids are above any the system gives); one that
// a run holds stays, and so does one whose process runs, held or not (a
// file system may not share the lock between two spellings of a folder).
TEST(Folders, TheNextRunRemovesScratchFilesOfKilledRuns) {
    // Scratch names are ".tarnel-" followed by a process id and further numbers, ending in .part
    // or .tmp. The ids 9999999xx are taken to belong to no live process.
    const tarnel::test::scratch_dir dir;
    // Uses this test's own process id, which is alive during the run.
    const std::string live = ".tarnel-" + std::to_string(tarnel::test::this_process_id()) + "-2-3.part";
    // Of these, only the two entries of dead processes, neither held, should go. The held one, the
    // live process's one and "notes" should stay.
    tarnel::test::lay_out(dir.path(), {{"x.tarnel", garden},
                                       {"out/", ""},
                                       {"out/.tarnel-999999991-2-3.part", "left by a killed run"},
                                       {"out/.tarnel-999999994-5-6-7.tmp", "left by an older killed run"},
                                       {"out/.tarnel-999999998-9-0.part", "held by a run"},
                                       {"out/" + live, "of a run at work, not held"},
                                       {"out/.tarnel-notes.txt", "not a scratch name"}});
    // O_CLOEXEC keeps the descriptor, and with it the lock, from passing into the tool's process.
    const int held = ::open((dir.path() / "out/.tarnel-999999998-9-0.part").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // An exclusive lock, as a run at work holds one on its scratch file.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // The run that should clear the dead runs' scratch files.
    const auto run = run_all(dir.path(), {"-q", "-C", "out", "x.tarnel"});
    ::close(held);
    EXPECT_EQ(run.status, 0) << run.err;
    // 999999991's .part and 999999994's .tmp are gone; the rest and the new picture remain.
    EXPECT_EQ(below(tarnel::test::snapshot(dir.path()), "out/"),
              (file_map{{garden_name, picture},
                        {".tarnel-999999998-9-0.part", "held by a run"},
                        {live, "of a run at work, not held"},
                        {".tarnel-notes.txt", "not a scratch name"}}));
}
#endif

#ifdef __linux__
// A disc at a tmpfs mount: a picture and a text, then read-only.
void lay_out_read_only(const fs::path& disc) {
    // The inputs are written first, since the remount makes the mount read-only. An ASSERT failure
    // here returns only from this helper, so the calling test goes on.
    tarnel::test::lay_out(disc, {{"x.tarnel", garden}, {"y.tarnel", note}});
    // MS_REMOUNT with MS_RDONLY makes the existing tmpfs read-only in place.
    ASSERT_EQ(::mount(nullptr, disc.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
}

// A listing makes nothing, so it runs in a folder that cannot be written
// and names an output folder that does not exist.
TEST(Folders, AListingMakesNothingInAReadOnlyFolder) {
    // The tmpfs is mounted below this scratch folder.
    const tarnel::test::scratch_dir dir;
    // A 1 MB tmpfs mounted at disc.
    const tarnel::test::tmpfs_mount disc(dir.path() / "disc", "1m");
    // Without the mount, the test is skipped rather than failed.
    if (!disc.mounted()) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    // The two inputs, then read-only.
    lay_out_read_only(dir.path() / "disc");
    // Without -C, the output column holds bare names in the current folder, where nothing can be
    // written.
    const std::string listed = "./x.tarnel\tjpeg\t02a7\t" + garden_name +
                               "\t16\twritten\t-\n"
                               "./y.tarnel\ttext\t501c\t501c.txt\t16\twritten\t-\n";
    // A plain listing; one naming an output folder "nowhere" that does not exist; and an -x
    // listing. None of them may make anything.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-l", "."}, std::vector<std::string>{"-l", "-C", "nowhere", "."},
          std::vector<std::string>{"-x", "-l", "."}}) {
        // args[1] is ".", "-C" or "-l", which is enough to tell the three runs apart.
        SCOPED_TRACE(args[1]);
        // Runs inside the read-only mount.
        const auto run = run_all(dir.path() / "disc", args);
        // A listing reports what would be written, so it ends with 0 even where nothing can be.
        EXPECT_EQ(run.status, 0);
        // rfind from size - 2 skips the final newline and finds the one before the last line. +1
        // starts that line, and if there is only one line, npos + 1 wraps to 0 and the whole text
        // is compared.
        EXPECT_EQ(run.err.substr(run.err.rfind('\n', run.err.size() - 2) + 1),
                  args[0] == "-x" ? "2 files: 2 expanded, 0 skipped, 0 failed\n"
                                  : "2 files: 1 picture, 1 text, 0 skipped, 0 failed\n");
        // Only the plain listing is compared in full; the -C and -x listings report other outputs.
        if (args[0] == "-l" && args.size() == 2) {
            EXPECT_EQ(run.out, listed);
        }
    }
    // The read-only disc holds exactly the two inputs still.
    EXPECT_EQ(tarnel::test::snapshot(dir.path() / "disc"),
              (file_map{{"x.tarnel", garden}, {"y.tarnel", note}}));
}

// A source folder that cannot be written: a read-only file system.
TEST(Folders, ReadFromAReadOnlySourceFolder) {
    // The tmpfs is mounted below this scratch folder.
    const tarnel::test::scratch_dir dir;
    // A 1 MB tmpfs mounted at disc.
    const tarnel::test::tmpfs_mount disc(dir.path() / "disc", "1m");
    // Without the mount, the test is skipped rather than failed.
    if (!disc.mounted()) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    // The two inputs, then read-only.
    lay_out_read_only(dir.path() / "disc");
    // Both modes write into one out/ beside the disc, so their products add up there, as checked
    // below.
    for (const std::string mode : {"-e", "-x"}) {
        // The source is read-only but out/ is on the writable scratch folder.
        const auto run = run_all(dir.path(), {mode, "-q", "-C", "out", "disc"});
        // A read-only source must cause no failure.
        EXPECT_EQ(run.status, 0) << run.err;
        // A read-only source must cause no warning.
        EXPECT_EQ(run.err, "");
    }
    // The -e outputs and the -x .temp products, together in out/.
    EXPECT_EQ(
        below(tarnel::test::snapshot(dir.path()), "out/"),
        (file_map{
            {garden_name, picture},
            {"501c.txt", note_bytes},
            {"x.tarnel.temp", build::jpeg_resource({{0x00, 0x2A, 0x07}, "Garden", "Bench", picture})},
            {"y.tarnel.temp", build::text_resource({{0x05, 0x00, 0x1C}, 0, "Short", "Long text", "", {}})}}));
}
#endif

#ifdef _WIN32
// Names that differ only in the case of a letter outside A-Z name one file
// on Windows: the first input in path order keeps it, whatever the workers,
// and nothing is replaced. (Resource bytes are the code page's there: C9 is
// É, E9 is é.)
TEST(Folders, NamesThatDifferInCaseAreOneNameOnWindows) {
    // Code-page bytes C9 and E9, as the comment above gives them: the names differ only by the
    // case of that letter, and the ids are equal, so both map to one output file.
    const std::string upper =
        build::gzip(build::jpeg_resource({{0x00, 0x00, 0x01}, "Caf\xC9", "X", picture}));
    // Different bytes from upper's picture, so the second claim to the name is a failure.
    const std::string lower =
        build::gzip(build::jpeg_resource({{0x00, 0x00, 0x01}, "caf\xE9", "X", "\xFF\xD8 other \xFF\xD9"s}));
    // The first input in path order keeps the name, whether or not the second finishes first.
    for (const std::string jobs : {"1", "2"}) {
        SCOPED_TRACE(jobs);
        const tarnel::test::scratch_dir dir;
        // a.tarnel sorts first and keeps the name.
        tarnel::test::lay_out(dir.path(), {{"a.tarnel", upper}, {"b.tarnel", lower}});
        // Both inputs go into one out/, where their names meet.
        const auto run = run_all(dir.path(), {"-q", "-p", jobs, "-C", "out", "a.tarnel", "b.tarnel"});
        // Status 1 for b's refusal.
        EXPECT_EQ(run.status, 1);
        // Standard error, redirected, is UTF-8 as a listing is, its
        // backslashes escaped.
        EXPECT_EQ(
            run.err,
            "b.tarnel: out\\\\caf\xC3\xA9 - X(001).jpg is taken by a.tarnel, with other bytes (--rename "
            "writes it beside)\n");
        // The file is named in UTF-8 (C3 89) and holds a.tarnel's picture; nothing was replaced.
        EXPECT_EQ(below(tarnel::test::snapshot(dir.path()), "out/"),
                  (file_map{{"Caf\xC3\x89 - X(001).jpg", picture}}));
    }
}
#endif

}  // namespace
