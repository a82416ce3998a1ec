// End-to-end: the folders tarnel_extract_all writes into are held, not
// named. A link where --tree makes a folder is never followed; a folder
// swapped for a link while the run works changes nothing; one folder
// reached under two spellings (a folder that ignores letter case, exFAT
// through FUSE) is one folder; two runs at once never take each other's
// files.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winioctl.h>

#include <cstring>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "garden.hpp"
#include "gzip.hpp"
#include "resource_builder.hpp"
#include "test_support.hpp"

namespace {

namespace build = tarnel::build;
namespace fs = std::filesystem;
using tarnel::test::below;
using tarnel::test::file_map;
using tarnel::test::garden;
using tarnel::test::garden_name;
using tarnel::test::run_all;
const std::string& picture = tarnel::test::garden_picture;

#ifndef _WIN32
// A picture resource of its own for each k.
std::string tree(unsigned k, const std::string& bytes) {
    return build::gzip(build::jpeg_resource({{0x00, 0x00, static_cast<std::uint8_t>(k)},
                                             "Tree",
                                             std::to_string(k),
                                             "\xFF\xD8" + bytes + "\xFF\xD9"}));
}

// Waits (at most ten seconds) until ready() says so.
template <typename Ready>
bool wait_for(Ready ready) {
    for (int waited = 0; waited < 1000; ++waited) {
        if (ready()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A link where --tree makes a folder is never followed, with or without
// -f: the inputs below it fail naming it, nothing outside the output folder
// changes, and the other folders are written. -C itself may be a link (as
// ~/Pictures often is): that one is followed, as the user gave it.
TEST(HeldFolders, ALinkWhereAFolderIsMirroredIsNeverFollowed) {
    for (const std::vector<std::string>& chosen : {std::vector<std::string>{}, {"-f"}}) {
        SCOPED_TRACE(chosen.empty() ? "no option" : chosen[0]);
        const tarnel::test::scratch_dir dir;
        const file_map outside{{"victim/", ""}, {"victim/" + garden_name, "the user's own picture"}};
        tarnel::test::lay_out(dir.path(), {{"in/a/x.tarnel", garden},
                                           {"in/a/b/y.tarnel", garden},
                                           {"in/c/z.tarnel", garden},
                                           {"real/", ""}});
        tarnel::test::lay_out(dir.path(), outside);
        fs::create_directory_symlink("real", dir.path() / "pictures");
        fs::create_directory_symlink("../victim", dir.path() / "real/a");
        std::vector<std::string> args = {"-q"};
        args.insert(args.end(), chosen.begin(), chosen.end());
        args.insert(args.end(), {"--tree", "-C", "pictures", "in"});
        const auto run = run_all(dir.path(), args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(
            run.err,
            "pictures/a: a link where a folder is made, never followed; 2 inputs not extracted, and the "
            "folder tried no more\n");
        const file_map after = tarnel::test::snapshot(dir.path());
        EXPECT_EQ(below(after, "victim/"), below(outside, "victim/"));
        EXPECT_EQ(below(after, "real/"),
                  (file_map{{"a", "symlink to ../victim"}, {"c/", ""}, {"c/" + garden_name, picture}}));
        // The records name the link, for each input below it.
        const auto json = run_all(dir.path(), {"-q", "--json", "--tree", "-C", "pictures", "in"});
        EXPECT_NE(json.out.find("\"error\":\"pictures/a is a link where a folder is made, and is never "
                                "followed: nothing is written through it\""),
                  std::string::npos)
            << json.out;
        EXPECT_EQ(below(tarnel::test::snapshot(dir.path()), "victim/"), below(outside, "victim/"));
    }
}

// The folder an input writes into is swapped for a link to another folder
// while the run works (between its first input, whose output is seen, and
// its second, a FIFO the test feeds only after the swap): the run goes on
// in the folder it holds, which the swap moved; nothing reaches the link's
// target.
TEST(HeldFolders, AFolderSwappedForALinkDuringTheRunChangesNothing) {
    const tarnel::test::scratch_dir dir;
    const std::string slow = tree(9, std::string(200000, 's'));
    tarnel::test::lay_out(dir.path(), {{"in/a/first.tarnel", garden}, {"victim/", ""}, {"out/", ""}});
    ASSERT_EQ(::mkfifo((dir.path() / "in/a/slow.tarnel").c_str(), 0600), 0);
    tarnel::test::write_file(dir.path() / "names",
                             std::string("in/a/first.tarnel") + '\0' + "in/a/slow.tarnel" + '\0');
    tarnel::test::tool_process tool(dir.path(),
                                    {"-q", "-p", "1", "--tree", "-C", "out", "--files0-from", "names"}, {},
                                    -1, false, -1, tarnel::test::all_tool_path());
    const fs::path first_output = dir.path() / "out/in/a" / garden_name;
    ASSERT_TRUE(wait_for([&] { return fs::exists(first_output); }));
    fs::rename(dir.path() / "out/in/a", dir.path() / "out/in/moved");
    fs::create_directory_symlink("../../victim", dir.path() / "out/in/a");
    {
        std::ofstream fifo(dir.path() / "in/a/slow.tarnel", std::ios::binary);
        fifo << slow;
    }
    const auto run = tool.finish();
    EXPECT_EQ(run.status, 0) << run.err;
    const file_map after = tarnel::test::snapshot(dir.path());
    EXPECT_EQ(below(after, "victim/"), file_map{});
    EXPECT_EQ(below(after, "out/in/moved/"),
              (file_map{{garden_name, picture},
                        {"Tree - 9(009).jpg", "\xFF\xD8" + std::string(200000, 's') + "\xFF\xD9"}}));
}
#endif

#ifdef __linux__
// The names of every file under dir that is empty (a final name that an
// output never filled).
std::vector<std::string> empty_files(const file_map& files) {
    std::vector<std::string> empty;
    for (const auto& [name, bytes] : files) {
        if (bytes.empty() && name.back() != '/') {
            empty.push_back(name);
        }
    }
    return empty;
}

// --tree over source folders A/ and a/ (two folders where the source keeps
// case) into exFAT through FUSE, which ignores case without saying so and
// gives the two spellings two inode numbers: there they are one folder,
// swept once, with one table of claims. Whatever the workers, and run after
// run: the same files and outcomes, every file whole, no scratch file left.
TEST(HeldFolders, TwoSpellingsOfAFolderThatIgnoresCaseAreOneFolder) {
    const tarnel::test::scratch_dir dir;
    const tarnel::test::exfat_fuse_mount disc(dir.path(), dir.path() / "disc");
    if (!disc.mounted()) {
        GTEST_SKIP() << disc.why_not();
    }
    file_map inputs{
        {"in/A/x.tarnel", garden},
        {"in/a/x.tarnel", garden},  // the same bytes: a duplicate
        {"in/a/other.tarnel", build::gzip(build::jpeg_resource(
                                  {{0x00, 0x2A, 0x07}, "Garden", "Bench", "\xFF\xD8 other \xFF\xD9"}))},
        // A folder below each spelling, in two spellings too: one folder.
        {"in/A/sub/s.tarnel", tree(40, "sub")},
        {"in/a/SUB/s.tarnel", tree(41, "SUB")}};
    for (unsigned k = 1; k <= 12; ++k) {
        inputs["in/A/t" + std::to_string(k) + ".tarnel"] = tree(k, std::string(3000 * k, 'A'));
        inputs["in/a/t" + std::to_string(k) + ".tarnel"] = tree(k + 20, std::string(2000 * k, 'a'));
    }
    tarnel::test::lay_out(dir.path(), inputs);
    std::vector<tarnel::test::run_result> first_runs;
    std::vector<file_map> first_files;
    for (const std::string jobs : {"1", "8"}) {
        fs::remove_all(dir.path() / "disc/out");
        for (unsigned round = 0; round < 3; ++round) {
            SCOPED_TRACE("-p " + jobs + ", run " + std::to_string(round + 1));
            const auto run = run_all(dir.path(), {"-p", jobs, "--tree", "-C", "disc/out", "in"});
            const file_map files = tarnel::test::snapshot(dir.path() / "disc");
            EXPECT_EQ(empty_files(files), std::vector<std::string>{});
            for (const auto& [name, bytes] : files) {
                EXPECT_EQ(name.find(".tarnel-"), std::string::npos) << name;
            }
            if (jobs == "1") {
                first_runs.push_back(run);
                first_files.push_back(files);
                continue;
            }
            EXPECT_EQ(run.status, first_runs[round].status);
            EXPECT_EQ(run.out, first_runs[round].out);
            EXPECT_EQ(run.err, first_runs[round].err);
            EXPECT_EQ(files, first_files[round]);
        }
    }
    // What the first run gave: one folder, the first spelling's, with every
    // picture; the duplicate adds nothing, the other bytes fail.
    EXPECT_EQ(first_runs[0].status, 1);
    EXPECT_EQ(first_runs[0].err,
              "in/a/other.tarnel: disc/out/a/Garden - Bench(02a7).jpg is taken by in/A/x.tarnel, with other "
              "bytes (--rename writes it beside)\n");
    EXPECT_EQ(first_files[0].at("out/A/" + garden_name), picture);
    EXPECT_EQ(first_files[0].count("out/a/"), 0u);  // listed once, under the spelling it was made with
    std::size_t pictures = 0;
    for (const auto& [name, bytes] : first_files[0]) {
        EXPECT_TRUE(name == "out/" || name.rfind("out/A/", 0) == 0) << name;
        EXPECT_TRUE(name.find("/SUB/") == std::string::npos) << name;
        pictures += name.rfind("out/A/", 0) == 0 && name.back() != '/' ? 1 : 0;
    }
    EXPECT_EQ(pictures, 27u);  // the garden, 24 trees, two in out/A/sub/
    EXPECT_EQ(first_files[1], first_files[0]);
    EXPECT_EQ(first_files[2], first_files[0]);
    // Each folder tried once, whatever its spellings: a case probe for the
    // output folder, out/A/ and out/A/sub/, none for out/a/ nor out/a/SUB/.
    if (tarnel::test::strace_works()) {
        fs::remove_all(dir.path() / "disc/out");
        const auto traced = tarnel::test::run_shell(
            dir.path(), "strace -f -o trace -e trace=mknodat '" + tarnel::test::all_tool_path() +
                            "' -q -p 8 --tree -C disc/out in >/dev/null 2>&1");
        const std::string trace = tarnel::test::read_file(dir.path() / "trace");
        std::size_t probes = 0;
        for (std::size_t at = trace.find("-case.tmp"); at != std::string::npos;
             at = trace.find("-case.tmp", at + 1)) {
            ++probes;
        }
        EXPECT_EQ(probes, 3u) << trace;
    }
}

// Two runs at once into one exFAT folder under two spellings: the second
// starts while the first writes a slow input (its named scratch file is
// there: exFAT has no files without a name), sweeps the folder, and ends;
// the first, fed only then, ends whole. The volume still answers.
TEST(HeldFolders, TwoRunsAtOnceUnderTwoSpellingsLeaveEachOthersFiles) {
    const tarnel::test::scratch_dir dir;
    const tarnel::test::exfat_fuse_mount disc(dir.path(), dir.path() / "disc");
    if (!disc.mounted()) {
        GTEST_SKIP() << disc.why_not();
    }
    const std::string bytes(300000, 'p');
    const std::string slow = tree(9, bytes);
    tarnel::test::lay_out(dir.path(), {{"in2/x.tarnel", garden}, {"disc/out/", ""}});
    ASSERT_EQ(::mkfifo((dir.path() / "slow.tarnel").c_str(), 0600), 0);
    tarnel::test::write_file(dir.path() / "names", std::string("slow.tarnel") + '\0');
    tarnel::test::tool_process first(dir.path(), {"-q", "-C", "disc/OUT", "--files0-from", "names"}, {}, -1,
                                     false, -1, tarnel::test::all_tool_path());
    std::ofstream fifo(dir.path() / "slow.tarnel", std::ios::binary);
    fifo << slow.substr(0, slow.size() / 2) << std::flush;
    const std::string own = ".tarnel-" + std::to_string(first.pid()) + "-";
    const auto staged = [&] {
        for (const auto& entry : fs::directory_iterator(dir.path() / "disc/out")) {
            if (entry.path().filename().string().rfind(own, 0) == 0) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(wait_for(staged));
    const auto second = run_all(dir.path(), {"-q", "-C", "disc/out", "in2"});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_TRUE(staged()) << "the second run took the first run's scratch file";
    fifo << slow.substr(slow.size() / 2) << std::flush;
    fifo.close();
    const auto run = first.finish();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(below(tarnel::test::snapshot(dir.path() / "disc"), "out/"),
              (file_map{{garden_name, picture}, {"Tree - 9(009).jpg", "\xFF\xD8" + bytes + "\xFF\xD9"}}));
}
#endif

#ifdef _WIN32
// Makes `at` (an empty folder) a junction to the folder `to`: true, or false
// where this system makes none (Wine's file system has no reparse points).
bool make_junction(const fs::path& at, const fs::path& to) {
    struct mount_point {
        DWORD tag;
        WORD length;
        WORD reserved;
        WORD substitute_at, substitute_size, print_at, print_size;
        WCHAR names[1024];
    } point{};
    const std::wstring target = L"\\??\\" + fs::absolute(to).wstring();
    const auto bytes = static_cast<WORD>(target.size() * sizeof(WCHAR));
    std::memcpy(point.names, target.c_str(), bytes);
    point.tag = IO_REPARSE_TAG_MOUNT_POINT;
    point.substitute_size = bytes;
    point.print_at = static_cast<WORD>(bytes + sizeof(WCHAR));
    point.length = static_cast<WORD>(8 + bytes + 2 * sizeof(WCHAR));
    const HANDLE folder = CreateFileW(at.wstring().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD returned = 0;
    const bool made = DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, &point, 8u + point.length, nullptr, 0,
                                      &returned, nullptr) != 0;
    CloseHandle(folder);
    return made;
}

// On Windows a junction (any reparse point) where --tree makes a folder is
// refused as a link is elsewhere: nothing reaches its target.
TEST(HeldFolders, AJunctionWhereAFolderIsMirroredIsNeverFollowed) {
    const tarnel::test::scratch_dir dir;
    tarnel::test::lay_out(dir.path(), {{"in/a/x.tarnel", garden}, {"victim/", ""}, {"out/a/", ""}});
    if (!make_junction(dir.path() / "out/a", dir.path() / "victim")) {
        GTEST_SKIP() << "this system makes no junction (Wine has no reparse points)";
    }
    const auto run = run_all(dir.path(), {"-q", "-f", "--tree", "-C", "out", "in"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(
        run.err,
        "out\\\\a: a link where a folder is made, never followed; 1 input not extracted, and the folder "
        "tried no more\n");
    EXPECT_EQ(below(tarnel::test::snapshot(dir.path()), "victim/"), file_map{});
}
#endif

}  // namespace
