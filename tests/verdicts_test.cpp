// End-to-end: what tarnel_extract_all does with what is already under an
// output's name, on real folders: identical files under every option,
// re-runs that add nothing, the user's files with names like the tool's, a
// FIFO or a folder where an output goes, a folder that ignores letter case
// without saying so (exFAT through FUSE), a damaged input's part, and a
// listing that foretells the run.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "damaged_inputs.hpp"
#include "garden.hpp"
#include "gzip.hpp"
#include "json_lines.hpp"
#include "resource_builder.hpp"
#include "test_support.hpp"

namespace {

using tarnel::test::below;
using tarnel::test::native;
using tarnel::test::run_all;

namespace build = tarnel::build;
namespace fs = std::filesystem;
using tarnel::test::file_map;
using tarnel::test::json_object;
using tarnel::test::json_text;
using namespace std::string_literals;

// The value of key in each record of a JSON report, in order.
std::vector<std::string> field_of(const std::string& report, const std::string& key) {
    const auto read = tarnel::test::read_json_lines(report);
    EXPECT_EQ(read.error, "") << report;
    std::vector<std::string> values;
    for (const json_object& record : read.objects) {
        const auto found = record.find(key);
        values.push_back(found == record.end() ? "(none)" : found->second.text);
    }
    return values;
}

using tarnel::test::garden;
using tarnel::test::garden_name;
using tarnel::test::with_wrong_checksum;
const std::string& picture = tarnel::test::garden_picture;
const std::string other_garden =
    build::gzip(build::jpeg_resource({{0x00, 0x2A, 0x07}, "Garden", "Bench", "\xFF\xD8 another \xFF\xD9"s}));
const std::string note =
    build::gzip(build::text_resource({{0x05, 0x00, 0x1C}, 0, "Short", "Long text", "", {}}));
const std::string note_bytes = "Short\n\nLong text";

#ifndef _WIN32
std::uint64_t inode_of(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}
#endif

// ------------------------------------------------------------ a second run

// The same bytes under an output's name are left as they are, whatever the
// option: nothing is rewritten, copied beside or counted as skipped. Only
// the file the user changed is what -f, -n and --rename act on.
TEST(Verdicts, IdenticalFilesAreUnchangedUnderEveryOption) {
    struct option_case {
        std::string option;
        int status;
        std::string note_outcome;
        file_map note_files;  // what out/ then holds of the text
    };
    const std::string edited = note_bytes + "\nmy own line";
    const option_case cases[] = {
        {"-e", 1, "failed", {{"501c.txt", edited}}},  // no option: kept, and named
        {"-f", 0, "replaced", {{"501c.txt", note_bytes}}},
        {"-n", 0, "kept", {{"501c.txt", edited}}},
        {"--rename", 0, "renamed", {{"501c.txt", edited}, {"501c (2).txt", note_bytes}}},
    };
    for (const option_case& c : cases) {
        SCOPED_TRACE(c.option);
        const tarnel::test::scratch_dir dir;
        tarnel::test::lay_out(dir.path(), {{"in/a.tarnel", garden}, {"in/b.tarnel", note}});
        ASSERT_EQ(run_all(dir.path(), {"-q", "-C", "out", "in"}).status, 0);
#ifndef _WIN32
        const std::uint64_t before = inode_of(dir.path() / "out" / garden_name);
#endif
        // The text with lines added: its start is the output's bytes, but
        // it is not the same file.
        tarnel::test::write_file(dir.path() / "out" / "501c.txt", edited);
        const auto run = run_all(dir.path(), {"--json", c.option, "-C", "out", "in"});
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(field_of(run.out, "outcome"), (std::vector<std::string>{"unchanged", c.note_outcome}));
        file_map expected{{garden_name, picture}};
        expected.insert(c.note_files.begin(), c.note_files.end());
        EXPECT_EQ(below(tarnel::test::snapshot(dir.path()), "out/"), expected);
#ifndef _WIN32
        EXPECT_EQ(inode_of(dir.path() / "out" / garden_name), before) << "an identical file was rewritten";
#endif
        // Once more: nothing new, whatever the option; the user's file is
        // still the user's.
        const auto again = run_all(dir.path(), {"--json", c.option, "-C", "out", "in"});
        EXPECT_EQ(below(tarnel::test::snapshot(dir.path()), "out/"), expected);
        if (c.option == "--rename") {
            EXPECT_EQ(again.status, 0);
            EXPECT_EQ(field_of(again.out, "outcome"), (std::vector<std::string>{"unchanged", "unchanged"}));
            EXPECT_EQ(field_of(again.out, "output"),
                      (std::vector<std::string>{native("out/" + garden_name), native("out/501c (2).txt")}));
            // And the daily run without the option finds the copy too.
            const auto plain = run_all(dir.path(), {"--json", "-C", "out", "in"});
            EXPECT_EQ(plain.status, 0) << plain.err;
            EXPECT_EQ(field_of(plain.out, "output"), field_of(again.out, "output"));
            EXPECT_EQ(below(tarnel::test::snapshot(dir.path()), "out/"), expected);
        }
        if (c.option == "-f") {
            EXPECT_EQ(field_of(again.out, "outcome"), (std::vector<std::string>{"unchanged", "unchanged"}));
        }
    }
}

// A run after a --rename run, with or without an option, finds the copy
// --rename made beside the user's file: the first "(k)" that is free or
// holds the same bytes, as --rename would take it. -f replaces the user's
// file all the same; a listing foretells each.
TEST(Verdicts, ARunAfterARenameRunFindsTheCopyBeside) {
    const std::string edited = note_bytes + "\nmy own line";
    struct rerun_case {
        std::vector<std::string> options;
        file_map beside;  // out/ besides the user's 501c.txt
        int status;
        std::string outcome, output;
        std::string user_file;  // what 501c.txt holds after the run
    };
    const file_map copy_at_2{{"501c (2).txt", note_bytes}};
    const file_map copy_at_3{{"501c (2).txt", "another of the user's"}, {"501c (3).txt", note_bytes}};
    const file_map gap_before_copy{{"501c (3).txt", note_bytes}};  // (2) is free: the look ends there
    const rerun_case cases[] = {
        {{}, copy_at_2, 0, "unchanged", "501c (2).txt", edited},
        {{"-n"}, copy_at_2, 0, "unchanged", "501c (2).txt", edited},
        {{"--rename"}, copy_at_2, 0, "unchanged", "501c (2).txt", edited},
        {{"-f"}, copy_at_2, 0, "replaced", "501c.txt", note_bytes},
        {{}, copy_at_3, 0, "unchanged", "501c (3).txt", edited},
        {{}, gap_before_copy, 1, "failed", "501c.txt", edited},
        {{"-n"}, gap_before_copy, 0, "kept", "501c.txt", edited},
        {{"--list"}, copy_at_2, 0, "unchanged", "501c (2).txt", edited},
        {{"--list", "-f"}, copy_at_2, 0, "replaced", "501c.txt", edited},
        {{"--list"}, gap_before_copy, 1, "failed", "501c.txt", edited},
    };
    for (const rerun_case& c : cases) {
        std::string label;
        for (const std::string& option : c.options) {
            label.append(option).append(" ");
        }
        SCOPED_TRACE(label + std::to_string(c.beside.size()) + " beside");
        const tarnel::test::scratch_dir dir;
        file_map laid{{"in/a.tarnel", note}, {"out/501c.txt", edited}};
        for (const auto& [name, bytes] : c.beside) {
            laid.emplace("out/" + name, bytes);
        }
        tarnel::test::lay_out(dir.path(), laid);
        std::vector<std::string> args{"--json", "-C", "out", "in"};
        args.insert(args.begin(), c.options.begin(), c.options.end());
        const auto run = run_all(dir.path(), args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(field_of(run.out, "outcome"), std::vector<std::string>{c.outcome});
        if (c.outcome != "failed") {
            EXPECT_EQ(field_of(run.out, "output"), std::vector<std::string>{native("out/" + c.output)});
        } else {
            EXPECT_NE(run.err.find(tarnel::test::as_shown("out/501c.txt")), std::string::npos) << run.err;
        }
        file_map expected = c.beside;
        expected.emplace("501c.txt", c.user_file);
        EXPECT_EQ(below(tarnel::test::snapshot(dir.path()), "out/"), expected);
    }
}

// The tool's own advice after a refused claim, followed: the first input
// keeps its name untouched, the second goes beside it once, and a third run
// adds nothing.
TEST(Verdicts, RenameAfterARefusedClaimAddsNothingOnTheNextRuns) {
    const tarnel::test::scratch_dir dir;
    tarnel::test::lay_out(dir.path(), {{"a/x.tarnel", garden}, {"b/x.tarnel", other_garden}});
    const auto refused = run_all(dir.path(), {"-q", "-C", "out", "a", "b"});
    EXPECT_EQ(refused.status, 1);
    const std::string beside = "Garden - Bench(02a7) (2).jpg";
    for (const std::string round : {"first", "second"}) {
        SCOPED_TRACE(round);
        const auto run = run_all(dir.path(), {"--json", "--rename", "-C", "out", "a", "b"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(field_of(run.out, "outcome"),
                  (std::vector<std::string>{"unchanged", round == "first" ? "renamed" : "unchanged"}));
        EXPECT_EQ(below(tarnel::test::snapshot(dir.path()), "out/"),
                  (file_map{{garden_name, picture}, {beside, "\xFF\xD8 another \xFF\xD9"s}}));
    }
}

// Identical inputs make one output wherever it lands: beside a user's file
// too; the others are duplicates that name the file holding their bytes.
TEST(Verdicts, IdenticalInputsBesideAUsersFileMakeOneCopy) {
    for (const std::string jobs : {"1", "3"}) {
        SCOPED_TRACE(jobs);
        const tarnel::test::scratch_dir dir;
        tarnel::test::lay_out(dir.path(), {{"in/a.tarnel", garden},
                                           {"in/b.tarnel", garden},
                                           {"in/c.tarnel", garden},
                                           {"out/" + garden_name, "the user's own"}});
        const auto run = run_all(dir.path(), {"--json", "-p", jobs, "--rename", "-C", "out", "in"});
        EXPECT_EQ(run.status, 0) << run.err;
        const std::string beside = native("out/Garden - Bench(02a7) (2).jpg");
        EXPECT_EQ(field_of(run.out, "outcome"),
                  (std::vector<std::string>{"renamed", "duplicate", "duplicate"}));
        EXPECT_EQ(field_of(run.out, "output"),
                  (std::vector<std::string>{native("out/" + garden_name), beside, beside}));
        EXPECT_EQ(below(tarnel::test::snapshot(dir.path()), "out/"),
                  (file_map{{garden_name, "the user's own"}, {"Garden - Bench(02a7) (2).jpg", picture}}));
    }
}

// ------------------------------------------------------------ the user's files

// 31 inputs that give one name, several of them the same bytes, beside a
// user's file of that name: --rename gives each its "(k)" in input order,
// and the same report and files for any number of workers and any timing.
TEST(Verdicts, RenameNumbersFollowTheInputsWhateverTheWorkers) {
    file_map inputs = {{"out/" + garden_name, "mine"}};
    for (int k = 0; k < 31; ++k) {
        // Built by appending: GCC 12 for 32-bit Windows warns of an overlap
        // in operator+ that cannot happen.
        std::string bytes = "\xFF\xD8 picture ";
        bytes.append(std::to_string(k % 12)).append(" \xFF\xD9");
        std::string input = "in/";
        input.append(std::to_string(100 + k)).append(".tarnel");
        inputs[input] = build::gzip(build::jpeg_resource({{0x00, 0x2A, 0x07}, "Garden", "Bench", bytes}));
    }
    std::string first_report;
    file_map first_files;
    for (const std::string jobs : {"1", "8", "8", "8", "8", "8"}) {
        SCOPED_TRACE("-p " + jobs);
        const tarnel::test::scratch_dir dir;
        tarnel::test::lay_out(dir.path(), inputs);
        const auto run = run_all(dir.path(), {"--rename", "--json", "-p", jobs, "-C", "out", "in"});
        EXPECT_EQ(run.status, 0) << run.err;
        const file_map files = below(tarnel::test::snapshot(dir.path()), "out/");
        if (first_report.empty()) {
            first_report = run.out;
            first_files = files;
            // Twelve kinds of bytes: twelve copies beside the user's file,
            // the first input of each kind with the lowest free number.
            EXPECT_EQ(files.size(), 13u);
            EXPECT_EQ(files.at("Garden - Bench(02a7) (2).jpg"), "\xFF\xD8 picture 0 \xFF\xD9");
            EXPECT_EQ(files.at("Garden - Bench(02a7) (13).jpg"), "\xFF\xD8 picture 11 \xFF\xD9");
            const auto outcomes = field_of(run.out, "outcome");
            EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), "renamed"), 12);
            EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), "duplicate"), 19);
            // The next day's run, with --rename or without: every input
            // finds its copy, and nothing fails or is added.
            std::string renamed_again;
            for (const std::string option : {"--rename", "-n", "--keep", "--no-partial"}) {
                SCOPED_TRACE("again, " + option);
                std::vector<std::string> args{"--json", "-p", "8", "-C", "out", "in"};
                if (option != "--keep") {
                    args.insert(args.begin(), option);
                }
                const auto again = run_all(dir.path(), args);
                EXPECT_EQ(again.status, 0) << again.err;
                EXPECT_EQ(below(tarnel::test::snapshot(dir.path()), "out/"), files);
                const auto said = field_of(again.out, "outcome");
                EXPECT_EQ(std::count(said.begin(), said.end(), "unchanged") +
                              std::count(said.begin(), said.end(), "duplicate"),
                          31);
                if (renamed_again.empty()) {
                    renamed_again = again.out;
                } else {
                    EXPECT_EQ(again.out, renamed_again);
                }
            }
        } else {
            EXPECT_EQ(run.out, first_report);
            EXPECT_EQ(files, first_files);
        }
    }
}

// The sweep removes only files of the exact shape the tool makes, held by
// nobody, in the folder it writes into; a user's file with a name like
// ours is left, and taken as an input where it matches.
TEST(Verdicts, TheSweepRemovesOnlyTheToolsOwnScratchFiles) {
    // A case trial's probe is held by no lock: one of a process that runs
    // (this one) may be in use.
    const std::string live_probe =
        ".tarnel-" + std::to_string(tarnel::test::this_process_id()) + "-0-case.tmp";
    const tarnel::test::scratch_dir dir;
    tarnel::test::lay_out(dir.path(), {{"in/a.tarnel", garden},
                                       {"out/.tarnel-notes.tmp", "the user's notes"},
                                       {"out/.tarnel-999999941-7-0.part", "left by a killed run"},
                                       {"out/.tarnel-999999941-7-3-0.tmp", "left by a killed run"},
                                       {"out/.tarnel-999999999-0-case.tmp", ""},  // of a run long gone
                                       {"out/" + live_probe, ""},                 // of a run at work
                                       {"src/.tarnel-notes.tmp", "the user's notes"},
                                       {"src/.tarnel-old.tarnel", note}});
    const auto into_out = run_all(dir.path(), {"-q", "-C", "out", "in"});
    EXPECT_EQ(into_out.status, 0) << into_out.err;
    EXPECT_EQ(
        below(tarnel::test::snapshot(dir.path()), "out/"),
        (file_map{{".tarnel-notes.tmp", "the user's notes"}, {live_probe, ""}, {garden_name, picture}}));
    // Into the source tree itself.
    const auto into_src = run_all(dir.path(), {"-q", "--tree", "-C", "src", "src"});
    EXPECT_EQ(into_src.status, 0) << into_src.err;
    EXPECT_EQ(into_src.out, "1 file: 0 pictures, 1 text, 0 skipped, 0 failed\n");
    EXPECT_EQ(below(tarnel::test::snapshot(dir.path()), "src/"),
              (file_map{{".tarnel-notes.tmp", "the user's notes"},
                        {".tarnel-old.tarnel", note},
                        {"501c.txt", note_bytes}}));
}

#ifndef _WIN32
// A FIFO under an output's name is never opened, so nothing waits on it:
// the input fails naming it, whatever -f or -n say; --rename writes beside
// it. A folder there is named too, and --rename writes beside it.
TEST(Verdicts, NothingUnderAnOutputsNameThatCouldBlockIsOpened) {
    const tarnel::test::scratch_dir dir;
    tarnel::test::lay_out(dir.path(),
                          {{"in/a.tarnel", garden}, {"in/b.tarnel", note}, {"out/501c.txt/", ""}});
    ASSERT_EQ(::mkfifo((dir.path() / "out" / garden_name).c_str(), 0600), 0);
    for (const std::string option : {"-e", "-f", "-n"}) {
        SCOPED_TRACE(option);
        tarnel::test::tool_process tool(dir.path(), {"-q", option, "-C", "out", "in"}, {}, -1, false, -1,
                                        tarnel::test::all_tool_path());
        const auto run = tool.finish(std::chrono::seconds(20));
        EXPECT_EQ(run.signal, 0) << "it hung on the FIFO";
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err,
                  "in/a.tarnel: out/" + garden_name +
                      " is not a regular file (a FIFO, socket or device) and is left alone, unopened "
                      "(--rename writes beside it)\n"
                      "in/b.tarnel: out/501c.txt is a folder and is left alone (--rename writes beside "
                      "it)\n");
    }
    const auto renamed = run_all(dir.path(), {"-q", "--rename", "-C", "out", "in"});
    EXPECT_EQ(renamed.status, 0) << renamed.err;
    EXPECT_EQ(below(tarnel::test::snapshot(dir.path()), "out/"),
              (file_map{{garden_name, "fifo"},
                        {"501c.txt/", ""},
                        {"Garden - Bench(02a7) (2).jpg", picture},
                        {"501c (2).txt", note_bytes}}));
}

// No output replaces an input of the run, also one found by walking a
// folder, also with -f; a link at an output's name that leads to an input
// is named as one.
TEST(Verdicts, NoOutputReplacesAnInputFoundByWalkingOrThroughALink) {
    const std::string input_named_output =
        build::gzip(build::text_resource({{0x05, 0x00, 0x1C}, 0, "S", "L", "", {}}));
    const tarnel::test::scratch_dir dir;
    // The folder's file named as the output of the other: taken by --match.
    tarnel::test::lay_out(dir.path(), {{"src/a.tarnel", garden}, {"src/" + garden_name, input_named_output}});
    const auto walked = run_all(dir.path(), {"-q", "-f", "--match=*", "-C", "src", "src"});
    EXPECT_EQ(walked.status, 1);
    EXPECT_EQ(walked.err, "src/a.tarnel: src/" + garden_name +
                              " is an input of this run (or a link to one) and is never replaced (-C names "
                              "another folder, --rename writes beside it)\n");
    EXPECT_EQ(tarnel::test::read_file(dir.path() / "src" / garden_name), input_named_output);

    tarnel::test::lay_out(dir.path(), {{"in/a.tarnel", garden}, {"out/", ""}});
    fs::create_symlink(dir.path() / "in" / "a.tarnel", dir.path() / "out" / garden_name);
    const auto linked = run_all(dir.path(), {"-q", "-f", "-C", "out", "in"});
    EXPECT_EQ(linked.status, 1);
    EXPECT_EQ(linked.err, "in/a.tarnel: out/" + garden_name +
                              " is an input of this run (or a link to one) and is never replaced (-C names "
                              "another folder, --rename writes beside it)\n");
    EXPECT_EQ(tarnel::test::read_file(dir.path() / "in" / "a.tarnel"), garden);
}
#endif

// ------------------------------------------------------------ a damaged input's part

// A damaged input's part is named apart, never under the intact name, and
// left unchanged by a second run; --no-partial writes none.
TEST(Verdicts, ADamagedInputsPartIsNamedApart) {
    const std::string partial = tarnel::test::partial_name(garden_name);
    const tarnel::test::scratch_dir dir;
    tarnel::test::lay_out(dir.path(), {{"in/a.tarnel", with_wrong_checksum(garden)}});
    const auto run = run_all(dir.path(), {"--json", "-C", "out", "in"});
    EXPECT_EQ(run.status, 1);
    // Its record: what it holds, that it failed, and where its part is.
    EXPECT_EQ(field_of(run.out, "outcome"), (std::vector<std::string>{"failed"}));
    EXPECT_EQ(field_of(run.out, "type"), (std::vector<std::string>{"jpeg"}));
    EXPECT_EQ(field_of(run.out, "output"), (std::vector<std::string>{native("out/" + partial)}));
    EXPECT_EQ(field_of(run.out, "bytes"), (std::vector<std::string>{"16"}));
    const std::string error =
        "damaged input (wrong checksum); what could be expanded is in " + native("out/" + partial);
    EXPECT_EQ(field_of(run.out, "error"), (std::vector<std::string>{error}));
    EXPECT_EQ(below(tarnel::test::snapshot(dir.path()), "out/"), (file_map{{partial, picture}}));
    const auto again = run_all(dir.path(), {"--json", "-C", "out", "in"});
    EXPECT_EQ(field_of(again.out, "outcome"), (std::vector<std::string>{"failed"}));
    EXPECT_EQ(field_of(again.out, "error"), (std::vector<std::string>{error}));
    EXPECT_EQ(again.err.substr(again.err.find('\n') + 1),
              "0 B written\n1 file: 0 pictures, 0 texts, 0 skipped, 1 failed\n");

    const tarnel::test::scratch_dir bare;
    tarnel::test::lay_out(bare.path(), {{"in/a.tarnel", with_wrong_checksum(garden)}});
    const auto none = run_all(bare.path(), {"--json", "--no-partial", "-C", "out", "in"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(field_of(none.out, "output"), (std::vector<std::string>{""}));  // null
    EXPECT_EQ(field_of(none.out, "bytes"), (std::vector<std::string>{""}));
    EXPECT_EQ(below(tarnel::test::snapshot(bare.path()), "out/"), file_map{});
}

// A damaged copy of a resource whose intact copy is in the run leaves no
// part, whichever comes first and whatever the workers: where its bytes go,
// they are the intact output's. Its record says so, naming the intact copy,
// and a listing foretells it. A damaged copy with other bytes leaves its part.
TEST(Verdicts, ADamagedCopyOfAnIntactInputLeavesNoPartInAnyOrder) {
    namespace damaged = tarnel::test::damaged_inputs;
    const std::string& intact = damaged::big_jpeg_gz;
    const std::string& name = damaged::jpeg_name;
    for (const auto& c : damaged::damaged_gzip_cases()) {
        if (!c.picture || c.picture->empty()) {
            continue;  // nothing of the picture: no part either way
        }
        // The inputs in path order, "intact" the one whole copy.
        for (const std::vector<std::string>& order : {std::vector<std::string>{"0 cut", "a intact"},
                                                      {"a intact", "b cut"},
                                                      {"0 cut", "a intact", "b cut"}}) {
            for (const std::string jobs : {"1", "2"}) {
                SCOPED_TRACE(std::string(c.what) + ", " + order.front() + " first, -p " + jobs);
                const tarnel::test::scratch_dir dir;
                fs::create_directory(dir.path() / "in");
                std::vector<std::string> outcomes;
                std::vector<std::string> errors;
                for (const std::string& input : order) {
                    const bool whole = input == "a intact";
                    tarnel::test::write_file(dir.path() / "in" / (input + ".tarnel"),
                                             whole ? intact : c.input);
                    outcomes.push_back(whole ? "written" : "failed");
                    errors.push_back(whole ? "(none)"
                                           : "damaged input (" + c.reason +
                                                 "); its bytes are, as far as they go, those of the intact "
                                                 "copy " +
                                                 native("in/a intact.tarnel") + ", so no part is written");
                }
                const auto listed = run_all(dir.path(), {"--list", "--json", "-p", jobs, "-C", "out", "in"});
                EXPECT_EQ(field_of(listed.out, "outcome"), outcomes);
                EXPECT_EQ(field_of(listed.out, "error"), errors);
                const auto run = run_all(dir.path(), {"--json", "-p", jobs, "-C", "out", "in"});
                EXPECT_EQ(run.status, 1);
                EXPECT_EQ(field_of(run.out, "outcome"), outcomes);
                EXPECT_EQ(field_of(run.out, "error"), errors);
                for (const char* key : {"output", "bytes"}) {
                    const std::vector<std::string> values = field_of(run.out, key);
                    for (std::size_t k = 0; k < order.size(); ++k) {
                        if (order[k] != "a intact") {
                            EXPECT_EQ(values[k], "") << key;  // null
                        }
                    }
                }
                EXPECT_EQ(below(tarnel::test::snapshot(dir.path()), "out/"),
                          (file_map{{name, damaged::big_picture}}));
            }
        }
    }
    // Other bytes than the intact copy's, also the intact picture and one
    // byte more: its part is its own.
    for (const std::string& other : {"\xFF\xD8 another \xFF\xD9"s, picture + "x"}) {
        const std::string damaged_copy = with_wrong_checksum(
            build::gzip(build::jpeg_resource({{0x00, 0x2A, 0x07}, "Garden", "Bench", other})));
        for (const std::string first : {"0", "b"}) {
            SCOPED_TRACE(first + " " + other);
            const tarnel::test::scratch_dir dir;
            tarnel::test::lay_out(dir.path(), {{"in/" + first + " other.tarnel", damaged_copy},
                                               {"in/a intact.tarnel", garden}});
            const auto run = run_all(dir.path(), {"-q", "-C", "out", "in"});
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(below(tarnel::test::snapshot(dir.path()), "out/"),
                      (file_map{{garden_name, picture}, {tarnel::test::partial_name(garden_name), other}}));
        }
    }
}

// A damaged input's part replaces nothing under any option: where a file
// with other bytes holds the part's name, none is written, the record names
// no part, and the reason says what is there.
TEST(Verdicts, ADamagedInputsPartReplacesNothing) {
    const std::string partial = tarnel::test::partial_name(garden_name);
    // What is under the part's name ("/" a folder), and what the reason
    // says of it.
    const std::pair<std::string, std::string> theres[] = {
        {"mine", " is there with other bytes"},
        {"/", " is a folder"},
    };
    for (const auto& [there, said] : theres) {
        for (const std::vector<std::string>& option :
             {std::vector<std::string>{}, {"-f"}, {"-n"}, {"--rename"}}) {
            SCOPED_TRACE((option.empty() ? "no option" : option.front()) + " over " + there);
            const tarnel::test::scratch_dir dir;
            tarnel::test::lay_out(
                dir.path(), {{"in/a.tarnel", with_wrong_checksum(garden)},
                             {"out/" + partial + (there == "/" ? "/" : ""), there == "/" ? "" : there}});
            const file_map before = below(tarnel::test::snapshot(dir.path()), "out/");
            std::vector<std::string> arguments = option;
            for (const char* more : {"--json", "-C", "out", "in"}) {
                arguments.emplace_back(more);
            }
            const auto run = run_all(dir.path(), arguments);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(field_of(run.out, "outcome"), (std::vector<std::string>{"failed"}));
            EXPECT_EQ(field_of(run.out, "output"), (std::vector<std::string>{""}));
            EXPECT_EQ(field_of(run.out, "bytes"), (std::vector<std::string>{""}));
            EXPECT_EQ(
                field_of(run.out, "error"),
                (std::vector<std::string>{"damaged input (wrong checksum); " + native("out/" + partial) +
                                          said + "; a damaged input's part replaces nothing"}));
            EXPECT_EQ(below(tarnel::test::snapshot(dir.path()), "out/"), before);
        }
    }
}

// A text cut exactly one byte before the end of its long text is damaged:
// the pass counts to the last byte, and writes nothing under the name.
TEST(Verdicts, ATextCutOneByteBeforeItsEndFails) {
    const std::string text = build::text_resource({{0x05, 0x00, 0x1C}, 0, "Short", "Long text", "", {}});
    const tarnel::test::scratch_dir dir;
    tarnel::test::lay_out(dir.path(),
                          {{"in/cut.tarnel", text.substr(0, text.size() - 1)}, {"in/whole.tarnel", text}});
    const auto run = run_all(dir.path(), {"-q", "-C", "out", "in/cut.tarnel"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, tarnel::test::as_shown("in/cut.tarnel") +
                           ": incomplete resource: it ends inside the long text\n");
    EXPECT_FALSE(fs::exists(dir.path() / "out" / "501c.txt"));
    const auto whole = run_all(dir.path(), {"-q", "-C", "out", "in/whole.tarnel"});
    EXPECT_EQ(whole.status, 0);
    EXPECT_EQ(tarnel::test::read_file(dir.path() / "out" / "501c.txt"), note_bytes);
}

// ------------------------------------------------------------ a listing

// Another string of the same length and CRC-32: one bit flipped at `at`,
// and the four bytes from `fix` set so that the CRC-32 stays (a CRC is
// linear: the 32 bits of those bytes span every change of it).
std::string same_crc_other_bytes(std::string text, std::size_t at, std::size_t fix) {
    const auto crc = [](const std::string& bytes) {
        return static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    };
    const std::uint32_t wanted = crc(text);
    text[at] = static_cast<char>(text[at] ^ 0x01);
    const std::uint32_t now = crc(text);
    // Row r: which of the 32 bits change bit r of the CRC; bit 32: the
    // change wanted in bit r.
    std::uint64_t rows[32] = {};
    for (unsigned bit = 0; bit < 32; ++bit) {
        std::string flipped = text;
        flipped[fix + bit / 8] = static_cast<char>(flipped[fix + bit / 8] ^ (1 << (bit % 8)));
        const std::uint32_t change = crc(flipped) ^ now;
        for (unsigned r = 0; r < 32; ++r) {
            rows[r] |= static_cast<std::uint64_t>((change >> r) & 1u) << bit;
        }
    }
    for (unsigned r = 0; r < 32; ++r) {
        rows[r] |= static_cast<std::uint64_t>(((wanted ^ now) >> r) & 1u) << 32;
    }
    for (unsigned column = 0, row = 0; column < 32 && row < 32; ++column) {
        const auto pivot = std::find_if(rows + row, rows + 32,
                                        [column](std::uint64_t value) { return (value >> column) & 1u; });
        if (pivot == rows + 32) {
            continue;
        }
        std::swap(*pivot, rows[row]);
        for (unsigned other = 0; other < 32; ++other) {
            if (other != row && ((rows[other] >> column) & 1u)) {
                rows[other] ^= rows[row];
            }
        }
        ++row;
    }
    for (unsigned r = 0; r < 32; ++r) {
        const std::uint64_t columns = rows[r] & 0xFFFFFFFFu;
        if (columns != 0 && ((rows[r] >> 32) & 1u)) {
            const unsigned bit = static_cast<unsigned>(__builtin_ctzll(columns));
            text[fix + bit / 8] = static_cast<char>(text[fix + bit / 8] ^ (1 << (bit % 8)));
        }
    }
    return text;
}

// A listing foretells the run by the same rules: copies are duplicates,
// files already there unchanged or in the way; outputs are compared by a
// hash that a crafted file cannot match, where a CRC-32 could be.
TEST(Verdicts, AListingForetellsTheRun) {
    std::string crafted_picture = "\xFF\xD8" + std::string(64, 'p') + "\xFF\xD9";
    const std::string crafted = same_crc_other_bytes(crafted_picture, 10, 20);
    ASSERT_NE(crafted, crafted_picture);
    ASSERT_EQ(crc32(0, reinterpret_cast<const Bytef*>(crafted.data()), static_cast<uInt>(crafted.size())),
              crc32(0, reinterpret_cast<const Bytef*>(crafted_picture.data()),
                    static_cast<uInt>(crafted_picture.size())));
    const auto resource = [](const std::string& bytes) {
        return build::gzip(build::jpeg_resource({{0x00, 0x00, 0x0C}, "Same", "Crc", bytes}));
    };
    const tarnel::test::scratch_dir dir;
    tarnel::test::lay_out(dir.path(),
                          {{"in/a.tarnel", garden},
                           {"in/b.tarnel", garden},  // a copy
                           {"in/c.tarnel", note},
                           {"in/d.tarnel", resource(crafted_picture)},
                           {"in/e.tarnel", resource(crafted)}});  // d's name, other bytes, d's CRC
    const auto outcomes = [&](const std::vector<std::string>& options, bool list) {
        std::vector<std::string> args{"--json", "-C", "out"};
        if (list) {
            args.push_back("-l");
        }
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("in");
        const auto run = run_all(dir.path(), args);
        return std::make_pair(run.status, field_of(run.out, "outcome"));
    };
    // Fresh; again; with a file edited, under each option.
    const std::vector<std::vector<std::string>> rounds = {{}, {}, {"-n"}, {"-f"}, {"--rename"}, {"--rename"}};
    for (std::size_t k = 0; k < std::size(rounds); ++k) {
        SCOPED_TRACE(::testing::PrintToString(rounds[k]));
        if (k == 2) {
            tarnel::test::write_file(dir.path() / "out" / "501c.txt", "edited");
        }
        const auto listed = outcomes(rounds[k], true);
        const auto run = outcomes(rounds[k], false);
        EXPECT_EQ(listed, run);
        if (k == 0) {
            EXPECT_EQ(run.first, 1);
            EXPECT_EQ(run.second,
                      (std::vector<std::string>{"written", "duplicate", "written", "written", "failed"}));
        }
        if (k == 4) {
            EXPECT_EQ(run.second, (std::vector<std::string>{"unchanged", "duplicate", "unchanged",
                                                            "unchanged", "renamed"}));
        }
    }
}

// ------------------------------------------------------------ a slow input

#ifndef _WIN32
// A FIFO that sends the start of its data, compressed, and then holds
// still, holds up no other input once its names have come.
TEST(Verdicts, ASlowFifoHoldsUpNoOtherInputOnceItsNamesHaveCome) {
    const std::string data = build::jpeg_resource({{0x00, 0x00, 0x09},
                                                   std::string(120, 'S'),
                                                   std::string(120, 'P'),
                                                   tarnel::test::picture_of(300000, 5)});
    const build::flushed_gzip sent = build::gzip_flushed_at(data, 1000);
    ASSERT_FALSE(sent.bytes.empty());
    const tarnel::test::scratch_dir dir;
    file_map others;
    for (int k = 0; k < 30; ++k) {
        others["b/" + std::to_string(k) + ".tarnel"] = build::gzip(build::jpeg_resource(
            {{0x00, 0x01, static_cast<std::uint8_t>(k)}, "Other", std::to_string(k), picture}));
    }
    tarnel::test::lay_out(dir.path(), others);
    ASSERT_EQ(::mkfifo((dir.path() / "a.tarnel").c_str(), 0600), 0);
    std::size_t made_meanwhile = 0;
    std::thread writer([&] {
        std::ofstream fifo(dir.path() / "a.tarnel", std::ios::binary);
        fifo << sent.bytes.substr(0, sent.flush_at) << std::flush;
        tarnel::test::eventually([&] {
            std::error_code ignored;
            made_meanwhile = 0;
            for (auto it = fs::directory_iterator(dir.path() / "out", ignored);
                 it != fs::directory_iterator(); ++it) {
                made_meanwhile += it->path().filename().string()[0] != '.';  // not a scratch file
            }
            return made_meanwhile >= 30;
        });
        fifo << sent.bytes.substr(sent.flush_at);
    });
    const auto run = run_all(dir.path(), {"-q", "-p", "2", "-C", "out", "a.tarnel", "b"});
    writer.join();
    EXPECT_EQ(made_meanwhile, 30u) << "the other inputs waited for the FIFO";
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "31 files: 31 pictures, 0 texts, 0 skipped, 0 failed\n");
}
#endif

#ifdef _WIN32
// A name Windows keeps for a device is never opened as an output, whatever
// the option; tarnel_extract fails as where its output cannot be opened.
TEST(Verdicts, ANameKeptForADeviceIsNeverOpened) {
    const std::string device =
        build::gzip(build::jpeg_resource({{0x00, 0x00, 0x03}, "COM1 .q", "w", picture}));
    const tarnel::test::scratch_dir dir;
    tarnel::test::lay_out(dir.path(), {{"d.tarnel", device}});
    for (const std::string option : {"-e", "-f", "-n", "--rename"}) {
        SCOPED_TRACE(option);
        const auto run = run_all(dir.path(), {"-q", option, "-C", "out", "d.tarnel"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err,
                  "d.tarnel: out\\\\COM1 .q - w(003).jpg is a name Windows keeps for a device: nothing is "
                  "written under it\n");
    }
    const auto one = tarnel::test::run_tool(dir.path(), {"-e", "d.tarnel"});
    EXPECT_EQ(one.status, tarnel::test::exit_failed);
    EXPECT_NE(one.err.find("Unable to open COM1 .q - w(003).jpg for writing!"), std::string::npos) << one.err;
    EXPECT_EQ(tarnel::test::snapshot(dir.path()), (file_map{{"d.tarnel", device}, {"out/", ""}}));
}
#endif

// ------------------------------------------------------------ letter case

#ifdef __linux__
// A folder that ignores letter case without saying so (exFAT through FUSE,
// whose two spellings of one name have two inode numbers): found by
// trying. Names of two spellings are one name there: the first input in
// path order keeps it, whatever the workers, -f replaces neither this
// run's output nor an input of the run.
TEST(Verdicts, AFolderThatIgnoresCaseIsFoundByTrying) {
    const tarnel::test::scratch_dir dir;
    const tarnel::test::exfat_fuse_mount disc(dir.path(), dir.path() / "disc");
    if (!disc.mounted()) {
        GTEST_SKIP() << disc.why_not();
    }
    const std::string upper = build::gzip(
        build::jpeg_resource({{0x00, 0x2A, 0x07}, "GARDEN", "BENCH", "\xFF\xD8 upper \xFF\xD9"s}));
    // An input whose own name is the picture's in another case.
    const std::string lower_input = "garden - bench(02a7).jpg";
    tarnel::test::lay_out(dir.path() / "disc", {{"in/a.tarnel", garden}, {"in/b.tarnel", upper}});
    for (const std::string jobs : {"1", "2"}) {
        SCOPED_TRACE(jobs);
        fs::remove_all(dir.path() / "disc" / "out");
        const auto run = run_all(dir.path() / "disc", {"-q", "-f", "-p", jobs, "-C", "out", "in"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err,
                  "in/b.tarnel: out/GARDEN - BENCH(02a7).jpg is taken by in/a.tarnel, with other bytes "
                  "(--rename writes it beside)\n");
        EXPECT_EQ(tarnel::test::read_file(dir.path() / "disc" / "out" / garden_name), picture);
    }
    // -f and an input of the run under another spelling.
    fs::remove(dir.path() / "disc" / "out" / garden_name);
    tarnel::test::write_file(dir.path() / "disc" / "out" / lower_input, note);
    const auto kept =
        run_all(dir.path() / "disc", {"-q", "-f", "-C", "out", "in/a.tarnel", "out/" + lower_input});
    EXPECT_EQ(kept.status, 1);
    EXPECT_EQ(kept.err.rfind("in/a.tarnel: out/" + garden_name + " is an input of this run", 0), 0u)
        << kept.err;
    EXPECT_EQ(tarnel::test::read_file(dir.path() / "disc" / "out" / lower_input), note);
    // Nothing of the trial is left.
    for (const auto& entry : fs::directory_iterator(dir.path() / "disc" / "out")) {
        EXPECT_EQ(entry.path().filename().string().rfind(".tarnel-", 0), std::string::npos) << entry.path();
    }
}
#endif

}  // namespace
