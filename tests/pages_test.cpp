// The run's page (--html): its escaping and its links as tables; where the
// page goes and what it does to a file under its name, by the rules of any
// output; what it shows of a second run, a damaged input and a mirrored
// tree; and, in a real headless browser, that every picture on it shows,
// that no name or text can put a script or a handler into it, and that
// links to awkward names reach their files.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "all/page.hpp"
#include "garden.hpp"
#include "gzip.hpp"
#include "resource_builder.hpp"
#include "test_support.hpp"

namespace {

using tarnel::test::as_shown;
using tarnel::test::file_map;
using tarnel::test::native;
using tarnel::test::run_all;

namespace build = tarnel::build;
namespace fs = std::filesystem;
using namespace std::string_literals;

using tarnel::test::garden;
using tarnel::test::garden_name;
using tarnel::test::with_wrong_checksum;
const std::string& picture = tarnel::test::garden_picture;
const std::string note =
    build::gzip(build::text_resource({{0x05, 0x00, 0x1C}, 0, "Short", "Long text", "", {}}));

// The page whole, as the tool hands it on in pieces.
std::string page_of(const tarnel::page_run& run, const std::vector<tarnel::page_entry>& entries) {
    std::string page;
    tarnel::render_page(run, entries, {}, [&page](std::string_view piece) { page += piece; });
    return page;
}

// Each occurrence of needle in haystack.
std::size_t count_of(const std::string& haystack, const std::string& needle) {
    std::size_t count = 0;
    for (std::size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

// ------------------------------------------------------------ the pieces

TEST(PageText, EscapesAndReplacesAsATable) {
    struct text_case {
        std::string bytes;
        std::string shown;
    };
    const text_case cases[] = {
        {"plain name", "plain name"},
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"x\" onerror=\"alert(1)", "x&quot; onerror=&quot;alert(1)"},
        {"it's & more", "it&#39;s &amp; more"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"\xFF\xFE", "\xEF\xBF\xBD\xEF\xBF\xBD"},        // not UTF-8
        {"a\xC3", "a\xEF\xBF\xBD"},                      // a cut sequence
        {"\x1B[31mred", "\xEF\xBF\xBD[31mred"},          // a terminal's escape
        {"\xE2\x80\xAEgpj.exe", "\xEF\xBF\xBDgpj.exe"},  // right-to-left override
        {"x\xE2\x80\x8Fyz", "x\xEF\xBF\xBDyz"},          // right-to-left mark
        {"tab\tline\nreturn\r", "tab\tline\nreturn\r"},  // white space kept
        {"\xC2\x9B", "\xEF\xBF\xBD"},                    // C1 control
    };
    for (const text_case& c : cases) {
        EXPECT_EQ(tarnel::html_text(c.bytes), c.shown) << c.bytes;
    }
}

TEST(PageText, CutsOnACharacterBoundary) {
    bool cut = false;
    EXPECT_EQ(tarnel::html_text("a\xC3\xA9\xC3\xA9", 2, &cut), "a\xC3\xA9");
    EXPECT_TRUE(cut);
    cut = false;
    EXPECT_EQ(tarnel::html_text("a\xC3\xA9", 2, &cut), "a\xC3\xA9");
    EXPECT_FALSE(cut);
    // A reference counts as the one character it shows.
    EXPECT_EQ(tarnel::html_text("<<<", 2, &cut), "&lt;&lt;");
}

TEST(PageLinks, AreRelativeAndPercentEncodedAsATable) {
    struct url_case {
        std::string path;
        std::string url;
    };
    const url_case cases[] = {
        {"a b.jpg", "a%20b.jpg"},
        {"#1 100%?.jpg", "%231%20100%25%3F.jpg"},
        {"sub/caf\xC3\xA9.txt", "sub/caf%C3%A9.txt"},
        {"it's (2).jpg", "it%27s%20%282%29.jpg"},
        {"javascript:alert(1)", "javascript%3Aalert%281%29"},
        {"\"<>&", "%22%3C%3E%26"},
        {"\xFF.jpg", "%FF.jpg"},
        {"A-z_0.9~", "A-z_0.9~"},
    };
    for (const url_case& c : cases) {
        EXPECT_EQ(tarnel::relative_url(c.path), c.url) << c.path;
    }
    struct below_case {
        std::string path;
        std::string folder;
        std::string link;
    };
    const below_case below[] = {
        {native("out/a.jpg"), native("out/"), "a.jpg"},
        {native("out/x/y/a.jpg"), native("out/"), "x/y/a.jpg"},
        {"a.jpg", "", "a.jpg"},
        {native("./a.jpg"), "", "a.jpg"},
        {native("../a.jpg"), "", ""},
        {native("out/../a.jpg"), native("out/"), ""},
        {native("other/a.jpg"), native("out/"), ""},
        {native("/abs/a.jpg"), "", ""},
    };
    for (const below_case& c : below) {
        EXPECT_EQ(tarnel::link_below(c.path, c.folder), c.link) << c.path << " in " << c.folder;
    }
}

// Names in natural order: digit runs by value, the shorter of equal values
// first, everything else byte by byte.
TEST(PageOrder, NaturalOrderAsATable) {
    struct order_case {
        const char* before;
        const char* after;
    };
    const order_case cases[] = {
        {"note 2", "note 10"},
        {"note 1", "note 2"},
        {"note 9", "note 10"},
        {"a7", "a007"},
        {"a007", "a8"},
        {"x", "x1"},
        {"1 b", "01 c"},
        {"Harbour", "harbour"},
        {"a 10 b 2", "a 10 b 10"},
        {"", "0"},
        {"z9", "z9a"},
        {"99999999999999999999", "100000000000000000000"},
        {"Caf\xC3\xA9 2", "Caf\xC3\xA9 12"},
    };
    for (const order_case& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " < " + c.after);
        EXPECT_TRUE(tarnel::natural_less(c.before, c.after));
        EXPECT_FALSE(tarnel::natural_less(c.after, c.before));
        EXPECT_FALSE(tarnel::natural_less(c.before, c.before));
    }
    // A sort of texts named as people name them.
    std::vector<std::string> names{"note 11", "note 2", "note 10", "note 1", "note 02"};
    std::sort(names.begin(), names.end(), tarnel::natural_less);
    EXPECT_EQ(names, (std::vector<std::string>{"note 1", "note 2", "note 02", "note 10", "note 11"}));
}

TEST(PageHead, DateAndMark) {
    EXPECT_EQ(tarnel::utc_date(0), "1970-01-01 00:00 UTC");
    EXPECT_EQ(tarnel::utc_date(951782400 + 13 * 3600 + 7 * 60 + 59), "2000-02-29 13:07 UTC");
    const std::string page = page_of({}, {});
    EXPECT_TRUE(tarnel::is_our_page(page));
    EXPECT_FALSE(tarnel::is_our_page("<!DOCTYPE html><title>mine</title>"));
    // The mark counts only near the start: a page that quotes it lower down
    // is the user's.
    EXPECT_FALSE(tarnel::is_our_page(std::string(tarnel::page_mark_within, ' ') + page));
}

// ------------------------------------------------------------ the page as an output

// What is under index.html before the run, with each option: the page is
// an output like any other, and a page of the tool's own is refreshed.
TEST(PageFile, FollowsTheRulesOfAnyOutput) {
    const std::string users = "<html>my own index</html>\n";
    const std::string old_page = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"s +
                                 std::string(tarnel::page_generator_mark) + "\n<title>old</title>";
    const std::string kept_reason =
        "tarnel_extract_all: no page written: " + as_shown("out/index.html") +
        " is there with other bytes and is kept (-f replaces it, -n keeps it quietly, --rename writes beside "
        "it)\n";
    struct page_case {
        std::string name;
        std::string there;  // under out/index.html before the run; "/" for a folder
        std::string option;
        int status;
        std::string err;
        std::string page_line;  // "" for none
        bool index_is_users;    // out/index.html is what was there
        bool beside;            // out/index (2).html is the page
    };
    const page_case cases[] = {
        {"nothing", "", "", 0, "", "page: " + as_shown("out/index.html"), false, false},
        {"users_kept", users, "", 1, kept_reason, "", true, false},
        {"users_force", users, "-f", 0, "", "page: " + as_shown("out/index.html"), false, false},
        {"users_no_clobber", users, "-n", 0, "", "", true, false},
        {"users_rename", users, "--rename", 0, "", "page: " + as_shown("out/index (2).html"), true, true},
        {"ours_refreshed", old_page, "", 0, "", "page: " + as_shown("out/index.html"), false, false},
        {"a_folder", "/", "", 1,
         "tarnel_extract_all: no page written: " + as_shown("out/index.html") +
             " is a folder and is left alone (--rename writes beside it)\n",
         "", false, false},
    };
    for (const page_case& c : cases) {
        SCOPED_TRACE(c.name);
        const tarnel::test::scratch_dir dir;
        tarnel::test::lay_out(dir.path(), {{"in/a.tarnel", garden}, {"out/", ""}});
        if (c.there == "/") {
            fs::create_directory(dir.path() / "out" / "index.html");
        } else if (!c.there.empty()) {
            tarnel::test::write_file(dir.path() / "out" / "index.html", c.there);
        }
        std::vector<std::string> args = {"--html", "-C", "out", "in"};
        if (!c.option.empty()) {
            args.insert(args.begin(), c.option);
        }
        const auto run = run_all(dir.path(), args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "16 B written\n1 file: 1 picture, 0 texts, 0 skipped, 0 failed\n" +
                               (c.page_line.empty() ? "" : c.page_line + "\n"));
        const auto files = tarnel::test::snapshot(dir.path() / "out");
        const std::string index = c.there == "/" ? "index.html/" : "index.html";
        ASSERT_EQ(files.count(index), 1u);
        if (c.there == "/") {
            EXPECT_EQ(files.size(), 2u);  // the picture and the folder, nothing beside
        } else if (c.index_is_users) {
            EXPECT_EQ(files.at("index.html"), users);
        } else {
            EXPECT_TRUE(tarnel::is_our_page(files.at("index.html")));
            EXPECT_NE(files.at("index.html").find(tarnel::relative_url(garden_name)), std::string::npos);
        }
        EXPECT_EQ(files.count("index (2).html"), c.beside ? 1u : 0u);
        if (c.beside) {
            EXPECT_TRUE(tarnel::is_our_page(files.at("index (2).html")));
            // A second run refreshes its own page beside and adds nothing.
            const auto again = run_all(dir.path(), args);
            EXPECT_EQ(again.status, 0);
            EXPECT_EQ(tarnel::test::snapshot(dir.path() / "out").size(), files.size());
            // So does the daily run without --rename, or with -n: the page
            // beside is found and refreshed there, the user's file is left.
            for (const std::string daily_option : {"", "-n"}) {
                SCOPED_TRACE("then " + daily_option);
                std::vector<std::string> daily_args = {"--html", "-C", "out", "in"};
                if (!daily_option.empty()) {
                    daily_args.insert(daily_args.begin(), daily_option);
                }
                const auto daily = run_all(dir.path(), daily_args);
                EXPECT_EQ(daily.status, 0);
                EXPECT_EQ(daily.err, "");
                const auto now = tarnel::test::snapshot(dir.path() / "out");
                EXPECT_EQ(now.size(), files.size());
                EXPECT_EQ(now.at("index.html"), users);
                EXPECT_TRUE(tarnel::is_our_page(now.at("index (2).html")));
            }
        }
    }
}

// An input of the run named index.html in the output folder, given as a
// PATH or found by --match: the page never replaces it, under any option;
// --rename writes the page beside it.
TEST(PageFile, NeverReplacesAnInputOfTheRun) {
    const std::string refused = "tarnel_extract_all: no page written: " + as_shown("out/index.html") +
                                " is an input of this run (or a link to one) and is never replaced (-C names "
                                "another folder, --rename writes beside it)\n";
    for (const std::vector<std::string>& chosen :
         {std::vector<std::string>{"out/index.html"}, {"--match", "*.html", "out"}}) {
        for (const std::string option : {"", "-f", "-n", "--rename"}) {
            SCOPED_TRACE(chosen.front() + " " + option);
            const tarnel::test::scratch_dir dir;
            tarnel::test::lay_out(dir.path(), {{"out/index.html", garden}});
            std::vector<std::string> args = {"--html", "-q", "-C", "out"};
            if (!option.empty()) {
                args.push_back(option);
            }
            args.insert(args.end(), chosen.begin(), chosen.end());
            const auto run = run_all(dir.path(), args);
            const auto files = tarnel::test::snapshot(dir.path() / "out");
            EXPECT_EQ(files.at("index.html"), garden);
            EXPECT_EQ(files.at(garden_name), picture);
            if (option == "--rename") {
                EXPECT_EQ(run.status, 0) << run.err;
                EXPECT_TRUE(tarnel::is_our_page(files.at("index (2).html")));
            } else {
                EXPECT_EQ(run.status, 1);
                EXPECT_EQ(run.err, refused);
                EXPECT_EQ(files.size(), 2u);
            }
        }
    }
}

TEST(PageFile, NotWithExpansionNorWrittenByAListing) {
    const tarnel::test::scratch_dir dir;
    tarnel::test::lay_out(dir.path(), {{"in/a.tarnel", garden}});
    const auto expand = run_all(dir.path(), {"-x", "--html", "-C", "out", "in"});
    EXPECT_EQ(expand.status, 2);
    EXPECT_EQ(expand.err.rfind("tarnel_extract_all: --html cannot be combined with -x", 0), 0u) << expand.err;
    const auto listed = run_all(dir.path(), {"--list", "--html", "-C", "out", "in"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(tarnel::test::snapshot(dir.path()),
              (tarnel::test::file_map{{"in/", ""}, {"in/a.tarnel", garden}}));
}

// What the page shows: every output of a second run (unchanged ones, and a
// duplicate pointing at the file it duplicates), a damaged input's part
// marked partial, a failure with its reason, a skipped input, and, with
// --tree, links into the mirrored folders.
TEST(PageContent, ShowsEveryOutcomeWithLinksIntoTheTree) {
    const tarnel::test::scratch_dir dir;
    const std::string unknown = build::gzip("\x01\x02 not a resource"s);
    tarnel::test::lay_out(
        dir.path(),
        {{"in/a/one.tarnel", garden},
         {"in/b/copy.tarnel", garden},
         {"in/c/cut.tarnel",
          build::gzip(build::jpeg_resource({{0x00, 0x00, 0x01}, "Dock", "Cut", picture})).substr(0, 60)},
         {"in/d/note.tarnel", note},
         {"in/e/unknown.tarnel", unknown},
         {"in/f/broken.tarnel", "not gzip at all"}});
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const auto run = run_all(dir.path(), {"-q", "--html", "--tree", "-C", "out", "in"});
        EXPECT_EQ(run.status, 1) << run.err;
        const std::string page = tarnel::test::read_file(dir.path() / "out" / "index.html");
        // Two inputs of one picture under --tree: two folders, two files.
        EXPECT_NE(page.find("href=\"a/Garden%20-%20Bench%2802a7%29.jpg\""), std::string::npos);
        EXPECT_NE(page.find("href=\"b/Garden%20-%20Bench%2802a7%29.jpg\""), std::string::npos);
        EXPECT_NE(page.find("href=\"d/501c.txt\""), std::string::npos) << page;
        EXPECT_NE(page.find("<h3>Short</h3>"), std::string::npos);
        EXPECT_NE(page.find("<pre>Long text</pre>"), std::string::npos);
        EXPECT_NE(page.find(native("in/f/broken.tarnel")), std::string::npos);
        EXPECT_NE(page.find(native("in/e/unknown.tarnel")), std::string::npos);
        // A re-run's unchanged outputs are shown as any other, untagged.
        EXPECT_EQ(count_of(page, "class=\"tag\""), 1u) << page;  // the damaged input's part
        // A section for each mirrored folder, in the contents list too.
        for (const std::string folder : {"a", "b", "d"}) {
            EXPECT_NE(page.find("\"><h2>" + folder + " (1)</h2>"), std::string::npos) << folder;
            EXPECT_NE(page.find("\">" + folder + " (1)</a>"), std::string::npos) << folder;
        }
        EXPECT_NE(page.find("<a href=\"#damaged\">Damaged inputs (1)</a>"), std::string::npos);
        EXPECT_NE(page.find("<a href=\"#skipped\">Skipped (2)</a>"), std::string::npos);
        // Each section's links go where the contents list says.
        for (const std::string id : {"f1", "f2", "f3", "damaged", "skipped"}) {
            EXPECT_EQ(count_of(page, "<section id=\"" + id + "\">"), 1u) << id;
            EXPECT_EQ(count_of(page, "<a href=\"#" + id + "\">"), 1u) << id;
        }
        // Nothing addresses another site, nor runs.
        EXPECT_EQ(page.find("http:"), std::string::npos);
        EXPECT_EQ(page.find("https:"), std::string::npos);
        EXPECT_EQ(page.find("<script"), std::string::npos);
        EXPECT_FALSE(std::regex_search(page, std::regex("\\son[a-z]+\\s*=", std::regex::icase)));
    }
}

// Copies of one picture without --tree: one file, shown once with the
// copy named beneath it, and the copy listed as skipped, as the summary
// counts it; a damaged input's part is shown, marked partial.
TEST(PageContent, DuplicatesPointAtTheKeptFileAndPartsAreMarked) {
    const tarnel::test::scratch_dir dir;
    const std::string whole = build::jpeg_resource(
        {{0x00, 0x00, 0x01}, "Dock", "Cut", "\xFF\xD8"s + std::string(4000, 'x') + "\xFF\xD9"});
    std::string damaged = build::gzip(whole);
    damaged[damaged.size() - 6] ^= 0x55;  // the trailer's length: all inflates, the check fails
    tarnel::test::lay_out(dir.path(), {{"in/a.tarnel", garden},
                                       {"in/b.tarnel", garden},
                                       {"in/c.tarnel", damaged},
                                       {"in/d.tarnel", garden},
                                       {"in/e.tarnel", garden},
                                       {"in/f.tarnel", garden},
                                       {"in/g.tarnel", garden}});
    const auto run = run_all(dir.path(), {"-q", "--html", "-C", "out", "in"});
    EXPECT_EQ(run.status, 1) << run.err;
    const std::string page = tarnel::test::read_file(dir.path() / "out" / "index.html");
    const std::string url = "href=\"" + tarnel::relative_url(garden_name) + "\"";
    EXPECT_EQ(count_of(page, url), 1u) << page;
    EXPECT_EQ(count_of(page, "<figure>"), 1u);
    // The first three copies named, then how many more.
    EXPECT_NE(page.find("also in " + native("in/b.tarnel") + ", " + native("in/d.tarnel") + ", " +
                        native("in/e.tarnel") + ", and 2 more</small>"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("<li><code>" + native("in/b.tarnel") + "</code>: the same bytes as " +
                        native("in/a.tarnel") + ", shown with it</li>"),
              std::string::npos);
    EXPECT_EQ(page.find("duplicate</span>"), std::string::npos);
    const std::string part = tarnel::relative_url(tarnel::test::partial_name("Dock - Cut(001).jpg"));
    EXPECT_NE(page.find("<figure class=\"partial\"><a href=\"" + part + "\">"), std::string::npos) << page;
    EXPECT_NE(page.find("<span class=\"tag\">partial</span>"), std::string::npos);
}

// The page counts each input where the summary counts it: a duplicate is
// shown once, under the picture it duplicates, and counted as skipped with
// a file that is not a resource; -n's kept input is listed with its tag and
// the file that is there.
TEST(PageContent, CountsAreTheSummarys) {
    const tarnel::test::scratch_dir dir;
    tarnel::test::lay_out(
        dir.path(),
        {{"in/a.tarnel", garden},
         {"in/b.tarnel", garden},
         {"in/c.tarnel", "not a resource"},
         {"in/d.tarnel", note},
         {"in/e.tarnel", build::gzip(build::text_resource({{0x00, 0x00, 0x0E}, 0, "S", "L", "", {}}))},
         {"out/00e.txt", "the user's own"}});
    const auto run = run_all(dir.path(), {"-n", "--html", "-C", "out", "in"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("5 files: 1 picture, 1 text, 3 skipped, 0 failed\n"), std::string::npos)
        << run.out;
    const std::string page = tarnel::test::read_file(dir.path() / "out" / "index.html");
    EXPECT_NE(page.find("<a href=\"#pictures\">Pictures (1)</a><a href=\"#texts\">Texts (1)</a>"
                        "<a href=\"#skipped\">Skipped (3)</a>"),
              std::string::npos)
        << page;
    EXPECT_EQ(count_of(page, "<figure>"), 1u);
    EXPECT_EQ(count_of(page, "<article>"), 1u);
    EXPECT_NE(page.find("<li><code>" + native("in/e.tarnel") + "</code> &rarr; <a href=\"00e.txt\"><code>" +
                        native("out/00e.txt") +
                        "</code></a> <span class=\"tag\">kept (-n)</span>: a file of "
                        "other bytes is there, which -n keeps</li>"),
              std::string::npos)
        << page;
    EXPECT_EQ(count_of(page, "class=\"tag\""), 1u);
}

// 10,000 pictures of ordinary names make a page of at most 4 MiB: about
// 400 bytes each, links and captions included, and with --tree the
// contents list of their 100 folders.
TEST(PageContent, TenThousandPicturesInFourMebibytes) {
    std::vector<tarnel::page_entry> entries(10000);
    std::vector<std::string> inputs(entries.size());  // what the entries' inputs view
    for (std::size_t k = 0; k < entries.size(); ++k) {
        tarnel::page_entry& entry = entries[k];
        entry.kind = tarnel::held::picture;
        entry.outcome = tarnel::input_outcome_word::written;
        entry.counted = tarnel::tally::picture;
        entry.age_name = std::string("Harbour Age ").append(std::to_string(k % 40));
        entry.image_name = std::string("Quay at dawn, view ").append(std::to_string(k));
        entry.id = std::to_string(k);
        inputs[k] = std::string("archive/scans/batch ")
                        .append(std::to_string(k / 100))
                        .append("/resource ")
                        .append(std::to_string(k))
                        .append(".tarnel");
        entry.input = inputs[k];
        entry.file = entry.age_name + " - " + entry.image_name + "(" + entry.id + ").jpg";
    }
    // As a list of names gives them: each input a PATH of its own.
    const std::string page = page_of({"", "summary", inputs, "2026-12-14 10:00 UTC"}, entries);
    EXPECT_LE(page.size(), 4u << 20);
    EXPECT_EQ(count_of(page, "loading=\"lazy\""), entries.size());
    // The head names the first 20 PATHs and counts the rest.
    EXPECT_NE(page.find("<code>" + inputs[19] + "</code>, and 9980 more</p>"), std::string::npos);
    EXPECT_EQ(page.find("<code>" + inputs[20] + "</code>"), std::string::npos);

    for (std::size_t k = 0; k < entries.size(); ++k) {
        entries[k].file = "batch " + std::to_string(k / 100) + "/" + entries[k].file;
    }
    const std::string tree = page_of({"", "summary", inputs, "2026-12-14 10:00 UTC", true}, entries);
    EXPECT_LE(tree.size(), 4u << 20);
    EXPECT_EQ(count_of(tree, "loading=\"lazy\""), entries.size());
    EXPECT_EQ(count_of(tree, "<section id=\"f"), 100u);
    // Natural order: batch 2 before batch 10.
    EXPECT_LT(tree.find("<h2>batch 2 (100)</h2>"), tree.find("<h2>batch 10 (100)</h2>"));
}

// A text's long text is shown to its 3,000th character, and marked as cut
// only where more follows: 3,000 characters of four bytes each fill the
// most the page reads, and are whole.
TEST(PageContent, ATextIsMarkedCutOnlyWhereItGoesOn) {
    const std::string wide = "\xF0\x9F\x98\x80";  // U+1F600
    for (const std::size_t characters : {std::size_t{3000}, std::size_t{3001}}) {
        SCOPED_TRACE(characters);
        std::string bytes = "Short\n\n";
        for (std::size_t k = 0; k < characters; ++k) {
            bytes += wide;
        }
        tarnel::page_entry entry;
        entry.input = "in/a.tarnel";
        entry.kind = tarnel::held::text;
        entry.outcome = tarnel::input_outcome_word::written;
        entry.counted = tarnel::tally::text;
        entry.file = "a.txt";
        entry.short_length = 5;
        std::string page;
        tarnel::render_page(
            {}, {entry}, [&bytes](const std::string&, std::size_t most) { return bytes.substr(0, most); },
            [&page](std::string_view piece) { page += piece; });
        std::string shown;
        for (std::size_t k = 0; k < 3000; ++k) {
            shown += wide;
        }
        EXPECT_NE(page.find("<pre>" + shown + (characters > 3000 ? "\n&hellip;</pre>" : "</pre>")),
                  std::string::npos);
    }
}

// ------------------------------------------------------------ in a browser

#ifndef _WIN32
// A run stopped while it waits for a FIFO still writes the page of what it
// did.
TEST(PageFile, AnInterruptedRunWritesThePageOfWhatWasDone) {
    const tarnel::test::scratch_dir dir;
    tarnel::test::lay_out(dir.path(), {{"b/", ""}, {"b/x.tarnel", garden}});
    ASSERT_EQ(::mkfifo((dir.path() / "z.tarnel").c_str(), 0600), 0);
    tarnel::test::tool_process tool(dir.path(), {"--html", "-p", "1", "-C", "out", "b", "z.tarnel"}, {}, -1,
                                    false, -1, tarnel::test::all_tool_path());
    ASSERT_TRUE(tarnel::test::eventually([&] {
        std::error_code ignored;
        return fs::exists(dir.path() / "out" / garden_name, ignored);
    }));
    ::kill(tool.pid(), SIGTERM);
    const auto run = tool.finish(std::chrono::seconds(10));
    EXPECT_EQ(run.status, 130);
    EXPECT_EQ(run.out,
              "16 B written\n1 file: 1 picture, 0 texts, 0 skipped, 0 failed\npage: out/index.html\n");
    EXPECT_EQ(run.err, "tarnel_extract_all: interrupted; 1 input not done\n");
    const std::string page = tarnel::test::read_file(dir.path() / "out" / "index.html");
    EXPECT_TRUE(tarnel::is_our_page(page));
    EXPECT_NE(page.find("href=\"" + tarnel::relative_url(garden_name) + "\""), std::string::npos);
}

const std::string chromium = "/usr/bin/chromium";
const std::string convert = "/usr/bin/convert";  // ImageMagick's, not a stand-in elsewhere on the PATH

// Whether the browser and ImageMagick are here; why not, where they are not.
std::string missing_tools() {
    for (const std::string& tool : {chromium, convert}) {
        if (!fs::exists(tool)) {
            return tool + " is not installed (Debian's chromium and imagemagick packages)";
        }
    }
    return {};
}

// A page that loads the run's page in a frame, waits for its pictures and
// writes what it found: each picture's width and file, the scripts and
// event handlers in the page, and, for each link, the size of what it
// reached (-1 where it reached nothing).
const std::string harness = R"(<!DOCTYPE html><html><body><pre id="r">pending</pre>
<iframe id="f" src="out/index.html" style="width:1200px;height:4000px"></iframe>
<script>
const f = document.getElementById('f');
const lines = [];
function report() {
  const d = f.contentDocument;
  if (!d) { lines.push('no document'); return done(); }
  const imgs = [...d.images];
  if (imgs.some(i => !i.complete)) { setTimeout(report, 100); return; }
  for (const i of imgs) lines.push('img ' + i.naturalWidth + ' ' + decodeURIComponent(new URL(i.src).pathname));
  lines.push('scripts ' + d.getElementsByTagName('script').length);
  let handlers = 0;
  for (const e of d.getElementsByTagName('*')) for (const a of e.attributes) if (a.name.toLowerCase().startsWith('on')) handlers++;
  lines.push('handlers ' + handlers);
  for (const a of d.querySelectorAll('a[href]')) {
    if (a.getAttribute('href').startsWith('#')) continue;
    const x = new XMLHttpRequest();
    let size = -1;
    try { x.open('GET', a.href, false); x.send(); size = x.responseText.length || -1; } catch (e) {}
    lines.push('link ' + size + ' ' + decodeURIComponent(new URL(a.href).pathname));
  }
  done();
}
function done() { document.getElementById('r').textContent = lines.join('\n') + '\nend'; }
f.addEventListener('load', () => setTimeout(report, 50));
</script></body></html>
)";

// The lines the harness wrote, as the browser's DOM gives them.
std::vector<std::string> browser_report(const fs::path& dir) {
    tarnel::test::write_file(dir / "harness.html", harness);
    const auto run = tarnel::test::run_program(
        "/usr/bin/timeout", dir,
        {"120", chromium, "--headless", "--no-sandbox", "--disable-gpu", "--allow-file-access-from-files",
         "--virtual-time-budget=20000", "--dump-dom", "file://" + (dir / "harness.html").string()});
    std::vector<std::string> lines;
    const std::size_t start = run.out.find("<pre id=\"r\">");
    EXPECT_NE(start, std::string::npos) << run.out << run.err;
    if (start == std::string::npos) {
        return lines;
    }
    std::istringstream text(run.out.substr(start + 12));
    for (std::string line; std::getline(text, line) && line.rfind("end", 0) != 0;) {
        lines.push_back(line);
    }
    return lines;
}

// The text the DOM shows for a file name: '&', '<' and '>' as references.
std::string in_dom(const std::string& text) {
    std::string out;
    for (const char c : text) {
        out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    }
    return out;
}

// Real pictures (ImageMagick's), names with '#', '%', quotes and letters
// outside ASCII, input paths with '?', quotes and '<', and resources whose
// names and texts hold markup: in Chromium every picture decodes, every
// link reaches its file, and the page holds no script and no handler.
TEST(PageInABrowser, ShowsEveryPictureAndRunsNothingFromAName) {
    if (const std::string why = missing_tools(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const tarnel::test::scratch_dir dir;
    struct made {
        std::string age, image, colour;
    };
    const made pictures[] = {
        {"Harbour #1", "100% sure", "red"},
        {"Caf\xC3\xA9 \xC3\x96sterreich", "it's \"quoted\"", "green"},
        {"<script>alert(1)</script>", "x\" onerror=\"alert(2)", "blue"},
        {"", "<img src=x onerror=alert(3)>", "orange"},
    };
    const std::string inputs[] = {"in/what?.tarnel", "in/say \"hi\".tarnel", "in/<b>.tarnel",
                                  "in/plain.tarnel"};
    fs::create_directory(dir.path() / "in");
    unsigned id = 1;
    for (std::size_t k = 0; k < std::size(pictures); ++k) {
        const fs::path jpeg = dir.path() / ("p" + std::to_string(k) + ".jpg");
        const auto drawn = tarnel::test::run_program(
            convert, dir.path(),
            {"-size", "64x48", "xc:" + pictures[k].colour, "-quality", "80", jpeg.string()});
        ASSERT_EQ(drawn.status, 0) << drawn.err;
        const auto bytes = tarnel::test::read_file(jpeg);
        tarnel::test::write_file(
            dir.path() / inputs[k],
            build::gzip(build::jpeg_resource(
                {{0x00, 0x00, static_cast<std::uint8_t>(id++)}, pictures[k].age, pictures[k].image, bytes})));
    }
    tarnel::test::write_file(dir.path() / "in/text.tarnel",
                             build::gzip(build::text_resource(
                                 {{0x05, 0x00, 0x1C},
                                  0,
                                  "<img src=x onerror=alert(4)>",
                                  "<script>document.title='owned'</script>\n<b onclick=alert(5)>x</b>",
                                  "",
                                  {}})));
    const auto run = run_all(dir.path(), {"-q", "--html", "-C", "out", "in"});
    ASSERT_EQ(run.status, 0) << run.err;

    const auto report = browser_report(dir.path());
    std::vector<std::string> images, links;
    for (const std::string& line : report) {
        if (line.rfind("img ", 0) == 0) {
            images.push_back(line);
        } else if (line.rfind("link ", 0) == 0) {
            links.push_back(line);
        }
    }
    EXPECT_EQ(images.size(), std::size(pictures)) << ::testing::PrintToString(report);
    for (const std::string& image : images) {
        EXPECT_EQ(image.rfind("img 64 ", 0), 0u) << image;  // decoded, 64 pixels wide
    }
    EXPECT_NE(std::find(report.begin(), report.end(), "scripts 0"), report.end())
        << ::testing::PrintToString(report);
    EXPECT_NE(std::find(report.begin(), report.end(), "handlers 0"), report.end())
        << ::testing::PrintToString(report);
    // Every output is reached by its link; nothing else is linked.
    std::vector<std::string> expected;
    for (const auto& [name, bytes] : tarnel::test::snapshot(dir.path() / "out")) {
        if (name != "index.html") {
            expected.push_back(in_dom((dir.path() / "out" / name).string()));
        }
    }
    std::vector<std::string> reached;
    for (const std::string& link : links) {
        const std::size_t space = link.find(' ', 5);
        EXPECT_NE(link.substr(5, space - 5), "-1") << link;
        reached.push_back(link.substr(space + 1));
    }
    std::sort(expected.begin(), expected.end());
    std::sort(reached.begin(), reached.end());
    reached.erase(std::unique(reached.begin(), reached.end()), reached.end());
    EXPECT_EQ(reached, expected);
}

// The page of the bundled samples, as the demo makes it, kept as a picture
// in the build folder for a person to look at.
TEST(PageInABrowser, ScreenshotOfTheSamplesPage) {
    if (const std::string why = missing_tools(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const tarnel::test::scratch_dir dir;
    const auto run =
        run_all(dir.path(), {"-q", "--html", "-C", "out", std::string(TARNEL_SOURCE_DIR) + "/samples"});
    ASSERT_EQ(run.status, 0) << run.err;
    const fs::path shot = fs::path(TARNEL_BUILD_DIR) / "samples-page.png";
    fs::remove(shot);
    tarnel::test::run_program("/usr/bin/timeout", dir.path(),
                              {"120", chromium, "--headless", "--no-sandbox", "--disable-gpu",
                               "--hide-scrollbars", "--window-size=1100,900", "--screenshot=" + shot.string(),
                               "file://" + (dir.path() / "out" / "index.html").string()});
    ASSERT_TRUE(fs::exists(shot));
    const std::string png = tarnel::test::read_file(shot);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1A\n"s);
    EXPECT_GT(png.size(), 10000u);  // a page with pictures on it, not a blank one
}

// The page's layout in a frame of a given width: whether anything is wider
// than the window, and, for each grid row but its last, the width it leaves
// empty against its narrowest tile's.
std::string layout_harness(int width) {
    return R"(<!DOCTYPE html><html><body><pre id="r">pending</pre>
<iframe id="f" src="out/index.html" style="border:0;width:)" +
           std::to_string(width) + R"(px;height:3000px"></iframe>
<script>
const f = document.getElementById('f');
f.addEventListener('load', () => setTimeout(() => {
  const d = f.contentDocument;
  const lines = ['scroll ' + d.documentElement.scrollWidth + ' ' + d.documentElement.clientWidth];
  let worst = 0, narrowest = 1e9, rows = 0;
  for (const g of d.querySelectorAll('.grid')) {
    const tiles = [...g.children];
    const byTop = new Map();
    for (const t of tiles) {
      const r = t.getBoundingClientRect();
      narrowest = Math.min(narrowest, r.width);
      const row = byTop.get(Math.round(r.top)) || [];
      row.push(r);
      byTop.set(Math.round(r.top), row);
    }
    const tops = [...byTop.keys()].sort((a, b) => a - b);
    const inner = g.getBoundingClientRect();
    for (const top of tops.slice(0, -1)) {
      const row = byTop.get(top);
      const right = Math.max(...row.map(r => r.right));
      const left = Math.min(...row.map(r => r.left));
      worst = Math.max(worst, (inner.right - right) + (left - inner.left));
      rows++;
    }
  }
  lines.push('rows ' + rows + ' empty ' + Math.round(worst) + ' tile ' + Math.round(narrowest));
  document.getElementById('r').textContent = lines.join('\n') + '\nend';
}, 200));
</script></body></html>
)";
}

// A --tree run with damaged, failed, duplicate and renamed inputs and a
// 200-character Age name, in headless Chromium at 400 and 1280 pixels: the
// page is never wider than the window, no row of tiles but a grid's last
// leaves a tile's width empty, and a screenshot of each is kept in the
// build folder for a person to look at.
TEST(PageInABrowser, FitsAnyWidth) {
    if (const std::string why = missing_tools(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const tarnel::test::scratch_dir dir;
    const std::string long_age(200, 'W');
    const auto drawn = tarnel::test::run_program(
        convert, dir.path(),
        {"-size", "64x48", "xc:teal", "-quality", "80", (dir.path() / "p.jpg").string()});
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    const std::string jpeg = tarnel::test::read_file(dir.path() / "p.jpg");
    file_map laid;
    // Two of the long Age name, 20 of the Harbour (rows of tiles at any
    // width), 6 of the Dock.
    for (unsigned k = 0; k < 28; ++k) {
        const std::string age = k < 2 ? long_age : k < 22 ? "Harbour" : "Dock";
        std::string input = k < 22 ? "in/quay/" : "in/dock/";
        input.append("shot ").append(std::to_string(k)).append(".tarnel");
        laid[input] = build::gzip(build::jpeg_resource({{0x00, 0x01, static_cast<std::uint8_t>(k)},
                                                        age,
                                                        "View " + std::to_string(k),
                                                        jpeg + std::to_string(k)}));
    }
    laid["in/dock/the same as 22.tarnel"] = laid["in/dock/shot 22.tarnel"];          // a duplicate
    laid["in/dock/cut copy.tarnel"] = laid["in/dock/shot 23.tarnel"].substr(0, 90);  // failed, no part
    laid["in/dock/cut.tarnel"] =                                                     // damaged, with its part
        build::gzip(build::jpeg_resource({{0x00, 0x02, 0x00}, "Dock", "Cut", jpeg + std::string(3000, 'x')}))
            .substr(0, 200);
    laid["in/dock/note.tarnel"] = note;
    laid["out/dock/Dock - View 24(0118).jpg"] = "the user's own";  // beside it: renamed
    tarnel::test::lay_out(dir.path(), laid);
    const auto run = run_all(dir.path(), {"-q", "--rename", "--html", "--tree", "-C", "out", "in"});
    EXPECT_EQ(run.status, 1) << run.err;
    const std::string page = tarnel::test::read_file(dir.path() / "out" / "index.html");
    EXPECT_NE(page.find("<span class=\"tag\">renamed: Dock - View 24(0118) (2).jpg</span>"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("also in " + native("in/dock/the same as 22.tarnel")), std::string::npos);
    EXPECT_NE(page.find("<a href=\"#damaged\">Damaged inputs (1)</a><a href=\"#failed\">Failed (1)</a>"
                        "<a href=\"#skipped\">Skipped (1)</a>"),
              std::string::npos);
    for (const int width : {400, 1280}) {
        SCOPED_TRACE(width);
        tarnel::test::write_file(dir.path() / "layout.html", layout_harness(width));
        const auto shown = tarnel::test::run_program(
            "/usr/bin/timeout", dir.path(),
            {"120", chromium, "--headless", "--no-sandbox", "--disable-gpu", "--allow-file-access-from-files",
             "--hide-scrollbars", "--virtual-time-budget=10000", "--dump-dom",
             "file://" + (dir.path() / "layout.html").string()});
        const std::size_t at = shown.out.find("<pre id=\"r\">");
        ASSERT_NE(at, std::string::npos) << shown.out << shown.err;
        std::istringstream lines(shown.out.substr(at + 12));
        std::string scroll, rows;
        std::getline(lines, scroll);
        std::getline(lines, rows);
        EXPECT_EQ(scroll, "scroll " + std::to_string(width) + " " + std::to_string(width));
        int row_count = 0, empty = 0, tile = 0;
        ASSERT_EQ(std::sscanf(rows.c_str(), "rows %d empty %d tile %d", &row_count, &empty, &tile), 3)
            << rows;
        EXPECT_GT(row_count, 0) << rows;  // rows to measure: the Harbour's 7 pictures fill more than one
        EXPECT_LE(empty, tile) << rows;
        const fs::path shot = fs::path(TARNEL_BUILD_DIR) / ("tree-page-" + std::to_string(width) + ".png");
        fs::remove(shot);
        tarnel::test::run_program(
            "/usr/bin/timeout", dir.path(),
            {"120", chromium, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
             "--window-size=" + std::to_string(width) + ",1400", "--screenshot=" + shot.string(),
             "file://" + (dir.path() / "out" / "index.html").string()});
        EXPECT_TRUE(fs::exists(shot));
    }
}
#endif

}  // namespace
