// End-to-end cases: the real executable in a fresh scratch folder. Each case
// states its exact exit status, stdout, stderr and the folder's whole
// contents afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "gzip.hpp"
#include "resource_builder.hpp"
#include "test_support.hpp"

namespace {

namespace build = tarnel::build;
using tarnel::test::banner;
using tarnel::test::exit_failed;
using tarnel::test::file_map;
using tarnel::test::usage_text;
using namespace std::string_literals;

struct cli_case {
    const char* what;
    file_map before;  // "name/" makes a folder
    std::vector<std::string> args;
    int status;
    std::string out;  // after the banner
    std::string err;
    file_map after;
};

void PrintTo(const cli_case& c, std::ostream* os) { *os << c.what; }

void run_case(const cli_case& c) {
    const tarnel::test::scratch_dir dir;
    tarnel::test::lay_out(dir.path(), c.before);
    const auto result = tarnel::test::run_tool(dir.path(), c.args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, std::string(banner) + c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(tarnel::test::snapshot(dir.path()), c.after);
}

// Fixtures.
const std::string picture = "\xFF\xD8\xFF\xE0 a picture \x00\xFF\xD9"s;
const std::string jpeg = build::jpeg_resource({{0x00, 0x2A, 0x07}, "Garden", "Bench", picture});
const std::string jpeg_gz = build::gzip(jpeg);
const std::string text = build::text_resource({{0x05, 0x00, 0x1C}, 0, "Short", "Long text", "", {}});
const std::string text_gz = build::gzip(text);
const std::string other_type = [] {
    std::string data = jpeg;
    data[38] = '\x1B';
    return data;
}();

// Cut where the reading would fail only after the output is made: in the
// gap before the picture, and in the long text.
const std::string jpeg_cut_gz = [] {
    const std::string head = build::jpeg_head({{0x00, 0x2A, 0x07}, "Garden", "Bench", ""});
    return build::gzip(head.substr(0, head.size() - 10));
}();
const std::string text_cut_gz = build::gzip(text.substr(0, text.size() - 3));

const std::string& jpeg_out = tarnel::test::garden_bench_messages;
const std::string text_out = tarnel::test::text_messages("501c.txt");
const std::string& unrecognised = tarnel::test::unrecognised;
const std::string& expanded = tarnel::test::expansion_complete;

// ---------------------------------------------------------------- switches

class Switches : public ::testing::TestWithParam<cli_case> {};
TEST_P(Switches, ShowUsageWithoutTouchingAFile) { run_case(GetParam()); }

const file_map just_sample{{"sample", jpeg_gz}};

INSTANTIATE_TEST_SUITE_P(
    Cases, Switches,
    ::testing::Values(
        cli_case{"no_arguments", just_sample, {}, 1, std::string(usage_text), "", just_sample},
        cli_case{"switch_only", just_sample, {"-x"}, 1, std::string(usage_text), "", just_sample},
        cli_case{"help", just_sample, {"-h", "sample"}, 1, std::string(usage_text), "", just_sample},
        cli_case{"no_dash", just_sample, {"e", "sample"}, 1, std::string(usage_text), "", just_sample},
        // A known letter second, after a character that is not a hyphen.
        cli_case{
            "letter_after_x", just_sample, {"xe", "sample"}, 1, std::string(usage_text), "", just_sample},
        cli_case{
            "letter_after_slash", just_sample, {"/e", "sample"}, 1, std::string(usage_text), "", just_sample},
        cli_case{"lone_dash", just_sample, {"-", "sample"}, 1, std::string(usage_text), "", just_sample},
        cli_case{"upper_case", just_sample, {"-E", "sample"}, 1, std::string(usage_text), "", just_sample},
        cli_case{"name_first", just_sample, {"sample", "-e"}, 1, std::string(usage_text), "", just_sample}),
    [](const auto& case_info) { return std::string(case_info.param.what); });

// ---------------------------------------------------------------- expansion and dispatch

class Dispatch : public ::testing::TestWithParam<cli_case> {};
TEST_P(Dispatch, ExpandsAndDispatches) { run_case(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Cases, Dispatch,
    ::testing::Values(
        cli_case{"expand_only_keeps_temp",
                 just_sample,
                 {"-x", "sample"},
                 0,
                 expanded,
                 "",
                 {{"sample", jpeg_gz}, {"sample.temp", jpeg}}},
        cli_case{"expand_only_plain_input_passes_through",
                 {{"plain", "not a resource"}},
                 {"-xyz", "plain", "extra"},
                 0,
                 expanded,
                 "",
                 {{"plain", "not a resource"}, {"plain.temp", "not a resource"}}},
        cli_case{"expand_only_overwrites_temp",
                 {{"sample", jpeg_gz}, {"sample.temp", std::string(5000, 'z')}},
                 {"-x", "sample"},
                 0,
                 expanded,
                 "",
                 {{"sample", jpeg_gz}, {"sample.temp", jpeg}}},
        cli_case{"temp_lies_beside_input",
                 {{"maps/sample", text_gz}},
                 {"-x", "maps/sample"},
                 0,
                 expanded,
                 "",
                 {{"maps/", ""}, {"maps/sample", text_gz}, {"maps/sample.temp", text}}},
        cli_case{"expand_empty_file",
                 {{"empty", ""}},
                 {"-x", "empty"},
                 0,
                 expanded,
                 "",
                 {{"empty", ""}, {"empty.temp", ""}}},
        cli_case{"jpeg_any",
                 just_sample,
                 {"-e", "sample"},
                 0,
                 jpeg_out,
                 "",
                 {{"sample", jpeg_gz}, {"Garden - Bench(02a7).jpg", picture}}},
        cli_case{"jpeg_only",
                 just_sample,
                 {"-jpeg", "sample"},
                 0,
                 jpeg_out,
                 "",
                 {{"sample", jpeg_gz}, {"Garden - Bench(02a7).jpg", picture}}},
        cli_case{"jpeg_plain_input",
                 {{"sample", jpeg}},
                 {"-e", "sample"},
                 0,
                 jpeg_out,
                 "",
                 {{"sample", jpeg}, {"Garden - Bench(02a7).jpg", picture}}},
        cli_case{"text_any",
                 {{"sample", text_gz}},
                 {"-e", "sample"},
                 0,
                 text_out,
                 "",
                 {{"sample", text_gz}, {"501c.txt", "Short\n\nLong text"}}},
        cli_case{"text_only",
                 {{"sample", text_gz}},
                 {"-t", "sample"},
                 0,
                 text_out,
                 "",
                 {{"sample", text_gz}, {"501c.txt", "Short\n\nLong text"}}},
        cli_case{"jpeg_under_text_only", just_sample, {"-t", "sample"}, 0, unrecognised, "", just_sample},
        cli_case{"text_under_jpeg_only",
                 {{"sample", text_gz}},
                 {"-j", "sample"},
                 0,
                 unrecognised,
                 "",
                 {{"sample", text_gz}}},
        cli_case{"unknown_datatype",
                 {{"sample", build::gzip(other_type)}},
                 {"-e", "sample"},
                 0,
                 unrecognised,
                 "",
                 {{"sample", build::gzip(other_type)}}},
        cli_case{"shorter_than_datatype",
                 {{"sample", jpeg.substr(0, 38)}},
                 {"-e", "sample"},
                 0,
                 unrecognised,
                 "",
                 {{"sample", jpeg.substr(0, 38)}}},
        cli_case{"old_temp_deleted",
                 {{"sample", jpeg_gz}, {"sample.temp", "stale"}},
                 {"-t", "sample"},
                 0,
                 unrecognised,
                 "",
                 just_sample}),
    [](const auto& case_info) { return std::string(case_info.param.what); });

// ---------------------------------------------------------------- failures

class Failures : public ::testing::TestWithParam<cli_case> {};
TEST_P(Failures, ReportAndEndWithMinusOne) { run_case(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Cases, Failures,
    ::testing::Values(
        cli_case{"input_missing",
                 {},
                 {"-e", "missing"},
                 exit_failed,
                 "",
                 tarnel::test::cannot_open_input("missing"),
                 {}},
        cli_case{"input_is_a_folder",
                 {{"folder/", ""}},
                 {"-x", "folder"},
                 exit_failed,
                 "",
                 tarnel::test::cannot_open_input("folder"),
                 {{"folder/", ""}}},
        cli_case{"temp_cannot_be_created",
                 {{"sample", jpeg_gz}, {"sample.temp/", ""}},
                 {"-e", "sample"},
                 exit_failed,
                 "",
                 tarnel::test::cannot_open_for_writing("sample.temp"),
                 {{"sample", jpeg_gz}, {"sample.temp/", ""}}},
        cli_case{"output_cannot_be_created",
                 {{"sample", jpeg_gz}, {"Garden - Bench(02a7).jpg/", ""}},
                 {"-e", "sample"},
                 exit_failed,
                 tarnel::test::jpeg_prepared("Age is Garden.", "Bench", "Garden - Bench(02a7).jpg"),
                 tarnel::test::cannot_open_for_writing("Garden - Bench(02a7).jpg"),
                 {{"sample", jpeg_gz}, {"Garden - Bench(02a7).jpg/", ""}}},
        // A folder at the output name is found before the rest
        // of the resource is read, not after.
        cli_case{"output_is_a_folder_before_a_cut_picture",
                 {{"sample", jpeg_cut_gz}, {"Garden - Bench(02a7).jpg/", ""}},
                 {"-e", "sample"},
                 exit_failed,
                 tarnel::test::jpeg_prepared("Age is Garden.", "Bench", "Garden - Bench(02a7).jpg"),
                 tarnel::test::cannot_open_for_writing("Garden - Bench(02a7).jpg"),
                 {{"sample", jpeg_cut_gz}, {"Garden - Bench(02a7).jpg/", ""}}},
        cli_case{"output_is_a_folder_before_a_cut_text",
                 {{"sample", text_cut_gz}, {"501c.txt/", ""}},
                 {"-t", "sample"},
                 exit_failed,
                 tarnel::test::text_prepared("501c.txt"),
                 tarnel::test::cannot_open_for_writing("501c.txt"),
                 {{"sample", text_cut_gz}, {"501c.txt/", ""}}},
        cli_case{"output_would_overwrite_input",
                 {{"501c.txt", text_gz}},
                 {"-t", "501c.txt"},
                 exit_failed,
                 tarnel::test::text_prepared("501c.txt"),
                 tarnel::test::cannot_open_for_writing("501c.txt"),
                 {{"501c.txt", text_gz}}}),
    [](const auto& case_info) { return std::string(case_info.param.what); });

#ifdef _WIN32
// Any name Explorer can show opens: the tool reads its command line wide.
// The temp file lies beside the input under its own wide name.
TEST(Names, AnInputNamedInAnyScriptIsExpandedAndExtracted) {
    auto path_of = [](const std::string& utf8) {
        return std::filesystem::path(
            std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
    };
    for (const std::string name : {"\xE3\x82\xAB\xE3\x83\xA1\xE3\x83\xA9.tarnel" /* katakana */,
                                   "caf\xC3\xA9.tarnel" /* a Western accent */}) {
        for (const char* flag : {"-e", "-x"}) {
            SCOPED_TRACE(std::string(flag) + " " + name);
            const tarnel::test::scratch_dir dir;
            tarnel::test::write_file(dir.path() / path_of(name), jpeg_gz);
            const auto r = tarnel::test::run_tool(dir.path(), {flag, name});
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            const bool keep = std::string(flag) == "-x";
            EXPECT_EQ(r.out, std::string(banner) + (keep ? expanded : jpeg_out));
            EXPECT_EQ(std::filesystem::exists(dir.path() / path_of(name + ".temp")), keep);
            if (keep) {
                EXPECT_EQ(tarnel::test::read_file(dir.path() / path_of(name + ".temp")), jpeg);
            } else {
                EXPECT_EQ(tarnel::test::read_file(dir.path() / "Garden - Bench(02a7).jpg"), picture);
            }
        }
    }
    // A redirected stream shows a name in the ANSI code page, as the console
    // program always did: characters it lacks become question marks.
    const tarnel::test::scratch_dir dir;
    const auto r = tarnel::test::run_tool(dir.path(), {"-e", "\xE3\x82\xAB\xE3\x83\xA1\xE3\x83\xA9.tarnel"});
    EXPECT_EQ(r.status, tarnel::test::exit_failed);
    EXPECT_EQ(r.err, tarnel::test::error_line("Unable to open ???.tarnel!  Aborting..."));
}
#endif

#ifndef _WIN32
// ------------------------------------------------------------------ names on a terminal

// Names from a resource hold escape sequences (a new window title, a
// cleared screen, an 8-bit CSI), C0 controls that would fake lines, and a
// right-to-left override. On a terminal each control shows as '?', by the
// character set of the locale: under UTF-8 by characters (an s with an
// acute accent, C5 9B, stays), under any other by bytes (0x80-0x9F are C1
// controls there). Each stream is judged by its own descriptor. Redirected,
// every message is byte for byte what it always was, and the file name
// keeps its bytes.
TEST(Terminal, NamesFromAResourceCannotSteerIt) {
    const std::string age =
        "\x1B]0;T\a\x9B"
        "2J\xC2\x9B"
        "x\xC5\x9B\xE2\x80\xAE"
        "gpj";
    const std::string image = "line\rfake\nline\x7F\x01\x08\x1F";
    const std::string name = age + " - " + image + "(02a7).jpg";
    const std::string gz = build::gzip(build::jpeg_resource({{0x00, 0x2A, 0x07}, age, image, picture}));
    const std::string seen_image = "line?fake?line????";
    struct locale_case {
        const char* env;
        std::string seen_age;
    };
    const std::string seen_by_characters = "?]0;T??2J?x\xC5\x9B?gpj";
    const std::string seen_by_bytes = "?]0;T??2J\xC2?x\xC5?\xE2?\xAEgpj";
    const locale_case locales[] = {
        {"LC_ALL=C.UTF-8", seen_by_characters},
        {"LC_ALL=C", seen_by_bytes},
        // Not installed here: the name tells the character set.
        {"LC_ALL=xx_YY.utf8", seen_by_characters},
        {"LC_ALL=xx_YY.ISO-8859-1", seen_by_bytes},
    };
    enum class on_terminal { both, out_only, err_only };

    {
        const tarnel::test::scratch_dir dir;
        tarnel::test::write_file(dir.path() / "in", gz);
        const auto r = tarnel::test::run_tool(dir.path(), {"-e", "in"}, {"LC_ALL=C.UTF-8"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out,
                  std::string(banner) + tarnel::test::jpeg_messages("Age is " + age + ".", image, name));
        EXPECT_EQ(tarnel::test::snapshot(dir.path()), (file_map{{"in", gz}, {name, picture}}));
    }
    for (const locale_case& locale : locales) {
        const std::string seen_name = locale.seen_age + " - " + seen_image + "(02a7).jpg";
        for (const auto& [where, folder_in_the_way] :
             {std::pair{on_terminal::both, false}, std::pair{on_terminal::both, true},
              std::pair{on_terminal::out_only, true}, std::pair{on_terminal::err_only, true}}) {
            SCOPED_TRACE(std::string(locale.env) + ", terminal on " +
                         (where == on_terminal::both       ? "both streams"
                          : where == on_terminal::out_only ? "stdout"
                                                           : "stderr") +
                         (folder_in_the_way ? ", a folder at the output's name" : ""));
            tarnel::test::pseudo_terminal terminal;
            if (!terminal.usable()) {
                GTEST_SKIP() << "no pseudo-terminal here";
            }
            const tarnel::test::scratch_dir dir;
            tarnel::test::write_file(dir.path() / "in", gz);
            if (folder_in_the_way) {
                std::filesystem::create_directory(dir.path() / name);
            }
            tarnel::test::tool_process tool(dir.path(), {"-e", "in"}, {locale.env},
                                            where != on_terminal::err_only ? terminal.terminal() : -1, false,
                                            where != on_terminal::out_only ? terminal.terminal() : -1);
            terminal.close_terminal();
            const std::string shown = terminal.drain();
            const auto r = tool.finish();
            const auto out_as = [&](const std::string& seen_age_text, const std::string& image_text,
                                    const std::string& name_text) {
                return std::string(banner) +
                       tarnel::test::jpeg_prepared("Age is " + seen_age_text + ".", image_text, name_text);
            };
            const std::string out_shown = out_as(locale.seen_age, seen_image, seen_name);
            const std::string out_raw = out_as(age, image, name);
            if (!folder_in_the_way) {
                EXPECT_EQ(r.status, 0);
                EXPECT_EQ(shown, out_shown + tarnel::test::jpeg_success);
                EXPECT_EQ(tarnel::test::read_file(dir.path() / name), picture);
                continue;
            }
            EXPECT_EQ(r.status, exit_failed);
            switch (where) {
                case on_terminal::both:
                    EXPECT_EQ(shown, out_shown + tarnel::test::cannot_open_for_writing(seen_name));
                    break;
                case on_terminal::out_only:
                    EXPECT_EQ(shown, out_shown);
                    EXPECT_EQ(r.err, tarnel::test::cannot_open_for_writing(name));
                    break;
                case on_terminal::err_only:
                    EXPECT_EQ(shown, tarnel::test::cannot_open_for_writing(seen_name));
                    EXPECT_EQ(r.out, out_raw);
                    break;
            }
        }
    }
}
#endif

// ------------------------------------------------------------------ the README's loops
// The README shows how to run the tool over a folder of resources. Every
// line of its examples for this platform's shell (```sh blocks; ```bat on
// Windows) that names *.tarnel runs here as a user would type it, with the
// tool on the PATH, and the folder is checked whole afterwards.

enum class loop_scope { here, tree };  // *.tarnel in the working folder, or all below resources/

struct known_loop {
    std::string line;
    loop_scope scope;
    int failed_status;  // the status when an input failed
};

#ifdef _WIN32
constexpr const char* shell_fence = "```bat";
const std::vector<known_loop> known_loops = {
    {R"(set "failed=" & (for %f in (*.tarnel) do tarnel_extract.exe -e "%f" || set failed=1) & if defined failed cmd /c exit 1)",
     loop_scope::here, 1},
    {R"(set "failed=" & (for /r resources %f in (*.tarnel) do tarnel_extract.exe -e "%f" || set failed=1) & if defined failed cmd /c exit 1)",
     loop_scope::tree, 1},
};
#else
constexpr const char* shell_fence = "```sh";
const std::vector<known_loop> known_loops = {
    {R"(find resources -type f -name '*.tarnel' -exec sh -c 'failed=0; for f; do tarnel_extract -e "$f" || failed=1; done; exit $failed' sh {} +)",
     loop_scope::tree, 1},
    {R"x(find resources -type f -name '*.tarnel' -print0 | xargs -0 -P"$(nproc)" -n1 sh -c 'tarnel_extract -e "$1" || exit 1' sh)x",
     loop_scope::tree, 123},
};
#endif

// The lines naming *.tarnel in the README's blocks that open with fence
// (tarnel_extract_all's own lines have a test of their own).
std::vector<std::string> readme_loops(const std::string& fence) {
    std::vector<std::string> lines;
    for (const std::string& line : tarnel::test::readme_block_lines(fence)) {
        if (line.find("*.tarnel") != std::string::npos &&
            line.find("tarnel_extract_all") == std::string::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

// Each reaches one cut input among whole ones: the loop must go on past it
// (GNU xargs stops a whole job at a command that exits 255) and end with a
// status that says an input failed.
TEST(ReadmeLoops, ExtractEveryResourceTheyReachAndSayWhenOneFailed) {
    const std::vector<std::string> lines = readme_loops(shell_fence);
    EXPECT_EQ(lines.size(), known_loops.size()) << "the README's loops and this test's differ";
    // The tool as the README names it, alone in a folder of its own.
    const tarnel::test::scratch_dir bin;
#ifdef _WIN32
    std::filesystem::copy_file(tarnel::test::tool_path(), bin.path() / "tarnel_extract.exe");
#else
    std::filesystem::create_symlink(std::filesystem::absolute(tarnel::test::tool_path()),
                                    bin.path() / "tarnel_extract");
#endif
    const std::string note =
        build::text_resource({{0x0A, 0x00, 0x01}, 0, "Note", "In the working folder", "", {}});
    const std::string dock =
        build::text_resource({{0x05, 0x00, 0x1C}, 0, "Dock", "Deep in the tree", "", {}});
    // Cut inside its deflate data before a header could be expanded: the
    // run reports the damage and writes nothing.
    const std::string cut = build::gzip(note).substr(0, 12);
    const file_map inputs = {{"note.tarnel", build::gzip(note)},
                             {"cut.tarnel", cut},
                             {"resources/", ""},
                             {"resources/a cut.tarnel", cut},
                             {"resources/garden.tarnel", jpeg_gz},
                             {"resources/sub/", ""},
                             {"resources/sub/dock map.tarnel", dock}};
    for (const auto& line : lines) {
        SCOPED_TRACE(line);
        const auto known = std::find_if(known_loops.begin(), known_loops.end(),
                                        [&](const known_loop& loop) { return loop.line == line; });
        if (known == known_loops.end()) {
            ADD_FAILURE() << "a loop in the README that this test does not know";
            continue;
        }
        const tarnel::test::scratch_dir dir;
        tarnel::test::lay_out(dir.path(), inputs);
        const auto r = tarnel::test::run_shell(dir.path(), line, bin.path());
        EXPECT_EQ(r.status, known->failed_status);
        // The cut input's one message, named as the loop names it.
        const std::string damage =
            "cut.tarnel (the data ends early)!  Continuing with what was expanded...\n";
        EXPECT_EQ(r.err.rfind("\n\t** Error - Unable to expand all of ", 0), 0u) << r.err;
        EXPECT_TRUE(r.err.size() >= damage.size() &&
                    r.err.compare(r.err.size() - damage.size(), damage.size(), damage) == 0)
            << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '*'), 2) << r.err;
        file_map after = inputs;
        if (known->scope == loop_scope::here) {
            after["a01.txt"] = "Note\n\nIn the working folder";
        } else {
            after["Garden - Bench(02a7).jpg"] = picture;
            after["501c.txt"] = "Dock\n\nDeep in the tree";
        }
        EXPECT_EQ(tarnel::test::snapshot(dir.path()), after);
    }
}

}  // namespace
