/*
 * Tests the extractor's command-line front end and how names are made safe to print on a terminal.
 * A parameterized table feeds argument lists to parse_switch and compares the extract_mode it
 * chooses, with std::nullopt meaning no mode. One run test calls run with -h inside a scratch
 * directory and checks the output streams, the exit status and the directory's files. Another test
 * feeds byte strings to visible_on_terminal under both terminal_charset values and compares the
 * text that would be shown.
 */
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "console.hpp"
#include "driver/command_line.hpp"
#include "driver/run.hpp"
#include "test_support.hpp"

namespace {

using tarnel::extract_mode;

// One table row: the arguments after the program name and the mode parse_switch should choose.
struct switch_case {
    std::vector<const char*> args;  // after the program name
    // std::nullopt where no mode is chosen, as for -h, an unknown switch or a missing input name.
    std::optional<extract_mode> mode;
};

// gtest calls this to name a failing row; the brackets keep an empty argument visible as [] and
// tell it apart from no argument.
void PrintTo(const switch_case& c, std::ostream* os) {
    for (const char* arg : c.args) {
        *os << '[' << arg << ']';
    }
}

class ParseSwitch : public ::testing::TestWithParam<switch_case> {};

TEST_P(ParseSwitch, SelectsModeFromTheFirstTwoCharacters) {
    // The program name goes first, as in argv, so each row's arguments start at the second
    // element.
    std::vector<std::string> arguments{"tarnel_extract"};
    arguments.insert(arguments.end(), GetParam().args.begin(), GetParam().args.end());
    EXPECT_EQ(tarnel::parse_switch(arguments), GetParam().mode);
}

// Only the first two characters pick the mode, so "-jpeg" and "-jx" act as "-j". Switch letters
// must be lower case, and a single dash without a letter, "--e" or a bare "e" choose nothing. An
// input name must follow the switch, and anything after it is ignored.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseSwitch,
    ::testing::Values(switch_case{{}, std::nullopt}, switch_case{{"-x"}, std::nullopt},  // no input name
                      switch_case{{"-j", "f"}, extract_mode::jpeg_only},
                      switch_case{{"-e", "f"}, extract_mode::any},
                      switch_case{{"-t", "f"}, extract_mode::text_only},
                      switch_case{{"-x", "f"}, extract_mode::expand_only},
                      switch_case{{"-h", "f"}, std::nullopt},
                      switch_case{{"-jpeg", "f"}, extract_mode::jpeg_only},
                      switch_case{{"-jx", "f"}, extract_mode::jpeg_only},
                      switch_case{{"-xyz", "f"}, extract_mode::expand_only},
                      switch_case{{"-J", "f"}, std::nullopt}, switch_case{{"-E", "f"}, std::nullopt},
                      switch_case{{"e", "f"}, std::nullopt}, switch_case{{"-", "f"}, std::nullopt},
                      switch_case{{"", "f"}, std::nullopt}, switch_case{{"--e", "f"}, std::nullopt},
                      switch_case{{"-x", "f", "extra"}, extract_mode::expand_only}));

TEST(Run, UsagePrintsBannerThenUsageAndTouchesNothing) {
    const tarnel::test::scratch_dir dir;
    // Runs in a fresh directory, so the snapshot below proves that the usage path created and
    // changed no file.
    const tarnel::test::cwd_guard in_dir(dir.path());
    tarnel::test::write_file("sample", "data");
    std::ostringstream out;
    std::ostringstream err;
    const tarnel::console io{out, err};
    // The usage path returns 1, prints the banner and then the usage text to out, and leaves err
    // empty.
    EXPECT_EQ(tarnel::run({"tarnel_extract", "-h", "sample"}, io), 1);
    EXPECT_EQ(out.str(), std::string(tarnel::test::banner) + std::string(tarnel::test::usage_text));
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(tarnel::test::snapshot(dir.path()), (tarnel::test::file_map{{"sample", "data"}}));
}

}  // namespace

// ------------------------------------------------------------------ what a terminal is shown

namespace {

using tarnel::terminal_charset;

struct shown_case {
    const char* what;
    std::string text;
    std::string under_utf8;
    std::string under_bytes;
};

// Each byte 0x00-0x1F and 0x7F, and each character that steers a terminal,
// in a name between two letters.
TEST(VisibleOnTerminal, ShowsEveryControlAsAQuestionMarkByTheCharacterSet) {
    for (int byte = 0; byte < 0x20; ++byte) {
        const std::string text{'a', static_cast<char>(byte), 'b'};
        EXPECT_EQ(tarnel::visible_on_terminal(text, terminal_charset::utf8), "a?b") << byte;
        EXPECT_EQ(tarnel::visible_on_terminal(text, terminal_charset::bytes), "a?b") << byte;
    }
    // Raw 0x80-0x9F: C1 controls to an 8-bit terminal, stray continuation
    // bytes under UTF-8; either way '?'. Raw 0xA0-0xFF: Latin-1 letters to
    // an 8-bit terminal, invalid under UTF-8.
    for (int byte = 0x7F; byte <= 0xFF; ++byte) {
        // 0x7F is always replaced. Under bytes, 0x80-0x9F are replaced and 0xA0-0xFF are kept.
        // Under UTF-8, each byte on its own is an invalid sequence.
        const std::string text{'a', static_cast<char>(byte), 'b'};
        EXPECT_EQ(tarnel::visible_on_terminal(text, terminal_charset::utf8), "a?b") << byte;
        EXPECT_EQ(tarnel::visible_on_terminal(text, terminal_charset::bytes), byte <= 0x9F ? "a?b" : text)
            << byte;
    }
    const shown_case cases[] = {
        {"plain", "Garden - Bench", "Garden - Bench", "Garden - Bench"},
        {"escape sequences", "\x1B]0;T\a\x1B[2J", "?]0;T??[2J", "?]0;T??[2J"},
        {"C1 CSI as UTF-8",
         "a\xC2\x9B"
         "2Jb",
         "a?2Jb", "a\xC2?2Jb"},
        {"C1 range ends", "\xC2\x80\xC2\x9F\xC2\xA0", "??\xC2\xA0", "\xC2?\xC2?\xC2\xA0"},
        {"s acute (C5 9B) is a letter under UTF-8", "\xC5\x9B", "\xC5\x9B", "\xC5?"},
        {"right-to-left override", "a\xE2\x80\xAEgpj.exe", "a?gpj.exe", "a\xE2?\xAEgpj.exe"},
        {"bidi overrides and isolates",
         "\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9",
         "????????", "\xE2?\xAA\xE2?\xAB\xE2?\xAC\xE2?\xAD\xE2?\xA6\xE2?\xA7\xE2?\xA8\xE2?\xA9"},
        {"next to the bidi ranges", "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
         "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA", "\xE2?\xA9\xE2?\xAF\xE2?\xA5\xE2?\xAA"},
        {"four bytes", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0???"},
        {"last code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", "\xF4?\xBF\xBF"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "????", "\xF4???"},
        {"overlong ESC", "\xC0\x9B", "??", "\xC0?"},
        {"overlong three bytes", "\xE0\x80\x9B", "???", "\xE0??"},
        {"surrogate", "\xED\xA0\x80", "???", "\xED\xA0?"},
        {"cut sequence then a letter",
         "\xE2\x80"
         "a",
         "??a", "\xE2?a"},
        {"cut at the end", "a\xF0\x9F\x98", "a???", "a\xF0??"},
    };
    for (const shown_case& c : cases) {
        // Names the row in a failure, because the loop otherwise hides which case failed.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tarnel::visible_on_terminal(c.text, terminal_charset::utf8), c.under_utf8);
        EXPECT_EQ(tarnel::visible_on_terminal(c.text, terminal_charset::bytes), c.under_bytes);
    }
}

}  // namespace
