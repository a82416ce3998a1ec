#include "resource/naming.hpp"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
