#include "resource/naming.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#ifndef _WIN32
#include <iconv.h>

#include <cerrno>
#endif

#include "console.hpp"
#include "extract/plan.hpp"
#include "resource/charset_tables.hpp"
#include "resource/name_text.hpp"
#include "resource_builder.hpp"

namespace {

struct naming_case {
    std::string before;
    std::string after;
};

void PrintTo(const naming_case& c, std::ostream* os) { *os << ::testing::PrintToString(c.before); }

class SanitiseFileName : public ::testing::TestWithParam<naming_case> {};

TEST_P(SanitiseFileName, ReplacesOnlyForbiddenBytes) {
    std::string name = GetParam().before;
    tarnel::sanitise_file_name(name);
    EXPECT_EQ(name, GetParam().after);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(Table, SanitiseFileName,
                         ::testing::Values(naming_case{"Dock: North/South.jpg", "Dock' North'South.jpg"},
                                           naming_case{"a<b>*c?.txt", "a'b''c'.txt"},
                                           naming_case{"Plain name.jpg", "Plain name.jpg"},
                                           naming_case{"<>:\"\\/?*|", "'''''''''"},
                                           // NUL would cut the name short at the operating system.
                                           naming_case{"in\0put.jpg"s, "in'put.jpg"},
                                           // Kept: spaces, dots, case, control and high bytes, apostrophes.
                                           naming_case{" .. \t\x01\x7f\x80\xff\xe9'A.jpg ",
                                                       " .. \t\x01\x7f\x80\xff\xe9'A.jpg "},
                                           naming_case{"", ""}));

TEST(OutputNames, JpegNameIsComposedThenSanitisedWhole) {
    EXPECT_EQ(tarnel::jpeg_output_name("Garden", "Bench", "02a7"), "Garden - Bench(02a7).jpg");
    EXPECT_EQ(tarnel::jpeg_output_name("No Age", "Bench", "02a7"), "No Age - Bench(02a7).jpg");
    EXPECT_EQ(tarnel::jpeg_output_name("Hall", "Door/Left", "1f00"), "Hall - Door'Left(1f00).jpg");
    EXPECT_EQ(tarnel::jpeg_output_name("..", "", "000"), ".. - (000).jpg");
    EXPECT_EQ(tarnel::text_output_name("12abf"), "12abf.txt");
}

// ------------------------------------------------------------ names read as text

struct reading_case {
    std::string charset;  // "" for none
    std::string bytes;
    std::string text;  // what the name reads as (where the bytes are kept: the bytes)
    bool undecoded = false;
};

void PrintTo(const reading_case& c, std::ostream* os) {
    *os << c.charset << " " << ::testing::PrintToString(c.bytes);
}

class ReadName : public ::testing::TestWithParam<reading_case> {};

// Where the bytes are UTF-8 or decoded, the text is the same on every
// platform; where a charset leaves them undefined, they read as without one
// (the platform's reading: the bytes here, the ANSI code page's on Windows).
TEST_P(ReadName, UTF8FirstThenTheCharset) {
    const reading_case& c = GetParam();
    const tarnel::charset_table* charset = c.charset.empty() ? nullptr : tarnel::charset_named(c.charset);
    ASSERT_EQ(charset == nullptr, c.charset.empty());
    const tarnel::name_text read = tarnel::read_name(c.bytes, charset);
    EXPECT_EQ(read.text, c.undecoded ? tarnel::read_name(c.bytes, nullptr).text : c.text);
    EXPECT_EQ(read.undecoded, c.undecoded);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadName,
    ::testing::Values(
        reading_case{"", "Garden", "Garden"},
        // UTF-8 stays UTF-8 whatever the charset: also a code page's text
        // whose bytes happen to be UTF-8 (CP1252's "Ã©" reads as "Ã©").
        reading_case{"", "K\xC5\x91szeg - T\xC3\xA9r", "K\xC5\x91szeg - T\xC3\xA9r"},
        reading_case{"CP1252", "T\xC3\xA9r", "T\xC3\xA9r"},
        reading_case{"cp932", "\xE6\x9D\xB1\xE4\xBA\xAC", "\xE6\x9D\xB1\xE4\xBA\xAC"},
        reading_case{"CP1252", "Caf\xE9 - Cr\xE8me", "Caf\xC3\xA9 - Cr\xC3\xA8me"},
        // Windows maps the bytes CP1252 leaves out to the controls of their value.
        reading_case{"windows-31j", "\x82\xA0", "\xE3\x81\x82"},
        reading_case{"CP1252", "\x81\x9D", "\xC2\x81\xC2\x9D"},
        reading_case{"CP1251", "\xCC\xEE\xF1\xEA\xE2\xE0",
                     "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0"},
        reading_case{"ISO-8859-7", "\xC1\xE8\xDE\xED\xE1", "\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1"},
        reading_case{"CP437", "\x9Bx\xE1", "\xC2\xA2x\xC3\x9F"},
        reading_case{"CP932", "\x93\x8C\x8B\x9E", "\xE6\x9D\xB1\xE4\xBA\xAC"},
        // Second bytes 0x5C and 0x7C are no backslash or bar there.
        reading_case{"SHIFT_JIS", "\x83\x5C\x95\x5C\x83\x7C", "\xE3\x82\xBD\xE8\xA1\xA8\xE3\x83\x9D"},
        reading_case{"CP932", "\xB1\xB2", "\xEF\xBD\xB1\xEF\xBD\xB2"},  // half-width katakana, alone
        reading_case{"GBK", "\xB1\xB1\xBE\xA9", "\xE5\x8C\x97\xE4\xBA\xAC"},
        reading_case{"CP949", "\xBC\xAD\xBF\xEF", "\xEC\x84\x9C\xEC\x9A\xB8"},
        reading_case{"Big5", "\xA5\x78\xA5\x5F", "\xE5\x8F\xB0\xE5\x8C\x97"},
        // Undefined: a byte the charset leaves out, a lead at the end, a
        // lead with a trail out of its range; the name stays as without.
        reading_case{"CP1253", "\xAA", "", true}, reading_case{"CP932", "\x83", "", true},
        reading_case{"CP932", "\x83\x20", "", true}, reading_case{"ISO-8859-3", "\xA5", "", true}));

TEST(ReadName, CharsetsAreFoundByNameOrAliasInAnyCase) {
    for (const tarnel::charset_tables::charset_table& table : tarnel::charset_tables::all()) {
        EXPECT_EQ(tarnel::charset_named(table.name), &table) << table.name;
    }
    EXPECT_EQ(tarnel::charset_named("iso-8859-15"), tarnel::charset_named("ISO-8859-15"));
    EXPECT_EQ(tarnel::charset_named("gbk"), tarnel::charset_named("CP936"));
    EXPECT_EQ(tarnel::charset_named("WINDOWS-31J"), tarnel::charset_named("CP932"));
    for (const char* unknown : {"", "UTF-8", "CP", "ISO-8859-12", "CP9320", "SHIFT", "windows-1252"}) {
        EXPECT_EQ(tarnel::charset_named(unknown), nullptr) << unknown;
    }
}

// A picture's plan names its output from the names' text, sanitised as
// characters after decoding, and says where a name was not decoded.
TEST(ReadName, ThePlanDecodesThenSanitises) {
    const auto plan_of = [](const std::string& age, const std::string& image, const char* charset) {
        const std::string data =
            tarnel::build::jpeg_resource({{0x00, 0x07, 0x77}, age, image, "\xFF\xD8\xFF\xD9"});
        tarnel::resource_reader reader(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
        return tarnel::plan_resource(reader, tarnel::extract_mode::any, tarnel::charset_named(charset));
    };
    const tarnel::resource_plan decoded = plan_of("\x83\x5C:", "a/\x95\x5C", "CP932");
    EXPECT_EQ(decoded.output_name, "\xE3\x82\xBD' - a'\xE8\xA1\xA8(0777).jpg");
    EXPECT_EQ(decoded.age_name, "\xE3\x82\xBD:");
    EXPECT_EQ(decoded.image_name, "a/\xE8\xA1\xA8");
    EXPECT_FALSE(decoded.name_undecoded);
    const tarnel::resource_plan undecoded = plan_of("", "\x83", "CP932");
    EXPECT_EQ(undecoded.output_name, tarnel::jpeg_output_name("No Age", "\x83", "0777"));
    EXPECT_TRUE(undecoded.name_undecoded);
}

#ifndef _WIN32
// glibc's own converters, an oracle written apart from the character maps
// the tables are made from: every byte and every pair decodes to what they
// make of it, or is undefined in both; the one addition is Windows' reading
// of CP1250-CP1258's undefined bytes 0x80-0x9F as the controls of their value.
TEST(ReadName, TheTablesDecodeAsTheSystemsConverters) {
    const auto converted = [](iconv_t to_utf8, const std::string& bytes) -> std::optional<std::string> {
        iconv(to_utf8, nullptr, nullptr, nullptr, nullptr);
        std::string in = bytes;
        char out[16];
        char* from = in.data();
        char* into = out;
        std::size_t left = in.size();
        std::size_t room = sizeof out;
        if (iconv(to_utf8, &from, &left, &into, &room) == static_cast<std::size_t>(-1) || left != 0 ||
            iconv(to_utf8, nullptr, nullptr, &into, &room) == static_cast<std::size_t>(-1)) {
            return std::nullopt;
        }
        return std::string(out, static_cast<std::size_t>(into - out));
    };
    const auto one_character = [](const std::string& text) {
        std::uint32_t code_point = 0;
        return !text.empty() && tarnel::utf8_sequence(text, code_point) == text.size();
    };
    for (const tarnel::charset_tables::charset_table& table : tarnel::charset_tables::all()) {
        const std::string name(table.name);
        SCOPED_TRACE(name);
        const iconv_t to_utf8 = iconv_open("UTF-8", name == "CP932" ? "WINDOWS-31J" : name.c_str());
        ASSERT_NE(to_utf8, reinterpret_cast<iconv_t>(-1));
        std::size_t compared = 0, mismatched = 0;
        std::string first_mismatch;
        const auto compare = [&](const std::string& bytes) {
            const std::optional<std::string> ours = tarnel::decoded_name(bytes, table);
            std::optional<std::string> theirs = converted(to_utf8, bytes);
            if (theirs && !one_character(*theirs)) {
                theirs.reset();  // a sequence glibc reads as two characters: not one pair
            }
            const bool windows_control = name.starts_with("CP125") && bytes.size() == 1 &&
                                         static_cast<unsigned char>(bytes[0]) < 0xA0 && !theirs;
            ++compared;
            if (windows_control ? ours != std::string{'\xC2', bytes[0]} : ours != theirs) {
                if (mismatched++ == 0) {
                    first_mismatch = ::testing::PrintToString(bytes);
                }
            }
        };
        for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
            compare(std::string(1, static_cast<char>(lead)));
            if (table.leads != nullptr && table.leads[lead - 0x80] != 0) {
                for (unsigned trail = 0x40; trail <= 0xFF; ++trail) {
                    compare(std::string{static_cast<char>(lead), static_cast<char>(trail)});
                }
            }
        }
        iconv_close(to_utf8);
        EXPECT_EQ(mismatched, 0u) << "of " << compared << ", first " << first_mismatch;
    }
}
#endif

}  // namespace
