// End-to-end: the record each output of tarnel_extract_all keeps of its
// input, and the second run that trusts it. What was changed between two
// runs (the input, the output, the record, an option) against what the
// second run does: its outcome, how it judged the file ("checked"), how much
// of the input it read (counted with strace), and the files it leaves. On
// the scratch folder's file system and on a tmpfs; on exFAT through FUSE,
// which keeps no records, every run compares bytes as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gzip.hpp"
#include "json_lines.hpp"
#include "resource_builder.hpp"
#include "test_support.hpp"

namespace {

namespace build = tarnel::build;
namespace fs = std::filesystem;
using tarnel::test::json_object;
using tarnel::test::run_all;
using namespace std::string_literals;

const std::string picture = tarnel::test::picture_of(1 << 20, 7);
// Another picture of the same size: stored blocks (level 0), as a JPEG's
// bytes mostly are, make inputs of the same size too.
std::string other_picture() {
    std::string other = picture;
    other[other.size() / 2] ^= 0x01;
    return other;
}
std::string input_of(const std::string& bytes) {
    return build::gzip(build::jpeg_resource({{0x00, 0x2A, 0x07}, "Garden", "Bench", bytes}), 0);
}
const std::string name = "Garden - Bench(02a7).jpg";
const std::string note = build::gzip(build::text_resource({{0x05, 0x00, 0x1C}, 0, "Dock", "Deep", "", {}}));

// The record of input in a JSON report: its outcome and how the file was
// judged.
std::pair<std::string, std::string> said_of(const std::string& report, const std::string& input) {
    const auto read = tarnel::test::read_json_lines(report);
    EXPECT_EQ(read.error, "") << report;
    for (const json_object& record : read.objects) {
        if (record.at("input").text == tarnel::test::native(input)) {
            const auto& checked = record.at("checked");
            return {record.at("outcome").text,
                    checked.type == tarnel::test::json_value::kind::null ? "null" : checked.text};
        }
    }
    return {"(none)", "(none)"};
}

#ifndef _WIN32
// Runs the folder tool in dir under strace, each thread's trace in a file
// of its own (no call split across lines), and counts the bytes read from
// the file whose path ends in `input`.
struct traced_run {
    tarnel::test::run_result run;
    std::uint64_t read_from_input = 0;
};
traced_run run_counting_reads(const fs::path& dir, const std::vector<std::string>& args,
                              const std::string& input) {
    const fs::path traces = dir / "traces";
    fs::remove_all(traces);
    fs::create_directory(traces);
    std::string line = "ASAN_OPTIONS=detect_leaks=0 strace -ff -y -e trace=read,pread64 -o '" +
                       (traces / "t").string() + "' '" + tarnel::test::all_tool_path() + "'";
    for (const std::string& arg : args) {
        line += " '" + arg + "'";
    }
    traced_run traced{tarnel::test::run_shell(dir, line)};
    const std::string marker = "/" + input + ">";
    for (const auto& entry : fs::directory_iterator(traces)) {
        std::ifstream trace(entry.path());
        for (std::string call; std::getline(trace, call);) {
            const std::size_t named = call.find(marker);
            const std::size_t result = call.rfind(") = ");
            if (named != std::string::npos && named < call.find(',') && result != std::string::npos &&
                (call.starts_with("read(") || call.starts_with("pread64("))) {
                traced.read_from_input += std::stoull(call.substr(result + 4));
            }
        }
    }
    fs::remove_all(traces);
    return traced;
}
#endif

enum class reads { header, whole };

struct record_case {
    const char* what;
    std::function<void(const fs::path& dir)> change;  // between the two runs
    std::vector<std::string> options;                 // the second run's
    int status;
    std::string outcome, checked;  // the picture's, in the second run
    reads read;
    std::function<std::string()> output_after;  // what out/<name> holds then
    bool record_again = false;                  // a third run finds it by the record
};

void edit_output(const fs::path& dir, bool time_back) {
    const fs::path output = dir / "out" / name;
    const auto when = fs::last_write_time(output);
    std::fstream file(output, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(100);
    file.put('#');
    file.close();
    if (time_back) {
        fs::last_write_time(output, when);
    }
}

std::string edited() {
    std::string bytes = picture;
    bytes[100] = '#';
    return bytes;
}

const record_case record_cases[] = {
    {"nothing changed",
     [](const fs::path&) {},
     {},
     0,
     "unchanged",
     "record",
     reads::header,
     [] { return picture; }},
    {"-c compares the bytes",
     [](const fs::path&) {},
     {"-c"},
     0,
     "unchanged",
     "bytes",
     reads::whole,
     [] { return picture; }},
    {"a listing reads every input whole, and foretells",
     [](const fs::path&) {},
     {"-l"},
     0,
     "unchanged",
     "record",
     reads::whole,
     [] { return picture; }},
    {"the input touched, its bytes the same",
     [](const fs::path& dir) {
         const fs::path input = dir / "in" / "a.tarnel";
         fs::last_write_time(input, fs::last_write_time(input) + std::chrono::seconds(1));
     },
     {},
     0,
     "unchanged",
     "bytes",
     reads::whole,
     [] { return picture; },
     true},
    {"the input rewritten, same size, its time put back",
     [](const fs::path& dir) {
         const fs::path input = dir / "in" / "a.tarnel";
         const auto when = fs::last_write_time(input);
         tarnel::test::write_file(input, input_of(other_picture()));
         fs::last_write_time(input, when);
     },
     {},
     1,
     "failed",
     "bytes",
     reads::whole,
     [] { return picture; }},
    {"the input rewritten, and -f",
     [](const fs::path& dir) {
         const fs::path input = dir / "in" / "a.tarnel";
         const auto when = fs::last_write_time(input);
         tarnel::test::write_file(input, input_of(other_picture()));
         fs::last_write_time(input, when);
     },
     {"-f"},
     0,
     "replaced",
     "bytes",
     reads::whole,
     other_picture,
     true},
    {"the output edited in place",
     [](const fs::path& dir) { edit_output(dir, false); },
     {},
     1,
     "failed",
     "bytes",
     reads::whole,
     edited},
    {"the output truncated",
     [](const fs::path& dir) { fs::resize_file(dir / "out" / name, 1000); },
     {},
     1,
     "failed",
     "bytes",
     reads::whole,
     [] { return picture.substr(0, 1000); }},
    {"the output replaced by a copy without a record",
     [](const fs::path& dir) {
         tarnel::test::write_file(dir / "copy", picture);
         fs::rename(dir / "copy", dir / "out" / name);
     },
     {},
     0,
     "unchanged",
     "bytes",
     reads::whole,
     [] { return picture; },
     true},
    {"the record removed",
     [](const fs::path& dir) { tarnel::test::remove_record(dir / "out" / name); },
     {},
     0,
     "unchanged",
     "bytes",
     reads::whole,
     [] { return picture; },
     true},
    // What a quick check trusts: an edit that keeps the size and puts the
    // time back is not noticed, even under -f; -c notices it.
    {"the output edited, its time put back, and -f",
     [](const fs::path& dir) { edit_output(dir, true); },
     {"-f"},
     0,
     "unchanged",
     "record",
     reads::header,
     edited},
    {"the output edited, its time put back, and -c -f",
     [](const fs::path& dir) { edit_output(dir, true); },
     {"-c", "-f"},
     0,
     "replaced",
     "bytes",
     reads::whole,
     [] { return picture; },
     true},
};

void run_the_table(const fs::path& root) {
    if (!tarnel::test::keeps_records(root)) {
        GTEST_SKIP() << "no user extended attributes here";
    }
#ifndef _WIN32
    const bool counting = tarnel::test::strace_works();
    const std::string input = input_of(picture);
    for (const record_case& c : record_cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = root / "case";
        fs::remove_all(dir);
        tarnel::test::lay_out(dir, {{"in/a.tarnel", input}, {"in/b.tarnel", note}});
        const auto first = run_all(dir, {"--json", "-C", "out", "in"});
        ASSERT_EQ(first.status, 0) << first.err;
        EXPECT_EQ(said_of(first.out, "in/a.tarnel"), std::make_pair("written"s, "null"s));
        EXPECT_NE(tarnel::test::record_of(dir / "out" / name), "");
        // Past the clock's tick, so that a change is seen in the times.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        c.change(dir);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--json", "-C", "out", "in"});
        tarnel::test::run_result second;
        if (counting) {
            const traced_run traced = run_counting_reads(dir, args, "in/a.tarnel");
            second = traced.run;
            const auto size = static_cast<std::uint64_t>(input.size());
            if (c.read == reads::whole) {
                EXPECT_EQ(traced.read_from_input, size);
            } else {
                // The first block alone: the header is at its start.
                EXPECT_GT(traced.read_from_input, 0u);
                EXPECT_LE(traced.read_from_input, 256u * 1024);
            }
        } else {
            second = run_all(dir, args);
        }
        EXPECT_EQ(second.status, c.status) << second.err;
        EXPECT_EQ(said_of(second.out, "in/a.tarnel"), std::make_pair(c.outcome, c.checked));
        // The other input, unchanged, is found by its record whatever the
        // option but -c.
        const bool checksum = std::find(c.options.begin(), c.options.end(), "-c") != c.options.end();
        EXPECT_EQ(said_of(second.out, "in/b.tarnel"),
                  std::make_pair("unchanged"s, checksum ? "bytes"s : "record"s));
        EXPECT_EQ(tarnel::test::read_file(dir / "out" / name), c.output_after());
        if (c.record_again) {
            const auto third = run_all(dir, {"--json", "-C", "out", "in"});
            EXPECT_EQ(third.status, 0) << third.err;
            EXPECT_EQ(said_of(third.out, "in/a.tarnel"), std::make_pair("unchanged"s, "record"s));
        }
    }
    // A copy that --rename put beside the user's file is found by its
    // record too, with --rename or without.
    const fs::path dir = root / "renamed";
    tarnel::test::lay_out(dir, {{"in/a.tarnel", input}, {"out/" + name, "mine"}});
    const auto renamed = run_all(dir, {"--json", "--rename", "-C", "out", "in"});
    EXPECT_EQ(said_of(renamed.out, "in/a.tarnel"), std::make_pair("renamed"s, "bytes"s));
    const std::string copy = "Garden - Bench(02a7) (2).jpg";
    EXPECT_NE(tarnel::test::record_of(dir / "out" / copy), "");
    for (const std::vector<std::string>& option : {std::vector<std::string>{}, {"--rename"}, {"-n"}}) {
        SCOPED_TRACE(option.empty() ? "again" : "again, " + option[0]);
        std::vector<std::string> args = option;
        args.insert(args.end(), {"--json", "-C", "out", "in"});
        const auto again =
            counting ? run_counting_reads(dir, args, "in/a.tarnel") : traced_run{run_all(dir, args)};
        EXPECT_EQ(again.run.status, 0) << again.run.err;
        EXPECT_EQ(said_of(again.run.out, "in/a.tarnel"), std::make_pair("unchanged"s, "record"s));
        if (counting) {
            EXPECT_LE(again.read_from_input, 256u * 1024);
        }
        EXPECT_EQ(tarnel::test::read_file(dir / "out" / name), "mine");
        EXPECT_EQ(tarnel::test::read_file(dir / "out" / copy), picture);
    }
    // Where the file under the name itself, without a record, has the
    // size of the copy whose record vouches for the output, the records do
    // not tell them apart: the bytes are compared, and rule 2 finds the same
    // bytes under the name.
    tarnel::test::write_file(dir / "out" / name, picture);
    const auto compared = run_all(dir, {"--json", "-C", "out", "in"});
    EXPECT_EQ(said_of(compared.out, "in/a.tarnel"), std::make_pair("unchanged"s, "bytes"s));
    EXPECT_NE(compared.out.find("\"output\":\"out/" + name + "\""), std::string::npos) << compared.out;
    // -x's expanded data: its header is read, for what the report says of
    // it, and no more.
    const fs::path expanded = root / "expanded";
    tarnel::test::lay_out(expanded, {{"in/a.tarnel", input}});
    const auto made = run_all(expanded, {"--json", "-x", "-C", "out", "in"});
    EXPECT_EQ(said_of(made.out, "in/a.tarnel"), std::make_pair("written"s, "null"s));
    const auto again = counting
                           ? run_counting_reads(expanded, {"--json", "-x", "-C", "out", "in"}, "in/a.tarnel")
                           : traced_run{run_all(expanded, {"--json", "-x", "-C", "out", "in"})};
    EXPECT_EQ(again.run.out, made.out.substr(0, made.out.find("\"outcome\"")) +
                                 "\"outcome\":\"unchanged\",\"checked\":\"record\"}\n");
    if (counting) {
        EXPECT_LE(again.read_from_input, 256u * 1024);
    }
#endif
}

TEST(Records, WhatChangedAgainstWhatTheSecondRunDoes) {
    const tarnel::test::scratch_dir dir;
    run_the_table(dir.path());
}

#ifdef __linux__
TEST(Records, WhatChangedAgainstWhatTheSecondRunDoesOnATmpfs) {
    const tarnel::test::scratch_dir dir;
    const tarnel::test::tmpfs_mount tmpfs(dir.path() / "tmpfs", "64m");
    if (!tmpfs.mounted()) {
        GTEST_SKIP() << "no tmpfs could be mounted here";
    }
    run_the_table(dir.path() / "tmpfs");
}
#endif

#ifndef _WIN32
// A link under an output's name that leads to a file with the same bytes
// outside the output folder: unchanged, as before, and that file is never
// given a record (nothing is written outside the output folder).
TEST(Records, AFileReachedThroughALinkIsNeverGivenOne) {
    const tarnel::test::scratch_dir dir;
    if (!tarnel::test::keeps_records(dir.path())) {
        GTEST_SKIP() << "no user extended attributes here";
    }
    tarnel::test::lay_out(dir.path(), {{"in/a.tarnel", input_of(picture)}, {"elsewhere/a.jpg", picture}});
    fs::create_directory(dir.path() / "out");
    fs::create_symlink("../elsewhere/a.jpg", dir.path() / "out" / name);
    for (int run = 0; run < 2; ++run) {
        const auto again = run_all(dir.path(), {"--json", "-C", "out", "in"});
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(said_of(again.out, "in/a.tarnel"), std::make_pair("unchanged"s, "bytes"s));
        EXPECT_EQ(tarnel::test::record_of(dir.path() / "elsewhere" / "a.jpg"), "");
        EXPECT_TRUE(fs::is_symlink(dir.path() / "out" / name));
    }
}
#endif

// Where the file system keeps no records (exFAT; on Windows any), nothing
// is recorded and nothing fails for it: every run compares as before.
TEST(Records, WhereNoneIsKeptEveryRunComparesBytes) {
    const tarnel::test::scratch_dir scratch;
#ifdef _WIN32
    const fs::path dir = scratch.path();
#else
    const tarnel::test::exfat_fuse_mount disc(scratch.path(), scratch.path() / "disc");
    if (!disc.mounted()) {
        GTEST_SKIP() << disc.why_not();
    }
    const fs::path dir = scratch.path() / "disc";
#endif
    ASSERT_FALSE(tarnel::test::keeps_records(dir));
    tarnel::test::lay_out(dir, {{"in/a.tarnel", input_of(picture)}, {"in/b.tarnel", note}});
    const auto first = run_all(dir, {"--json", "-C", "out", "in"});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(said_of(first.out, "in/a.tarnel"), std::make_pair("written"s, "null"s));
    for (int again = 0; again < 2; ++again) {
        const auto run = run_all(dir, {"--json", "-C", "out", "in"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "0 B written\n2 unchanged\n2 files: 1 picture, 1 text, 0 skipped, 0 failed\n");
        EXPECT_EQ(said_of(run.out, "in/a.tarnel"), std::make_pair("unchanged"s, "bytes"s));
        EXPECT_EQ(said_of(run.out, "in/b.tarnel"), std::make_pair("unchanged"s, "bytes"s));
    }
    EXPECT_EQ(tarnel::test::read_file(dir / "out" / name), picture);
}

}  // namespace
