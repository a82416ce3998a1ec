// A run that fails (a damaged input, a read or write that fails, a full
// disk) replaces no older file and leaves no file of its own.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#ifdef __linux__
#include <sys/mount.h>
#endif

#include "damaged_inputs.hpp"
#include "gzip.hpp"
#include "resource_builder.hpp"
#include "test_support.hpp"

namespace {

namespace build = tarnel::build;
using namespace tarnel::test::damaged_inputs;
using tarnel::test::file_map;
using tarnel::test::incomplete;
using tarnel::test::older;
using tarnel::test::picture_of;
using tarnel::test::run_in;
#ifdef __linux__
using tarnel::test::tmpfs_mount;
#endif

// ------------------------------------------------------------------ an older output is kept

TEST(FailedRun, LeavesTheOlderFileAsItWas) {
    const build::jpeg_fields picture{{0x00, 0x2A, 0x07}, "Garden", "Bench", picture_of(5000, 1)};
    const std::string jpeg = build::jpeg_resource(picture);
    build::text_fields text;
    text.short_text = "short";
    text.long_text = std::string(3000, 'l');
    const std::string text_resource = build::text_resource(text);
    struct failing_case {
        const char* what;
        std::string input;
        std::string name;
        std::string err;
    };
    const failing_case cases[] = {
        {"cut_before_the_picture", jpeg.substr(0, jpeg.size() - picture.image_data.size() - 5),
         "Garden - Bench(02a7).jpg", tarnel::test::incomplete("bytes before the image data")},
        {"cut_inside_the_long_text", text_resource.substr(0, text_resource.size() - 100), "501c.txt",
         tarnel::test::incomplete("long text")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = run_in({{"in", build::gzip(c.input)}, {c.name, older}}, {"-e", "in"});
        EXPECT_EQ(r.status, -1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.files,
                  (file_map{{"in", build::gzip(c.input)}, {c.name, older}}));  // no scratch file either
    }
}

class DamagedGzipOlderOutput : public ::testing::TestWithParam<gz_case> {};

// A damaged input replaces no older output: a whole picture from an
// earlier run stays as it was, and the run says why no file was written.
TEST_P(DamagedGzipOlderOutput, IsKeptWhole) {
    const gz_case& c = GetParam();
    const tarnel::test::scratch_dir dir;
    const file_map before{{"in", c.input}, {jpeg_name, big_picture}};
    tarnel::test::lay_out(dir.path(), before);
    const auto r = tarnel::test::run_tool(dir.path(), {"-e", "in"});
    EXPECT_EQ(r.status, tarnel::test::exit_failed);
    // Where there was a picture to write, the run says why it was not.
    EXPECT_EQ(r.out, std::string(tarnel::test::banner) +
                         (c.picture ? tarnel::test::jpeg_prepared("Age is Garden.", "Bench", jpeg_name)
                                    : tarnel::test::unrecognised));
    EXPECT_EQ(r.err,
              damaged(c.reason) + (c.picture ? tarnel::test::cannot_replace_after_damage(jpeg_name) : ""));
    EXPECT_EQ(tarnel::test::snapshot(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedGzipOlderOutput, ::testing::ValuesIn(damaged_gzip_cases()),
                         [](const auto& case_info) { return std::string(case_info.param.what); });

TEST(DamagedText, AnOlderOutputIsKeptWhole) {
    struct text_case {
        const char* what;
        std::string trailer;  // bytes after the texts
        const char* flag;
        std::string after_damage;  // what the run says after the damage
    };
    const text_case cases[] = {
        {"cut_inside_the_long_text", "", "-t", tarnel::test::incomplete("long text")},
        // The texts are whole, yet they come from a damaged input and
        // replace nothing.
        {"cut_after_the_texts", build::prose(50'000, 5), "-e",
         tarnel::test::cannot_replace_after_damage("501c.txt")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        build::text_fields fields;
        fields.short_text = "title";
        fields.long_text = build::prose(200'000, 4);
        fields.trailer = c.trailer;
        const std::string gz = build::gzip(build::text_resource(fields));
        const tarnel::test::scratch_dir dir;
        // Cut inside the deflate data's end.
        const file_map before{{"in", gz.substr(0, gz.size() - 20)}, {"501c.txt", "the older texts"}};
        tarnel::test::lay_out(dir.path(), before);
        const auto r = tarnel::test::run_tool(dir.path(), {c.flag, "in"});
        EXPECT_EQ(r.status, tarnel::test::exit_failed);
        EXPECT_EQ(r.err, damaged("the data ends early") + c.after_damage);
        EXPECT_EQ(tarnel::test::snapshot(dir.path()), before);
    }
}

#ifdef TARNEL_READ_ERROR_SHIM
// ------------------------------------------------------------------ read errors in the temp file

// The temp file with a bad block: reads stop short before it, then fail.
// Wherever it lies (in the header, a name, a text, the picture; in the
// first block read or a later one), the run fails with a read error, leaves
// no output and keeps an older one; it never ends early as if the data did.
enum class shown { banner, announced, age, prepared };

struct temp_fault_case {
    const char* what;
    int fixture;  // 0: small names, 300,000-byte picture; 1: 40,000-byte names; 2: texts
    const char* flag;
    long long bad_at;
    shown out;
    bool before_datatype;
};

void PrintTo(const temp_fault_case& c, std::ostream* os) { *os << c.what; }

struct temp_fault_fixture {
    std::string resource;
    std::string output_name;
    std::string announced;
    std::string age;  // with the Age line
    std::string prepared;
};

const temp_fault_fixture& temp_fault_fixture_for(int which) {
    static const std::vector<temp_fault_fixture> fixtures = [] {
        std::vector<temp_fault_fixture> all;
        const auto jpeg = [&](const std::string& age, const std::string& image, std::size_t picture) {
            const std::string name = age + " - " + image + "(02a7).jpg";
            all.push_back(
                {build::jpeg_resource({{0x00, 0x2A, 0x07}, age, image, build::seeded_picture(picture, 3)}),
                 name, tarnel::test::jpeg_announced, tarnel::test::jpeg_announced + "\tAge is " + age + ".\n",
                 tarnel::test::jpeg_prepared("Age is " + age + ".", image, name)});
        };
        jpeg("Garden", "Bench", 300'000);
        jpeg(std::string(40'000, 'g'), std::string(40'000, 'b'), 1000);
        build::text_fields text;
        text.id = {0x00, 0x2A, 0x07};
        text.short_text = std::string(60'000, 's');
        text.long_text = std::string(200'000, 'l');
        all.push_back({build::text_resource(text), "02a7.txt", tarnel::test::text_announced, "",
                       tarnel::test::text_prepared("02a7.txt")});
        return all;
    }();
    return fixtures[static_cast<std::size_t>(which)];
}

class TempReadError : public ::testing::TestWithParam<temp_fault_case> {};

TEST_P(TempReadError, FailsAndKeepsTheOlderOutput) {
    const temp_fault_case& c = GetParam();
    const temp_fault_fixture& f = temp_fault_fixture_for(c.fixture);
    const tarnel::test::scratch_dir dir;
    const std::string input = build::gzip(f.resource);
    const file_map before{{"in", input}, {f.output_name, "an older output"}};
    // Names of 80,000 bytes cannot be files: the older output is left out.
    const bool nameable = f.output_name.size() < 200;
    const file_map laid_out = nameable ? before : file_map{{"in", input}};
    tarnel::test::lay_out(dir.path(), laid_out);
    const std::vector<std::string> env{"LD_PRELOAD=" TARNEL_READ_ERROR_SHIM,
                                       "TARNEL_TEST_TEMP_BAD_AT=" + std::to_string(c.bad_at),
                                       "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1"};
    const auto r = tarnel::test::run_tool(dir.path(), {c.flag, "in"}, env);
    EXPECT_EQ(r.status, tarnel::test::exit_failed);
    const std::string shown_out = c.out == shown::banner      ? ""
                                  : c.out == shown::announced ? f.announced
                                  : c.out == shown::age       ? f.age
                                                              : f.prepared;
    EXPECT_EQ(r.out, std::string(tarnel::test::banner) + shown_out);
    EXPECT_EQ(r.err, c.before_datatype ? tarnel::test::cannot_read_temp("in.temp")
                                       : tarnel::test::cannot_read_expanded);
    EXPECT_EQ(tarnel::test::snapshot(dir.path()), laid_out);
}

// Offsets: the datatype is at 38 and the id at 51-53; in fixture 0 the
// picture starts at 160, in fixture 1 the Age name at 81 and the image name
// at 40,123; in fixture 2 the short text at 123 and the long text at
// 60,145. The first block read runs from 36 to 65,572.
INSTANTIATE_TEST_SUITE_P(
    Offsets, TempReadError,
    ::testing::Values(temp_fault_case{"header_start_e", 0, "-e", 0, shown::banner, true},
                      temp_fault_case{"text_type_t", 2, "-t", 36, shown::banner, true},
                      temp_fault_case{"datatype_j", 0, "-j", 38, shown::banner, true},
                      temp_fault_case{"resource_id_j", 0, "-j", 52, shown::announced, false},
                      temp_fault_case{"resource_id_t", 2, "-t", 51, shown::announced, false},
                      temp_fault_case{"age_length_e", 0, "-e", 80, shown::announced, false},
                      temp_fault_case{"age_name_first_block_e", 1, "-e", 200, shown::announced, false},
                      temp_fault_case{"image_name_later_block_j", 1, "-j", 70'000, shown::age, false},
                      temp_fault_case{"picture_first_block_e", 0, "-e", 4'000, shown::prepared, false},
                      temp_fault_case{"picture_start_j", 0, "-j", 200, shown::prepared, false},
                      temp_fault_case{"picture_later_block_j", 0, "-j", 200'000, shown::prepared, false},
                      temp_fault_case{"short_text_first_block_t", 2, "-t", 1'000, shown::prepared, false},
                      temp_fault_case{"short_text_later_block_e", 2, "-e", 65'600, shown::prepared, false},
                      temp_fault_case{"long_text_first_block_t", 2, "-t", 60'200, shown::prepared, false},
                      temp_fault_case{"long_text_later_block_e", 2, "-e", 150'000, shown::prepared, false}),
    [](const auto& case_info) { return std::string(case_info.param.what); });

#endif
// ------------------------------------------------------------------ failing writes

#ifndef _WIN32
// A write past the file-size limit (ulimit -f) is a failed write like any
// other: reported, the file removed, no signal to end the process.
TEST(FileSizeLimit, TempFileThatCannotBeWrittenIsReportedAndRemoved) {
    const tarnel::test::scratch_dir dir;
    tarnel::test::write_file(dir.path() / "in", big_jpeg_gz);
    struct rlimit previous {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    struct rlimit limited = previous;
    limited.rlim_cur = 100000;  // the tool inherits it; this test writes nothing as large
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const auto r = tarnel::test::run_tool(dir.path(), {"-e", "in"});
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &previous), 0);
    EXPECT_EQ(r.status, tarnel::test::exit_failed);
    EXPECT_EQ(r.out, tarnel::test::banner);
    EXPECT_EQ(r.err, "\n\t** Error - Unable to write in.temp (File too large)!  Aborting...\n");
    EXPECT_EQ(tarnel::test::snapshot(dir.path()), (file_map{{"in", big_jpeg_gz}}));
}

// The same past the size at which the output is written on a thread of
// its own (1 MiB), where the limit falls half-way: the inflater stops, the
// file is gone, the words and the status are those of a failed write on one
// thread. Both tools, each way the expanded data is written.
TEST(FileSizeLimit, ALargeOutputOnItsOwnThreadThatCannotBeWrittenIsReportedAndRemoved) {
    const tarnel::test::scratch_dir dir;
    const std::string picture = build::seeded_picture(6 << 20, 777, 11);
    const std::string gz =
        build::gzip(build::jpeg_resource({{0x00, 0x2A, 0x07}, "Garden", "Bench", picture}));
    tarnel::test::write_file(dir.path() / "in", gz);
    struct limit_case {
        bool all;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    const limit_case cases[] = {
        {false,
         {"-e", "in"},
         tarnel::test::exit_failed,
         std::string(tarnel::test::banner),
         "\n\t** Error - Unable to write in.temp (File too large)!  Aborting...\n"},
        {false,
         {"-x", "in"},
         tarnel::test::exit_failed,
         std::string(tarnel::test::banner),
         "\n\t** Error - Unable to write in.temp (File too large)!  Aborting...\n"},
        {true,
         {"-p", "2", "in"},
         1,
         "0 B written\n1 file: 0 pictures, 0 texts, 0 skipped, 1 failed\n",
         "in: cannot write Garden - Bench(02a7).jpg: File too large\n"},
        {true,
         {"-x", "-p", "2", "in"},
         1,
         "0 B written\n1 file: 0 expanded, 0 skipped, 1 failed\n",
         "in: cannot write in.temp: File too large\n"},
    };
    struct rlimit previous {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    for (const limit_case& c : cases) {
        SCOPED_TRACE(c.args.front());
        struct rlimit limited = previous;
        limited.rlim_cur = 3 << 20;  // the tool inherits it; this test writes nothing as large
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        const auto r =
            c.all ? tarnel::test::run_all(dir.path(), c.args) : tarnel::test::run_tool(dir.path(), c.args);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &previous), 0);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(tarnel::test::snapshot(dir.path()), (file_map{{"in", gz}}));
    }
}

#endif
#ifndef _WIN32
#ifdef __linux__
// A 64 KiB tmpfs as the working directory: the temp file (beside the input,
// outside it) is written, the output fills the disk. The older file of the
// output's name must come through as it was.
TEST(SmallDisk, OutputThatCannotBeWrittenLeavesTheOlderFile) {
    const tarnel::test::scratch_dir dir;
    const std::filesystem::path work = dir.path() / "work";
    const tmpfs_mount disk(work, "64k");
    if (!disk.mounted()) {
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    }
    build::text_fields text;
    text.short_text = "short";
    text.long_text = std::string(200000, 'l');
    struct output_case {
        std::string input;
        std::string name;
        std::string out;
    };
    const output_case cases[] = {
        {build::gzip(build::text_resource(text)), "501c.txt", tarnel::test::text_prepared("501c.txt")},
        {big_jpeg_gz, jpeg_name, tarnel::test::jpeg_prepared("Age is Garden.", "Bench", jpeg_name)},
    };
    for (const auto& c : cases) {
        tarnel::test::write_file(dir.path() / "in", c.input);
        tarnel::test::write_file(work / c.name, "the older file");
        const auto r = tarnel::test::run_tool(work, {"-e", "../in"});
        EXPECT_EQ(r.status, tarnel::test::exit_failed) << c.name;
        EXPECT_EQ(r.out, std::string(tarnel::test::banner) + c.out);
        EXPECT_EQ(r.err,
                  "\n\t** Error - Unable to write " + c.name + " (No space left on device)!  Aborting...\n");
        EXPECT_EQ(tarnel::test::snapshot(work), (file_map{{c.name, "the older file"}}));
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "in.temp"));
        std::filesystem::remove(work / c.name);
    }
}

#endif
#endif
}  // namespace
