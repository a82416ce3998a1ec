// The run of one input as a library call: what it returns says what the
// messages say, a reporter of the caller's own is told each event in the
// order the console shows them, and runs on several threads at once keep
// to their own files and events.
#include "core/extract_one.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gzip.hpp"
#include "resource_builder.hpp"
#include "test_support.hpp"

namespace {

namespace build = tarnel::build;
using tarnel::event_kind;
using tarnel::extract_mode;
using tarnel::failure_kind;
using tarnel::test::file_map;

// Keeps the kind of every event, and the text of those that have one.
class collecting_reporter final : public tarnel::reporter {
public:
    // Each event appends one entry to both vectors, so texts[i] always belongs to kinds[i], even
    // for an event whose text is empty.
    void report(const tarnel::event& what) override {
        kinds.push_back(what.kind);
        texts.emplace_back(what.text);
    }
    std::vector<event_kind> kinds;
    std::vector<std::string> texts;
};

// The payload the resource carries; the "picture" and damaged cases expect it written back byte
// for byte, with picture.size() as the written length.
const std::string picture = "\xFF\xD8 a picture \xFF\xD9";
// Identifier bytes, then the age name, the image name and the payload. The expected output name
// below is built from these.
const std::string jpeg = build::jpeg_resource({{0x00, 0x2A, 0x07}, "Garden", "Bench", picture});
// The output name the cases expect: "Garden", " - ", "Bench", then the three identifier bytes in
// lower-case hex inside brackets (0x00 → "0", 0x2A → "2a", 0x07 → "7"). The threaded test's
// "(00k)" names follow the same pattern.
const std::string jpeg_name = "Garden - Bench(02a7).jpg";

// Builds a text resource whose only varying field is text_type. Type 0 gives a written file in the
// "texts" case, and type 1 gives text_unsupported and a skip.
std::string text_of(std::uint8_t type) {
    build::text_fields fields;
    fields.text_type = type;
    fields.short_text = "s";
    fields.long_text = "l";
    return build::text_resource(fields);
}

// One row of the table-driven test: the folder to lay out, the mode to run, and everything the
// returned result and the reporter must show.
struct result_case {
    const char* what;
    file_map before;  // the working folder; the input is "in"
    extract_mode mode;
    // Event kinds in exactly the order the reporter must receive them.
    std::vector<event_kind> events;
    // Left empty when the run never reads a datatype: the input is too short, cannot be opened, or
    // the mode is expand_only.
    std::optional<std::uint8_t> datatype;
    bool skipped;
    bool damaged;
    // Name and byte count of each file the run wrote, in order.
    std::vector<std::pair<std::string, std::uint64_t>> written;
    // Names of older outputs that the run left in place instead of overwriting.
    std::vector<std::string> kept;
    failure_kind failure;
    std::string failed_file;
    // The errno the failure carried; 0 when there is no failure or when the failure is damage
    // rather than a system call.
    int error_number;
};

// Lets googletest print a failing case by its short name rather than dumping the raw bytes of
// every field.
void PrintTo(const result_case& c, std::ostream* os) { *os << c.what; }

class ExtractOne : public ::testing::TestWithParam<result_case> {};

TEST_P(ExtractOne, ReturnsWhatItDidAndTellsEachEventInOrder) {
    const result_case& c = GetParam();
    // Declared before cwd_guard so it is destroyed after it. The working folder is restored before
    // the scratch folder goes away.
    const tarnel::test::scratch_dir dir;
    tarnel::test::lay_out(dir.path(), c.before);
    // From here on, the relative "in" and every output name resolve inside the scratch folder.
    const tarnel::test::cwd_guard in_dir(dir.path());
    collecting_reporter reporter;
    const tarnel::extract_result result = tarnel::extract_one({"in", c.mode, {}}, reporter);
    EXPECT_EQ(reporter.kinds, c.events);
    EXPECT_EQ(result.mode, c.mode);
    EXPECT_EQ(result.datatype, c.datatype);
    EXPECT_EQ(result.skipped, c.skipped);
    EXPECT_EQ(result.damaged, c.damaged);
    // Reduces each written entry to its name and byte count so the whole list compares against the
    // case in one expectation.
    std::vector<std::pair<std::string, std::uint64_t>> written;
    for (const auto& file : result.written) {
        written.emplace_back(file.name, file.bytes);
    }
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(result.kept, c.kept);
    EXPECT_EQ(result.failure, c.failure);
    EXPECT_EQ(result.failed_file, c.failed_file);
    EXPECT_EQ(result.error_number, c.error_number);
    // succeeded() must be true exactly when there is no failure and no damage. The
    // "damaged_without_one" case writes its picture and still does not succeed.
    EXPECT_EQ(result.succeeded(), c.failure == failure_kind::none && !c.damaged);
}

// Built after jpeg because objects at namespace scope in one file start in the order they are
// defined.
const std::string gz_jpeg = build::gzip(jpeg);
std::string wrong_crc() {
    std::string gz = gz_jpeg;
    // A gzip member ends with a four-byte CRC-32 and then a four-byte length. Size minus 8 is the
    // first CRC byte, and flipping its low bit leaves the data intact but the checksum wrong.
    gz[gz.size() - 8] = static_cast<char>(gz[gz.size() - 8] ^ 1);
    return gz;
}

// Case notes. Cutting at 90 bytes ends inside the image name, so age_named is reported but
// image_named is not. expand_only writes only "in.temp" at the decompressed size. A damaged input
// still produces the picture unless an older output already holds the name; in that case the older
// file is kept and reported as not_replaced. The name generator uses each "what" as the test name,
// so those must stay unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractOne,
    ::testing::Values(
        result_case{"picture",
                    {{"in", gz_jpeg}},
                    extract_mode::any,
                    {event_kind::jpeg_started, event_kind::age_named, event_kind::image_named,
                     event_kind::jpeg_output_named, event_kind::jpeg_written},
                    build::jpeg_datatype,
                    false,
                    false,
                    {{jpeg_name, picture.size()}},
                    {},
                    failure_kind::none,
                    "",
                    0},
        result_case{"texts",
                    {{"in", text_of(0)}},
                    extract_mode::text_only,
                    {event_kind::text_started, event_kind::text_output_named, event_kind::text_written},
                    build::text_datatype,
                    false,
                    false,
                    {{"501c.txt", 4}},
                    {},
                    failure_kind::none,
                    "",
                    0},
        result_case{"unsupported_text",
                    {{"in", text_of(1)}},
                    extract_mode::any,
                    {event_kind::text_started, event_kind::text_unsupported},
                    build::text_datatype,
                    true,
                    false,
                    {},
                    {},
                    failure_kind::none,
                    "",
                    0},
        result_case{"a_type_the_mode_does_not_take",
                    {{"in", jpeg}},
                    extract_mode::text_only,
                    {event_kind::unrecognised},
                    build::jpeg_datatype,
                    true,
                    false,
                    {},
                    {},
                    failure_kind::none,
                    "",
                    0},
        result_case{"too_short_for_a_datatype",
                    {{"in", "short"}},
                    extract_mode::any,
                    {event_kind::unrecognised},
                    std::nullopt,
                    true,
                    false,
                    {},
                    {},
                    failure_kind::none,
                    "",
                    0},
        result_case{"expand_only",
                    {{"in", gz_jpeg}},
                    extract_mode::expand_only,
                    {event_kind::expansion_complete},
                    std::nullopt,
                    false,
                    false,
                    {{"in.temp", jpeg.size()}},
                    {},
                    failure_kind::none,
                    "",
                    0},
        result_case{"no_input",
                    {},
                    extract_mode::any,
                    {event_kind::input_not_opened},
                    std::nullopt,
                    false,
                    false,
                    {},
                    {},
                    failure_kind::open,
                    "in",
                    ENOENT},
        result_case{"cut_inside_the_image_name",
                    {{"in", jpeg.substr(0, 90)}},
                    extract_mode::jpeg_only,
                    {event_kind::jpeg_started, event_kind::age_named, event_kind::resource_incomplete},
                    build::jpeg_datatype,
                    false,
                    false,
                    {},
                    {},
                    failure_kind::incomplete,
                    "",
                    0},
        result_case{"damaged_with_an_older_output",
                    {{"in", wrong_crc()}, {jpeg_name, "older"}},
                    extract_mode::any,
                    {event_kind::input_damaged, event_kind::jpeg_started, event_kind::age_named,
                     event_kind::image_named, event_kind::jpeg_output_named, event_kind::not_replaced},
                    build::jpeg_datatype,
                    false,
                    true,
                    {},
                    {jpeg_name},
                    failure_kind::damaged,
                    "in",
                    0},
        result_case{"damaged_without_one",
                    {{"in", wrong_crc()}},
                    extract_mode::any,
                    {event_kind::input_damaged, event_kind::jpeg_started, event_kind::age_named,
                     event_kind::image_named, event_kind::jpeg_output_named, event_kind::jpeg_written},
                    build::jpeg_datatype,
                    false,
                    true,
                    {{jpeg_name, picture.size()}},
                    {},
                    failure_kind::damaged,
                    "in",
                    0},
        result_case{"a_folder_under_the_output_name",
                    {{"in", jpeg}, {jpeg_name + "/", ""}},
                    extract_mode::any,
                    {event_kind::jpeg_started, event_kind::age_named, event_kind::image_named,
                     event_kind::jpeg_output_named, event_kind::output_not_opened},
                    build::jpeg_datatype,
                    false,
                    false,
                    {},
                    {},
                    failure_kind::open,
                    jpeg_name,
                    EISDIR}),
    [](const auto& case_info) { return std::string(case_info.param.what); });

// Eight inputs, four threads, one working folder: each run writes its own
// picture whole and is told only its own events.
TEST(ExtractOne, RunsOnSeveralThreadsAtOnceKeepToTheirOwn) {
    // Same order as above: the scratch folder outlives the change of working folder.
    const tarnel::test::scratch_dir dir;
    const tarnel::test::cwd_guard in_dir(dir.path());
    constexpr int inputs = 8;
    file_map expected;
    for (int k = 0; k < inputs; ++k) {
        // Each input gets its own picture; k is the second argument, so the eight outputs are not
        // one shared payload.
        const std::string image = tarnel::test::picture_of(200'000, static_cast<unsigned>(k));
        const auto id = static_cast<std::uint8_t>(k);
        const std::string gz = build::gzip(build::jpeg_resource({{0x00, 0x00, id}, "Age", "Pic", image}));
        const std::string input = "in" + std::to_string(k);
        tarnel::test::write_file(input, gz);
        // The inputs stay in the folder after the run, so the final snapshot must list them beside
        // the outputs.
        expected[input] = gz;
        // std::to_string(k) gives one digit for k below 10, which yields names like "Age -
        // Pic(005).jpg". A larger inputs value would need a different expected name.
        expected["Age - Pic(00" + std::to_string(k) + ").jpg"] = image;
    }
    // Sized up front so no vector reallocates while the threads run. Each thread writes only the
    // slots at its own indices, so no lock is needed.
    std::vector<collecting_reporter> reporters(inputs);
    std::vector<tarnel::extract_result> results(inputs);
    std::vector<std::thread> threads;
    // Thread t takes inputs t and t+4; for example, thread 1 runs "in1" and then "in5". Every
    // input is run exactly once.
    for (int t = 0; t < 4; ++t) {
        // Captures the vectors by reference and t by value, so each thread keeps its own starting
        // index.
        threads.emplace_back([&, t] {
            for (int k = t; k < inputs; k += 4) {
                results[static_cast<std::size_t>(k)] =
                    tarnel::extract_one({"in" + std::to_string(k), extract_mode::any, {}},
                                        reporters[static_cast<std::size_t>(k)]);
            }
        });
    }
    // Every run must finish before any result or reporter is read.
    for (auto& thread : threads) {
        thread.join();
    }
    for (std::size_t k = 0; k < inputs; ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(results[k].succeeded());
        // ASSERT stops this iteration before written[0] is indexed on an empty list.
        ASSERT_EQ(results[k].written.size(), 1u);
        EXPECT_EQ(results[k].written[0].name, "Age - Pic(00" + std::to_string(k) + ").jpg");
        // A successful picture run reports five events, as in the "picture" case. The fourth is
        // jpeg_output_named, whose text must be this run's own output name and not another
        // thread's.
        ASSERT_EQ(reporters[k].texts.size(), 5u);
        EXPECT_EQ(reporters[k].texts[3], results[k].written[0].name);
    }
    // The whole folder must hold exactly the inputs and the eight full pictures, with no partial
    // or temporary files left by any run.
    EXPECT_EQ(tarnel::test::snapshot(dir.path()), expected);
}

}  // namespace
