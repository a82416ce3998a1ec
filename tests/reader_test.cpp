#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>

#include "resource/resource_reader.hpp"

namespace rr = tarnel::resource_reader;

namespace {

std::istringstream bytes(std::initializer_list<int> values) {
    std::string data;
    for (int v : values) {
        data.push_back(static_cast<char>(v));
    }
    return std::istringstream(data);
}

TEST(ReaderIntegers, LittleEndianAndUnsigned) {
    auto in = bytes({0x34, 0x12, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(rr::read_u16le(in), 0x1234);
    EXPECT_EQ(rr::read_u16le(in), 65535);  // never -1
    EXPECT_EQ(rr::read_u32le(in), 0x12345678u);
    EXPECT_EQ(rr::read_u32le(in), 0xFFFFFFFFu);
    EXPECT_EQ(rr::read_byte(in), std::nullopt);
}

TEST(ReaderIntegers, HighBytesAreNotSignExtended) {
    auto in = bytes({0x80, 0xFE});
    EXPECT_EQ(rr::read_byte(in), 0x80);
    EXPECT_EQ(rr::read_byte(in), 0xFE);
}

TEST(ReaderEndOfInput, EveryPrimitiveSaysSo) {
    {
        auto in = bytes({0x01});
        EXPECT_EQ(rr::read_u16le(in), std::nullopt);
    }
    {
        auto in = bytes({0x01, 0x02, 0x03});
        EXPECT_EQ(rr::read_u32le(in), std::nullopt);
    }
    {
        auto in = bytes({0x01, 0x02});
        EXPECT_EQ(rr::read_resource_id(in), std::nullopt);
    }
    {
        auto in = bytes({1, 2, 3});
        EXPECT_FALSE(rr::skip(in, 4));
        EXPECT_EQ(rr::read_byte(in), std::nullopt);
    }
    {
        auto in = bytes({1, 2, 3});
        EXPECT_TRUE(rr::skip(in, 3));
        EXPECT_EQ(rr::read_byte(in), std::nullopt);
    }
}

TEST(ReaderBytes, ShortInputKeepsWhatArrivedAndInventsNothing) {
    std::istringstream in("abc");
    std::string out = "x";
    EXPECT_FALSE(rr::read_bytes(in, 0xFFFFFFFFu, out));  // a 4 GiB claim on 3 bytes
    EXPECT_EQ(out, "xabc");
    EXPECT_LT(out.capacity(), 2 * rr::block_size);
}

TEST(ReaderBytes, ReadsAcrossBlocksAndStopsAtCount) {
    std::string data(rr::block_size * 2 + 17, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<char>(i * 7);
    }
    std::istringstream in(data + "tail");
    std::string out;
    ASSERT_TRUE(rr::read_bytes(in, data.size(), out));
    EXPECT_EQ(out, data);
    EXPECT_EQ(rr::read_byte(in), 't');
}

TEST(ReaderPosition, SeekGoesBackEvenAfterTheEnd) {
    std::istringstream in("0123456789");
    EXPECT_FALSE(rr::skip(in, 20));
    ASSERT_TRUE(rr::seek_to(in, 3));
    EXPECT_EQ(rr::read_byte(in), '3');
    EXPECT_TRUE(rr::skip(in, 2));
    EXPECT_EQ(rr::read_byte(in), '6');
}

TEST(ReaderCopy, CopiesCountOrRestAndReportsShortfall) {
    const std::string data(rr::block_size + 5, 'q');
    {
        std::istringstream in(data);
        std::ostringstream out;
        EXPECT_EQ(rr::copy_bytes(in, 10, out), 10u);
        EXPECT_EQ(out.str(), std::string(10, 'q'));
        EXPECT_EQ(rr::copy_to_end(in, out), data.size() - 10);
        EXPECT_EQ(out.str(), data);
    }
    {
        std::istringstream in("short");
        std::ostringstream out;
        EXPECT_EQ(rr::copy_bytes(in, 0xFFFFFFFFu, out), 5u);
        EXPECT_EQ(out.str(), "short");
    }
}

struct id_case {
    int first, second, third;
    const char* rendered;
};

void PrintTo(const id_case& c, std::ostream* os) { *os << c.rendered; }

class ResourceIdRendering : public ::testing::TestWithParam<id_case> {};

TEST_P(ResourceIdRendering, HexWithoutLeadingZeros) {
    const id_case c = GetParam();
    auto in = bytes({c.first, c.second, c.third});
    EXPECT_EQ(rr::read_resource_id(in), c.rendered);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ResourceIdRendering,
    ::testing::Values(id_case{0x05, 0x00, 0x1C, "501c"}, id_case{0x00, 0x00, 0x00, "000"},
                      id_case{0xFF, 0x10, 0x0A, "ff10a"}, id_case{0x01, 0xAB, 0x00, "1ab0"},
                      id_case{0x1A, 0x0B, 0x00, "1ab0"}, id_case{0x00, 0x2A, 0x07, "02a7"},
                      id_case{0x0F, 0xF0, 0x10, "ff010"}));

}  // namespace
