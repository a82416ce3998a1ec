// Links, FIFOs and folders under the names the tool writes: never written
// through, never followed onto the input or the temp file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "driver/run.hpp"
#include "gzip.hpp"
#include "resource_builder.hpp"
#include "test_support.hpp"

namespace {

namespace build = tarnel::build;
using tarnel::test::file_map;
using tarnel::test::older;
using tarnel::test::picture_of;

#ifndef _WIN32
TEST(Outputs, ALinkOfTheOutputsNameIsReplacedNotWrittenThrough) {
    const build::jpeg_fields picture{{0x00, 0x2A, 0x07}, "Garden", "Bench", "picture"};
    const std::string jpeg = build::jpeg_resource(picture);
    const tarnel::test::scratch_dir dir;
    const tarnel::test::cwd_guard in_dir(dir.path());
    tarnel::test::write_file("in", jpeg);
    tarnel::test::write_file("elsewhere", older);
    std::filesystem::create_symlink("elsewhere", "Garden - Bench(02a7).jpg");
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(tarnel::run({"tarnel_extract", "-e", "in"}, {out, err}), 0);
    EXPECT_EQ(tarnel::test::snapshot(dir.path()),
              (file_map{{"in", jpeg}, {"elsewhere", older}, {"Garden - Bench(02a7).jpg", "picture"}}));
}

// A symbolic link at the output's name, to a file of another mode: the
// output replaces the link and takes the mode a new file gets, nothing of
// the link's target, which stays as it was.
TEST(Outputs, AReplacedLinkLendsTheOutputNoModeOfItsTarget) {
    const build::jpeg_fields picture{{0x00, 0x2A, 0x07}, "Garden", "Bench", "picture"};
    const std::string jpeg = build::jpeg_resource(picture);
    const tarnel::test::scratch_dir dir;
    tarnel::test::lay_out(dir.path(), {{"in", jpeg}, {"target", older}});
    ASSERT_EQ(::chmod((dir.path() / "target").c_str(), 0750), 0);
    std::filesystem::create_symlink("target", dir.path() / tarnel::test::garden_bench_name);
    const auto r = tarnel::test::run_tool(dir.path(), {"-e", "in"});
    EXPECT_EQ(r.status, 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat output {};
    struct stat target {};
    ASSERT_EQ(::lstat((dir.path() / tarnel::test::garden_bench_name).c_str(), &output), 0);
    ASSERT_EQ(::lstat((dir.path() / "target").c_str(), &target), 0);
    EXPECT_TRUE(S_ISREG(output.st_mode));
    EXPECT_EQ(output.st_mode & 07777, 0666 & ~mask);
    EXPECT_EQ(target.st_mode & 07777, 0750u);
    EXPECT_EQ(tarnel::test::snapshot(dir.path()),
              (file_map{{"in", jpeg}, {"target", older}, {tarnel::test::garden_bench_name, "picture"}}));
}

// A link to a folder at the output's name is refused as the folder itself
// would be: neither the link nor anything in the folder changes, for a
// whole input as for a damaged one.
TEST(Outputs, ALinkToAFolderAtTheOutputsNameIsRefused) {
    const std::string gz =
        build::gzip(build::jpeg_resource({{0x00, 0x2A, 0x07}, "Garden", "Bench", build::prose(20000, 3)}));
    const std::string name = tarnel::test::garden_bench_name;
    for (const std::string& input : {gz, gz.substr(0, gz.size() - 20)}) {
        SCOPED_TRACE(input.size());
        const tarnel::test::scratch_dir dir;
        tarnel::test::lay_out(dir.path(), {{"in", input}, {"shelf/", ""}, {"shelf/book", older}});
        std::filesystem::create_directory_symlink("shelf", dir.path() / name);
        const file_map before = tarnel::test::snapshot(dir.path());
        const auto r = tarnel::test::run_tool(dir.path(), {"-e", "in"});
        EXPECT_EQ(r.status, tarnel::test::exit_failed);
        EXPECT_TRUE(r.err.find(tarnel::test::cannot_open_for_writing(name)) != std::string::npos) << r.err;
        EXPECT_EQ(tarnel::test::snapshot(dir.path()), before);
    }
}

// Whatever holds the temp name is replaced, never opened: a link to a file
// the user cares about, a second hard link of it, a FIFO that would block.
TEST(TempName, ALinkOrFifoOfItsNameIsReplacedNeverWrittenThrough) {
    const build::jpeg_fields picture{{0x00, 0x2A, 0x07}, "Garden", "Bench", picture_of(1300000, 6)};
    const std::string jpeg = build::jpeg_resource(picture);
    const std::string gz = build::gzip(jpeg);
    const std::string victim = "a file the user cares about";
    enum class kind { symbolic_link, hard_link, fifo };
    for (const kind k : {kind::symbolic_link, kind::hard_link, kind::fifo}) {
        for (const char* flag : {"-e", "-x"}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(k)) + " " + flag);
            const tarnel::test::scratch_dir dir;
            tarnel::test::write_file(dir.path() / "in", gz);
            tarnel::test::write_file(dir.path() / "victim", victim);
            file_map expected{{"in", gz}, {"victim", victim}};
            switch (k) {
                case kind::symbolic_link:
                    std::filesystem::create_symlink("victim", dir.path() / "in.temp");
                    break;
                case kind::hard_link:
                    std::filesystem::create_hard_link(dir.path() / "victim", dir.path() / "in.temp");
                    break;
                case kind::fifo:
                    ASSERT_EQ(::mkfifo((dir.path() / "in.temp").c_str(), 0600), 0);
                    break;
            }
            tarnel::test::tool_process tool(dir.path(), {flag, "in"});
            const auto r = tool.finish(std::chrono::seconds(20));
            EXPECT_EQ(r.signal, 0);
            EXPECT_EQ(r.status, 0) << r.err;
            if (std::string(flag) == "-x") {
                expected["in.temp"] = jpeg;
            } else {
                expected["Garden - Bench(02a7).jpg"] = picture.image_data;
            }
            EXPECT_EQ(tarnel::test::snapshot(dir.path()), expected);
        }
    }
}

// A link planted at the temp name between the run's removal of whatever
// held it and its exclusive create (strace holds the run just after the
// removal) is never written through: the create refuses it, the run
// removes it and makes its own file.
TEST(TempName, ALinkPlantedBetweenRemovalAndCreateIsNeverWrittenThrough) {
    if (!tarnel::test::strace_works()) {
        GTEST_SKIP() << "strace cannot trace here";
    }
    const build::jpeg_fields picture{{0x00, 0x2A, 0x07}, "Garden", "Bench", picture_of(20000, 12)};
    const std::string gz = build::gzip(build::jpeg_resource(picture));
    const tarnel::test::scratch_dir dir;
    const std::string victim = "a file the user cares about";
    tarnel::test::lay_out(dir.path(), {{"in", gz}, {"victim", victim}});
    const std::string command = tarnel::test::traced_line(
        dir.path(), "-e trace=unlinkat -e inject=unlinkat:delay_exit=1500000:when=1", "-e in");
    std::atomic<int> status{-1};
    std::thread run([&] { status = std::system(command.c_str()); });
    // The run starts and removes the (missing) temp name, then waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    std::filesystem::create_symlink("victim", dir.path() / "in.temp");
    run.join();
    EXPECT_EQ(status.load(), 0);
    EXPECT_EQ(
        tarnel::test::snapshot(dir.path()),
        (file_map{{"in", gz}, {"victim", victim}, {tarnel::test::garden_bench_name, picture.image_data}}));
}

// Links that lead the temp file or an output onto a file the run needs: the
// tool refuses them rather than truncating what it reads from.
TEST(LinkedNames, NeverTruncateTheInputOrTheTempFile) {
    build::text_fields text;
    text.short_text = "short";
    text.long_text = "long";
    const std::string input = build::gzip(build::text_resource(text));
    {
        const tarnel::test::scratch_dir dir;
        tarnel::test::write_file(dir.path() / "in", input);
        std::filesystem::create_symlink("in", dir.path() / "in.temp");
        const auto r = tarnel::test::run_tool(dir.path(), {"-x", "in"});
        EXPECT_EQ(r.status, tarnel::test::exit_failed);
        EXPECT_EQ(r.err, tarnel::test::cannot_open_for_writing("in.temp"));
        EXPECT_EQ(tarnel::test::snapshot(dir.path()),
                  (file_map{{"in", input}, {"in.temp", "symlink to in"}}));
    }
    {
        const tarnel::test::scratch_dir dir;
        tarnel::test::write_file(dir.path() / "in", input);
        std::filesystem::create_symlink("in.temp", dir.path() / "501c.txt");
        const auto r = tarnel::test::run_tool(dir.path(), {"-e", "in"});
        EXPECT_EQ(r.status, tarnel::test::exit_failed);
        EXPECT_EQ(r.err, tarnel::test::cannot_open_for_writing("501c.txt"));
        EXPECT_EQ(tarnel::test::snapshot(dir.path()),
                  (file_map{{"in", input}, {"501c.txt", "symlink to in.temp"}}));
    }
}

#endif
}  // namespace
