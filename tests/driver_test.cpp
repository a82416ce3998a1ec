#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "driver/command_line.hpp"
#include "driver/run.hpp"
#include "test_support.hpp"

namespace {

using tarnel::extract_mode;

struct switch_case {
    std::vector<const char*> args;  // after the program name
    std::optional<extract_mode> mode;
};

void PrintTo(const switch_case& c, std::ostream* os) {
    for (const char* arg : c.args) {
        *os << '[' << arg << ']';
    }
}

class ParseSwitch : public ::testing::TestWithParam<switch_case> {};

TEST_P(ParseSwitch, SelectsModeFromTheFirstTwoCharacters) {
    std::vector<const char*> argv{"tarnel_extract"};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    const int argc = static_cast<int>(argv.size());
    argv.push_back(nullptr);
    EXPECT_EQ(tarnel::parse_switch(argc, argv.data()), GetParam().mode);
}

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
    const tarnel::test::cwd_guard in_dir(dir.path());
    tarnel::test::write_file("sample", "data");
    std::ostringstream out;
    std::ostringstream err;
    const tarnel::console io{out, err};
    const char* argv[] = {"tarnel_extract", "-h", "sample", nullptr};
    EXPECT_EQ(tarnel::run(3, argv, io), 1);
    EXPECT_EQ(out.str(), std::string(tarnel::test::banner) + std::string(tarnel::test::usage_text));
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(tarnel::test::snapshot(dir.path()), (tarnel::test::file_map{{"sample", "data"}}));
}

}  // namespace
