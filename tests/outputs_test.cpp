// How an output gets its name: written whole under a scratch name, then
// renamed (without replacing, after a damaged input), keeping the replaced
// file's permission bits.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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
using tarnel::test::eventually;
using tarnel::test::file_map;
using tarnel::test::older;
using tarnel::test::picture_of;
using tarnel::test::run_in;
#ifdef __linux__
using tarnel::test::tmpfs_mount;
#endif

TEST(Outputs, NameOfTheLongestLengthIsWritten) {
    // "A - " + 241 bytes + "(501c).jpg": 255 bytes, the most most file
    // systems take. A scratch name made by appending to it would not fit.
    const std::string image_name(241, 'n');
    const build::jpeg_fields picture{{0x05, 0x00, 0x1C}, "A", image_name, "picture"};
    const std::string name = "A - " + image_name + "(501c).jpg";
    ASSERT_EQ(name.size(), 255u);
    const auto r = run_in({{"in", build::jpeg_resource(picture)}}, {"-e", "in"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.files, (file_map{{"in", build::jpeg_resource(picture)}, {name, "picture"}}));
}

#ifndef _WIN32
// Started with standard input closed (as a scheduler or a service may
// start it), the tool's files may get descriptor 0 once the input is
// closed: descriptor 0 is a file like any other, for the picture and for
// -x's product.
TEST(Outputs, AreWrittenWholeWhenStandardInputIsClosed) {
    const build::jpeg_fields picture{{0x00, 0x2A, 0x07}, "Garden", "Bench", picture_of(20000, 14)};
    const std::string jpeg = build::jpeg_resource(picture);
    const std::string gz = build::gzip(jpeg);
    for (const char* flag : {"-e", "-x"}) {
        SCOPED_TRACE(flag);
        const tarnel::test::scratch_dir dir;
        tarnel::test::write_file(dir.path() / "in", gz);
        const auto r =
            tarnel::test::run_shell(dir.path(), "'" + tarnel::test::tool_path() + "' " + flag + " in <&-");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        file_map after{{"in", gz}};
        if (std::string(flag) == "-e") {
            after[tarnel::test::garden_bench_name] = picture.image_data;
        } else {
            after["in.temp"] = jpeg;
        }
        EXPECT_EQ(tarnel::test::snapshot(dir.path()), after);
    }
}

// The rename that puts a whole output under its name fails (strace makes
// the first rename fail, as a full directory or a failing disk would): the
// run says so, ends with -1 and leaves no scratch file, for an extracted
// picture as for the product of -x.
TEST(Outputs, AFailedRenameIsReportedAndLeavesNoScratchFile) {
    if (!tarnel::test::strace_works()) {
        GTEST_SKIP() << "strace cannot trace here";
    }
    const build::jpeg_fields picture{{0x00, 0x2A, 0x07}, "Garden", "Bench", picture_of(20000, 10)};
    const std::string gz = build::gzip(build::jpeg_resource(picture));
    struct rename_case {
        const char* flag;
        std::string out;
        std::string name;
    };
    const std::string& jpeg_name = tarnel::test::garden_bench_name;
    for (const rename_case& c :
         {rename_case{"-e", tarnel::test::jpeg_prepared("Age is Garden.", "Bench", jpeg_name), jpeg_name},
          rename_case{"-x", "", "in.temp"}}) {
        SCOPED_TRACE(c.flag);
        const tarnel::test::scratch_dir dir;
        tarnel::test::write_file(dir.path() / "in", gz);
        const auto r = tarnel::test::run_traced(
            dir.path(), "-e trace=renameat -e inject=renameat:error=EIO:when=1", std::string(c.flag) + " in");
        EXPECT_EQ(r.status, tarnel::test::exit_failed);
        EXPECT_EQ(r.out, std::string(tarnel::test::banner) + c.out);
        EXPECT_EQ(r.err, tarnel::test::cannot_open_for_writing(c.name));
        EXPECT_EQ(tarnel::test::snapshot(dir.path()), (file_map{{"in", gz}}));
    }
}

#endif
#ifdef __linux__
// Where the file system cannot rename without replacing (no RENAME_NOREPLACE)
// the tool falls back to a hard link, and where it has no hard links either,
// to a look and a rename: strace makes those calls fail as such a file system
// would. Either way the picture of a damaged input goes only where no file
// is yet, and no scratch file stays.
TEST(NoReplaceRename, KeepsAnOlderOutputWhereTheFileSystemHasNone) {
    if (!tarnel::test::strace_works()) {
        GTEST_SKIP() << "strace cannot trace here";
    }
    std::string wrong_crc = big_jpeg_gz;
    wrong_crc[wrong_crc.size() - 8] ^= 1;
    const char* const fallbacks[] = {
        "-e trace=renameat2 -e inject=renameat2:error=EINVAL",
        "-e trace=renameat2 -e inject=renameat2:error=ENOSYS",  // a kernel older than the call
        "-e trace=renameat2,linkat -e inject=renameat2:error=EINVAL -e inject=linkat:error=EPERM"};
    for (const char* fallback : fallbacks) {
        for (const bool older_output : {false, true}) {
            SCOPED_TRACE(std::string(fallback) + (older_output ? ", an older output" : ", no older output"));
            const tarnel::test::scratch_dir dir;
            file_map before{{"in", wrong_crc}};
            if (older_output) {
                before[jpeg_name] = "an older output";
            }
            tarnel::test::lay_out(dir.path(), before);
            const auto r = tarnel::test::run_traced(dir.path(), fallback, "-e in");
            EXPECT_EQ(r.status, tarnel::test::exit_failed);
            EXPECT_EQ(r.err, damaged("wrong checksum") +
                                 (older_output ? tarnel::test::cannot_replace_after_damage(jpeg_name) : ""));
            file_map after = before;
            if (!older_output) {
                after[jpeg_name] = big_picture;
            }
            EXPECT_EQ(tarnel::test::snapshot(dir.path()), after);
        }
    }
}

// A no-replace rename that fails for another reason (strace makes it fail
// with EIO) is no sign of a file system without the flag: no fallback is
// tried, the run says the output could not be written, and no file stays.
TEST(NoReplaceRename, ThatFailsOtherwiseIsReported) {
    if (!tarnel::test::strace_works()) {
        GTEST_SKIP() << "strace cannot trace here";
    }
    std::string wrong_crc = big_jpeg_gz;
    wrong_crc[wrong_crc.size() - 8] ^= 1;
    const tarnel::test::scratch_dir dir;
    tarnel::test::write_file(dir.path() / "in", wrong_crc);
    const auto r =
        tarnel::test::run_traced(dir.path(), "-e trace=renameat2 -e inject=renameat2:error=EIO", "-e in");
    EXPECT_EQ(r.status, tarnel::test::exit_failed);
    EXPECT_EQ(r.err, damaged("wrong checksum") + tarnel::test::cannot_open_for_writing(jpeg_name));
    EXPECT_EQ(tarnel::test::snapshot(dir.path()), (file_map{{"in", wrong_crc}}));
}

// Without RENAME_NOREPLACE and hard links, the name is claimed with an
// empty placeholder before the damaged input's picture is renamed there.
// strace holds that rename for a second while another program, as the
// test, creates the name exclusively: it is refused, so no file of its is
// replaced by the picture (before the claim, it made its file in the gap
// between the run's look and its rename, and lost it).
TEST(NoReplaceRename, ANameClaimedWithoutOneRefusesAnotherWriter) {
    if (!tarnel::test::strace_works()) {
        GTEST_SKIP() << "strace cannot trace here";
    }
    std::string wrong_crc = big_jpeg_gz;
    wrong_crc[wrong_crc.size() - 8] ^= 1;
    const tarnel::test::scratch_dir dir;
    const tarnel::test::scratch_dir trace_dir;
    const std::filesystem::path trace = trace_dir.path() / "trace";
    tarnel::test::write_file(dir.path() / "in", wrong_crc);
    // A leak check cannot run under strace.
    const std::string command = tarnel::test::traced_line(
        dir.path(),
        "-e trace=renameat2,linkat,renameat -e inject=renameat2:error=EINVAL -e inject=linkat:error=EPERM "
        "-e inject=renameat:delay_enter=1000000:when=1",
        "-e in", trace.string(), ">/dev/null 2>'" + (trace_dir.path() / "stderr").string() + "'");
    std::atomic<int> status{-1};
    std::thread run([&] { status = std::system(command.c_str()); });
    // The link has failed: the run claims the name and then renames.
    const bool linked = eventually([&] {
        return std::filesystem::exists(trace) &&
               tarnel::test::read_file(trace).find("EPERM") != std::string::npos;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string theirs = "another program's file";
    const int fd = ::open((dir.path() / jpeg_name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    const int create_error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        EXPECT_EQ(::write(fd, theirs.data(), theirs.size()), static_cast<ssize_t>(theirs.size()));
        ::close(fd);
    }
    run.join();
    ASSERT_TRUE(linked);
    EXPECT_EQ(create_error, EEXIST);
    EXPECT_TRUE(WIFEXITED(status.load()) && WEXITSTATUS(status.load()) == tarnel::test::exit_failed);
    EXPECT_EQ(tarnel::test::read_file(trace_dir.path() / "stderr"), damaged("wrong checksum"));
    // Whichever file holds the name, it is whole: theirs if it got there,
    // else the picture; never a picture over their file.
    EXPECT_EQ(tarnel::test::snapshot(dir.path()),
              (file_map{{"in", wrong_crc}, {jpeg_name, fd >= 0 ? theirs : big_picture}}));
}

#endif
#ifndef _WIN32
#ifdef __linux__
// -x makes its product under a scratch name beside the input, not in the
// working folder: here the input's folder is a file system of its own, into
// which a scratch file of the working folder could not be renamed.
TEST(ExpandOnly, MakesItsScratchFileBesideTheInput) {
    const tarnel::test::scratch_dir dir;
    const std::filesystem::path sub = dir.path() / "sub";
    const tmpfs_mount own_disk(sub, "4m");
    if (!own_disk.mounted()) {
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    }
    tarnel::test::write_file(sub / "in", big_jpeg_gz);
    const auto r = tarnel::test::run_tool(dir.path(), {"-x", "sub/in"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(tarnel::test::banner) + tarnel::test::expansion_complete);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(tarnel::test::snapshot(dir.path()),
              (file_map{{"sub/", ""}, {"sub/in", big_jpeg_gz}, {"sub/in.temp", big_jpeg}}));
}

#endif
#endif
#ifndef _WIN32
// ------------------------------------------------------------------ permissions

// A replaced file keeps its permission bits, as an overwrite in place did;
// its other hard links keep the older file.
TEST(Outputs, AReplacedFileKeepsItsPermissionBits) {
    const build::jpeg_fields picture{{0x00, 0x2A, 0x07}, "Garden", "Bench", "picture"};
    const std::string jpeg = build::jpeg_resource(picture);
    for (const char* flag : {"-e", "-x"}) {
        SCOPED_TRACE(flag);
        const std::string name = std::string(flag) == "-e" ? "Garden - Bench(02a7).jpg" : "in.temp";
        const tarnel::test::scratch_dir dir;
        tarnel::test::write_file(dir.path() / "in", jpeg);
        tarnel::test::write_file(dir.path() / name, older);
        ASSERT_EQ(::chmod((dir.path() / name).c_str(), 0600), 0);
        // Another hard link of the older file: it is no longer shared, and
        // keeps the older contents.
        std::filesystem::create_hard_link(dir.path() / name, dir.path() / "another link");
        const auto r = tarnel::test::run_tool(dir.path(), {flag, "in"});
        EXPECT_EQ(r.status, 0) << r.err;
        struct stat info {};
        ASSERT_EQ(::stat((dir.path() / name).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_NE(tarnel::test::read_file(dir.path() / name), older);
        EXPECT_EQ(tarnel::test::read_file(dir.path() / "another link"), older);
    }
}

// Only the permission bits carry over: the new bytes come from the input,
// so setuid, setgid and sticky bits of the older file never do.
TEST(Outputs, AReplacedFileNeverTakesOnSetuidSetgidOrSticky) {
    const std::string jpeg = build::jpeg_resource({{0x00, 0x2A, 0x07}, "Garden", "Bench", "picture"});
    for (const char* flag : {"-e", "-x"}) {
        for (const mode_t mode : {mode_t{04755}, mode_t{02750}, mode_t{01644}, mode_t{07777}}) {
            SCOPED_TRACE(std::string(flag) + " " + std::to_string(mode));
            const std::string name = std::string(flag) == "-e" ? "Garden - Bench(02a7).jpg" : "in.temp";
            const tarnel::test::scratch_dir dir;
            tarnel::test::write_file(dir.path() / "in", jpeg);
            tarnel::test::write_file(dir.path() / name, older);
            ASSERT_EQ(::chmod((dir.path() / name).c_str(), mode), 0);
            const auto r = tarnel::test::run_tool(dir.path(), {flag, "in"});
            EXPECT_EQ(r.status, 0) << r.err;
            struct stat info {};
            ASSERT_EQ(::stat((dir.path() / name).c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, mode & 0777);
        }
    }
}

#endif
}  // namespace
