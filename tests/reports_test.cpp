// End-to-end: what tarnel_extract_all tells people and scripts. The
// listings and the JSON report read back by readers written apart from the
// tool (a strict JSON Lines reader; a field decoder), hostile names, the
// inputs chosen by patterns and lists, the counts of every mode, a closed
// pipe, an interrupted walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

#include "garden.hpp"
#include "gzip.hpp"
#include "json_lines.hpp"
#include "resource_builder.hpp"
#include "test_support.hpp"

namespace {

using tarnel::test::as_shown;
using tarnel::test::below;
using tarnel::test::native;
using tarnel::test::run_all;

namespace build = tarnel::build;
namespace fs = std::filesystem;
using tarnel::test::file_map;
using tarnel::test::json_null;
using tarnel::test::json_number;
using tarnel::test::json_object;
using tarnel::test::json_text;
using namespace std::string_literals;

std::vector<std::string> split(const std::string& text, char at) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t end; (end = text.find(at, from)) != std::string::npos; from = end + 1) {
        parts.push_back(text.substr(from, end - from));
    }
    parts.push_back(text.substr(from));
    return parts;
}

// The lines of text, which must end in a line feed.
std::vector<std::string> lines_of(const std::string& text) {
    EXPECT_TRUE(text.empty() || text.back() == '\n') << text;
    std::vector<std::string> lines = split(text, '\n');
    lines.pop_back();
    return lines;
}

// A listing's field read back: "\t", "\n", "\r", "\\" and "\xHH"; any
// other backslash is a fault.
std::string field_bytes(const std::string& field) {
    std::string bytes;
    for (std::size_t k = 0; k < field.size(); ++k) {
        if (field[k] != '\\') {
            bytes += field[k];
        } else if (field.compare(k, 2, "\\x") == 0 && k + 3 < field.size()) {
            bytes += static_cast<char>(std::stoi(field.substr(k + 2, 2), nullptr, 16));
            k += 3;
        } else {
            const char escape = k + 1 < field.size() ? field[++k] : '?';
            const std::string named = "t\tn\nr\r\\\\";
            const std::size_t at = named.find(escape);
            EXPECT_TRUE(at != std::string::npos && at % 2 == 0) << "a stray backslash in " << field;
            bytes += at == std::string::npos ? '?' : named[at + 1];
        }
    }
    return bytes;
}

using tarnel::test::garden;
using tarnel::test::garden_name;
using tarnel::test::with_wrong_checksum;
const std::string& picture = tarnel::test::garden_picture;
const std::string note =
    build::gzip(build::text_resource({{0x05, 0x00, 0x1C}, 0, "Short", "Long text", "", {}}));
const std::string note_bytes = "Short\n\nLong text";
const std::string unsupported = build::gzip(build::text_resource({{0x01, 0x00, 0x04}, 2, "S", "L", "", {}}));
const std::string other_garden =
    build::gzip(build::jpeg_resource({{0x00, 0x2A, 0x07}, "Garden", "Bench", "\xFF\xD8 another \xFF\xD9"s}));

// ------------------------------------------------------------ hostile names

// An Age name that would forge a second record of a tab-separated listing,
// and an input whose path holds a line feed: every line stays one record,
// and its fields decode to the very bytes.
TEST(Reports, AHostileNameForgesNoRecordOfAListing) {
    const std::string age = "G\tjpeg\t1\tfake.exe\t9\nres/x\\y\r";
    const std::string hostile =
        build::gzip(build::jpeg_resource({{0x00, 0x0B, 0x0B}, age, "Bench", picture}));
    const std::string output = "G\tjpeg\t1\tfake.exe\t9\nres'x'y\r - Bench(0bb).jpg";
#ifdef _WIN32
    const std::string odd_input = "odd name.tarnel";  // Windows names hold no line feed
#else
    const std::string odd_input = "odd\tname\n.tarnel";
#endif
    const tarnel::test::scratch_dir dir;
    tarnel::test::lay_out(dir.path(), {{"a.tarnel", hostile}, {odd_input, garden.substr(0, 40)}});
    const auto run = run_all(dir.path(), {"-l", "a.tarnel", odd_input});
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    const std::vector<std::string> first = split(lines[0], '\t');
    ASSERT_EQ(first.size(), 7u) << lines[0];  // seven fields a row, always
    EXPECT_EQ(field_bytes(first[0]), "a.tarnel");
    EXPECT_EQ(first[1], "jpeg");
    EXPECT_EQ(field_bytes(first[3]), output);
    const std::vector<std::string> second = split(lines[1], '\t');
    ASSERT_EQ(second.size(), 7u) << lines[1];
    EXPECT_EQ(field_bytes(second[0]), odd_input);
    EXPECT_EQ(second[1], "jpeg");  // what it holds, though it failed
    EXPECT_EQ(second[5], "failed");
    EXPECT_EQ(field_bytes(second[6]), "damaged input (the data ends early)");
    // The failure line is one line too, and the summary is on stderr.
    EXPECT_EQ(lines_of(run.err),
              (std::vector<std::string>{second[0] + ": damaged input (the data ends early)",
                                        "2 files: 1 picture, 0 texts, 0 skipped, 1 failed"}));

    // The JSON listing holds the same bytes.
    const auto listed = run_all(dir.path(), {"-l", "--json", "a.tarnel"});
    const auto read = tarnel::test::read_json_lines(listed.out);
    ASSERT_EQ(read.error, "");
    ASSERT_EQ(read.objects.size(), 1u);
    EXPECT_EQ(read.objects[0].at("output"), json_text(output));

#ifndef _WIN32
    // And it names the file an extraction makes.
    const auto made = run_all(dir.path(), {"-q", "a.tarnel"});
    EXPECT_EQ(made.status, 0);
    EXPECT_EQ(tarnel::test::read_file(dir.path() / output), picture);
#endif
}

// ------------------------------------------------------------ the JSON report

// id: the name's form and the id's own digits, or nothing. checked: how
// the file under the output's name was judged ("record", "bytes"; null for
// none there).
json_object entry(const std::string& input, const std::string& type,
                  const std::optional<std::pair<std::string, std::string>>& id,
                  const tarnel::test::json_value& output, const tarnel::test::json_value& bytes,
                  const std::string& outcome, const tarnel::test::json_value& checked = json_null()) {
    return {{"input", json_text(input)},
            {"checked", checked},
            {"type", json_text(type)},
            {"id", id ? json_text(id->first) : json_null()},
            {"resource_id", id ? json_text(id->second) : json_null()},
            {"output", output},
            {"bytes", bytes},
            {"outcome", json_text(outcome)}};
}

json_object with(json_object object, const std::string& key, const std::string& text) {
    object[key] = json_text(text);
    return object;
}

// Every path a report names is a file there: its input, and the output of
// an input that wrote one or found it written.
void expect_real_paths(const fs::path& dir, const std::vector<json_object>& report) {
    for (const json_object& line : report) {
        EXPECT_TRUE(fs::is_regular_file(dir / tarnel::test::utf8_path(line.at("input").text)))
            << line.at("input").text;
        const std::string& outcome = line.at("outcome").text;
        if (outcome != "failed" && outcome != "skipped" && outcome != "kept") {
            EXPECT_TRUE(fs::is_regular_file(dir / tarnel::test::utf8_path(line.at("output").text)))
                << line.at("output").text;
        }
        if (line.count("renamed_to") != 0) {
            EXPECT_TRUE(fs::is_regular_file(dir / tarnel::test::utf8_path(line.at("renamed_to").text)))
                << line.at("renamed_to").text;
        }
#ifdef _WIN32
        // One separator throughout, though the PATH was given with '/'.
        EXPECT_EQ(line.at("input").text.find('/'), std::string::npos) << line.at("input").text;
#endif
    }
}

// The report of a first run and of a second one into the same folder, in
// a folder whose name is outside any single-byte code page, of inputs whose
// output names hold a byte that is not UTF-8 (on Windows, a character of
// the ANSI code page).
TEST(Reports, TheJsonReportOfAFirstAndASecondRun) {
    const std::string in = "wres/K\xC5\x91szeg/";  // Kőszeg
    const std::string cafe = build::gzip(build::jpeg_resource({{0x00, 0x00, 0x03}, "Caf\xE9", "X", picture}));
#ifdef _WIN32
    const std::string cafe_name = "out/Caf\xC3\xA9 - X(003).jpg";
#else
    const std::string cafe_name = "out/Caf\xE9 - X(003).jpg";
#endif
    const file_map inputs = {{in + "a.tarnel", garden},        {in + "b.tarnel", garden},  // a copy
                             {in + "c.tarnel", other_garden},  // a's name, other bytes
                             {in + "d.tarnel", note},          {in + "e.tarnel", unsupported},
                             {in + "f.tarnel", "no resource"}, {in + "g.tarnel", garden.substr(0, 40)},
                             {in + "h.tarnel", cafe}};
    const tarnel::test::scratch_dir dir;
    tarnel::test::lay_out(dir.path(), inputs);
    const std::string at = native(in);
    const auto garden_id = std::make_pair("02a7"s, "002a07"s);
    const auto note_id = std::make_pair("501c"s, "05001c"s);
    const auto cafe_id = std::make_pair("003"s, "000003"s);
    const std::string garden_out = native("out/" + garden_name);
    // The second run learns from the outputs' records that they are
    // unchanged, where the file system keeps them; the copy and the input
    // with other bytes are compared with the first input's file.
    const std::string second_checked = tarnel::test::checked_in(dir.path());
    const auto report = [&](const std::string& first, const std::string& note_outcome,
                            const std::string& cafe_outcome) {
        const tarnel::test::json_value checked = first == "written" ? json_null() : json_text(second_checked);
        const std::string taken =
            garden_out + " is taken by " + at + "a.tarnel, with other bytes (--rename writes it beside)";
        return std::vector<json_object>{
            entry(at + "a.tarnel", "jpeg", garden_id, json_text(garden_out), json_number(16), first, checked),
            with(entry(at + "b.tarnel", "jpeg", garden_id, json_text(garden_out), json_number(16),
                       "duplicate", json_text("bytes")),
                 "duplicate_of", at + "a.tarnel"),
            with(entry(at + "c.tarnel", "jpeg", garden_id, json_text(garden_out), json_null(), "failed",
                       json_text("bytes")),
                 "error", taken),
            entry(at + "d.tarnel", "text", note_id, json_text(native("out/501c.txt")), json_number(16),
                  note_outcome, checked),
            with(entry(at + "e.tarnel", "unsupported", std::nullopt, json_null(), json_null(), "skipped"),
                 "reason", "a text resource of a type not supported: skipped"),
            with(entry(at + "f.tarnel", "unrecognised", std::nullopt, json_null(), json_null(), "skipped"),
                 "reason", "not a resource: too short to hold one"),
            with(entry(at + "g.tarnel", "jpeg", garden_id, json_null(), json_null(), "failed"), "error",
                 "damaged input (the data ends early)"),
            entry(at + "h.tarnel", "jpeg", cafe_id, json_text(native(cafe_name)), json_number(16),
                  cafe_outcome, checked),
        };
    };
    const std::string named_on_stderr = at + "c.tarnel: " + garden_out + " is taken by " + at +
                                        "a.tarnel, with other bytes (--rename writes it beside)\n" + at +
                                        "g.tarnel: damaged input (the data ends early)\n" + at +
                                        "e.tarnel: a text resource of a type not supported: skipped\n" + at +
                                        "f.tarnel: not a resource: too short to hold one\n";
    std::string escaped_stderr;
    for (const char c : named_on_stderr) {
        escaped_stderr += c == '\\' ? "\\\\" : std::string(1, c);
    }
    const std::string given = "wres/K\xC5\x91szeg";
    // The first run writes; the second finds every output there.
    for (const auto& [outcome, summary] :
         {std::pair<std::string, std::string>{"written", "48 B written\n3 written"},
          {"unchanged", "0 B written\n3 unchanged"}}) {
        SCOPED_TRACE(outcome);
        const auto run = run_all(dir.path(), {"--json", "-C", "out", given});
        EXPECT_EQ(run.status, 1);
        const auto read = tarnel::test::read_json_lines(run.out);
        ASSERT_EQ(read.error, "");
        EXPECT_EQ(read.objects, report(outcome, outcome, outcome));
        expect_real_paths(dir.path(), read.objects);
        EXPECT_EQ(run.err, escaped_stderr + summary +
                               ", 1 duplicate\n8 files: 2 pictures, 1 text, 3 skipped, 2 failed\n");
    }
    {
        SCOPED_TRACE("renamed");
        tarnel::test::write_file(dir.path() / "out" / garden_name, "older");
        const auto run = run_all(dir.path(), {"--json", "-q", "--rename", "-C", "out", given + "/a.tarnel"});
        EXPECT_EQ(run.status, 0);
        const auto read = tarnel::test::read_json_lines(run.out);
        ASSERT_EQ(read.error, "");
        EXPECT_EQ(read.objects, std::vector<json_object>{
                                    with(entry(at + "a.tarnel", "jpeg", garden_id, json_text(garden_out),
                                               json_number(16), "renamed", json_text("bytes")),
                                         "renamed_to", native("out/Garden - Bench(02a7) (2).jpg"))});
        expect_real_paths(dir.path(), read.objects);
        EXPECT_EQ(run.err, "1 file: 1 picture, 0 texts, 0 skipped, 0 failed\n");
    }
}

// ------------------------------------------------------------ names read as text

// A picture's names read as UTF-8 where they are, else from the charset
// asked for: the same file name (UTF-8), JSON, listing and page on every
// platform. Bytes that no charset reads, or that the one asked for leaves
// undefined, are named as tarnel_extract names them, and the record says
// which were not decoded.
TEST(Reports, NamesReadAsUTF8OrFromTheCharsetAskedFor) {
    struct name_case {
        std::string charset;  // "" for no option
        std::string age, image;
        std::string file;  // "": as tarnel_extract names it
        bool undecoded = false;
    };
    const name_case cases[] = {
        // UTF-8 is UTF-8, with or without a charset (on Windows too,
        // where tarnel_extract reads the bytes through the ANSI code page).
        {"", "K\xC5\x91szeg", "T\xC3\xA9r", "K\xC5\x91szeg - T\xC3\xA9r(0777).jpg"},
        {"CP932", "\xE6\x9D\xB1\xE4\xBA\xAC", "x", "\xE6\x9D\xB1\xE4\xBA\xAC - x(0777).jpg"},
        {"CP1252", "Caf\xE9", "Cr\xE8me", "Caf\xC3\xA9 - Cr\xC3\xA8me(0777).jpg"},
        {"cp1251", "\xCC\xEE\xF1\xEA\xE2\xE0", "x",
         "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 - x(0777).jpg"},
        // Second bytes 0x5C and 0x7C are characters of the pair, and no
        // byte of a name is replaced before it is decoded: "?" still is.
        {"CP932", "\x93\x8C\x8B\x9E", "\x83\x5C\x95\x5C\x83\x7C?",
         "\xE6\x9D\xB1\xE4\xBA\xAC - \xE3\x82\xBD\xE8\xA1\xA8\xE3\x83\x9D'(0777).jpg"},
        {"", "Caf\xE9", "x", ""},
        {"", "\x83\x5C", "x", ""},
        {"CP1253", "\xAA", "x", "", true},
        {"CP932", "ok", "\x83", "", true},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.charset + " " + ::testing::PrintToString(c.age + "|" + c.image));
        const std::string input =
            build::gzip(build::jpeg_resource({{0x00, 0x07, 0x77}, c.age, c.image, picture}));
        std::string file = c.file;
        if (file.empty()) {
            const tarnel::test::scratch_dir alone;
            tarnel::test::write_file(alone.path() / "in.tarnel", input);
            const auto alone_run = tarnel::test::run_tool(alone.path(), {"-e", "in.tarnel"});
            ASSERT_EQ(alone_run.status, 0) << alone_run.out << alone_run.err;
            file_map made = tarnel::test::snapshot(alone.path());
            made.erase("in.tarnel");
            ASSERT_EQ(made.size(), 1u);
            file = made.begin()->first;
        }
        std::vector<std::string> options = {"--json", "--html", "-C", "out", "in.tarnel"};
        if (!c.charset.empty()) {
            options.insert(options.begin(), "--name-charset=" + c.charset);
        }
        const tarnel::test::scratch_dir dir;
        tarnel::test::write_file(dir.path() / "in.tarnel", input);
        const auto run = run_all(dir.path(), options);
        EXPECT_EQ(run.status, 0) << run.err;
        const auto read = tarnel::test::read_json_lines(run.out);
        ASSERT_EQ(read.error, "");
        json_object expected =
            entry("in.tarnel", "jpeg", std::pair<std::string, std::string>{"0777", "000777"},
                  json_text(native("out/" + file)), json_number(picture.size()), "written");
        if (c.undecoded) {
            expected["name_undecoded"] = tarnel::test::json_true();
        }
        EXPECT_EQ(read.objects, std::vector<json_object>{expected});
        // A name read as text is written as its characters: no byte of it
        // stands apart as "\udcXX".
        if (!c.file.empty()) {
            EXPECT_EQ(run.out.find("\\udc"), std::string::npos) << run.out;
        }
        file_map outputs = below(tarnel::test::snapshot(dir.path()), "out/");
        const std::string page = outputs["index.html"];
        outputs.erase("index.html");
        EXPECT_EQ(outputs, (file_map{{file, picture}}));
        if (!c.file.empty()) {
            EXPECT_NE(page.find(c.file.substr(0, c.file.find(" - "))), std::string::npos)
                << "the Age on the page";
        }
        // A listing foretells the name.
        options.erase(std::find(options.begin(), options.end(), "--html"));
        options.erase(std::find(options.begin(), options.end(), "--json"));
        options.insert(options.begin(), "--list");
        const auto listed = run_all(dir.path(), options);
        EXPECT_EQ(listed.status, 0);
        const std::vector<std::string> fields = split(lines_of(listed.out).at(0), '\t');
        EXPECT_EQ(field_bytes(fields.at(3)), native("out/" + file));
    }
}

// Two names that decode to one text are one name: a name written in
// CP1252 and the same in UTF-8 give one file, the second input its copy.
TEST(Reports, NamesThatDecodeToOneTextAreOneName) {
    const tarnel::test::scratch_dir dir;
    tarnel::test::lay_out(
        dir.path(),
        {{"a.tarnel", build::gzip(build::jpeg_resource({{0x00, 0x07, 0x77}, "Caf\xC3\xA9", "x", picture}))},
         {"b.tarnel", build::gzip(build::jpeg_resource({{0x00, 0x07, 0x77}, "Caf\xE9", "x", picture}))}});
    const auto run =
        run_all(dir.path(), {"--name-charset=CP1252", "-q", "-C", "out", "a.tarnel", "b.tarnel"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "2 files: 1 picture, 0 texts, 1 skipped, 0 failed\n");
    EXPECT_EQ(below(tarnel::test::snapshot(dir.path()), "out/"),
              (file_map{{"Caf\xC3\xA9 - x(0777).jpg", picture}}));
}

// Two ids of one name form are told apart by resource_id; a resource the
// mode does not take says so.
TEST(Reports, RecordsTellIdsApartAndSayWhyNothingWasWritten) {
    const tarnel::test::scratch_dir dir;
    tarnel::test::lay_out(
        dir.path(),
        {{"in/a.tarnel", build::gzip(build::jpeg_resource({{0x11, 0x01, 0x00}, "A", "X", picture}))},
         {"in/b.tarnel", build::gzip(build::jpeg_resource({{0x01, 0x01, 0x10}, "B", "X", picture}))},
         {"in/c.tarnel", note}});
    const auto run = run_all(dir.path(), {"--list", "--json", "-j", "in"});
    EXPECT_EQ(run.status, 0) << run.err;
    const auto read = tarnel::test::read_json_lines(run.out);
    ASSERT_EQ(read.error, "");
    ASSERT_EQ(read.objects.size(), 3u);
    const auto key = [&](std::size_t k, const std::string& name) {
        const auto found = read.objects[k].find(name);
        return found == read.objects[k].end() ? "(none)"s : found->second.text;
    };
    EXPECT_EQ(key(0, "id"), "1110");
    EXPECT_EQ(key(1, "id"), "1110");
    EXPECT_EQ(key(0, "resource_id"), "110100");
    EXPECT_EQ(key(1, "resource_id"), "010110");
    EXPECT_EQ(key(2, "outcome"), "skipped");
    EXPECT_EQ(key(2, "reason"), "not taken in this mode");
    EXPECT_EQ(key(0, "reason"), "(none)");
}

// A run that finds no input says where it looked and for what, and ends 0:
// an empty folder is no failure. -q says nothing of it.
TEST(Reports, ARunThatFindsNoInputSaysSo) {
    struct notice_case {
        std::vector<std::string> args;
        std::string notice;  // "" for none
    };
    const notice_case cases[] = {
        {{"--list", "--match", "*.dat", "--match", "*.res", "in"},
         "tarnel_extract_all: no input found in in (matching *.dat, *.res)\n"},
        {{"-C", "out", "empty", "in"},
         "tarnel_extract_all: no input found in empty, in (matching *.tarnel, in any letter case)\n"},
        {{"-C", "out", "empty", "in", "empty", "in", "empty"},
         "tarnel_extract_all: no input found in empty, in, empty, and 2 more (matching *.tarnel, in any "
         "letter case)\n"},
        {{"-q", "-C", "out", "empty"}, ""},
        {{"-C", "out", "in/a.txt"}, ""},  // a file named is taken, whatever its name
    };
    for (const notice_case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const tarnel::test::scratch_dir dir;
        tarnel::test::lay_out(dir.path(), {{"in/a.txt", "not a resource"}});
        fs::create_directory(dir.path() / "empty");
        const auto run = run_all(dir.path(), c.args);
        EXPECT_EQ(run.status, 0) << run.err;
        const std::size_t at = run.err.find("no input found");
        if (c.notice.empty()) {
            EXPECT_EQ(at, std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.err.substr(0, c.notice.size()), c.notice);
            EXPECT_EQ(run.err.find("no input found", at + 1), std::string::npos) << "said twice";
        }
    }
}

// ------------------------------------------------------------ choosing inputs

// The inputs a listing names, decoded, in order.
std::vector<std::string> inputs_listed(const std::string& listing) {
    std::vector<std::string> inputs;
    for (const std::string& line : lines_of(listing)) {
        inputs.push_back(field_bytes(split(line, '\t')[0]));
    }
    return inputs;
}

TEST(Reports, PatternsExcludesAndListsChooseTheInputs) {
    const std::string e_acute = "\xC3\xA9";
    const tarnel::test::scratch_dir dir;
    tarnel::test::lay_out(dir.path(), {{"a.tarnel", garden},
                                       {"B.TARNEL", garden},  // as copied from a Windows disc
                                       {e_acute + ".tarnel", garden},
                                       {"old.tarnel", garden},
                                       {"notes.txt", note},
                                       {"sub/c.Tarnel", note},
                                       {"list", "a.tarnel\0sub\0notes.txt\0"s},
                                       {"list with a gap", "a.tarnel\0\0notes.txt"s}});
    const std::string e_input = native("./" + e_acute + ".tarnel");
#ifdef _WIN32
    // Letters match in either case there.
    const std::vector<std::string> one_character = {native("./B.TARNEL"), native("./a.tarnel"),
                                                    native("./sub/c.Tarnel"), e_input};
#else
    const std::vector<std::string> one_character = {"./a.tarnel", e_input};
#endif
    const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
        // .tarnel in any case, by default.
        {{"."},
         {native("./B.TARNEL"), native("./a.tarnel"), native("./old.tarnel"), native("./sub/c.Tarnel"),
          e_input}},
        // '?' is one character, though \xC3\xA9 is two bytes.
        {{"--match", "?.tarnel", "."}, one_character},
        {{"--match=[a-z\xC3\xA0-\xC3\xBF].tarnel", "."}, one_character},
        {{"--exclude", "old*", "--exclude=c.*", "."}, {native("./B.TARNEL"), native("./a.tarnel"), e_input}},
        // An exclude takes out a file given by name too; a match does not
        // (and a file reached twice is one input).
        {{"--exclude", "a.*", "--match", "*.txt", "a.tarnel", "notes.txt", "."}, {native("./notes.txt")}},
        {{"--match", "*.txt", "a.tarnel"}, {"a.tarnel"}},
        // A list's names are PATHs: a folder is walked, a file taken.
        {{"--files0-from", "list"}, {"a.tarnel", "notes.txt", native("sub/c.Tarnel")}},
    };
    for (const auto& [args, listed] : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        std::vector<std::string> with_list{"-l"};
        with_list.insert(with_list.end(), args.begin(), args.end());
        const auto run = run_all(dir.path(), with_list);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(inputs_listed(run.out), listed);
    }

    // A list with an empty name: the others are taken; the gap is named
    // among the failures, where it is in the list.
    const auto gap = run_all(dir.path(), {"-l", "-q", "--files0-from=list with a gap"});
    EXPECT_EQ(gap.status, 1);
    EXPECT_EQ(inputs_listed(gap.out), (std::vector<std::string>{"a.tarnel", "notes.txt"}));
    EXPECT_EQ(gap.err,
              "list with a gap:2: invalid zero-length file name\n2 files: 1 picture, 1 text, 0 skipped, 0 "
              "failed\n");

    // A malformed pattern is refused, and named; so are PATHs beside a list.
    const std::string usage_tail =
        "Usage: tarnel_extract_all [-e|-j|-t|-x] [OPTION]... PATH...\n"
        "Try 'tarnel_extract_all --help' for more information.\n";
    for (const std::string bad : {"[", "[z-a]", "x\\"}) {
        const auto refused = run_all(dir.path(), {"--match", bad, "."});
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err, "tarnel_extract_all: invalid pattern '" + bad + "'\n" + usage_tail);
    }
    const auto both = run_all(dir.path(), {"--files0-from=list", "a.tarnel"});
    EXPECT_EQ(both.status, 2);
    EXPECT_EQ(both.err,
              "tarnel_extract_all: extra operand 'a.tarnel'\n"
              "file operands cannot be combined with --files0-from\n" +
                  usage_tail);
    const auto missing = run_all(dir.path(), {"--files0-from=nowhere"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err,
              "tarnel_extract_all: cannot read file names from 'nowhere': No such file or directory\n");
    EXPECT_EQ(tarnel::test::snapshot(dir.path()).size(), 9u) << "a listing made a file";

#ifndef _WIN32
    // From standard input, as find -print0 gives them.
    const auto piped =
        tarnel::test::run_shell(dir.path(), "find . -name '*.txt' -print0 | '" +
                                                tarnel::test::all_tool_path() + "' -l --files0-from=-");
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(inputs_listed(piped.out), (std::vector<std::string>{"./notes.txt"}));
#endif
}

// --exclude prunes a folder by its name at any depth; a pattern with a '/'
// is matched against the path below the PATH ('*' stops at a '/', "**"
// does not); one that ends in '/' takes folders alone. What is given by
// name is not pruned by its folder.
TEST(Reports, ExcludesPruneFoldersAndMatchPaths) {
    const tarnel::test::scratch_dir dir;
    tarnel::test::lay_out(dir.path(),
                          {{"arch/a.tarnel", garden},
                           {"arch/Old scans/b.tarnel", garden},
                           {"arch/Old scans/deep/c.tarnel", garden},
                           {"arch/scans/old/d.tarnel", garden},
                           {"arch/scans/old/x/e.tarnel", garden},
                           {"arch/deep/big/f.tarnel", garden},
                           {"arch/big.tarnel/g.tarnel", garden},
                           {"arch/q/big.tarnel", garden},
                           {"list", "arch/scans/old/d.tarnel\0arch/a.tarnel\0arch/Old scans\0"s}});
    const auto in = [](const std::string& name) { return native("arch/" + name); };
    const std::vector<std::string> all = {in("Old scans/b.tarnel"), in("Old scans/deep/c.tarnel"),
                                          in("a.tarnel"),           in("big.tarnel/g.tarnel"),
                                          in("deep/big/f.tarnel"),  in("q/big.tarnel"),
                                          in("scans/old/d.tarnel"), in("scans/old/x/e.tarnel")};
    const auto all_but = [&all](const std::vector<std::string>& left_out) {
        std::vector<std::string> kept;
        std::copy_if(all.begin(), all.end(), std::back_inserter(kept), [&left_out](const std::string& name) {
            return std::find(left_out.begin(), left_out.end(), name) == left_out.end();
        });
        return kept;
    };
    const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
        {{"arch"}, all},
        // A folder's name, at any depth: it is not entered.
        {{"--exclude", "Old scans", "arch"},
         all_but({in("Old scans/b.tarnel"), in("Old scans/deep/c.tarnel")})},
        {{"--exclude=deep", "arch"}, all_but({in("Old scans/deep/c.tarnel"), in("deep/big/f.tarnel")})},
        // A path below the PATH: '*' stops at a '/'...
        {{"--exclude", "scans/old/*.tarnel", "arch"}, all_but({in("scans/old/d.tarnel")})},
        // ... so that a folder it reaches is pruned whole; "**" runs on.
        {{"--exclude", "scans/old/*", "arch"},
         all_but({in("scans/old/d.tarnel"), in("scans/old/x/e.tarnel")})},
        {{"--exclude", "scans/**.tarnel", "arch"},
         all_but({in("scans/old/d.tarnel"), in("scans/old/x/e.tarnel")})},
        {{"--exclude", "deep/big", "arch"}, all_but({in("deep/big/f.tarnel")})},
        {{"--exclude", "big", "arch"}, all_but({in("deep/big/f.tarnel")})},
        // Anchored at the PATH: "old/*" names no folder there.
        {{"--exclude", "old/*", "arch"}, all},
        // A trailing '/': folders alone.
        {{"--exclude", "big.tarnel/", "arch"}, all_but({in("big.tarnel/g.tarnel")})},
        {{"--exclude", "big.tarnel", "arch"}, all_but({in("big.tarnel/g.tarnel"), in("q/big.tarnel")})},
        // Given by name: a folder is walked, a file meets the names alone.
        {{"--exclude", "Old scans", "arch/Old scans"},
         {in("Old scans/b.tarnel"), in("Old scans/deep/c.tarnel")}},
        {{"--exclude", "scans/old/*", "arch/scans/old/d.tarnel"}, {in("scans/old/d.tarnel")}},
        {{"--exclude", "d.*", "arch/scans/old/d.tarnel"}, {}},
        // A listed name meets a path pattern as it is listed; a listed
        // folder is walked.
        {{"--exclude", "arch/scans/*/*", "--files0-from=list"},
         {in("Old scans/b.tarnel"), in("Old scans/deep/c.tarnel"), in("a.tarnel")}},
        {{"--exclude", "arch/Old scans/deep", "--files0-from=list"},
         {in("Old scans/b.tarnel"), in("a.tarnel"), in("scans/old/d.tarnel")}},
    };
    for (const auto& [args, listed] : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        std::vector<std::string> with_list{"-l", "-q"};
        with_list.insert(with_list.end(), args.begin(), args.end());
        const auto run = run_all(dir.path(), with_list);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(inputs_listed(run.out), listed);
    }
}

// --files0-from with --tree mirrors each name's folders as listed (its
// root dropped); a listed folder's files go below its listed path; a name
// with a ".." part fails, and nothing is written outside -C.
TEST(Reports, ListedNamesAreMirroredAsListed) {
    const tarnel::test::scratch_dir dir;
    const fs::path absolute = fs::canonical(dir.path()) / "arch/y/n.tarnel";
    tarnel::test::lay_out(dir.path(), {{"arch/x/a.tarnel", garden},
                                       {"arch/y/n.tarnel", note},
                                       {"arch/z/deep/b.tarnel", garden},
                                       {"work/", ""}});
    const std::string escaping = native("../arch/x/a.tarnel");
    tarnel::test::write_file(dir.path() / "work/list", native("../arch/z\0"s) + escaping + "\0"s +
                                                           absolute.string() + "\0"s + "./../work/.\0"s);
    tarnel::test::write_file(dir.path() / "list", native("arch/x/a.tarnel\0./arch/y/n.tarnel\0arch/z\0"s));
    const auto run = run_all(dir.path(), {"--tree", "-q", "-C", "out", "--files0-from=list"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(below(tarnel::test::snapshot(dir.path()), "out/"),
              (file_map{{"arch/", ""},
                        {"arch/x/", ""},
                        {"arch/x/" + garden_name, picture},
                        {"arch/y/", ""},
                        {"arch/y/501c.txt", note_bytes},
                        {"arch/z/", ""},
                        {"arch/z/deep/", ""},
                        {"arch/z/deep/" + garden_name, picture}}));

    // From another folder: ".." is refused, each name once, before it is
    // read; an absolute name loses its root.
    const file_map before = tarnel::test::snapshot(dir.path());
    const auto refused = run_all(dir.path() / "work", {"--tree", "-q", "-C", "out", "--files0-from=list"});
    EXPECT_EQ(refused.status, 1);
    const std::string why =
        ": a name with a '..' part is not mirrored under --tree, as it would lead out of the output folder: "
        "not read\n";
    EXPECT_EQ(refused.err, as_shown("../arch/x/a.tarnel") + why + as_shown("../arch/z") + why +
                               as_shown("./../work/.") + why);
    EXPECT_EQ(refused.out, "4 files: 0 pictures, 1 text, 0 skipped, 3 failed\n");
    file_map after = tarnel::test::snapshot(dir.path());
    std::string mirrored = absolute.parent_path().string();
    mirrored.erase(0, mirrored.find_first_not_of('/'));
#ifndef _WIN32
    EXPECT_EQ(after["work/out/" + mirrored + "/501c.txt"], note_bytes);
#endif
    for (auto it = after.begin(); it != after.end();) {
        it = it->first.rfind("work/out/", 0) == 0 ? after.erase(it) : std::next(it);
    }
    after.erase("work/out/");
    EXPECT_EQ(after, before) << "something was written outside -C";
}

// One file listed by a valid name and again through "..": the refused name
// is reported as before, and the valid one is extracted (the refused name,
// though it sorts first, never takes the file from it).
TEST(Reports, AListedFileIsTakenFromItsFirstValidName) {
    const tarnel::test::scratch_dir dir;
    tarnel::test::lay_out(dir.path(), {{"work/a.tarnel", garden}});
    tarnel::test::write_file(dir.path() / "work/list", native("a.tarnel\0../work/a.tarnel\0"s));
    const auto run = run_all(dir.path() / "work", {"--tree", "-q", "-C", "out", "--files0-from=list"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, as_shown("../work/a.tarnel") +
                           ": a name with a '..' part is not mirrored under --tree, as it would lead out of "
                           "the output folder: not read\n");
    EXPECT_EQ(run.out, "2 files: 1 picture, 0 texts, 0 skipped, 1 failed\n");
    EXPECT_EQ(below(tarnel::test::snapshot(dir.path()), "work/out/"), (file_map{{garden_name, picture}}));
}

// ------------------------------------------------------------ counts

// Each input is counted once in the last line, in every mode, and a
// listing counts what the run then does.
TEST(Reports, EveryModeCountsEachInputOnceAndTheListingForetellsTheRun) {
    const file_map inputs = {{"in/a.tarnel", garden},
                             {"in/b.tarnel", garden},
                             {"in/c.tarnel", other_garden},
                             {"in/d.tarnel", note},
                             {"in/e.tarnel", unsupported},
                             {"in/f.tarnel", "no resource"},
                             {"in/g.tarnel", garden.substr(0, 40)}};
    for (const std::string mode : {"-e", "-j", "-t", "-x"}) {
        SCOPED_TRACE(mode);
        const tarnel::test::scratch_dir dir;
        tarnel::test::lay_out(dir.path(), inputs);
        const auto listed = run_all(dir.path(), {mode, "-l", "-q", "-C", "out", "in"});
        const auto run = run_all(dir.path(), {mode, "-q", "-C", "out", "in"});
        EXPECT_EQ(listed.err.substr(listed.err.rfind('\n', listed.err.size() - 2) + 1), run.out);
        const std::vector<std::string> counts = split(run.out.substr(0, run.out.size() - 1), ' ');
        ASSERT_EQ(counts.size(), mode == "-x" ? 8u : 10u) << run.out;
        EXPECT_EQ(counts[0] + " " + counts[1], "7 files:");
        std::size_t sum = 0;
        for (std::size_t k = 2; k < counts.size(); k += 2) {
            sum += std::stoul(counts[k]);
        }
        EXPECT_EQ(sum, 7u) << run.out;
    }
    // -x says what it expanded, and each mode names on stderr what it would
    // take but skipped: -e the unsupported text and the stray file, after
    // the failures.
    const tarnel::test::scratch_dir dir;
    tarnel::test::lay_out(dir.path(), inputs);
    // -x's listing gives the type the header says.
    const auto types = run_all(dir.path(), {"-x", "-l", "in"});
    std::vector<std::string> said;
    for (const std::string& line : lines_of(types.out)) {
        said.push_back(split(line, '\t')[1]);
    }
    EXPECT_EQ(said, (std::vector<std::string>{"jpeg", "jpeg", "jpeg", "text", "unsupported", "unrecognised",
                                              "jpeg"}));
    const auto expanded = run_all(dir.path(), {"-x", "-C", "out", "in"});
    EXPECT_EQ(expanded.out.substr(expanded.out.find('\n') + 1), "7 files: 6 expanded, 0 skipped, 1 failed\n");
    const auto extracted = run_all(dir.path(), {"-q", "-C", "out", "in"});
    EXPECT_EQ(extracted.err,
              as_shown("in/c.tarnel: out/") + garden_name + " is taken by " + as_shown("in/a.tarnel") +
                  ", with other bytes (--rename writes it beside)\n" + as_shown("in/g.tarnel") +
                  ": damaged input (the data ends early)\n" + as_shown("in/e.tarnel") +
                  ": a text resource of a type not supported: skipped\n" + as_shown("in/f.tarnel") +
                  ": not a resource: too short to hold one\n");
    EXPECT_EQ(extracted.out, "7 files: 1 picture, 1 text, 3 skipped, 2 failed\n");
}

#ifndef _WIN32
// ------------------------------------------------------------ folders, pipes and interrupts

// Runs the folder tool in dir; as root, as nobody, whom permissions bind.
tarnel::test::run_result run_unprivileged(const fs::path& dir, const std::vector<std::string>& args) {
    if (::geteuid() != 0) {
        return run_all(dir, args);
    }
    std::vector<std::string> as_nobody{"--reuid=65534", "--regid=65534", "--clear-groups",
                                       tarnel::test::all_tool_path()};
    as_nobody.insert(as_nobody.end(), args.begin(), args.end());
    return tarnel::test::run_program("/usr/bin/setpriv", dir, as_nobody);
}

TEST(Reports, AFolderThatCannotBeReadIsNamedAndFailsTheRun) {
    if (::geteuid() == 0 && !fs::exists("/usr/bin/setpriv")) {
        GTEST_SKIP() << "root reads every folder, and there is no setpriv to run as another user";
    }
    const tarnel::test::scratch_dir dir;
    tarnel::test::lay_out(dir.path(), {{"in/a.tarnel", garden}, {"in/locked/b.tarnel", garden}});
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dir.path() / "in/locked", fs::perms::none);
    const auto run = run_unprivileged(dir.path(), {"-l", "in"});
    fs::permissions(dir.path() / "in/locked", fs::perms::owner_all);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "in/a.tarnel\tjpeg\t02a7\t" + garden_name + "\t16\twritten\t-\n");
    EXPECT_EQ(run.err,
              "in/locked: cannot read the folder: Permission denied\n"
              "1 file: 1 picture, 0 texts, 0 skipped, 0 failed\n");
}

// An output folder that takes no file is named once, whatever the number
// of inputs; each input still has its record, and the run fails. With
// --tree each mirrored folder that refuses is named once.
TEST(Reports, AnOutputFolderThatRefusesFilesIsNamedOnce) {
    if (::geteuid() == 0 && !fs::exists("/usr/bin/setpriv")) {
        GTEST_SKIP() << "root writes in every folder, and there is no setpriv to run as another user";
    }
    const tarnel::test::scratch_dir dir;
    file_map inputs{{"out/", ""}};
    for (int k = 0; k < 12; ++k) {
        inputs["in/" + std::string(k % 2 == 0 ? "a/" : "b/") + std::to_string(k) + ".tarnel"] = garden;
    }
    tarnel::test::lay_out(dir.path(), inputs);
    const auto open_to_all = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(dir.path(), open_to_all);
    fs::permissions(dir.path() / "out", fs::perms::owner_read | fs::perms::owner_exec |
                                            fs::perms::others_read | fs::perms::others_exec);
    const auto flat = run_unprivileged(dir.path(), {"-p", "2", "-C", "out", "in"});
    const auto report = run_unprivileged(dir.path(), {"--json", "-C", "out", "in"});
    const auto tree = run_unprivileged(dir.path(), {"-q", "--tree", "-C", "out", "in"});
    fs::permissions(dir.path() / "out", fs::perms::owner_all);
    EXPECT_EQ(flat.status, 1);
    EXPECT_EQ(flat.out, "0 B written\n12 files: 0 pictures, 0 texts, 0 skipped, 12 failed\n");
    const std::string refused =
        ": cannot create files in this output folder: Permission denied; 12 inputs not extracted, and the "
        "folder tried no more\n";
    EXPECT_EQ(flat.err, "out/" + refused);
    EXPECT_EQ(report.err,
              "out/" + refused + "0 B written\n12 files: 0 pictures, 0 texts, 0 skipped, 12 failed\n");
    const auto records = tarnel::test::read_json_lines(report.out);
    ASSERT_EQ(records.error, "");
    ASSERT_EQ(records.objects.size(), 12u);
    for (const json_object& record : records.objects) {
        EXPECT_EQ(record.at("outcome"), json_text("failed"));
        EXPECT_EQ(record.at("error"), json_text("cannot create files in out/: Permission denied"));
    }
    EXPECT_EQ(tree.status, 1);
    const std::string six =
        ": cannot create files in this output folder: Permission denied; 6 inputs not "
        "extracted, and the folder tried no more\n";
    EXPECT_EQ(tree.err, "out/a/" + six + "out/b/" + six);
    EXPECT_EQ(tree.out, "12 files: 0 pictures, 0 texts, 0 skipped, 12 failed\n");
    EXPECT_EQ(below(tarnel::test::snapshot(dir.path()), "out/"), file_map{});
}

// Whether process pid comes to hold path open within ten seconds (on
// systems without /proc, after a pause that stands for it).
bool holds_open(int pid, const fs::path& path) {
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    if (!fs::exists(fds)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return true;
    }
    const fs::path wanted = fs::canonical(path);
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         std::chrono::steady_clock::now() < deadline;) {
        std::error_code error;
        for (const auto& fd : fs::directory_iterator(fds, error)) {
            std::error_code unread;
            if (fs::read_symlink(fd.path(), unread) == wanted) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The first SIGINT or SIGTERM ends a wait for the list of names at once.
TEST(Reports, TheFirstInterruptEndsAWaitForTheList) {
    for (const bool opened : {false, true}) {
        SCOPED_TRACE(opened ? "a writer holds it open" : "never opened");
        const tarnel::test::scratch_dir dir;
        tarnel::test::lay_out(dir.path(), {{"a.tarnel", garden}});
        ASSERT_EQ(::mkfifo((dir.path() / "list").c_str(), 0600), 0);
        tarnel::test::tool_process tool(dir.path(), {"-C", "out", "--files0-from", "list"}, {}, -1, false, -1,
                                        tarnel::test::all_tool_path());
        int writer = -1;
        if (opened) {
            writer = ::open((dir.path() / "list").c_str(), O_WRONLY);
            ASSERT_GE(writer, 0);
            ASSERT_EQ(::write(writer, "a.tarnel\0", 9), 9);
        }
        // The signal comes once the tool waits on the list (it has it open),
        // not at a guessed moment: a slow start (a sanitizer, a busy
        // machine) would otherwise meet the signal's default action.
        ASSERT_TRUE(holds_open(tool.pid(), dir.path() / "list"));
        ::kill(tool.pid(), opened ? SIGINT : SIGTERM);
        const auto signalled = std::chrono::steady_clock::now();
        const auto run = tool.finish(std::chrono::seconds(10));
        EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(2));
        if (writer >= 0) {
            ::close(writer);
        }
        EXPECT_EQ(run.status, 130);
        EXPECT_EQ(run.out, "0 B written\n0 files: 0 pictures, 0 texts, 0 skipped, 0 failed\n");
        EXPECT_EQ(run.err, "tarnel_extract_all: interrupted while reading the list of names\n");
        EXPECT_FALSE(fs::exists(dir.path() / "out"));
    }
}

file_map many_inputs(int count) {
    file_map inputs{{"src/", ""}};
    for (int k = 0; k < count; ++k) {
        inputs["src/" + std::to_string(k) + ".tarnel"] = build::gzip(build::jpeg_resource(
            {{0x00, 0x00, 0x07}, "Age", "Image " + std::to_string(k), tarnel::test::picture_of(100, 0)}));
    }
    return inputs;
}

// A reader that goes away ends the run as it ends the commands around it:
// nothing said, the status a shell gives a command SIGPIPE ended, nothing
// unfinished left. Where SIGPIPE is ignored, the closed pipe's EPIPE ends it
// the same way.
TEST(Reports, AListingPipedIntoHeadEndsQuietly) {
    const tarnel::test::scratch_dir dir;
    tarnel::test::lay_out(dir.path(), many_inputs(4000));
    std::string tool = "'";
    tool.append(tarnel::test::all_tool_path()).append("'");
    for (const std::string before : {"", "trap '' PIPE; "}) {
        for (const std::string args : {"-l src", "-v -C out src"}) {
            SCOPED_TRACE(before + args);
            fs::remove_all(dir.path() / "out");
            const auto run = tarnel::test::run_shell(
                dir.path(), before + "{ " + tool + " " + args + " 2>err; echo $? >status; } | head -1");
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(lines_of(run.out).size(), 1u);
            EXPECT_EQ(tarnel::test::read_file(dir.path() / "err"), "");
            EXPECT_EQ(tarnel::test::read_file(dir.path() / "status"), "141\n");
            fs::remove(dir.path() / "err");
            fs::remove(dir.path() / "status");
            if (fs::exists(dir.path() / "out")) {
                const file_map made = tarnel::test::snapshot(dir.path() / "out");
                EXPECT_LT(made.size(), 4000u);
                for (const auto& [name, bytes] : made) {
                    ASSERT_EQ(name.rfind("Age - Image ", 0), 0u) << "not a whole output: " << name;
                    EXPECT_EQ(bytes, tarnel::test::picture_of(100, 0)) << name;
                }
            }
        }
    }
}

// SIGPIPE ends the run as it ends any command, by that signal, and first
// removes the scratch files of outputs that were replacing older files.
TEST(Reports, ASigpipeEndsTheRunByThatSignalLeavingNoScratchFile) {
    const tarnel::test::scratch_dir dir;
    file_map inputs = many_inputs(4000);
    for (int k = 0; k < 4000; ++k) {
        inputs["out/Age - Image " + std::to_string(k) + "(007).jpg"] = "older";
    }
    tarnel::test::lay_out(dir.path(), inputs);
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);  // the tool holds no read end of its own
    tarnel::test::tool_process tool(dir.path(), {"-v", "-f", "-C", "out", "src"}, {}, ends[1], false, -1,
                                    tarnel::test::all_tool_path());
    ::close(ends[1]);
    char first[64];
    ASSERT_GT(::read(ends[0], first, sizeof first), 0);
    ::close(ends[0]);
    const auto run = tool.finish();
    EXPECT_EQ(run.signal, SIGPIPE);
    EXPECT_EQ(run.err, "");
    std::size_t replaced = 0;
    for (const auto& [name, bytes] : tarnel::test::snapshot(dir.path() / "out")) {
        ASSERT_EQ(name.rfind("Age - Image ", 0), 0u) << "a file left behind: " << name;
        replaced += bytes == "older" ? 0 : 1;
        if (bytes != "older") {
            EXPECT_EQ(bytes, tarnel::test::picture_of(100, 0)) << name;
        }
    }
    EXPECT_GT(replaced, 0u);
    EXPECT_LT(replaced, 4000u);
}

// On a terminal that takes 8-bit controls (a locale that is not UTF-8),
// the escaped lines are shown as every name is there: a byte 0x80-0x9F,
// here the second byte of a UTF-8 character, which such a terminal reads as
// CSI, is shown as '?' in the -v line and the failure line alike.
TEST(Reports, LinesOnAnEightBitTerminalHoldNoControl) {
    const std::string name = "x\xC4\x9B.tarnel";
    const tarnel::test::scratch_dir dir;
    tarnel::test::lay_out(dir.path(), {{name, garden.substr(0, 40)}});
    tarnel::test::pseudo_terminal terminal;
    ASSERT_TRUE(terminal.usable());
    tarnel::test::tool_process tool(dir.path(), {"-v", name}, {"LC_ALL=C", "LANG=C"}, terminal.terminal(),
                                    false, terminal.terminal(), tarnel::test::all_tool_path());
    terminal.close_terminal();
    EXPECT_EQ(tool.finish().status, 1);
    const std::string shown = terminal.drain();
    EXPECT_EQ(shown.find('\x9B'), std::string::npos) << shown;
    EXPECT_NE(shown.find("x\xC4?.tarnel: failed: damaged input (the data ends early)"), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("x\xC4?.tarnel: damaged input (the data ends early)"), std::string::npos) << shown;
}

// The first Ctrl-C during a long walk ends it at once: nothing is read or
// written, the summary is given, and the inputs found are named not done.
// On a terminal the walk shows how many inputs it has found.
TEST(Reports, TheFirstInterruptEndsALongWalk) {
    const tarnel::test::scratch_dir dir;
    file_map tree;
    for (int k = 0; k < 2000; ++k) {
        tree["tree/" + std::to_string(k % 40) + "/" + std::to_string(k) + "/a.tarnel"] = garden;
    }
    tarnel::test::lay_out(dir.path(), tree);
    // The same tree a thousand times over: a walk of four million folders,
    // which takes half a minute and more.
    std::vector<std::string> args{"-C", "out"};
    args.insert(args.end(), 1000, "tree");
    tarnel::test::pseudo_terminal terminal;
    ASSERT_TRUE(terminal.usable());
    tarnel::test::tool_process tool(dir.path(), args, {}, -1, false, terminal.terminal(),
                                    tarnel::test::all_tool_path());
    std::string shown;
    for (int k = 0; k < 200 && shown.find("looking for inputs: ") == std::string::npos; ++k) {
        shown += terminal.read_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(shown.find("looking for inputs: "), std::string::npos) << shown;
    ::kill(tool.pid(), SIGINT);
    const auto signalled = std::chrono::steady_clock::now();
    terminal.close_terminal();
    const auto run = tool.finish();
    const auto took = std::chrono::steady_clock::now() - signalled;
    shown += terminal.drain();
    EXPECT_EQ(run.status, 130);
    EXPECT_LT(took, std::chrono::seconds(2));
    EXPECT_EQ(run.out, "0 B written\n0 files: 0 pictures, 0 texts, 0 skipped, 0 failed\n");
    const std::size_t noted = shown.find("tarnel_extract_all: interrupted; ");
    ASSERT_NE(noted, std::string::npos) << shown;
    // The inputs found by then, each once.
    EXPECT_LE(std::stoul(shown.substr(noted + 33)), 2000u) << shown.substr(noted);
    EXPECT_FALSE(fs::exists(dir.path() / "out" / garden_name));
}
#endif

}  // namespace
