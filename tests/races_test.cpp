// Signals and races: an interrupted run leaves no part of a file; parallel
// runs on one input, or with one output name, each finish whole and never
// remove another run's file.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include "files/staged_output.hpp"
#include "files/temp_file.hpp"
#include "gzip.hpp"
#include "platform/interrupts.hpp"
#include "platform/interrupts_registry.hpp"
#include "resource_builder.hpp"
#include "test_support.hpp"

namespace {

namespace build = tarnel::build;
using tarnel::test::eventually;
using tarnel::test::file_map;
using tarnel::test::older;
using tarnel::test::picture_of;

// Three runs on one input from three folders, started a moment apart: each
// expands into a temp file of its own (on Windows too, where another run
// holds the temp name open) and writes its own whole picture; no temp file
// is left.
TEST(Parallel, RunsOnOneInputFromSeveralFoldersEachFinishWhole) {
    const std::string image = picture_of(3 << 20, 21);
    const std::string gz =
        build::gzip(build::jpeg_resource({{0x00, 0x2A, 0x07}, "Garden", "Bench", image}), 1);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const tarnel::test::scratch_dir dir;
        tarnel::test::write_file(dir.path() / "in", gz);
        std::vector<tarnel::test::run_result> results(3);
        std::vector<std::thread> runs;
        for (std::size_t k = 0; k < results.size(); ++k) {
            const std::filesystem::path folder = dir.path() / ("run" + std::to_string(k));
            std::filesystem::create_directories(folder);
            runs.emplace_back([&results, k, folder] {
                std::this_thread::sleep_for(std::chrono::milliseconds(20 * k));
                results[k] = tarnel::test::run_tool(folder, {"-e", "../in"});
            });
        }
        for (auto& run : runs) {
            run.join();
        }
        file_map expected{{"in", gz}};
        for (std::size_t k = 0; k < results.size(); ++k) {
            EXPECT_EQ(results[k].status, 0) << results[k].err;
            EXPECT_EQ(results[k].err, "");
            const std::string folder = "run" + std::to_string(k);
            expected[folder + "/"] = "";
            expected[folder + "/Garden - Bench(02a7).jpg"] = image;
        }
        EXPECT_EQ(tarnel::test::snapshot(dir.path()), expected);
    }
}

#ifdef _WIN32
// Another program holds the temp name open and shares no deletion: the name
// can be neither removed nor replaced, so the run says it cannot write the
// temp file and writes nothing through it.
TEST(TempName, HeldOpenWithoutSharingDeletionIsReportedNotWrittenThrough) {
    const std::string jpeg = build::jpeg_resource({{0x00, 0x2A, 0x07}, "Garden", "Bench", "picture"});
    const std::string gz = build::gzip(jpeg);
    for (const char* flag : {"-e", "-x"}) {
        SCOPED_TRACE(flag);
        const tarnel::test::scratch_dir dir;
        tarnel::test::write_file(dir.path() / "in", gz);
        tarnel::test::write_file(dir.path() / "in.temp", older);
        const HANDLE held = CreateFileW((dir.path() / "in.temp").wstring().c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        const auto r = tarnel::test::run_tool(dir.path(), {flag, "in"});
        CloseHandle(held);
        EXPECT_EQ(r.status, tarnel::test::exit_failed);
        EXPECT_EQ(r.out, tarnel::test::banner);
        EXPECT_EQ(r.err, tarnel::test::cannot_open_for_writing("in.temp"));
        EXPECT_EQ(tarnel::test::snapshot(dir.path()), (file_map{{"in", gz}, {"in.temp", older}}));
    }
}

#endif
#ifndef _WIN32
// ------------------------------------------------------------------ interrupts

// Holds the write end of a FIFO: gives the first part of the input, then
// stalls until released, as a slow network share or a pipe might. It waits
// for a reader for at most 20 seconds, so a tool that never opens the FIFO
// fails the test instead of hanging the suite.
class stalled_writer {
public:
    // Its reader (the tool) may be killed mid-write: the write then fails
    // with EPIPE rather than ending the test process. SIGPIPE is held back
    // in the writer's thread alone, so the process's action stays as it was.
    stalled_writer(std::string fifo, std::string first_part)
        : thread_([this, fifo, first_part] {
              sigset_t pipe_signal;
              sigemptyset(&pipe_signal);
              sigaddset(&pipe_signal, SIGPIPE);
              ::pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
              const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
              int fd = -1;
              // Non-blocking, the open fails at once while nobody reads.
              while ((fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0) {
                  if (std::chrono::steady_clock::now() > give_up) {
                      return;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
              ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
              (void)!::write(fd, first_part.data(), first_part.size());
              while (!released_) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
              ::close(fd);
          }) {}
    ~stalled_writer() {
        released_ = true;
        thread_.join();
    }
    stalled_writer(const stalled_writer&) = delete;
    stalled_writer& operator=(const stalled_writer&) = delete;

private:
    std::atomic<bool> released_{false};
    std::thread thread_;
};

// Whether the tool has made its temp file, or a scratch file, in dir.
bool made_a_file(const std::filesystem::path& dir) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name == "in.temp" || name.rfind(".tarnel-", 0) == 0) {
            return true;
        }
    }
    return false;
}

TEST(Interrupts, RemoveTheTempFileAndEndAsTheSignalWould) {
    const build::jpeg_fields picture{{0x00, 0x2A, 0x07}, "Garden", "Bench", picture_of(400000, 2)};
    const std::string gz = build::gzip(build::jpeg_resource(picture));
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        for (const char* flag : {"-x", "-e"}) {
            SCOPED_TRACE(std::string(strsignal(signal_number)) + " with " + flag);
            const tarnel::test::scratch_dir dir;
            ASSERT_EQ(::mkfifo((dir.path() / "in").c_str(), 0600), 0);
            tarnel::test::write_file(dir.path() / "Garden - Bench(02a7).jpg", older);
            const stalled_writer writer((dir.path() / "in").string(), gz.substr(0, gz.size() / 2));
            tarnel::test::tool_process tool(dir.path(), {flag, "in"});
            // Signal once the temp file (with -x under a scratch name until
            // it is whole) is there: the tool then waits for the rest of
            // the input.
            ASSERT_TRUE(eventually([&] { return made_a_file(dir.path()); }));
            ::kill(tool.pid(), signal_number);
            const auto r = tool.finish();
            EXPECT_EQ(r.signal, signal_number);
            EXPECT_EQ(r.out, tarnel::test::banner);
            EXPECT_EQ(r.err, tarnel::test::interrupted);
            EXPECT_EQ(tarnel::test::snapshot(dir.path()),
                      (file_map{{"in", "fifo"}, {"Garden - Bench(02a7).jpg", older}}));
        }
    }
}

// SIGKILL cannot be caught: the picture's final name must then hold the
// older file or the whole new picture, never a part; only our scratch name
// (and the temp file) may be left.
TEST(Interrupts, KilledWhileWritingThePictureNeverLeavesAPart) {
    const build::jpeg_fields picture{{0x00, 0x2A, 0x07}, "Garden", "Bench", picture_of(64 << 20, 3)};
    const std::string jpeg = build::jpeg_resource(picture);
    const std::string name = "Garden - Bench(02a7).jpg";
    int killed_while_writing = 0;
    // A kill lands while the picture is written only where this process
    // sees the scratch name before the tool is done: on a loaded machine it
    // may be late for several rounds, so rounds go on until two landed.
    for (int round = 0; round < 40 && killed_while_writing < 2; ++round) {
        const tarnel::test::scratch_dir dir;
        tarnel::test::write_file(dir.path() / "in", jpeg);
        tarnel::test::write_file(dir.path() / name, older);
        tarnel::test::tool_process tool(dir.path(), {"-e", "in"});
        ASSERT_TRUE(eventually([&] {
            for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
                if (entry.path().filename().string().rfind(".tarnel-", 0) == 0) {
                    return true;
                }
            }
            return false;
        }));
        ::kill(tool.pid(), SIGKILL);
        const auto r = tool.finish();
        const std::string held = tarnel::test::read_file(dir.path() / name);
        EXPECT_TRUE(held == older || held == picture.image_data)
            << held.size() << " bytes under the final name";
        if (r.signal == SIGKILL && held == older) {
            ++killed_while_writing;
        }
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            const std::string left = entry.path().filename().string();
            EXPECT_TRUE(left == "in" || left == "in.temp" || left == name || left.rfind(".tarnel-", 0) == 0)
                << left;
        }
    }
    // At least one kill must have landed while the picture was being
    // written, or the test showed nothing.
    EXPECT_GT(killed_while_writing, 0);
}

// How many files that runs make while they work (temp files, scratch
// outputs) dir holds now: two or more means two runs at work at once.
std::size_t files_at_work_in(const std::filesystem::path& dir) {
    std::size_t count = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        count += name.ends_with(".temp") || (name.starts_with(".tarnel-") && name.ends_with(".part")) ? 1 : 0;
    }
    return count;
}

// Several runs write one output name at once: the name ends holding one of
// the pictures whole, and no scratch file is left. The runs must really
// have worked at the same time (the files of two runs seen at once) in some
// round, or the test showed nothing.
TEST(Parallel, RunsWithOneOutputNameLeaveOneWholeVersion) {
    const std::string name = "Garden - Bench(02a7).jpg";
    std::vector<std::string> pictures;
    for (unsigned k = 0; k < 4; ++k) {
        pictures.push_back(picture_of(3 << 20, 10 + k));
    }
    int overlapping_rounds = 0;
    for (int round = 0; round < 4; ++round) {
        const tarnel::test::scratch_dir dir;
        for (std::size_t k = 0; k < pictures.size(); ++k) {
            tarnel::test::write_file(
                dir.path() / ("in" + std::to_string(k)),
                build::gzip(build::jpeg_resource({{0x00, 0x2A, 0x07}, "Garden", "Bench", pictures[k]}), 1));
        }
        std::vector<std::unique_ptr<tarnel::test::tool_process>> tools;
        for (std::size_t k = 0; k < pictures.size(); ++k) {
            tools.push_back(std::make_unique<tarnel::test::tool_process>(
                dir.path(), std::vector<std::string>{"-e", "in" + std::to_string(k)}));
        }
        // Watch for two outputs being written at once while the runs go on.
        std::atomic<bool> running{true};
        std::atomic<bool> overlapped{false};
        std::thread watcher([&] {
            while (running && !overlapped) {
                overlapped = files_at_work_in(dir.path()) >= 2;
            }
        });
        for (auto& tool : tools) {
            EXPECT_EQ(tool->finish().status, 0);
        }
        running = false;
        watcher.join();
        overlapping_rounds += overlapped ? 1 : 0;
        const file_map files = tarnel::test::snapshot(dir.path());
        EXPECT_EQ(files.size(), pictures.size() + 1);
        const std::string& held = files.at(name);
        EXPECT_TRUE(std::find(pictures.begin(), pictures.end(), held) != pictures.end())
            << held.size() << " bytes";
    }
    EXPECT_GT(overlapping_rounds, 0);
}

// Another run (or anyone) puts its own file under the temp name while this
// run expands: an interrupt then removes only what this run made.
TEST(Interrupts, LeaveAFileThatAnotherRunPutUnderTheTempName) {
    const build::jpeg_fields picture{{0x00, 0x2A, 0x07}, "Garden", "Bench", picture_of(400000, 4)};
    const std::string gz = build::gzip(build::jpeg_resource(picture));
    const tarnel::test::scratch_dir dir;
    ASSERT_EQ(::mkfifo((dir.path() / "in").c_str(), 0600), 0);
    const stalled_writer writer((dir.path() / "in").string(), gz.substr(0, gz.size() / 2));
    tarnel::test::tool_process tool(dir.path(), {"-e", "in"});
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(dir.path() / "in.temp"); }));
    tarnel::test::write_file(dir.path() / "other", "another run's temp file");
    std::filesystem::rename(dir.path() / "other", dir.path() / "in.temp");
    ::kill(tool.pid(), SIGTERM);
    const auto r = tool.finish();
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_EQ(tarnel::test::snapshot(dir.path()),
              (file_map{{"in", "fifo"}, {"in.temp", "another run's temp file"}}));
}

// Ignores SIGPIPE in this process for its lifetime; the tests after it get
// the action that was there before.
class sigpipe_ignored {
public:
    sigpipe_ignored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &previous_);
    }
    ~sigpipe_ignored() { ::sigaction(SIGPIPE, &previous_, nullptr); }
    sigpipe_ignored(const sigpipe_ignored&) = delete;
    sigpipe_ignored& operator=(const sigpipe_ignored&) = delete;

private:
    struct sigaction previous_ {};
};

// Standard output's reader goes away mid-run (`tarnel_extract -e in | head
// -n 1`): the run cleans up and ends by SIGPIPE, as a command in a pipeline
// does, and leaves no temp file. Started with SIGPIPE ignored (its caller's
// choice, kept), it finishes its work instead, and still leaves no temp file.
TEST(Interrupts, AClosedStandardOutputLeavesNoFileBehind) {
    const build::jpeg_fields picture{{0x00, 0x2A, 0x07}, "Garden", "Bench", picture_of(400000, 5)};
    const std::string gz = build::gzip(build::jpeg_resource(picture));
    for (const bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "SIGPIPE ignored" : "SIGPIPE as from a shell");
        const tarnel::test::scratch_dir dir;
        ASSERT_EQ(::mkfifo((dir.path() / "in").c_str(), 0600), 0);
        int out[2];
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);  // the tool must not hold the reading end
        const sigpipe_ignored ignoring;         // what an ignoring caller hands down
        tarnel::test::tool_process tool(dir.path(), {"-e", "in"}, {}, out[1], ignored);
        ::close(out[1]);
        // The banner comes before the input is opened; then the reader goes.
        std::string banner;
        char buffer[256];
        while (banner.size() < tarnel::test::banner.size()) {
            const ssize_t got = ::read(out[0], buffer, sizeof buffer);
            ASSERT_GT(got, 0);
            banner.append(buffer, static_cast<std::size_t>(got));
        }
        EXPECT_EQ(banner, tarnel::test::banner);
        ::close(out[0]);
        { const stalled_writer writer((dir.path() / "in").string(), gz); }  // the whole input, then its end
        const auto r = tool.finish();
        if (ignored) {
            EXPECT_EQ(r.signal, 0);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(tarnel::test::snapshot(dir.path()),
                      (file_map{{"in", "fifo"}, {"Garden - Bench(02a7).jpg", picture.image_data}}));
        } else {
            EXPECT_EQ(r.signal, SIGPIPE);
            EXPECT_EQ(r.err, tarnel::test::interrupted);
            EXPECT_EQ(tarnel::test::snapshot(dir.path()), (file_map{{"in", "fifo"}}));
        }
    }
}

// A -x run puts its product under the temp name just as a -e run on the
// same input removes its own temp file: the product survives. The -e run's
// removal is held up by strace for 1.5 s (at its second unlink: the first
// clears the name at the start), and the -x run commits meanwhile.
TEST(TempName, AProductThatTakesTheNameWhileItIsRemovedSurvives) {
    if (!tarnel::test::strace_works()) {
        GTEST_SKIP() << "strace cannot trace here";
    }
    const std::string jpeg =
        build::jpeg_resource({{0x00, 0x2A, 0x07}, "Garden", "Bench", picture_of(20000, 8)});
    const std::string gz = build::gzip(jpeg);
    const tarnel::test::scratch_dir dir;
    std::filesystem::create_directories(dir.path() / "a");
    std::filesystem::create_directories(dir.path() / "b");
    tarnel::test::write_file(dir.path() / "in", gz);
    // A leak check cannot run under strace: a sanitized build skips it.
    const std::string command = tarnel::test::traced_line(
        dir.path() / "a", "-e trace=unlinkat -e inject=unlinkat:delay_enter=1500000:when=2", "-e ../in");
    std::thread remover([&] { EXPECT_EQ(std::system(command.c_str()), 0); });
    // Once the picture is out, the -e run is removing its temp file.
    const bool extracted =
        eventually([&] { return std::filesystem::exists(dir.path() / "a" / "Garden - Bench(02a7).jpg"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto r = tarnel::test::run_tool(dir.path() / "b", {"-x", "../in"});
    remover.join();
    ASSERT_TRUE(extracted);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(tarnel::test::snapshot(dir.path()),
              (file_map{{"a/", ""},
                        {"a/Garden - Bench(02a7).jpg", picture_of(20000, 8)},
                        {"b/", ""},
                        {"in", gz},
                        {"in.temp", jpeg}}));
}

// Another run's removal holds this run's temp file aside for a moment, to
// see whether it is its own, just as this run removes it: this run finds
// the name missing, waits for its file to come back and removes it. (The
// other run puts it back after looking; a run that took the missing name
// for the end would leave it there for good.) The run's rename is held up
// by strace while the test, as the other run, moves the file aside; the
// test puts it back once the run's rename has failed.
TEST(TempName, AFileHeldAsideByAnotherRunIsStillRemoved) {
    if (!tarnel::test::strace_works()) {
        GTEST_SKIP() << "strace cannot trace here";
    }
    const build::jpeg_fields picture{{0x00, 0x2A, 0x07}, "Garden", "Bench", picture_of(20000, 9)};
    const std::string gz = build::gzip(build::jpeg_resource(picture));
    const tarnel::test::scratch_dir dir;
    const tarnel::test::scratch_dir trace_dir;
    const std::filesystem::path trace = trace_dir.path() / "trace";
    tarnel::test::write_file(dir.path() / "in", gz);
    // The first rename puts the picture in place, the second moves the temp
    // file aside to remove it. A leak check cannot run under strace.
    const std::string command = tarnel::test::traced_line(
        dir.path(), "-e trace=renameat -e inject=renameat:delay_enter=1000000:when=2", "-e in",
        trace.string());
    std::thread run([&] { EXPECT_EQ(std::system(command.c_str()), 0); });
    const bool extracted =
        eventually([&] { return std::filesystem::exists(dir.path() / "Garden - Bench(02a7).jpg"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::filesystem::rename(dir.path() / "in.temp", trace_dir.path() / "held");
    const bool missed = eventually([&] {
        return std::filesystem::exists(trace) &&
               tarnel::test::read_file(trace).find("in.temp\", ") != std::string::npos &&
               tarnel::test::read_file(trace).find("ENOENT") != std::string::npos;
    });
    // Held aside for a while, as a loaded machine may keep it: the run
    // waits for it (about a second) rather than taking it for gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    std::filesystem::rename(trace_dir.path() / "held", dir.path() / "in.temp");
    run.join();
    ASSERT_TRUE(extracted);
    EXPECT_TRUE(missed);
    EXPECT_EQ(tarnel::test::snapshot(dir.path()),
              (file_map{{"in", gz}, {"Garden - Bench(02a7).jpg", picture.image_data}}));
}

// The temp file cannot be removed at the end (strace fails its move aside,
// or the removal there, as a folder that forbids it or a busy file would):
// the run says so with the reason, the file stays under its own name, and
// the run's status is what it was.
TEST(TempName, ARemovalThatFailsIsReportedAndTheFileStaysUnderItsName) {
    if (!tarnel::test::strace_works()) {
        GTEST_SKIP() << "strace cannot trace here";
    }
    const build::jpeg_fields picture{{0x00, 0x2A, 0x07}, "Garden", "Bench", picture_of(20000, 11)};
    const std::string jpeg = build::jpeg_resource(picture);
    const std::string gz = build::gzip(jpeg);
    struct removal_case {
        const char* inject;  // the first rename commits the picture, the second moves the temp file aside
        const char* reason;
    };
    for (const removal_case& c :
         {removal_case{"-e trace=renameat -e inject=renameat:error=EPERM:when=2", "Operation not permitted"},
          removal_case{"-e trace=renameat -e inject=renameat:error=EBUSY:when=2", "Device or resource busy"},
          // The first unlink clears the temp name at the start.
          removal_case{"-e trace=unlinkat -e inject=unlinkat:error=EACCES:when=2", "Permission denied"}}) {
        SCOPED_TRACE(c.inject);
        const tarnel::test::scratch_dir dir;
        tarnel::test::write_file(dir.path() / "in", gz);
        const auto r = tarnel::test::run_traced(dir.path(), c.inject, "-e in");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, std::string(tarnel::test::banner) + tarnel::test::garden_bench_messages);
        EXPECT_EQ(r.err,
                  tarnel::test::error_line("Unable to delete in.temp (" + std::string(c.reason) + ")!"));
        EXPECT_EQ(
            tarnel::test::snapshot(dir.path()),
            (file_map{{"in", gz}, {"in.temp", jpeg}, {tarnel::test::garden_bench_name, picture.image_data}}));
    }
}

// A caught signal while an output is being written (strace holds the
// copy of the picture into its scratch file): the scratch file and the
// temp file are removed, the older output under the final name is kept,
// and the run ends by that signal.
TEST(Interrupts, WhileAnOutputIsWrittenLeaveTheOlderOutputAndNoScratchFile) {
    if (!tarnel::test::strace_works()) {
        GTEST_SKIP() << "strace cannot trace here";
    }
    const build::jpeg_fields picture{{0x00, 0x2A, 0x07}, "Garden", "Bench", picture_of(200000, 13)};
    const std::string gz = build::gzip(build::jpeg_resource(picture));
    for (const int signal_number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal_number);
        const tarnel::test::scratch_dir dir;
        const tarnel::test::scratch_dir capture;
        const file_map before{{"in", gz}, {tarnel::test::garden_bench_name, older}};
        tarnel::test::lay_out(dir.path(), before);
        const std::string command = tarnel::test::traced_line(
            dir.path(), "-e trace=copy_file_range -e inject=copy_file_range:delay_enter=2000000", "-e in",
            "/dev/null", ">/dev/null 2>'" + (capture.path() / "stderr").string() + "'");
        // exec: no shell is left to report how the run ended.
        std::thread run([&] { std::system(command.c_str()); });
        // The scratch file's name holds the run's process id.
        int pid = 0;
        const bool writing = eventually([&] {
            for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
                const std::string name = entry.path().filename().string();
                if (name.rfind(".tarnel-", 0) == 0 && name.size() > 5 &&
                    name.substr(name.size() - 5) == ".part") {
                    pid = std::atoi(name.c_str() + 8);
                    return pid > 0;
                }
            }
            return false;
        });
        if (writing) {
            ::kill(pid, signal_number);
        }
        run.join();
        ASSERT_TRUE(writing);
        EXPECT_EQ(tarnel::test::read_file(capture.path() / "stderr"), tarnel::test::interrupted);
        EXPECT_EQ(tarnel::test::snapshot(dir.path()), before);
    }
}

// ------------------------------------------------------------------ the temp file's name

// The end of a run removes the temp name only while it holds this run's
// file; a kept temp file appears whole under its name, over whatever
// another run put there meanwhile.
TEST(TempName, AnotherRunsFileUnderTheNameIsLeftAlone) {
    const tarnel::test::scratch_dir dir;
    const tarnel::test::cwd_guard in_dir(dir.path());
    {
        tarnel::temp_file temp;
        ASSERT_TRUE(temp.create("in.temp", {}).ok());
        ASSERT_TRUE(temp.data().write(std::string_view("ours")));
        tarnel::test::write_file("other", "theirs");
        std::filesystem::rename("other", "in.temp");
        EXPECT_EQ(temp.remove(), 0);
    }
    EXPECT_EQ(tarnel::test::snapshot(dir.path()), (file_map{{"in.temp", "theirs"}}));
    {
        tarnel::staged_output kept;
        ASSERT_TRUE(kept.create("in.temp", {}).ok());
        ASSERT_TRUE(kept.data().write(std::string_view("ours, kept")));
        tarnel::test::write_file("in.temp", "theirs, made meanwhile");
        ASSERT_TRUE(kept.commit().ok());
    }
    EXPECT_EQ(tarnel::test::snapshot(dir.path()), (file_map{{"in.temp", "ours, kept"}}));
}

// Runs on one input from different working folders (a list that names a
// file twice, two consoles): each reads back only the file it expanded.
TEST(Parallel, RunsOnOneInputEachReadTheirOwnTempFile) {
    const build::jpeg_fields picture{{0x00, 0x2A, 0x07}, "Garden", "Bench", picture_of(3000002, 20)};
    const std::string gz = build::gzip(build::jpeg_resource(picture), 1);
    for (int round = 0; round < 4; ++round) {
        const tarnel::test::scratch_dir dir;
        tarnel::test::write_file(dir.path() / "in", gz);
        std::vector<std::filesystem::path> work;
        std::vector<std::unique_ptr<tarnel::test::tool_process>> tools;
        for (int k = 0; k < 3; ++k) {
            work.push_back(dir.path() / ("work" + std::to_string(k)));
            std::filesystem::create_directory(work.back());
            tools.push_back(std::make_unique<tarnel::test::tool_process>(
                work.back(), std::vector<std::string>{"-e", "../in"}));
        }
        for (auto& tool : tools) {
            const auto r = tool->finish();
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
        }
        for (const auto& folder : work) {
            EXPECT_EQ(tarnel::test::snapshot(folder),
                      (file_map{{"Garden - Bench(02a7).jpg", picture.image_data}}));
        }
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "in.temp"));
    }
}

#endif
// The interrupt clean-up holds the unfinished files of many runs at once,
// registered and unregistered from many threads: what is registered when the
// handler's removal runs is removed, each file once, and nothing else.
TEST(InterruptRegistry, HoldsTheFilesOfManyRunsOnManyThreads) {
    const tarnel::test::scratch_dir dir;
    constexpr int threads = 8;
    constexpr int files_each = 8;
    std::vector<std::vector<std::string>> kept(threads);
    std::vector<std::vector<std::string>> unfinished(threads);
    std::vector<std::thread> runs;
    for (int t = 0; t < threads; ++t) {
        runs.emplace_back([&, t] {
            const std::string stem = (dir.path() / ("t" + std::to_string(t) + "-")).string();
            // Files finished in turn, as runs finish theirs: each slot is
            // taken and given back many times over.
            kept[t].push_back(stem + "finished");
            tarnel::test::write_file(kept[t].back(), "finished");
            for (int round = 0; round < 2000; ++round) {
                const int slot = tarnel::interrupts::register_file(kept[t].back().c_str(), nullptr, -1);
                ASSERT_GE(slot, 0);
                tarnel::interrupts::unregister_file(slot);
            }
            for (int k = 0; k < files_each; ++k) {
                unfinished[t].push_back(stem + std::to_string(k));
                tarnel::test::write_file(unfinished[t].back(), "unfinished");
            }
            // Made already: told made at once, as a run tells each file
            // it has made (a handler waits for one it is told of before
            // it is made).
            for (const std::string& name : unfinished[t]) {
                const int slot = tarnel::interrupts::register_file(name.c_str(), nullptr, -1);
                ASSERT_GE(slot, 0);
                tarnel::interrupts::confirm_made(slot);
            }
        });
    }
    for (auto& run : runs) {
        run.join();
    }
    tarnel::interrupts::remove_registered_files();
    file_map expected;
    for (int t = 0; t < threads; ++t) {
        expected[std::string("t").append(std::to_string(t)).append("-finished")] = "finished";
    }
    EXPECT_EQ(tarnel::test::snapshot(dir.path()), expected);
}

}  // namespace
