// The parts of tarnel_extract_all that run in-process: shell patterns, the
// command line, JSON strings, the walk, the plan of an input against what
// its extraction writes, and the job's rule for outputs that collide.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "all/json.hpp"
#include "all/options.hpp"
#include "all/pattern.hpp"
#include "all/progress.hpp"
#include "all/walk.hpp"
#ifdef _WIN32
#include "platform/windows_text.hpp"
#endif
#include "core/extract_one.hpp"
#include "damaged_inputs.hpp"
#include "files/staged_output.hpp"
#include "folder/folder_job.hpp"
#include "folder/one_pass.hpp"
#include "folder/placement.hpp"
#include "gzip.hpp"
#include "json_lines.hpp"
#include "resource/naming.hpp"
#include "resource_builder.hpp"
#include "test_support.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

namespace build = tarnel::build;
namespace fs = std::filesystem;
using tarnel::extract_mode;
using tarnel::test::file_map;
using namespace std::string_literals;

class unheard final : public tarnel::reporter {
public:
    void report(const tarnel::event&) override {}
};

// ------------------------------------------------------------ patterns

struct pattern_case {
    const char* pattern;
    const char* name;
    bool matches;
};

TEST(ShellPattern, MatchesAsTheShellDoes) {
    const pattern_case cases[] = {
        {"*.tarnel", "a.tarnel", true},
        {"*.tarnel", ".tarnel", true},
        {"*.tarnel", "a.tarnel.temp", false},
        {"*.tarnel", "a.TARNEL", false},  // bytes as they are; callers fold case
        {"*", "", true},
        {"", "", true},
        {"", "a", false},
        {"a*b*c", "aXbYc", true},
        {"a*b*c", "aXbYcZ", false},
        {"a*b*c", "abcbc", true},
        {"?.jpg", "x.jpg", true},
        {"?.jpg", ".jpg", false},
        {"[abc]1", "b1", true},
        {"[abc]1", "d1", false},
        {"[a-c]1", "c1", true},
        {"[!a-c]1", "c1", false},
        {"[^a-c]1", "d1", true},
        {"[]]x", "]x", true},
        // By character in UTF-8: '?' and a set take one character.
        {"?.tarnel", "\xC3\xA9.tarnel", true},
        {"??.tarnel", "\xC3\xA9.tarnel", false},
        {"caf[\xC3\xA0-\xC3\xBF]", "caf\xC3\xA9", true},
        {"caf[!\xC3\xA9]", "caf\xC3\xA9", false},
        {"*\xE2\x82\xAC", "1 \xE2\x82\xAC", true},
        {"?", "\xE9", true},        // a byte that is not UTF-8 is one character
        {"??", "\xC3\xA9", false},  // the two bytes of one are not two
        {"*.[tT][aA][rR][nN][eE][lL]", "x.TarNel", true},
        {"\\*", "*", true},
        {"\\*", "a", false},
        {"**a", "xa", true},
        {"*a", "aaaaaaaaab", false},
        // Paths: '*', '?' and a set stop at a '/'; "**" does not.
        {"scans/*", "scans/a.tarnel", true},
        {"scans/*", "scans/old/a.tarnel", false},
        {"scans/**", "scans/old/a.tarnel", true},
        {"**/a.tarnel", "x/y/a.tarnel", true},
        {"*a.tarnel", "x/a.tarnel", false},
        {"x?y", "x/y", false},
        {"x[!a]y", "x/y", false},
        {"a/**/b", "a/x/y/b", true},
        {"*/*/*/*/*/*/*/*/*/*/*/*/z", "a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/y", false},
        {"**a**a**a**a**a**a**b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
    };
    for (const pattern_case& c : cases) {
        EXPECT_TRUE(tarnel::pattern_is_valid(c.pattern)) << c.pattern;
        EXPECT_EQ(tarnel::matches_pattern(c.pattern, c.name), c.matches) << c.pattern << " ~ " << c.name;
    }
}

TEST(ShellPattern, TellsAMalformedPattern) {
    for (const char* bad : {"[", "a[bc", "[z-a]", "x\\", "[]", "[!]", "[a\\"}) {
        EXPECT_FALSE(tarnel::pattern_is_valid(bad)) << bad;
    }
    for (const char* good : {"[]]", "[a-]", "\\[", "[\\]]", "*", ""}) {
        EXPECT_TRUE(tarnel::pattern_is_valid(good)) << good;
    }
}

// ------------------------------------------------------------ the command line

tarnel::parsed_command_line parse(std::vector<std::string> args) {
    args.insert(args.begin(), "tarnel_extract_all");
    return tarnel::parse_all_options(args);
}

TEST(FolderOptions, TakesShortLongJoinedAndGroupedForms) {
    const auto parsed = parse(
        {"-tv", "-Cout", "--jobs=19", "--mat", "*.x", "--match=*.y", "--tree", "a", "--", "-b", "--json"});
    ASSERT_EQ(parsed.error, "");
    const tarnel::all_options& o = parsed.options;
    EXPECT_EQ(o.mode, extract_mode::text_only);
    EXPECT_EQ(o.level, tarnel::verbosity::verbose);
    EXPECT_EQ(o.output_dir, "out");
    EXPECT_EQ(o.jobs, 19u);
    EXPECT_EQ(o.patterns, (std::vector<std::string>{"*.x", "*.y"}));
    EXPECT_TRUE(o.tree);
    EXPECT_FALSE(o.json);  // after "--" it is a PATH
    EXPECT_EQ(o.paths, (std::vector<std::string>{"a", "-b", "--json"}));

    const auto separate =
        parse({"-x", "-C", "dir", "-p", "64", "--output-dir", "other", "--json", "-q", "-"});
    ASSERT_EQ(separate.error, "");
    EXPECT_EQ(separate.options.mode, extract_mode::expand_only);
    EXPECT_EQ(separate.options.output_dir, "other");  // the last one given
    EXPECT_EQ(separate.options.jobs, 64u);
    EXPECT_TRUE(separate.options.json);
    EXPECT_FALSE(separate.options.list);  // --json alone reports the run

    const auto chosen = parse({"--exclude", "old*", "--exc=*~", "--files0-from=-", "--list"});
    ASSERT_EQ(chosen.error, "");
    EXPECT_EQ(chosen.options.excludes, (std::vector<std::string>{"old*", "*~"}));
    EXPECT_TRUE(chosen.options.list);
    EXPECT_EQ(chosen.options.names_list, std::optional<std::string>("-"));
    EXPECT_TRUE(chosen.options.paths.empty());
    EXPECT_EQ(separate.options.level, tarnel::verbosity::quiet);
    EXPECT_EQ(separate.options.paths, std::vector<std::string>{"-"});

    // What happens to a file already there: the last of -f, -n, --rename.
    const std::pair<std::vector<std::string>, tarnel::existing_choice> choices[] = {
        {{"a"}, tarnel::existing_choice::keep},
        {{"-f", "a"}, tarnel::existing_choice::force},
        {{"-fn", "a"}, tarnel::existing_choice::no_clobber},
        {{"--no-clobber", "--ren", "a"}, tarnel::existing_choice::rename},
        {{"--rename", "--force", "a"}, tarnel::existing_choice::force},
    };
    for (const auto& [args, choice] : choices) {
        const auto picked = parse(args);
        ASSERT_EQ(picked.error, "");
        EXPECT_EQ(picked.options.existing, choice) << args[0];
    }
}

#ifdef _WIN32
// A Windows name that is not valid UTF-16 (a surrogate without its pair)
// keeps that unit through the tool's UTF-8, so the name it shows is the
// name it opens, and JSON tells it back byte for byte.
TEST(WindowsText, KeepsANameThatIsNotValidUtf16) {
    using tarnel::windows_text::utf8_from_wide;
    using tarnel::windows_text::wide_from_utf8;
    const std::wstring names[] = {
        L"a\xD800"
        L"b",
        L"\xDC00",
        L"x\xDBFF",
        L"\xDBFF\xD800",
        L"\xD83D\xDE00 ok",
        L"caf\x00E9",
        L""};
    for (const std::wstring& name : names) {
        EXPECT_TRUE(wide_from_utf8(utf8_from_wide(name)) == name);
    }
    EXPECT_EQ(utf8_from_wide(L"a\xD800"), "a\xED\xA0\x80");
    EXPECT_EQ(utf8_from_wide(L"\xD83D\xDE00"), "\xF0\x9F\x98\x80");  // a pair is one character
    EXPECT_EQ(tarnel::json_string(utf8_from_wide(L"a\xD800")), "\"a\\udced\\udca0\\udc80\"");
}
#endif

// ------------------------------------------------------------ progress

TEST(Progress, TheRateComesFromTheLastSecondsAndTheTimeLeftFromBytes) {
    using namespace std::chrono_literals;
    constexpr std::uint64_t mib = 1 << 20;
    tarnel::rate_window window;
    const auto start = tarnel::rate_window::clock_type::time_point{};
    window.add(start, 0);
    window.add(start + 20ms, 1024 * mib);  // a cached file, read at memory speed
    EXPECT_EQ(window.rate(), 0) << "no rate from a sample of 20 ms";
    // Then 10 MiB a second: once the first moments have left the window
    // the rate is the steady one, and the time left for the last 100 MiB
    // only falls.
    std::uint64_t read = 1024 * mib;
    const std::uint64_t total = read + 12 * 10 * mib + 20 * mib;
    std::optional<double> last_left;
    for (int second = 1; second <= 12; ++second) {
        read += 10 * mib;
        window.add(start + std::chrono::seconds(second), read);
        if (second < 7) {
            continue;
        }
        EXPECT_NEAR(window.rate(), 10.0 * mib, 1.0) << second << " s";
        const std::optional<double> left = tarnel::seconds_left(total, read, window.rate());
        ASSERT_TRUE(left.has_value());
        EXPECT_NEAR(*left, static_cast<double>(total - read) / (10.0 * mib), 1e-6);
        if (last_left) {
            EXPECT_LT(*left, *last_left) << "the time left climbs at " << second << " s";
        }
        last_left = left;
    }
    EXPECT_NEAR(window.rate(), 10.0 * mib, 1.0);
    EXPECT_NEAR(*tarnel::seconds_left(read + 20 * mib, read, window.rate()), 2.0, 1e-9);
    EXPECT_FALSE(tarnel::seconds_left(read, read, window.rate()).has_value());
    EXPECT_FALSE(tarnel::seconds_left(read + 1, read, 0).has_value());
}

// ------------------------------------------------------------ names

TEST(NameKey, FoldsLettersOfAnyScriptWhereTheFolderIgnoresCase) {
    using tarnel::file_io::name_key;
    // Where the folder ignores case (always on Windows): one key.
    EXPECT_EQ(name_key("Caf\xC3\x89 - A(1).jpg", true), name_key("caf\xC3\xA9 - a(1).jpg", true));
    EXPECT_EQ(name_key("\xCE\xA3\xCE\xB9", true), name_key("\xCF\x83\xCE\xB9", true));  // Greek
    EXPECT_NE(name_key("a.jpg", true), name_key("b.jpg", true));
    EXPECT_NE(name_key("\xC3\xA9", true), name_key("e", true));
#ifndef _WIN32
    // A byte that is not UTF-8 is kept, and the names still differ (on
    // Windows every name is UTF-8, read through the wide API).
    EXPECT_NE(name_key("\xFF.jpg", true), name_key("\xFE.jpg", true));
#endif
    // Where it does not ignore case, letters that differ in case are two names.
    if (!tarnel::file_io::folder_ignores_case(".")) {
        EXPECT_NE(name_key("A.jpg"), name_key("a.jpg"));
        EXPECT_EQ(name_key("a\\b"), "a\\b");  // a backslash is a character of a name
    }
    EXPECT_EQ(tarnel::renamed_path("out/x.y/Garden(1).jpg", 2), "out/x.y/Garden(1) (2).jpg");
    EXPECT_EQ(tarnel::renamed_path("out/x.y/noext", 12), "out/x.y/noext (12)");
    EXPECT_EQ(tarnel::renamed_path(".hidden", 3), ".hidden (3)");
}

TEST(FolderOptions, SaysWhatIsWrong) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "missing PATH"},
        {{"-e"}, "missing PATH"},
        {{"-k", "a"}, "invalid option -- 'k'"},
        {{"--bogus", "a"}, "unrecognized option '--bogus'"},
        {{"--t", "a"}, "option '--t' is ambiguous"},  // --text, --tree
        {{"--tree=1", "a"}, "option '--tree' doesn't allow an argument"},
        {{"a", "-C"}, "option requires an argument -- 'C'"},
        {{"a", "--match"}, "option '--match' requires an argument"},
        {{"-p", "0", "a"}, "invalid number of jobs: '0' (1 to 64)"},
        {{"-p", "65", "a"}, "invalid number of jobs: '65' (1 to 64)"},
        {{"-p", "2x", "a"}, "invalid number of jobs: '2x' (1 to 64)"},
        {{"-C", "", "a"}, "the output folder's name is empty"},
        {{"--match", "[z-a]", "a"}, "invalid pattern '[z-a]'"},
        {{"--exclude=x\\", "a"}, "invalid pattern 'x\\'"},
        {{"--name-charset=UTF-8", "a"}, "unknown charset 'UTF-8' for --name-charset (--help lists them)"},
        {{"--name-charset", "", "a"}, "unknown charset '' for --name-charset (--help lists them)"},
        {{"--files0-from", "list", "a"},
         "extra operand 'a'\nfile operands cannot be combined with --files0-from"},
    };
    for (const auto& [args, error] : cases) {
        EXPECT_EQ(parse(args).error, error) << ::testing::PrintToString(args);
    }
    EXPECT_EQ(parse({"--name-charset=shift_jis", "a"}).options.name_charset, tarnel::charset_named("CP932"));
    EXPECT_EQ(parse({"--help"}).error, "");
    EXPECT_EQ(parse({"-V"}).error, "");
}

// ------------------------------------------------------------ JSON strings

// An independent reading of a JSON string as the listing writes it: the
// standard escapes (none past U+FFFF), and "\udcXX" for a byte that was
// not valid UTF-8.
std::string bytes_of_json(const std::string& json) {
    std::string bytes;
    EXPECT_TRUE(json.size() >= 2 && json.front() == '"' && json.back() == '"');
    for (std::size_t k = 1; k + 1 < json.size(); ++k) {
        if (json[k] != '\\') {
            EXPECT_GE(static_cast<unsigned char>(json[k]), 0x20) << "a raw control";
            bytes += json[k];
            continue;
        }
        const char kind = json[++k];
        if (kind != 'u') {
            bytes += kind;  // \" and \\ only
            continue;
        }
        const unsigned value = static_cast<unsigned>(std::stoul(json.substr(k + 1, 4), nullptr, 16));
        k += 4;
        if (value >= 0xDC80 && value <= 0xDCFF) {
            bytes += static_cast<char>(value - 0xDC00);
        } else if (value < 0x80) {
            bytes += static_cast<char>(value);
        } else if (value < 0x800) {
            bytes += static_cast<char>(0xC0 | (value >> 6));
            bytes += static_cast<char>(0x80 | (value & 0x3F));
        } else {
            bytes += static_cast<char>(0xE0 | (value >> 12));
            bytes += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (value & 0x3F));
        }
    }
    return bytes;
}

TEST(JsonString, EscapesWhatMustBeAndTellsEveryByteBack) {
    EXPECT_EQ(tarnel::json_string("plain name.jpg"), "\"plain name.jpg\"");
    EXPECT_EQ(tarnel::json_string("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(tarnel::json_string("\t\n\x1B\x7F"), "\"\\u0009\\u000a\\u001b\\u007f\"");
    EXPECT_EQ(tarnel::json_string("caf\xC3\xA9 \xE2\x82\xAC"), "\"caf\xC3\xA9 \xE2\x82\xAC\"");
    // C1 CSI, a right-to-left override, an isolate: nothing to steer a terminal.
    EXPECT_EQ(tarnel::json_string("\xC2\x9B"
                                  "2J\xE2\x80\xAE\xE2\x81\xA6"),
              "\"\\u009b2J\\u202e\\u2066\"");
    EXPECT_EQ(tarnel::json_string("caf\xE9"), "\"caf\\udce9\"");                  // Latin-1
    EXPECT_EQ(tarnel::json_string("\xC0\xAF"), "\"\\udcc0\\udcaf\"");             // overlong
    EXPECT_EQ(tarnel::json_string("\xED\xA0\x80"), "\"\\udced\\udca0\\udc80\"");  // a surrogate
    EXPECT_EQ(tarnel::json_string("\xE2\x82"), "\"\\udce2\\udc82\"");             // cut short

    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes(random() % 12, '\0');
        for (char& c : bytes) {
            c = static_cast<char>(random() % 4 == 0 ? 0xC0 + random() % 0x40 : random() % 256);
        }
        ASSERT_EQ(bytes_of_json(tarnel::json_string(bytes)), bytes) << ::testing::PrintToString(bytes);
    }
}

// An independent reading of a listing's field: "\\t", "\\n", "\\r", "\\\\" and
// "\\xHH" back to their bytes; any other backslash is a fault.
std::string bytes_of_field(const std::string& field) {
    std::string bytes;
    for (std::size_t k = 0; k < field.size(); ++k) {
        if (field[k] != '\\') {
            bytes += field[k];
            continue;
        }
        const char escape = k + 1 < field.size() ? field[++k] : '?';
        if (escape == 'x' && k + 2 < field.size()) {
            bytes += static_cast<char>(std::stoi(field.substr(k + 1, 2), nullptr, 16));
            k += 2;
        } else {
            const std::string named = "t\tn\nr\r\\\\";
            const std::size_t at = named.find(escape);
            EXPECT_TRUE(at != std::string::npos && at % 2 == 0) << field;
            bytes += at != std::string::npos ? named[at + 1] : '?';
        }
    }
    return bytes;
}

TEST(ListingField, HoldsNoTabNorLineEndAndTellsEveryByteBack) {
    // The forged record of a hostile Age name stays one field.
    EXPECT_EQ(tarnel::listing_field("G\tjpeg\t1\tfake.exe\t9\nres/x"), "G\\tjpeg\\t1\\tfake.exe\\t9\\nres/x");
    EXPECT_EQ(tarnel::listing_field("C:\\a\r\\n"), "C:\\\\a\\r\\\\n");
    EXPECT_EQ(tarnel::listing_field("caf\xC3\xA9 \xE9\x1B[2J\xC2\x9B"),
              "caf\xC3\xA9 \\xE9\\x1B[2J\\xC2\\x9B");
    std::mt19937 random(11);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes(random() % 12, '\0');
        for (char& c : bytes) {
            c = static_cast<char>(random() % 4 == 0 ? "\t\n\r\\"[random() % 4] : random() % 256);
        }
        const std::string field = tarnel::listing_field(bytes);
        ASSERT_EQ(field.find_first_of("\t\n\r"), std::string::npos) << field;
        ASSERT_TRUE(tarnel::test::valid_utf8(field)) << ::testing::PrintToString(field);
        ASSERT_EQ(bytes_of_field(field), bytes) << ::testing::PrintToString(bytes);
    }
}

// ------------------------------------------------------------ names the tool keeps

TEST(ScratchShape, TellsTheToolsOwnFilesByTheirExactShape) {
    using tarnel::file_io::scratch_shape;
    const std::pair<const char*, scratch_shape> cases[] = {
        {".tarnel-12-345-0.part", scratch_shape::part},
        {".tarnel-12-94251331-7-0.tmp", scratch_shape::private_tmp},
        {".tarnel-12-94251331-7.gone", scratch_shape::aside},
        {".tarnel-12-3-case.tmp", scratch_shape::case_probe},
        // A user's files with names like ours.
        {".tarnel-notes.tmp", scratch_shape::none},
        {".tarnel-old.tarnel", scratch_shape::none},
        {".tarnel-1-2.part", scratch_shape::none},
        {".tarnel-1-2-3-4.part", scratch_shape::none},
        {".tarnel-1-2-3.part.bak", scratch_shape::none},
        {".tarnel-1-2-x.part", scratch_shape::none},
        {".tarnel--2-3.part", scratch_shape::none},
        {".tarnel-1-2-3.tmp", scratch_shape::none},
        {".TARNEL-1-2-CASE.TMP", scratch_shape::none},
        {".tarnel-123456789012345678901-2-3.part", scratch_shape::none},  // 21 digits
        {"x.tarnel-1-2-3.part", scratch_shape::none},
    };
    for (const auto& [name, shape] : cases) {
        EXPECT_EQ(tarnel::file_io::scratch_shape_of(name), shape) << name;
    }
    // The process that made one: a probe of a live run is left to it.
    EXPECT_EQ(tarnel::file_io::scratch_owner(".tarnel-4711-3-case.tmp"), 4711u);
    EXPECT_EQ(tarnel::file_io::scratch_owner(".tarnel-4711-notes.tmp"), 0u);
}

TEST(DeviceName, TellsTheNamesWindowsKeepsForDevices) {
    const std::pair<std::string, bool> cases[] = {
        {"CON", true},
        {"con.jpg", true},
        {"COM1 .q - w(003).jpg", true},  // spaces before the first dot do not count
        {"Nul.partial.txt", true},
        {"lpt9.txt", true},
        {"COM\xC2\xB9.jpg", true},  // superscript one
        {"CONIN$.txt", true},
        {"conout$", true},
        {"COM0.jpg", false},
        {"COM10.jpg", false},
        {"CONSOLE.jpg", false},
        {"a CON.jpg", false},
        {"COM1x.jpg", false},
        {".CON", false},
        {"", false},
        {"COM\xC2\xB4.jpg", false},
    };
    for (const auto& [name, kept] : cases) {
        EXPECT_EQ(tarnel::file_io::names_a_windows_device(name), kept) << name;
    }
    // Only Windows keeps them.
#ifdef _WIN32
    EXPECT_TRUE(tarnel::file_io::reserved_for_device("out\\COM1 .q - w(003).jpg"));
#else
    EXPECT_FALSE(tarnel::file_io::reserved_for_device("out/COM1 .q - w(003).jpg"));
#endif
}

// ------------------------------------------------------------ the verdict

// The rules of what becomes of an output, as the man page states them.
TEST(Verdict, TheRulesAsATable) {
    using tarnel::existing_choice;
    using tarnel::found_there;
    using tarnel::output_action;
    using tarnel::output_outcome;
    constexpr auto write = output_action::write;
    constexpr auto leave = output_action::leave;
    constexpr auto replace = output_action::replace;
    constexpr auto drop = output_action::drop;
    constexpr auto beside = output_action::beside;
    constexpr auto give_way = output_action::give_way;
    constexpr auto refuse = output_action::refuse;
    constexpr auto look_beside = output_action::look_beside;
    constexpr auto no_copy = output_action::no_copy;
    // rule: the row of the man page's table (and verdict.hpp's), 0 for one
    // it does not show (an intact output over this run's damaged one).
    struct row {
        int rule;
        found_there found;
        output_action keep, force, no_clobber, rename;
    };
    // An intact output at its own name.
    const row whole[] = {
        {1, found_there::nothing, write, write, write, write},
        {2, found_there::same_bytes, leave, leave, leave, leave},
        {3, found_there::other_bytes, look_beside, replace, look_beside, beside},
        {4, found_there::run_input, refuse, refuse, refuse, beside},
        {5, found_there::own_same, leave, leave, leave, leave},
        {6, found_there::own_other, look_beside, give_way, look_beside, beside},
        {0, found_there::own_damaged, replace, replace, replace, replace},
        {7, found_there::folder, refuse, refuse, refuse, beside},
        {8, found_there::not_regular, refuse, refuse, refuse, beside},
        {9, found_there::device_name, refuse, refuse, refuse, refuse},
    };
    // The "(k)": with --rename taken where free or the same bytes, else
    // passed; without it (rule 3*, -f never goes beside) only looked at: the
    // same bytes are left, the first free name ends the look with no copy.
    const row at_beside[] = {
        {0, found_there::nothing, no_copy, write, no_copy, write},
        {0, found_there::same_bytes, leave, leave, leave, leave},
        {0, found_there::other_bytes, beside, beside, beside, beside},
        {0, found_there::run_input, beside, beside, beside, beside},
        {0, found_there::own_same, leave, leave, leave, leave},
        {0, found_there::own_other, beside, beside, beside, beside},
        {0, found_there::folder, beside, beside, beside, beside},
        {0, found_there::not_regular, beside, beside, beside, beside},
        {0, found_there::device_name, no_copy, refuse, no_copy, refuse},
    };
    // A damaged input's part replaces nothing, whatever the option.
    const row damaged[] = {
        {0, found_there::nothing, write, write, write, write},
        {0, found_there::same_bytes, leave, leave, leave, leave},
        {0, found_there::other_bytes, refuse, refuse, refuse, refuse},
        {0, found_there::run_input, refuse, refuse, refuse, refuse},
        {0, found_there::own_same, leave, leave, leave, leave},
        {0, found_there::own_other, give_way, give_way, give_way, give_way},
        {0, found_there::own_damaged, give_way, give_way, give_way, give_way},
        {0, found_there::folder, refuse, refuse, refuse, refuse},
        {0, found_there::not_regular, refuse, refuse, refuse, refuse},
        {0, found_there::device_name, refuse, refuse, refuse, refuse},
    };
    const auto check = [](const auto& rows, bool is_damaged, bool is_beside) {
        for (const row& r : rows) {
            const tarnel::output_facts facts{r.found, is_damaged, is_beside};
            SCOPED_TRACE(::testing::Message() << "rule " << r.rule << ", found " << static_cast<int>(r.found)
                                              << ", damaged " << is_damaged << ", beside " << is_beside);
            EXPECT_EQ(tarnel::decide(facts, existing_choice::keep), r.keep);
            EXPECT_EQ(tarnel::decide(facts, existing_choice::force), r.force);
            EXPECT_EQ(tarnel::decide(facts, existing_choice::no_clobber), r.no_clobber);
            EXPECT_EQ(tarnel::decide(facts, existing_choice::rename), r.rename);
        }
    };
    check(whole, false, false);
    check(at_beside, false, true);
    check(damaged, true, false);
    // Rules 3* and 6* where no copy was found beside: the name's own action.
    const tarnel::output_facts users{found_there::other_bytes, false, false};
    const tarnel::output_facts runs{found_there::own_other, false, false};
    EXPECT_EQ(tarnel::without_copy(users, existing_choice::keep), refuse);
    EXPECT_EQ(tarnel::without_copy(users, existing_choice::no_clobber), drop);
    EXPECT_EQ(tarnel::without_copy(runs, existing_choice::keep), give_way);
    EXPECT_EQ(tarnel::without_copy(runs, existing_choice::no_clobber), give_way);

    // What each action at a name becomes in the report.
    const auto outcome = [](output_action action, found_there found, bool is_beside) {
        return tarnel::outcome_of(action, {found, false, is_beside});
    };
    EXPECT_EQ(outcome(write, found_there::nothing, false), output_outcome::written);
    EXPECT_EQ(outcome(write, found_there::nothing, true), output_outcome::renamed);
    EXPECT_EQ(outcome(leave, found_there::same_bytes, false), output_outcome::unchanged);
    EXPECT_EQ(outcome(leave, found_there::same_bytes, true), output_outcome::unchanged);
    EXPECT_EQ(outcome(leave, found_there::own_same, false), output_outcome::duplicate);
    EXPECT_EQ(outcome(replace, found_there::other_bytes, false), output_outcome::replaced);
    EXPECT_EQ(outcome(replace, found_there::own_damaged, false), output_outcome::written);
    EXPECT_EQ(outcome(drop, found_there::other_bytes, false), output_outcome::kept);

    // And how the summary counts the input: once, as what it holds, unless
    // nothing of it was written, or it failed.
    using tarnel::held;
    using tarnel::input_outcome_word;
    using tarnel::tally;
    const struct {
        bool failed;
        output_outcome outcome;
        held what;
        bool expansion;
        input_outcome_word word;
        tally counted;
    } verdicts[] = {
        {false, output_outcome::written, held::picture, false, input_outcome_word::written, tally::picture},
        {false, output_outcome::unchanged, held::text, false, input_outcome_word::unchanged, tally::text},
        {false, output_outcome::replaced, held::picture, true, input_outcome_word::replaced, tally::expanded},
        {false, output_outcome::renamed, held::text, false, input_outcome_word::renamed, tally::text},
        {false, output_outcome::kept, held::picture, false, input_outcome_word::kept, tally::skipped},
        {false, output_outcome::duplicate, held::picture, false, input_outcome_word::duplicate,
         tally::skipped},
        {false, output_outcome::none, held::other, false, input_outcome_word::skipped, tally::skipped},
        {false, output_outcome::none, held::picture, false, input_outcome_word::skipped, tally::skipped},
        {true, output_outcome::written, held::picture, false, input_outcome_word::failed, tally::failed},
        {true, output_outcome::none, held::other, true, input_outcome_word::failed, tally::failed},
    };
    for (const auto& v : verdicts) {
        const tarnel::input_verdict got = tarnel::verdict_for(v.failed, v.outcome, v.what, v.expansion);
        EXPECT_EQ(got.outcome, v.word) << static_cast<int>(v.outcome);
        EXPECT_EQ(got.counted, v.counted) << static_cast<int>(v.outcome);
    }
}

// ------------------------------------------------------------ the walk

#ifndef _WIN32
TEST(Walk, TakesMatchingFilesFollowsNoFolderLinkAndPassesOverTheToolsOwn) {
    const tarnel::test::scratch_dir dir;
    tarnel::test::lay_out(dir.path(), {{"src/", ""},
                                       {"src/a.tarnel", "a"},
                                       {"src/a.tarnel.temp", "expanded"},
                                       {"src/b.TARNEL", "b"},
                                       {"src/notes.txt", "n"},
                                       {"src/.tarnel-1-2-3.part", "scratch"},
                                       {"src/.tarnel-old.tarnel", "a user's file of a name like ours"},
                                       {"src/deep/", ""},
                                       {"src/deep/er/", ""},
                                       {"src/deep/er/c.tarnel", "c"},
                                       {"elsewhere/", ""},
                                       {"elsewhere/d.tarnel", "d"}});
    fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "src" / "link");
    fs::create_symlink(dir.path() / "elsewhere" / "d.tarnel", dir.path() / "src" / "d-link.tarnel");
    const tarnel::test::cwd_guard cwd(dir.path());

    const tarnel::walk_result flat = tarnel::find_inputs({"src", "notes"}, {{"*.tarnel"}, {}, "out/", false});
    std::vector<std::pair<std::string, std::string>> got;
    for (const tarnel::job_input& input : flat.inputs) {
        got.emplace_back(input.path, input.output_dir);
    }
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"notes", "out/"},
                                                                     {"src/.tarnel-old.tarnel", "out/"},
                                                                     {"src/a.tarnel", "out/"},
                                                                     {"src/d-link.tarnel", "out/"},
                                                                     {"src/deep/er/c.tarnel", "out/"}}));
    EXPECT_TRUE(flat.problems.empty());

    const tarnel::walk_result tree =
        tarnel::find_inputs({"src/deep/", "src/a.tarnel"}, {{"*.tarnel", "*.TARNEL"}, {}, "", true});
    got.clear();
    for (const tarnel::job_input& input : tree.inputs) {
        got.emplace_back(input.path, input.output_dir);
    }
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"src/a.tarnel", ""},
                                                                     {"src/deep/er/c.tarnel", "er/"}}));

    // Every name: an input's expanded data beside it is still passed over,
    // a lone ".temp" file is taken.
    tarnel::test::write_file(dir.path() / "src" / "lone.temp", "l");
    const tarnel::walk_result every = tarnel::find_inputs({"src"}, {{"*"}, {}, "", false});
    got.clear();
    for (const tarnel::job_input& input : every.inputs) {
        got.emplace_back(input.path, input.output_dir);
    }
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"src/.tarnel-old.tarnel", ""},
                                                                     {"src/a.tarnel", ""},
                                                                     {"src/b.TARNEL", ""},
                                                                     {"src/d-link.tarnel", ""},
                                                                     {"src/deep/er/c.tarnel", ""},
                                                                     {"src/lone.temp", ""},
                                                                     {"src/notes.txt", ""}}));
}
#endif

// ------------------------------------------------------------ the plan

// Inputs of every kind, each with its own resource id (so that their
// outputs never share a name), and each cut at every offset of its data.
std::vector<std::pair<std::string, std::string>> corpus() {
    std::vector<std::pair<std::string, std::string>> inputs;
    std::uint8_t id = 1;
    const auto next_id = [&id] { return build::resource_id{0x10, 0x00, id++}; };
    const std::string picture = "\xFF\xD8 picture \x00 bytes \xFF\xD9"s;
    std::vector<std::pair<std::string, std::string>> whole = {
        {"jpeg", build::jpeg_resource({next_id(), "Age", "Image", picture})},
        {"no_age", build::jpeg_resource({next_id(), "", "Untitled", picture})},
        {"text", build::text_resource({next_id(), 0, "Short", "The long text.", "trailer", {}})},
        {"unsupported", build::text_resource({next_id(), 3, "Short", "Long", "", {}})},
        {"other_type", build::header(0x1B, next_id()) + "body"},
        {"too_short", "short"},
    };
    for (const auto& [what, data] : whole) {
        inputs.emplace_back(what, build::gzip(data));
        inputs.emplace_back(what + "_plain", data);
    }
    for (const auto& [what, data] : std::vector(whole.begin(), whole.begin() + 3)) {
        for (std::size_t cut = 0; cut < data.size(); cut += 3) {
            // A new id for each cut, where the cut leaves the id whole.
            std::string cut_data = data.substr(0, cut);
            if (cut_data.size() > 53) {
                cut_data[53] = static_cast<char>(id++);
            }
            inputs.emplace_back(what + "_cut_" + std::to_string(cut), cut_data);
        }
    }
    for (const auto& c : tarnel::test::damaged_inputs::damaged_gzip_cases()) {
        inputs.emplace_back(c.what, c.input);
    }
    return inputs;
}

// A claim that no other input contests.
class uncontested final : public tarnel::pass_context {
public:
    tarnel::claim_verdict claim(const std::string& output) override {
        claimed.push_back(output);
        return {};
    }
    bool is_input(const std::string&, const tarnel::file_io::name_look&) override { return false; }
    tarnel::made_file made_at(const std::string&, const tarnel::file_io::name_look&) override { return {}; }
    void record_made(const std::string&, const tarnel::file_io::file_identity&, bool,
                     const tarnel::output_print&) override {}
    bool await_earlier_claimants() override { return true; }
    void part_superseded(std::size_t) override {}
    void refuse_folder(const std::string&, int) override {}
    const tarnel::print_key& key() override { return key_; }
    const tarnel::file_io::held_folder* folder_holding(const std::string&) override { return nullptr; }
    bool folder_found_empty(const std::string&) override { return false; }
    tarnel::print_key key_ = tarnel::print_key::drawn();
    std::vector<std::string> claimed;
};

TEST(OnePass, WritesWhatTarnelExtractWritesAndListsItWithoutWriting) {
    const auto inputs = corpus();
    for (const extract_mode mode :
         {extract_mode::any, extract_mode::jpeg_only, extract_mode::text_only, extract_mode::expand_only}) {
        for (const auto& [what, data] : inputs) {
            SCOPED_TRACE(what + " in mode " + std::to_string(static_cast<int>(mode)));
            // tarnel_extract's run, in a folder of its own.
            const tarnel::test::scratch_dir one;
            tarnel::test::write_file(one.path() / "in", data);
            unheard quiet;
            tarnel::extract_result direct;
            {
                const tarnel::test::cwd_guard cwd(one.path());
                direct = tarnel::extract_one({"in", mode, {}}, quiet);
            }
            file_map made = tarnel::test::snapshot(one.path());
            made.erase("in");
            if (mode == extract_mode::expand_only) {
                made = {{"in.temp", made["in.temp"]}};  // in the output folder, by the input's name
            } else if (direct.damaged && !made.empty()) {
                // A damaged input's part is named apart.
                made = {{tarnel::test::partial_name(made.begin()->first), made.begin()->second}};
            }

            // The listing, then the one pass, the outputs in a folder of
            // their own.
            const tarnel::test::scratch_dir two;
            tarnel::test::write_file(two.path() / "in", data);
            const tarnel::test::cwd_guard cwd(two.path());
            for (const bool list_only : {true, false}) {
                SCOPED_TRACE(list_only ? "listed" : "written");
                uncontested claim;
                if (!list_only) {
                    tarnel::make_folders("out/");  // the job makes it, at the name's claim
                }
                const tarnel::pass_outcome pass =
                    tarnel::run_pass({{"in", mode, "out/"}, list_only, true, {}}, claim, {});
                const tarnel::extract_result& result = pass.plan.result;
                ASSERT_FALSE(pass.interrupted);
                ASSERT_EQ(claim.claimed.size(), 1u) << "claims once";
                // What it says it writes, and the name it claimed for it.
                ASSERT_EQ(tarnel::plan_writes(pass.plan),
                          !made.empty() || direct.failure == tarnel::failure_kind::rename);
                // The name claimed is the name written; a resource may
                // still end early after it has claimed.
                const std::string claimed = claim.claimed[0];
                if (!claimed.empty()) {
                    EXPECT_EQ(result.damaged && mode != extract_mode::expand_only
                                  ? tarnel::test::partial_name(claimed)
                                  : claimed,
                              pass.plan.output);
                }
                if (!made.empty()) {
                    ASSERT_EQ(made.size(), 1u);
                    EXPECT_EQ("out/" + made.begin()->first, pass.plan.output);
                    if (list_only || mode != extract_mode::expand_only) {  // -x counts only when listing
                        EXPECT_EQ(made.begin()->second.size(), pass.plan.resource.bytes);
                    }
                }
                if (!list_only || mode != extract_mode::expand_only) {
                    EXPECT_EQ(result.failure, direct.failure);
                    EXPECT_EQ(result.damaged, direct.damaged);
                    EXPECT_EQ(result.damage, direct.damage);
                    EXPECT_EQ(result.incomplete_in, direct.incomplete_in);
                    EXPECT_EQ(result.skipped, direct.skipped);
                    EXPECT_EQ(result.succeeded(), direct.succeeded());
                }
                file_map made_in_out;
                for (const auto& [name, bytes] : tarnel::test::snapshot(two.path())) {
                    if (name.rfind("out/", 0) == 0 && name != "out/") {
                        made_in_out[name.substr(4)] = bytes;
                    }
                }
                EXPECT_EQ(made_in_out, list_only ? file_map{} : made);
                if (list_only) {
                    EXPECT_FALSE(fs::exists(two.path() / "out")) << "a listing makes nothing";
                }
                EXPECT_EQ(tarnel::test::snapshot(two.path()).count("in.temp"), 0u)
                    << "written beside the input";
            }
        }
    }
}

// ------------------------------------------------------------ collisions

class recorded final : public tarnel::job_observer {
public:
    void finished(const tarnel::input_outcome& outcome) override {
        lines.push_back(std::to_string(outcome.index) + " taken_by=" +
                        (outcome.taken_by == tarnel::no_input ? "-" : std::to_string(outcome.taken_by)) +
                        " failed=" + std::to_string(outcome.failed()) + " output=" + outcome.plan.output);
    }
    bool stopping() override { return false; }
    std::vector<std::string> lines;
};

TEST(FolderJob, TheFirstInputKeepsEachNameWhateverTheWorkers) {
    // 24 inputs, three pictures' names among them, in turn, and inputs
    // without an output between them; the bytes tell the inputs apart. The
    // first is slow to expand: the later inputs of its name are planned
    // long before it, and must still wait for it to say its name.
    const tarnel::test::scratch_dir dir;
    const tarnel::test::cwd_guard cwd(dir.path());
    std::vector<tarnel::job_input> inputs;
    file_map expected_outputs;
    std::vector<std::string> expected_lines;
    for (int k = 0; k < 24; ++k) {
        const std::string path = "in" + std::string(k < 10 ? "0" : "") + std::to_string(k);
        const bool stray = k % 5 == 4;
        const std::string image = "Image " + std::to_string(k % 3);
        const std::string picture =
            std::string(k == 0 ? std::size_t{48} << 20 : 0, 'P') +
            tarnel::test::picture_of(40 + static_cast<std::size_t>(k), static_cast<unsigned>(k));
        tarnel::test::write_file(
            dir.path() / path,
            stray ? "stray" : build::gzip(build::jpeg_resource({{1, 2, 3}, "Age", image, picture})));
        inputs.push_back({path, "out/", 0, true, {}, 0});
        if (stray) {
            expected_lines.push_back(std::to_string(k) + " taken_by=- failed=0 output=");
            continue;
        }
        const std::string output = "out/Age - " + image + "(123).jpg";
        const int first = k % 3;  // 0, 1 and 2 are none of them strays
        expected_lines.push_back(std::to_string(k) +
                                 " taken_by=" + (k == first ? "-" : std::to_string(first)) +
                                 " failed=" + (k == first ? "0" : "1") + " output=" + output);
        if (k == first) {
            expected_outputs[output.substr(4)] = picture;
        }
    }
    std::sort(expected_lines.begin(), expected_lines.end());
    // After the first run the outputs are there: the runs that follow
    // replace them, through scratch names that the interrupt clean-up holds
    // for a moment (under ThreadSanitizer too).
    fs::remove_all(dir.path() / "out");
    fs::create_directory(dir.path() / "out");
    for (const unsigned workers : {1u, 4u, 4u, 7u}) {
        SCOPED_TRACE(workers);
        recorded observer;
        const tarnel::job_status status =
            tarnel::run_job(inputs,
                            {extract_mode::any, false, workers,
                             workers == 1 ? tarnel::existing_choice::keep : tarnel::existing_choice::force},
                            observer);
        EXPECT_EQ(status.finished, inputs.size());
        std::sort(observer.lines.begin(), observer.lines.end());
        EXPECT_EQ(observer.lines, expected_lines);
        EXPECT_EQ(tarnel::test::snapshot(dir.path() / "out"), expected_outputs);
    }
}

#ifndef _WIN32
// The walk found a file; by the time it is opened, a FIFO has taken its
// place. It is refused at once, never waited for, and the rest goes on.
TEST(FolderJob, RefusesAFifoWhereTheWalkFoundAFile) {
    const tarnel::test::scratch_dir dir;
    const tarnel::test::cwd_guard cwd(dir.path());
    ASSERT_EQ(::mkfifo("a.tarnel", 0600), 0);
    tarnel::test::write_file(dir.path() / "b.tarnel", "stray");
    recorded observer;
    const std::vector<tarnel::job_input> inputs = {{"a.tarnel", "out/", 0, true, {}, 0},
                                                   {"b.tarnel", "out/", 0, true, {}, 0}};
    const tarnel::job_status status = tarnel::run_job(inputs, {extract_mode::any, false, 2}, observer);
    EXPECT_EQ(status.finished, 2u);
    std::sort(observer.lines.begin(), observer.lines.end());
    EXPECT_EQ(observer.lines,
              (std::vector<std::string>{"0 taken_by=- failed=1 output=", "1 taken_by=- failed=0 output="}));
}

// What placement sees of a run: one input, known by its identity.
class one_input_run final : public tarnel::run_view {
public:
    explicit one_input_run(const fs::path& input) : input_(tarnel::file_io::identity_of(input.string())) {}
    bool is_input(const std::string&, const tarnel::file_io::name_look& look) override {
        return look.itself == input_ || look.reached == input_;
    }
    tarnel::made_file made_at(const std::string&, const tarnel::file_io::name_look&) override { return {}; }
    void record_made(const std::string&, const tarnel::file_io::file_identity&, bool,
                     const tarnel::output_print&) override {}
    const tarnel::print_key& key() override { return key_; }
    const tarnel::file_io::held_folder* folder_holding(const std::string&) override { return nullptr; }
    bool folder_found_empty(const std::string&) override { return false; }

private:
    tarnel::file_io::file_identity input_;
    tarnel::print_key key_ = tarnel::print_key::drawn();
};

// -f replaces only the file it judged: whatever is put under the name
// between the look and the replacement (a FIFO, a folder, a link to an
// input, another file) is decided again by the rules, never replaced
// unjudged; the user's file that -f may replace is replaced.
TEST(Placement, ReplacesOnlyTheFileItJudged) {
    struct swap_case {
        const char* what;
        std::function<void(const fs::path& name, const fs::path& input)> swap;
        tarnel::failure_kind failure;
        const char* left;  // what the name holds after: "fifo", "folder", "link", or the file's bytes
    };
    const swap_case cases[] = {
        {"a FIFO", [](const fs::path& name, const fs::path&) { ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0); },
         tarnel::failure_kind::special_there, "fifo"},
        {"a folder", [](const fs::path& name, const fs::path&) { fs::create_directory(name); },
         tarnel::failure_kind::folder_there, "folder"},
        {"a link to an input",
         [](const fs::path& name, const fs::path& input) { fs::create_symlink(input, name); },
         tarnel::failure_kind::is_input, "link"},
        {"another file",
         [](const fs::path& name, const fs::path&) { tarnel::test::write_file(name, "theirs"); },
         tarnel::failure_kind::none, "new"},
    };
    for (const swap_case& c : cases) {
        SCOPED_TRACE(c.what);
        const tarnel::test::scratch_dir dir;
        tarnel::test::lay_out(dir.path(), {{"in.tarnel", "input"}, {"out/x.jpg", "old"}});
        const fs::path name = dir.path() / "out" / "x.jpg";
        tarnel::output_policy policy;
        policy.scratch_dir = (dir.path() / "out").string() + "/";
        policy.output_dir = policy.scratch_dir;
        policy.unnamed = true;
        policy.looked_at_commit = true;
        policy.existing = tarnel::existing_file::never_replace;
        tarnel::staged_output staged;
        ASSERT_TRUE(staged.create(name.string(), policy).ok());
        ASSERT_TRUE(staged.data().write("new"));
        tarnel::placement request;
        request.name = name.string();
        request.choice = tarnel::existing_choice::force;
        bool swapped = false;
        request.before_replace = [&](const std::string&) {
            if (!swapped) {  // once: the next look sees what was put there
                swapped = true;
                fs::remove(name);
                c.swap(name, dir.path() / "in.tarnel");
            }
        };
        one_input_run run(dir.path() / "in.tarnel");
        const tarnel::placed done = tarnel::place_output(&staged, request, run);
        staged.discard();
        EXPECT_TRUE(swapped);
        EXPECT_EQ(done.failure, c.failure);
        EXPECT_EQ(done.outcome, c.failure == tarnel::failure_kind::none ? tarnel::output_outcome::replaced
                                                                        : tarnel::output_outcome::none);
        const fs::file_status left = fs::symlink_status(name);
        const std::string expected = c.left;
        if (expected == "fifo") {
            EXPECT_EQ(left.type(), fs::file_type::fifo);
        } else if (expected == "folder") {
            EXPECT_EQ(left.type(), fs::file_type::directory);
        } else if (expected == "link") {
            EXPECT_EQ(left.type(), fs::file_type::symlink);
        } else {
            EXPECT_EQ(tarnel::test::read_file(name), expected);
        }
        // Nothing of the output is left beside: no scratch name.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "out"), fs::directory_iterator{}), 1);
        EXPECT_EQ(tarnel::test::read_file(dir.path() / "in.tarnel"), "input");
    }
}
#endif

}  // namespace
