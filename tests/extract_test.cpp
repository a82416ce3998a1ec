// The extractors, driven directly over a file of resource bytes (as the
// dispatch hands them the temp file), writing into a scratch working
// directory.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#ifdef __linux__
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include "driver/console_reporter.hpp"
#include "extract/extractors.hpp"
#include "extract/output_steps.hpp"
#include "files/staged_output.hpp"
#include "platform/file_io.hpp"
#include "resource_builder.hpp"
#include "test_support.hpp"

namespace {

namespace build = tarnel::build;
using tarnel::test::file_map;
using namespace std::string_literals;

// What one extractor did: how it ended, what it printed, and the working
// directory's contents afterwards.
struct outcome {
    bool status;  // true: written, or skipped
    std::string out;
    std::string err;
    file_map files;
};

enum class extractor { jpeg, text };

// Runs one extractor on resource bytes, with the header read as the
// dispatch reads it, in a working directory that holds `existing`
// beforehand. The bytes lie in a file of their own elsewhere; the reader
// takes the file to hold `length` bytes (by default all of them).
outcome extract(extractor which, const std::string& resource, const file_map& existing = {},
                const tarnel::output_policy& rules = {}, std::optional<std::uint64_t> length = std::nullopt) {
    const tarnel::test::scratch_dir source_dir;
    const tarnel::test::fs::path source = source_dir.path() / "expanded";
    tarnel::test::write_file(source, resource);
    const int fd = tarnel::file_io::open_for_reading(source.string());
    EXPECT_GE(fd, 0);
    const tarnel::test::scratch_dir dir;
    tarnel::test::lay_out(dir.path(), existing);
    const tarnel::test::cwd_guard in_dir(dir.path());
    std::ostringstream out;
    std::ostringstream err;
    const tarnel::console io{out, err};
    tarnel::console_reporter reporter(io);
    tarnel::extract_result result;
    bool status = false;
    {
        tarnel::resource_reader reader(fd, length.value_or(resource.size()));
        const tarnel::resource_header header = tarnel::read_resource_header(reader);
        const tarnel::extraction run{reporter, result, rules};
        status = which == extractor::jpeg ? tarnel::extract_jpeg_resource(reader, header, run)
                                          : tarnel::extract_text_resource(reader, header, run);
    }
    // The result says what the messages say.
    EXPECT_EQ(status, result.failure == tarnel::failure_kind::none);
    tarnel::file_io::close_file(fd);
    return {status, out.str(), err.str(), tarnel::test::snapshot(dir.path())};
}

// ---------------------------------------------------------------- JPEG

struct jpeg_case {
    const char* what;
    build::jpeg_fields fields;
    std::string out;          // everything the extractor prints on stdout
    std::string output_name;  // the file it writes
};

void PrintTo(const jpeg_case& c, std::ostream* os) { *os << c.what; }

class JpegExtractor : public ::testing::TestWithParam<jpeg_case> {};

TEST_P(JpegExtractor, WritesThePictureUnderItsName) {
    const jpeg_case& c = GetParam();
    const outcome result = extract(extractor::jpeg, build::jpeg_resource(c.fields));
    EXPECT_EQ(result.status, true);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.files, (file_map{{c.output_name, c.fields.image_data}}));
}

const std::string picture = "\xFF\xD8\xFF\xE0 picture \x00\x1A\xFF\xD9"s;

INSTANTIATE_TEST_SUITE_P(
    Cases, JpegExtractor,
    ::testing::Values(
        jpeg_case{"named",
                  {{0x00, 0x2A, 0x07}, "Garden", "Bench", picture},
                  tarnel::test::jpeg_messages("Age is Garden.", "Bench", "Garden - Bench(02a7).jpg"),
                  "Garden - Bench(02a7).jpg"},
        jpeg_case{"absent_age",
                  {{0x00, 0x2A, 0x07}, "", "Bench", picture},
                  tarnel::test::jpeg_messages("Age is absent.", "Bench", "No Age - Bench(02a7).jpg"),
                  "No Age - Bench(02a7).jpg"},
        jpeg_case{"sanitised_only_in_the_file_name",
                  {{0x1F, 0x00, 0x00}, "Hall: East", "Door/Left", picture},
                  tarnel::test::jpeg_messages("Age is Hall: East.", "Door/Left",
                                              "Hall' East - Door'Left(1f00).jpg"),
                  "Hall' East - Door'Left(1f00).jpg"},
        jpeg_case{"nul_in_a_name",
                  {{0x01, 0x02, 0x03}, "Ag\0e"s, "pic", picture},
                  tarnel::test::jpeg_messages("Age is Ag\0e."s, "pic", "Ag'e - pic(123).jpg"),
                  "Ag'e - pic(123).jpg"},
        jpeg_case{"empty_name_and_no_picture",
                  {{0x00, 0x00, 0x00}, "A", "", ""},
                  tarnel::test::jpeg_messages("Age is A.", "", "A - (000).jpg"),
                  "A - (000).jpg"}),
    [](const auto& case_info) { return std::string(case_info.param.what); });

TEST(JpegExtractorLengths, AreUnsignedSixteenBit) {
    build::jpeg_fields fields{{0x05, 0x00, 0x1C}, std::string(65535, 'a'), std::string(40000, 'b'), picture};
    const std::string resource = build::jpeg_resource(fields);
    ASSERT_EQ(static_cast<unsigned char>(resource[79]), 0xFF);
    ASSERT_EQ(static_cast<unsigned char>(resource[80]), 0xFF);
    // Names this long are refused by the file system, which shows that the
    // whole 65535-byte Age name was read: the image name and id follow it.
    const outcome result = extract(extractor::jpeg, resource);
    const std::string expected_name = fields.age_name + " - " + fields.image_name + "(501c).jpg";
    EXPECT_NE(result.out.find("\tAge is " + fields.age_name + ".\n"), std::string::npos);
    EXPECT_NE(result.out.find("\tImage name is \"" + fields.image_name + "\".\n"), std::string::npos);
    EXPECT_EQ(result.err, tarnel::test::cannot_open_for_writing(expected_name));
    EXPECT_EQ(result.status, false);
}

TEST(JpegExtractorFiles, OverwritesAnExistingOutputButNeverTheInput) {
    const build::jpeg_fields fields{{0x00, 0x2A, 0x07}, "Garden", "Bench", picture};
    const std::string name = "Garden - Bench(02a7).jpg";
    const std::string resource = build::jpeg_resource(fields);

    const outcome overwritten = extract(extractor::jpeg, resource, {{name, "an older, longer picture file"}});
    EXPECT_EQ(overwritten.status, true);
    EXPECT_EQ(overwritten.files, (file_map{{name, picture}}));

    // The input file itself carries the output's name: it must survive.
    const outcome refused = extract(extractor::jpeg, resource, {{name, resource}},
                                    {{"input", name}, tarnel::existing_file::replace, {}, {}});
    EXPECT_EQ(refused.status, false);
    EXPECT_EQ(refused.err, tarnel::test::cannot_open_for_writing(name));
    EXPECT_EQ(refused.files, (file_map{{name, resource}}));
}

TEST(JpegExtractorFiles, OutputThatCannotBeCreated) {
    const build::jpeg_fields fields{{0x00, 0x2A, 0x07}, "Garden", "Bench", picture};
    const std::string name = "Garden - Bench(02a7).jpg";
    const outcome result = extract(extractor::jpeg, build::jpeg_resource(fields), {{name + "/", ""}});
    EXPECT_EQ(result.status, false);
    EXPECT_EQ(result.out, tarnel::test::jpeg_prepared("Age is Garden.", "Bench", name));
    EXPECT_EQ(result.err, tarnel::test::cannot_open_for_writing(name));
    EXPECT_EQ(result.files, (file_map{{name + "/", ""}}));
}

// ---------------------------------------------------------------- TEXT

struct text_case {
    const char* what;
    build::text_fields fields;
    std::string output_name;
    std::string content;
};

void PrintTo(const text_case& c, std::ostream* os) { *os << c.what; }

class TextExtractor : public ::testing::TestWithParam<text_case> {};

TEST_P(TextExtractor, WritesShortTextTwoLineFeedsLongText) {
    const text_case& c = GetParam();
    const outcome result = extract(extractor::text, build::text_resource(c.fields));
    EXPECT_EQ(result.status, true);
    EXPECT_EQ(result.out, tarnel::test::text_messages(c.output_name));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.files, (file_map{{c.output_name, c.content}}));
}

build::text_fields text(build::resource_id id, std::string short_text, std::string long_text,
                        std::uint16_t decoy = 0x7777) {
    build::text_fields fields;
    fields.id = id;
    fields.short_text = std::move(short_text);
    fields.long_text = std::move(long_text);
    fields.trailer = "not read";
    fields.age_length_decoy = decoy;
    return fields;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextExtractor,
    ::testing::Values(text_case{"both_texts", text({0x05, 0x00, 0x1C}, "Title", "Body\r\nline two\0"s),
                                "501c.txt", "Title\n\nBody\r\nline two\0"s},
                      text_case{"both_empty", text({0x00, 0x00, 0x07}, "", ""), "007.txt", "\n\n"},
                      text_case{"short_empty", text({0x12, 0xAB, 0x0F}, "", "long"), "12abf.txt", "\n\nlong"},
                      text_case{"age_length_bytes_ignored", text({0x01, 0x01, 0x01}, "s", "l", 0x0000),
                                "111.txt", "s\n\nl"},
                      text_case{"high_bytes_kept", text({0xFF, 0xFF, 0xFF}, "\xE9t\xE9", "\x80\xFF"),
                                "ffffff.txt", "\xE9t\xE9\n\n\x80\xFF"}),
    [](const auto& case_info) { return std::string(case_info.param.what); });

TEST(TextExtractorTypes, UnsupportedTypeIsSkippedWithoutAFile) {
    for (int type : {1, 2, 0x19, 0xFF}) {
        build::text_fields fields = text({0x05, 0x00, 0x1C}, "s", "l");
        fields.text_type = static_cast<std::uint8_t>(type);
        const outcome result = extract(extractor::text, build::text_resource(fields));
        EXPECT_EQ(result.status, true) << type;
        EXPECT_EQ(result.out, tarnel::test::text_announced) << type;
        EXPECT_EQ(result.err, tarnel::test::unsupported_text) << type;
        EXPECT_EQ(result.files, file_map{}) << type;
    }
}

TEST(TextExtractorLengths, LongLengthIsUnsignedThirtyTwoBit) {
    // L2 = 0x80000001: read as signed it would be negative and copy nothing.
    build::text_fields fields = text({0x05, 0x00, 0x1C}, "s", "only this much");
    fields.long_length = 0x80000001u;
    const outcome result = extract(extractor::text, build::text_resource(fields));
    EXPECT_EQ(result.status, false);
    EXPECT_EQ(result.err, tarnel::test::incomplete("long text"));
    EXPECT_EQ(result.files, file_map{});
}

TEST(TextExtractorFiles, OutputThatCannotBeCreated) {
    const outcome result = extract(extractor::text, build::text_resource(text({0x05, 0x00, 0x1C}, "s", "l")),
                                   {{"501c.txt/", ""}});
    EXPECT_EQ(result.status, false);
    EXPECT_EQ(result.out, tarnel::test::text_prepared("501c.txt"));
    EXPECT_EQ(result.err, tarnel::test::cannot_open_for_writing("501c.txt"));
    EXPECT_EQ(result.files, (file_map{{"501c.txt/", ""}}));
}

}  // namespace

namespace {

// Control characters are kept in names. POSIX file systems take them;
// Windows refuses them, and the tool reports the refusal like any other
// output it cannot create.
TEST(JpegExtractorFiles, ControlCharactersInANameAreKept) {
    const build::jpeg_fields fields{{0x00, 0x00, 0x01}, "Tab\there", "bell\x07", picture};
    const std::string name = "Tab\there - bell\x07(001).jpg";
    const outcome result = extract(extractor::jpeg, build::jpeg_resource(fields));
#ifdef _WIN32
    EXPECT_EQ(result.status, false);
    EXPECT_EQ(result.err, tarnel::test::cannot_open_for_writing(name));
    EXPECT_EQ(result.files, file_map{});
#else
    EXPECT_EQ(result.status, true);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.files, (file_map{{name, picture}}));
#endif
}

}  // namespace

namespace {

// A temp file that holds fewer bytes than were written to it (as after a
// read error in the middle of it): the end of what can be read is a read
// error, never the end of the picture or the text.
TEST(ReadErrors, AreNotMistakenForTheEndOfTheData) {
    build::text_fields text;
    text.short_text = "short";
    text.long_text = std::string(1000, 'l');
    const std::string jpeg =
        build::jpeg_resource({{0x00, 0x2A, 0x07}, "Garden", "Bench", std::string(1000, 'p')});
    const std::string text_resource = build::text_resource(text);
    for (const auto& [which, resource] :
         {std::pair{extractor::jpeg, jpeg}, std::pair{extractor::text, text_resource}}) {
        // Cut inside the picture or the long text.
        const outcome result =
            extract(which, resource.substr(0, resource.size() - 500), {}, {}, resource.size());
        EXPECT_EQ(result.status, false);
        EXPECT_EQ(result.err, tarnel::test::cannot_read_expanded);
        EXPECT_EQ(result.out.find("successful"), std::string::npos);
        EXPECT_EQ(result.files, file_map{});
    }
}

// After a damaged expansion an output replaces nothing: an older file of
// its name stays as it is, and the run is told so; a free name gets what
// was there to extract.
TEST(DamagedExpansion, OutputReplacesNoOlderFile) {
    const std::string name = "Garden - Bench(02a7).jpg";
    const std::string resource = build::jpeg_resource({{0x00, 0x2A, 0x07}, "Garden", "Bench", picture});
    const tarnel::output_policy keep{{}, tarnel::existing_file::never_replace, {}, {}};

    const outcome kept = extract(extractor::jpeg, resource, {{name, "the older, whole picture"}}, keep);
    EXPECT_EQ(kept.status, false);
    EXPECT_EQ(kept.err, tarnel::test::cannot_replace_after_damage(name));
    EXPECT_EQ(kept.files, (file_map{{name, "the older, whole picture"}}));

    const outcome fresh = extract(extractor::jpeg, resource, {}, keep);
    EXPECT_EQ(fresh.status, true);
    EXPECT_EQ(fresh.files, (file_map{{name, picture}}));

    const std::string text_resource = build::text_resource(text({0x05, 0x00, 0x1C}, "s", "l"));
    const outcome text_kept = extract(extractor::text, text_resource, {{"501c.txt", "older"}}, keep);
    EXPECT_EQ(text_kept.status, false);
    EXPECT_EQ(text_kept.err, tarnel::test::cannot_replace_after_damage("501c.txt"));
    EXPECT_EQ(text_kept.files, (file_map{{"501c.txt", "older"}}));
}

}  // namespace

#ifdef __linux__
namespace {

// Sets or clears the immutable flag of a folder: nothing in it can then be
// deleted, not even by root. Needs a file system that has the flag.
bool set_immutable(const std::filesystem::path& dir, bool on) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

TEST(MadeFiles, ThatCannotBeDeletedAreReported) {
    const tarnel::test::scratch_dir dir;
    const tarnel::test::cwd_guard in_dir(dir.path());
    std::filesystem::create_directory("locked");
    std::ostringstream out;
    std::ostringstream err;
    const tarnel::console io{out, err};
    tarnel::console_reporter reporter(io);
    const tarnel::output_policy policy{{}, tarnel::existing_file::replace, "locked/", {}};

    tarnel::staged_output stays;
    ASSERT_TRUE(stays.create("out.jpg", policy).ok());
    stays.data().write("expanded");
    if (!set_immutable("locked", true)) {
        GTEST_SKIP() << "no immutable flag here (needs root and a file system that has it)";
    }
    const std::string scratch = stays.scratch_path();
    tarnel::report_removal(reporter, scratch, stays.discard());
    set_immutable("locked", false);
    EXPECT_EQ(err.str(),
              tarnel::test::error_line("Unable to delete " + scratch + " (Operation not permitted)!"));
    EXPECT_EQ(tarnel::test::read_file(scratch), "expanded");

    // Gone already is what was wanted: not reported.
    err.str("");
    tarnel::staged_output gone;
    ASSERT_TRUE(gone.create("out.jpg", policy).ok());
    std::filesystem::remove(gone.scratch_path());
    tarnel::report_removal(reporter, gone.scratch_path(), gone.discard());
    EXPECT_EQ(err.str(), "");
}

}  // namespace
#endif
