// Damaged input and failing writes: the tool must fail cleanly, never invent
// a byte, and never report success for a failure.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifdef __linux__
#include <sys/mount.h>
#endif

#include "core/expand.hpp"
#include "gzip.hpp"
#include "gzip/gunzip.hpp"
#include "gzip/inflate_engine.hpp"
#include "memory_io.hpp"
#include "resource_builder.hpp"
#include "test_support.hpp"

namespace {

namespace build = tarnel::build;
using tarnel::test::file_map;
using namespace std::string_literals;

using tarnel::test::eventually;
using tarnel::test::outcome;

// The whole program, in-process, on one input file "in"; the files it
// leaves beside the input.
outcome run_on(const std::string& input, const char* flag) {
    outcome r = tarnel::test::run_in({{"in", input}}, {flag, "in"});
    r.files.erase("in");
    return r;
}

using tarnel::test::incomplete;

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
        if (length < 39) {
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

}  // namespace

namespace {

// ------------------------------------------------------------------ damaged gzip

// A picture large enough that a cut lands in the middle of the deflate data,
// and compressible enough to take several deflate blocks.
std::string large_picture() { return build::seeded_picture(300000, 12345, 11); }

const std::string big_picture = large_picture();
const build::jpeg_fields big_fields{{0x00, 0x2A, 0x07}, "Garden", "Bench", big_picture};
const std::string big_jpeg = build::jpeg_resource(big_fields);
const std::string big_jpeg_gz = build::gzip(big_jpeg);
const std::string& jpeg_name = tarnel::test::garden_bench_name;
const std::string& jpeg_messages = tarnel::test::garden_bench_messages;

std::string damaged(const std::string& reason) { return tarnel::test::damaged_input("in", reason); }

std::string with_byte_flipped(std::string data, std::size_t from_end) {
    data[data.size() - from_end] = static_cast<char>(data[data.size() - from_end] ^ 0x5A);
    return data;
}

struct gz_case {
    const char* what;
    std::string input;
    std::string reason;
    std::size_t kept;  // the temp file holds exactly this much of the expanded data
};

void PrintTo(const gz_case& c, std::ostream* os) { *os << c.what; }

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
    const std::size_t head = big_jpeg.size() - big_picture.size();
    if (c.kept >= head) {
        EXPECT_EQ(r.out, std::string(tarnel::test::banner) + jpeg_messages);
        EXPECT_EQ(tarnel::test::snapshot(dir.path()),
                  (file_map{{"in", c.input}, {jpeg_name, big_picture.substr(0, c.kept - head)}}));
    } else {
        // Too little was expanded to hold a header: no datatype, no output,
        // and the temp file is gone.
        ASSERT_LT(c.kept, 39u);
        EXPECT_EQ(r.out, std::string(tarnel::test::banner) + tarnel::test::unrecognised);
        EXPECT_EQ(tarnel::test::snapshot(dir.path()), (file_map{{"in", c.input}}));
    }
}

// A damaged input replaces no older output: a whole picture from an
// earlier run stays as it was, and the run says why no file was written.
TEST_P(DamagedGzip, AnOlderOutputIsKeptWhole) {
    const gz_case& c = GetParam();
    const tarnel::test::scratch_dir dir;
    const file_map before{{"in", c.input}, {jpeg_name, big_picture}};
    tarnel::test::lay_out(dir.path(), before);
    const auto r = tarnel::test::run_tool(dir.path(), {"-e", "in"});
    EXPECT_EQ(r.status, tarnel::test::exit_failed);
    const std::size_t head = big_jpeg.size() - big_picture.size();
    if (c.kept >= head) {
        EXPECT_EQ(r.out, std::string(tarnel::test::banner) +
                             tarnel::test::jpeg_prepared("Age is Garden.", "Bench", jpeg_name));
        EXPECT_EQ(r.err, damaged(c.reason) + tarnel::test::cannot_replace_after_damage(jpeg_name));
    } else {
        EXPECT_EQ(r.err, damaged(c.reason));
    }
    EXPECT_EQ(tarnel::test::snapshot(dir.path()), before);
}

TEST(DamagedText, AnOlderOutputIsKeptWhole) {
    build::text_fields fields;
    fields.short_text = "title";
    fields.long_text = build::prose(200'000, 4);
    const std::string gz = build::gzip(build::text_resource(fields));
    const std::string cut = gz.substr(0, gz.size() - 20);  // inside the deflate data's end
    const tarnel::test::scratch_dir dir;
    const file_map before{{"in", cut}, {"501c.txt", "the older texts"}};
    tarnel::test::lay_out(dir.path(), before);
    const auto r = tarnel::test::run_tool(dir.path(), {"-t", "in"});
    EXPECT_EQ(r.status, tarnel::test::exit_failed);
    EXPECT_EQ(r.err, damaged("the data ends early") +
                         tarnel::test::error_line(
                             "Incomplete resource: it ends inside the long text!  Aborting..."));
    EXPECT_EQ(tarnel::test::snapshot(dir.path()), before);

    // Cut after the texts (in the bytes after them): the texts are whole,
    // yet they come from a damaged input and replace nothing.
    fields.trailer = build::prose(50'000, 5);
    const std::string gz_trailer = build::gzip(build::text_resource(fields));
    const file_map trailer_before{{"in", gz_trailer.substr(0, gz_trailer.size() - 20)},
                                  {"501c.txt", "older"}};
    const tarnel::test::scratch_dir trailer_dir;
    tarnel::test::lay_out(trailer_dir.path(), trailer_before);
    const auto t = tarnel::test::run_tool(trailer_dir.path(), {"-e", "in"});
    EXPECT_EQ(t.status, tarnel::test::exit_failed);
    EXPECT_EQ(t.err, damaged("the data ends early") + tarnel::test::cannot_replace_after_damage("501c.txt"));
    EXPECT_EQ(tarnel::test::snapshot(trailer_dir.path()), trailer_before);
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

#ifdef __linux__
// Where the file system cannot rename without replacing (no RENAME_NOREPLACE)
// the tool falls back to a hard link, and where it has no hard links either,
// to a look and a rename: strace makes those calls fail as such a file system
// would. Either way the picture of a damaged input goes only where no file
// is yet, and no scratch file stays.
TEST(DamagedGzip, KeepsAnOlderOutputWhereTheFileSystemCannotRenameWithoutReplacing) {
    if (!tarnel::test::strace_works()) {
        GTEST_SKIP() << "strace cannot trace here";
    }
    std::string wrong_crc = big_jpeg_gz;
    wrong_crc[wrong_crc.size() - 8] ^= 1;
    const char* const fallbacks[] = {
        "-e trace=renameat2 -e inject=renameat2:error=EINVAL",
        "-e trace=renameat2 -e inject=renameat2:error=ENOSYS",  // a kernel older than the call
        "-e trace=renameat2,link -e inject=renameat2:error=EINVAL -e inject=link:error=EPERM"};
    for (const char* fallback : fallbacks) {
        for (const bool older : {false, true}) {
            SCOPED_TRACE(std::string(fallback) + (older ? ", an older output" : ", no older output"));
            const tarnel::test::scratch_dir dir;
            file_map before{{"in", wrong_crc}};
            if (older) {
                before[jpeg_name] = "an older output";
            }
            tarnel::test::lay_out(dir.path(), before);
            const auto r = tarnel::test::run_traced(dir.path(), fallback, "-e in");
            EXPECT_EQ(r.status, tarnel::test::exit_failed);
            EXPECT_EQ(r.err, damaged("wrong checksum") +
                                 (older ? tarnel::test::cannot_replace_after_damage(jpeg_name) : ""));
            file_map after = before;
            if (!older) {
                after[jpeg_name] = big_picture;
            }
            EXPECT_EQ(tarnel::test::snapshot(dir.path()), after);
        }
    }
}

// A no-replace rename that fails for another reason (strace makes it fail
// with EIO) is no sign of a file system without the flag: no fallback is
// tried, the run says the output could not be written, and no file stays.
TEST(DamagedGzip, ANoReplaceRenameThatFailsOtherwiseIsReported) {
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
TEST(DamagedGzip, ANameClaimedWithoutANoReplaceRenameRefusesAnotherWriter) {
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
    const std::string command =
        "cd '" + dir.path().string() + "' && ASAN_OPTIONS=detect_leaks=0 strace -f -o '" + trace.string() +
        "' -e trace=renameat2,link,rename -e inject=renameat2:error=EINVAL -e inject=link:error=EPERM "
        "-e inject=rename:delay_enter=1000000:when=1 '" +
        tarnel::test::tool_path() + "' -e in >/dev/null 2>'" + (trace_dir.path() / "stderr").string() + "'";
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

// Where a cut leaves the expanded data, as raw inflate of the cut input
// delivers it: what the tool must keep.
std::size_t inflatable_from(const std::string& gz) { return build::inflatable(gz, 10).size(); }

// The data is whole up to the damage: a wrong checksum or length is found
// only after every byte was inflated, and each of those bytes is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedGzip,
    ::testing::Values(
        gz_case{"cut_in_the_middle", big_jpeg_gz.substr(0, big_jpeg_gz.size() / 2), "the data ends early",
                inflatable_from(big_jpeg_gz.substr(0, big_jpeg_gz.size() / 2))},
        gz_case{"cut_in_the_trailer", big_jpeg_gz.substr(0, big_jpeg_gz.size() - 3), "the data ends early",
                big_jpeg.size()},
        gz_case{"wrong_crc", with_byte_flipped(big_jpeg_gz, 6), "wrong checksum", big_jpeg.size()},
        gz_case{"wrong_length", with_byte_flipped(big_jpeg_gz, 2), "wrong length", big_jpeg.size()},
        // Byte 10 starts the deflate data: BFINAL 1, BTYPE 3, a block type that does not exist.
        gz_case{"corrupt_deflate_data", big_jpeg_gz.substr(0, 10) + "\xFF" + big_jpeg_gz.substr(11),
                "damaged data", 0}),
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
#endif

#ifdef TARNEL_READ_ERROR_SHIM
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

#ifdef __linux__
// A tmpfs of `size` (mount's words: "64k") on a new folder `at`, for a
// test's lifetime: unmounted however the test ends, before the scratch
// folder goes. Mounting needs root.
class tmpfs_mount {
public:
    tmpfs_mount(const std::filesystem::path& at, const char* size) : at_(at) {
        std::filesystem::create_directory(at);
        mounted_ = ::mount("tarnel-test", at.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
    }
    ~tmpfs_mount() {
        if (mounted_) {
            ::umount(at_.c_str());
        }
    }
    tmpfs_mount(const tmpfs_mount&) = delete;
    tmpfs_mount& operator=(const tmpfs_mount&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::filesystem::path at_;
    bool mounted_ = false;
};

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
