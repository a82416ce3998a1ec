// Inputs that are cut, damaged, unreadable or still growing: the run goes on
// with every byte that could be expanded, never invents one, and never
// reports success for a failure.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "core/expand.hpp"
#include "damaged_inputs.hpp"
#include "gzip.hpp"
#include "gzip/gunzip.hpp"
#include "gzip/inflate_engine.hpp"
#include "memory_io.hpp"
#include "resource/layout.hpp"
#include "resource_builder.hpp"
#include "test_support.hpp"

namespace {

namespace build = tarnel::build;
using namespace std::string_literals;
using namespace tarnel::test::damaged_inputs;
using tarnel::test::file_map;
using tarnel::test::incomplete;
using tarnel::test::outcome;
using tarnel::test::run_in;

// The whole program, in-process, on one input file "in"; the files it
// leaves beside the input.
outcome run_on(const std::string& input, const char* flag) {
    outcome r = tarnel::test::run_in({{"in", input}}, {flag, "in"});
    r.files.erase("in");
    return r;
}

// ------------------------------------------------------------------ cut at every offset

struct cut_boundary {
    std::size_t below;  // a cut shorter than this ...
    const char* what;   // ... is reported as ending inside this
};

// Cuts the resource at every length and checks the outcome against the
// field the cut falls in; a cut past the last boundary must succeed.
void cut_everywhere(const std::string& resource, const std::vector<cut_boundary>& fields,
                    const std::string& output_name, const std::string& complete_output) {
    for (std::size_t length = 0; length <= resource.size(); ++length) {
        SCOPED_TRACE("cut at " + std::to_string(length));
        const outcome r = run_on(resource.substr(0, length), "-e");
        if (length <= tarnel::layout::datatype_offset) {  // too short to hold a datatype
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.files, file_map{});
            continue;
        }
        const cut_boundary* hit = nullptr;
        for (const auto& field : fields) {
            if (length < field.below) {
                hit = &field;
                break;
            }
        }
        if (hit != nullptr) {
            EXPECT_EQ(r.status, -1);
            EXPECT_EQ(r.err, incomplete(hit->what));
            EXPECT_EQ(r.out.find("successful"), std::string::npos);
            EXPECT_EQ(r.files, file_map{});  // no temp, and no partial output
        } else {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            ASSERT_EQ(r.files.size(), 1u);
            ASSERT_EQ(r.files.begin()->first, output_name);
            // Never a byte that is not in the input: a prefix of the whole.
            EXPECT_EQ(complete_output.substr(0, r.files.begin()->second.size()), r.files.begin()->second);
        }
    }
}

TEST(CutInput, JpegResourceAtEveryOffset) {
    const build::jpeg_fields f{{0x12, 0x34, 0x56}, "Age", "Pic", "\xFF\xD8 picture \xFF\xD9"s};
    const std::size_t a = f.age_name.size();
    const std::size_t n = f.image_name.size();
    cut_everywhere(build::jpeg_resource(f),
                   {{54, "resource id"},
                    {81, "Age name length"},
                    {81 + a, "Age name"},
                    {123 + a + n, "image name"},
                    {149 + a + n, "bytes before the image data"}},
                   "Age - Pic(123456).jpg", f.image_data);
}

TEST(CutInput, TextResourceAtEveryOffset) {
    build::text_fields f;
    f.id = {0x00, 0x00, 0x07};
    f.short_text = "Short";
    f.long_text = "The long text";
    f.trailer = "trailer";
    const std::size_t l1 = f.short_text.size();
    const std::size_t l2 = f.long_text.size();
    const std::string resource = build::text_resource(f);
    cut_everywhere(resource.substr(0, resource.size() - f.trailer.size()),
                   {{54, "resource id"},
                    {123, "short text length"},
                    {123 + l1, "short text"},
                    {145 + l1, "long text length"},
                    {145 + l1 + l2, "long text"}},
                   "007.txt", f.short_text + "\n\n" + f.long_text);
}

TEST(CutInput, HugeDeclaredLengthsFailFastWithoutMemory) {
    // A 4 GiB long text and 64 KiB names declared in a file of a few hundred
    // bytes: a clean failure, without allocating or waiting for the bytes.
    build::text_fields f;
    f.long_text = "tiny";
    f.long_length = 0xFFFFFFFFu;
    const outcome text = run_on(build::text_resource(f), "-t");
    EXPECT_EQ(text.status, -1);
    EXPECT_EQ(text.err, incomplete("long text"));
    EXPECT_EQ(text.files, file_map{});

    std::string jpeg = build::jpeg_resource({{1, 2, 3}, "", "", ""});
    jpeg[79] = '\xFF';
    jpeg[80] = '\xFF';
    const outcome picture = run_on(jpeg, "-j");
    EXPECT_EQ(picture.status, -1);
    EXPECT_EQ(picture.err, incomplete("Age name"));
}

// ------------------------------------------------------------------ damaged gzip

class DamagedGzip : public ::testing::TestWithParam<gz_case> {};

TEST_P(DamagedGzip, ExpandOnlyKeepsWhatWasExpandedAndFails) {
    const gz_case& c = GetParam();
    const tarnel::test::scratch_dir dir;
    tarnel::test::write_file(dir.path() / "in", c.input);
    const auto r = tarnel::test::run_tool(dir.path(), {"-x", "in"});
    EXPECT_EQ(r.status, tarnel::test::exit_failed);
    EXPECT_EQ(r.out, tarnel::test::banner);  // never "Expansion complete."
    EXPECT_EQ(r.err, damaged(c.reason));
    EXPECT_EQ(tarnel::test::snapshot(dir.path()),
              (file_map{{"in", c.input}, {"in.temp", big_jpeg.substr(0, c.kept)}}));
}

TEST_P(DamagedGzip, ExtractionGoesOnWithWhatWasExpandedButFails) {
    const gz_case& c = GetParam();
    const tarnel::test::scratch_dir dir;
    tarnel::test::write_file(dir.path() / "in", c.input);
    const auto r = tarnel::test::run_tool(dir.path(), {"-e", "in"});
    EXPECT_EQ(r.status, tarnel::test::exit_failed);
    EXPECT_EQ(r.err, damaged(c.reason));
    // Too little expanded to hold a datatype: no output, and the temp file
    // is gone.
    EXPECT_EQ(r.out,
              std::string(tarnel::test::banner) + (c.picture ? jpeg_messages : tarnel::test::unrecognised));
    file_map after{{"in", c.input}};
    if (c.picture) {
        after[jpeg_name] = *c.picture;
    }
    EXPECT_EQ(tarnel::test::snapshot(dir.path()), after);
}

// A cut past the first blocks of a large input keeps every byte that raw
// inflate delivers from the bytes read, also the few literals that ISA-L
// holds undecoded in its last bits: -x over a run of cuts, each end to end.
TEST(DamagedGzip, EveryCutKeepsEveryByteThatInflates) {
    const std::string gz = build::gzip(build::prose(400000, 7), 6, 3 /* run-length only */);
    for (std::size_t cut = 70000; cut < 70048; ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const std::string input = gz.substr(0, cut);
        const tarnel::test::scratch_dir dir;
        tarnel::test::write_file(dir.path() / "in", input);
        const auto r = tarnel::test::run_tool(dir.path(), {"-x", "in"});
        EXPECT_EQ(r.status, tarnel::test::exit_failed);
        EXPECT_EQ(r.err, damaged("the data ends early"));
        const std::string expanded = tarnel::test::read_file(dir.path() / "in.temp");
        const std::string expected = build::inflatable(input, 10);
        ASSERT_TRUE(expanded == expected) << expanded.size() << " bytes, not " << expected.size();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedGzip, ::testing::ValuesIn(damaged_gzip_cases()),
                         [](const auto& case_info) { return std::string(case_info.param.what); });

// ------------------------------------------------------------------ the input is read once

// Two members, the second with a wrong CRC: the first is complete and
// checked, and every byte of the second was inflated before its trailer
// showed the fault, so the picture comes out whole (and the run fails).
TEST(ReadOnce, SecondMemberDamagedKeepsTheFirstWhole) {
    const std::size_t split = big_jpeg.size() / 3;
    const std::string input =
        build::gzip(big_jpeg.substr(0, split)) + with_byte_flipped(build::gzip(big_jpeg.substr(split)), 6);
    const tarnel::test::scratch_dir dir;
    tarnel::test::write_file(dir.path() / "in", input);
    const auto r = tarnel::test::run_tool(dir.path(), {"-e", "in"});
    EXPECT_EQ(r.status, tarnel::test::exit_failed);
    EXPECT_EQ(r.out, std::string(tarnel::test::banner) + jpeg_messages);
    EXPECT_EQ(r.err, damaged("wrong checksum"));
    EXPECT_EQ(tarnel::test::snapshot(dir.path()), (file_map{{"in", input}, {jpeg_name, big_picture}}));
}

#ifndef _WIN32
// A FIFO can be read once: a damaged stream through it must end the run
// with what was expanded, never wait to open it again.
TEST(ReadOnce, DamagedGzipThroughAFifoEnds) {
    const tarnel::test::scratch_dir dir;
    const std::string pipe = (dir.path() / "pipe").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string damaged_gz = with_byte_flipped(big_jpeg_gz, 6);
    std::atomic<bool> finished{false};
    std::thread writer([&] {
        const int fd = ::open(pipe.c_str(), O_WRONLY);
        if (fd >= 0) {
            EXPECT_EQ(::write(fd, damaged_gz.data(), damaged_gz.size()),
                      static_cast<ssize_t>(damaged_gz.size()));
            ::close(fd);
        }
        // A tool that opened the FIFO again would wait for ever: after a
        // while, let it through with an empty stream so the test fails
        // instead of hanging.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!finished) {
            if (std::chrono::steady_clock::now() > give_up) {
                const int late = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
                if (late >= 0) {
                    ::close(late);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const auto r = tarnel::test::run_tool(dir.path(), {"-x", "pipe"});
    finished = true;
    writer.join();
    EXPECT_EQ(r.status, tarnel::test::exit_failed);
    EXPECT_EQ(r.out, tarnel::test::banner);
    EXPECT_EQ(r.err, tarnel::test::damaged_input("pipe", "wrong checksum"));
    EXPECT_EQ(tarnel::test::snapshot(dir.path()), (file_map{{"pipe", "fifo"}, {"pipe.temp", big_jpeg}}));
}

#endif
// ------------------------------------------------------------------ one answer for the same bytes

// A small gzip input (under isal_worth_from: a file of it goes to zlib
// first), with damaged codes where the engines part: zlib refuses them,
// ISA-L expands them whole. Up to `most` of them, each with ISA-L's
// expansion, found by flipping single bits of the first table bytes.
struct parting_code {
    std::string gz;
    std::string by_isal;
    std::string where;
};

std::vector<parting_code> codes_only_isal_takes(int most) {
    const build::jpeg_fields picture{{0x00, 0x2A, 0x07}, "Garden", "Bench", build::prose(40000, 9)};
    const std::string gz = build::gzip(build::jpeg_resource(picture), 6, 3 /* run-length only */);
    EXPECT_LT(static_cast<std::int64_t>(gz.size()), tarnel::isal_worth_from);
    std::vector<parting_code> found;
    for (std::size_t at = 10; at < 200 && static_cast<int>(found.size()) < most; ++at) {
        for (int bit = 0; bit < 8 && static_cast<int>(found.size()) < most; ++bit) {
            std::string damaged = gz;
            damaged[at] = static_cast<char>(damaged[at] ^ (1 << bit));
            const std::string why = build::zlib_refusal(damaged);
            if (why != "invalid distances set" && why != "invalid literal/lengths set" &&
                why != "invalid code lengths set") {
                continue;
            }
            tarnel::build::chunked_source source(damaged, damaged.size());
            tarnel::build::string_sink sink;
            const auto isal = tarnel::make_raw_inflater(tarnel::inflate_engine::isal);
            if (tarnel::expand_gzip(source, sink, *isal, 256 * 1024, 512 * 1024).fault ==
                tarnel::expand_fault::none) {
                found.push_back({damaged, sink.bytes,
                                 "byte " + std::to_string(at) + " bit " + std::to_string(bit) + ": " + why});
            }
        }
    }
    return found;
}

// A small file whose code zlib refuses is expanded again with the build's
// engine, which takes it: the run succeeds with ISA-L's bytes, as it would
// for the same bytes in a larger file.
TEST(OneAnswer, ASmallFileThatZlibRefusesIsExpandedByTheBuildsEngine) {
    if (!tarnel::test::build_has_engine(tarnel::inflate_engine::isal)) {
        GTEST_SKIP() << "one engine only: nothing can differ";
    }
    const std::vector<parting_code> codes = codes_only_isal_takes(1);
    ASSERT_EQ(codes.size(), 1u) << "no damaged code that zlib refuses and ISA-L takes was found";
    SCOPED_TRACE(codes[0].where);
    const tarnel::test::scratch_dir dir;
    tarnel::test::write_file(dir.path() / "in", codes[0].gz);
    const auto r = tarnel::test::run_tool(dir.path(), {"-x", "in"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(tarnel::test::banner) + tarnel::test::expansion_complete);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(tarnel::test::snapshot(dir.path()),
              (file_map{{"in", codes[0].gz}, {"in.temp", codes[0].by_isal}}));
}

// A small picture in two gzip members: zlib takes the first and writes it
// into the temp file, then refuses a code of the second that ISA-L takes.
// The temp file is emptied and the whole input expanded again with the
// build's engine: -e writes the whole picture, once, with status 0.
TEST(OneAnswer, ASecondMemberThatZlibRefusesIsExpandedAgainFromTheStart) {
    if (!tarnel::test::build_has_engine(tarnel::inflate_engine::isal)) {
        GTEST_SKIP() << "one engine only: nothing can differ";
    }
    const build::jpeg_fields picture{{0x00, 0x2A, 0x07}, "Garden", "Bench", build::prose(30000, 10)};
    const std::string jpeg = build::jpeg_resource(picture);
    const std::size_t head = jpeg.size() - picture.image_data.size();
    const std::string first = build::gzip(jpeg.substr(0, head + 5000));
    const std::string second = build::gzip(jpeg.substr(head + 5000), 6, 3 /* run-length only */);
    ASSERT_LT(static_cast<std::int64_t>(first.size() + second.size()), tarnel::isal_worth_from);
    std::string input;
    std::string by_isal;
    for (std::size_t at = 10; at < 200 && input.empty(); ++at) {
        for (int bit = 0; bit < 8 && input.empty(); ++bit) {
            std::string damaged = second;
            damaged[at] = static_cast<char>(damaged[at] ^ (1 << bit));
            const std::string why = build::zlib_refusal(damaged);
            if (why != "invalid distances set" && why != "invalid literal/lengths set" &&
                why != "invalid code lengths set") {
                continue;
            }
            tarnel::build::chunked_source source(first + damaged, first.size() + damaged.size());
            tarnel::build::string_sink sink;
            const auto isal = tarnel::make_raw_inflater(tarnel::inflate_engine::isal);
            if (tarnel::expand_gzip(source, sink, *isal, 256 * 1024, 512 * 1024).fault ==
                    tarnel::expand_fault::none &&
                sink.bytes.size() > head) {
                input = first + damaged;
                by_isal = sink.bytes;
            }
        }
    }
    ASSERT_FALSE(input.empty()) << "no damaged code that zlib refuses and ISA-L takes was found";
    ASSERT_EQ(by_isal.substr(0, head + 5000), jpeg.substr(0, head + 5000));
    const tarnel::test::scratch_dir dir;
    tarnel::test::write_file(dir.path() / "in", input);
    const auto r = tarnel::test::run_tool(dir.path(), {"-e", "in"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(tarnel::test::banner) + tarnel::test::garden_bench_messages);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(tarnel::test::snapshot(dir.path()),
              (file_map{{"in", input}, {tarnel::test::garden_bench_name, by_isal.substr(head)}}));
}

#ifndef _WIN32
// The same bytes give the same run whether they come from a file or a FIFO
// and whatever their size, also where the engines differ: a damaged code
// that zlib refuses and ISA-L takes (a small file would go to zlib, a FIFO
// to ISA-L).
TEST(OneAnswer, TheSameBytesFromAFileOrAFifoGiveTheSameRun) {
    if (!tarnel::test::build_has_engine(tarnel::inflate_engine::isal)) {
        GTEST_SKIP() << "one engine only: nothing can differ";
    }
    int compared = 0;
    for (const parting_code& code : codes_only_isal_takes(3)) {
        const std::string& damaged = code.gz;
        SCOPED_TRACE(code.where);
        ++compared;
        const tarnel::test::scratch_dir from_file;
        tarnel::test::write_file(from_file.path() / "in", damaged);
        const auto by_file = tarnel::test::run_tool(from_file.path(), {"-e", "in"});
        file_map file_files = tarnel::test::snapshot(from_file.path());
        file_files.erase("in");

        const tarnel::test::scratch_dir from_fifo;
        ASSERT_EQ(::mkfifo((from_fifo.path() / "in").c_str(), 0600), 0);
        std::thread writer([&] {
            const int fd = ::open((from_fifo.path() / "in").c_str(), O_WRONLY);
            if (fd >= 0) {
                (void)!::write(fd, damaged.data(), damaged.size());
                ::close(fd);
            }
        });
        const auto by_fifo = tarnel::test::run_tool(from_fifo.path(), {"-e", "in"});
        writer.join();
        file_map fifo_files = tarnel::test::snapshot(from_fifo.path());
        fifo_files.erase("in");

        EXPECT_EQ(by_file.status, by_fifo.status);
        EXPECT_EQ(by_file.out, by_fifo.out);
        EXPECT_EQ(by_file.err, by_fifo.err);
        EXPECT_TRUE(file_files == fifo_files);
    }
    EXPECT_GT(compared, 0) << "no damaged code that zlib refuses and ISA-L takes was found";
}

#endif
#ifdef TARNEL_READ_ERROR_SHIM
// read() fails with EIO after 300,000 bytes of a plain 600,160-byte
// resource: the temp file keeps exactly the bytes that were read.
TEST(ReadOnce, ReadErrorKeepsEveryByteReadBeforeIt) {
    const std::string plain =
        build::jpeg_resource({{1, 2, 3}, "Age", "Name", std::string(600160 - 156, 'p')});
    ASSERT_EQ(plain.size(), 600160u);
    const tarnel::test::scratch_dir dir;
    tarnel::test::write_file(dir.path() / "in", plain);
    const std::vector<std::string> env{"LD_PRELOAD=" TARNEL_READ_ERROR_SHIM,
                                       "TARNEL_TEST_READ_FAIL_AFTER=300000",
                                       "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1"};
    const auto r = tarnel::test::run_tool(dir.path(), {"-x", "in"}, env);
    EXPECT_EQ(r.status, tarnel::test::exit_failed);
    EXPECT_EQ(r.out, tarnel::test::banner);
    EXPECT_EQ(r.err, damaged(std::strerror(EIO)));
    EXPECT_EQ(tarnel::test::snapshot(dir.path()),
              (file_map{{"in", plain}, {"in.temp", plain.substr(0, 300000)}}));
}

// A read error other than EIO (a network share that times out, a file
// whose permission was taken away mid-read) is reported with its own
// reason, on a large input and on a FIFO alike, and every byte read before
// it is kept.
TEST(ReadOnce, AReadErrorIsReportedWithItsOwnReason) {
    const std::string large =
        build::jpeg_resource({{1, 2, 3}, "Age", "Name", std::string(600160 - 156, 'q')});
    // A small file is read whole before it is expanded, by reads of its own.
    const std::string small = large.substr(0, 600);
    struct read_case {
        bool fifo;
        const std::string& plain;
    };
    for (const int error_number : {ETIMEDOUT, EACCES}) {
        for (const read_case& c :
             {read_case{false, large}, read_case{true, large}, read_case{false, small}}) {
            SCOPED_TRACE(std::string(std::strerror(error_number)) +
                         (c.fifo ? ", a FIFO of " : ", a file of ") + std::to_string(c.plain.size()));
            const tarnel::test::scratch_dir dir;
            const tarnel::test::scratch_dir source;
            const std::string name = c.fifo ? "fifo" : "in";
            file_map before;
            if (c.fifo) {
                tarnel::test::write_file(source.path() / "data", c.plain);
                ASSERT_EQ(::mkfifo((dir.path() / name).c_str(), 0600), 0);
                before[name] = "fifo";
            } else {
                tarnel::test::write_file(dir.path() / name, c.plain);
                before[name] = c.plain;
            }
            const std::size_t fail_after = c.plain.size() / 2;
            const std::string line =
                (c.fifo ? "cat '" + (source.path() / "data").string() + "' >fifo 2>/dev/null & "
                        : std::string()) +
                "LD_PRELOAD='" TARNEL_READ_ERROR_SHIM "' TARNEL_TEST_READ_FAIL_AFTER=" +
                std::to_string(fail_after) + " TARNEL_TEST_READ_ERRNO=" + std::to_string(error_number) +
                " ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1 '" + tarnel::test::tool_path() +
                "' -x " + name;
            const auto r = tarnel::test::run_shell(dir.path(), line);
            EXPECT_EQ(r.status, tarnel::test::exit_failed);
            EXPECT_EQ(r.out, tarnel::test::banner);
            EXPECT_EQ(r.err, tarnel::test::damaged_input(name, std::strerror(error_number)));
            file_map after = before;
            after[name + ".temp"] = c.plain.substr(0, fail_after);
            EXPECT_EQ(tarnel::test::snapshot(dir.path()), after);
        }
    }
}

// A read error of the input fails the run also where the bytes before it
// make a whole resource: what followed them is unknown. Where it strikes:
// - in a small input, which is read whole before it is expanded: in its
//   middle, and at its end (every byte arrived, but not the end of the file);
// - right after a gzip member's trailer, where another member may follow
//   (an input too large to be read whole first).
// -x keeps what was expanded from the bytes read.
TEST(ReadOnce, ReadErrorFailsTheRunWhereverItStrikes) {
    const std::string small = build::jpeg_resource({{1, 2, 3}, "Age", "Name", std::string(500, 'p')});
    std::string noise(40000, '\0');  // incompressible: the member stays over 32 KiB
    std::uint32_t state = 7;
    for (char& c : noise) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    const std::string first = build::jpeg_resource({{1, 2, 3}, "Age", "Name", noise});
    const std::string first_gz = build::gzip(first);
    ASSERT_GT(first_gz.size(), 32u * 1024);
    struct read_case {
        const char* what;
        std::string input;
        std::size_t fail_after;
        std::string expanded;
    };
    const std::vector<read_case> cases{
        {"small input, in its middle", small, 200, small.substr(0, 200)},
        {"small input, at its end", small, small.size(), small},
        {"small gzip input, at its end", build::gzip(small), build::gzip(small).size(), small},
        {"after a member's trailer", first_gz + build::gzip("and more"), first_gz.size(), first},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const tarnel::test::scratch_dir dir;
        tarnel::test::write_file(dir.path() / "in", c.input);
        const std::vector<std::string> env{"LD_PRELOAD=" TARNEL_READ_ERROR_SHIM,
                                           "TARNEL_TEST_READ_FAIL_AFTER=" + std::to_string(c.fail_after),
                                           "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1"};
        const auto r = tarnel::test::run_tool(dir.path(), {"-x", "in"}, env);
        EXPECT_EQ(r.status, tarnel::test::exit_failed);
        EXPECT_EQ(r.out, tarnel::test::banner);
        EXPECT_EQ(r.err, damaged(std::strerror(EIO)));
        EXPECT_EQ(tarnel::test::snapshot(dir.path()), (file_map{{"in", c.input}, {"in.temp", c.expanded}}));
    }
}

// ------------------------------------------------------------------ an input that grows

// Writes a plain picture resource of `picture_size` bytes, a block at a
// time: the test process itself never holds it (see below).
void write_large_plain_jpeg(const tarnel::test::fs::path& path, std::size_t picture_size) {
    std::ofstream out(path, std::ios::binary);
    out << build::jpeg_head({{1, 2, 3}, "Age", "Name", ""});
    const std::string block(1 << 20, 'p');
    for (std::size_t left = picture_size; left > 0; left -= std::min(left, block.size())) {
        out.write(block.data(), static_cast<std::streamsize>(std::min(left, block.size())));
    }
}

// Whether two files hold the same bytes, read a block at a time.
bool same_bytes(const tarnel::test::fs::path& a, const tarnel::test::fs::path& b) {
    std::ifstream first(a, std::ios::binary);
    std::ifstream second(b, std::ios::binary);
    std::string x(1 << 20, '\0');
    std::string y(1 << 20, '\0');
    while (first && second) {
        first.read(x.data(), static_cast<std::streamsize>(x.size()));
        second.read(y.data(), static_cast<std::streamsize>(y.size()));
        if (first.gcount() != second.gcount() || x.compare(0, static_cast<std::size_t>(first.gcount()), y, 0,
                                                           static_cast<std::size_t>(second.gcount())) != 0) {
            return false;
        }
    }
    return first.eof() && second.eof();
}

// An input still being written: the tool sees 100 bytes, so it plans to read
// it whole into memory, but 128 MiB arrive. It expands every byte, and never
// holds half of them in memory (before, the buffer doubled until the whole
// file was held).
TEST(GrowingInput, IsExpandedWholeInBoundedMemory) {
    const tarnel::test::scratch_dir dir;
    constexpr long input_kib = 128 * 1024;
    write_large_plain_jpeg(dir.path() / "in", std::size_t{input_kib} << 10);
    const std::vector<std::string> env{"LD_PRELOAD=" TARNEL_READ_ERROR_SHIM, "TARNEL_TEST_INPUT_SIZE=100",
                                       "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1"};
    const auto r = tarnel::test::run_tool(dir.path(), {"-x", "in"}, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(tarnel::test::banner) + tarnel::test::expansion_complete);
    EXPECT_TRUE(same_bytes(dir.path() / "in", dir.path() / "in.temp"));
    // The peak resident memory of this process's children, in KiB: the tool
    // is the only one (each test runs in a process of its own). A child
    // started by posix_spawn counts this process's memory too until it
    // starts the tool, which is why the input is never held here.
    struct rusage usage {};
    ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, input_kib / 2) << "KiB";
}

#endif
}  // namespace
