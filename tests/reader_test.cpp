#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>

#include "files/file_io.hpp"
#include "files/made_file.hpp"
#include "resource/file_stream.hpp"
#include "resource/resource_reader.hpp"
#include "test_support.hpp"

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

// Copies into a made file from an in-memory stream and from a file through
// file_streambuf (the kernel's file-to-file copy where there is one), after
// a few bytes have been read through the stream's block: the copy must
// start exactly at the read position whatever was read ahead.
TEST(ReaderCopy, CopiesCountOrRestAndReportsShortfall) {
    const tarnel::test::scratch_dir dir;
    const tarnel::test::cwd_guard in_dir(dir.path());
    std::string data;
    for (std::size_t k = 0; k < 3 * rr::block_size + 5; ++k) {
        data.push_back(static_cast<char>('a' + k % 23));
    }
    tarnel::test::write_file("source", data);
    std::ostringstream messages;
    const tarnel::console io{messages, messages};

    auto copy_twice = [&](std::istream& in, std::uint64_t first) {
        tarnel::made_file out;
        EXPECT_TRUE(out.create_output("copy", {}, io));
        EXPECT_EQ(rr::copy_bytes(in, first, out), first);
        EXPECT_EQ(rr::copy_to_end(in, out), data.size() - 7 - first);
        EXPECT_TRUE(out.commit());
        EXPECT_EQ(tarnel::test::read_file("copy"), data.substr(7));
    };
    {
        std::istringstream in(data);
        in.ignore(7);
        copy_twice(in, rr::block_size + 1);
    }
    {
        const int fd = tarnel::file_io::open_for_reading("source");
        ASSERT_GE(fd, 0);
        tarnel::file_streambuf buffer(fd, 4096);
        std::istream in(&buffer);
        in.ignore(7);
        copy_twice(in, 100);  // from the block, then from the file
        EXPECT_FALSE(rr::read_failed(in));
        tarnel::file_io::close_file(fd);
    }
    {
        std::istringstream in("short");
        tarnel::made_file out;
        ASSERT_TRUE(out.create_output("short", {}, io));
        EXPECT_EQ(rr::copy_bytes(in, 0xFFFFFFFFu, out), 5u);
        EXPECT_TRUE(out.commit());
        EXPECT_EQ(tarnel::test::read_file("short"), "short");
    }
    EXPECT_EQ(messages.str(), "");
    EXPECT_EQ(tarnel::test::snapshot(dir.path()),
              (tarnel::test::file_map{{"source", data}, {"copy", data.substr(7)}, {"short", "short"}}));
}

TEST(ReaderFileStream, SeeksBackAndTellsAReadErrorFromTheEnd) {
    const tarnel::test::scratch_dir dir;
    const tarnel::test::cwd_guard in_dir(dir.path());
    tarnel::test::write_file("source", "0123456789");
    const int fd = tarnel::file_io::open_for_reading("source");
    ASSERT_GE(fd, 0);
    {
        tarnel::file_streambuf buffer(fd, 4);  // a block smaller than the file
        std::istream in(&buffer);
        EXPECT_TRUE(rr::skip(in, 6));
        ASSERT_TRUE(rr::seek_to(in, 1));
        EXPECT_EQ(rr::read_byte(in), '1');
        EXPECT_FALSE(rr::skip(in, 20));
        EXPECT_FALSE(rr::read_failed(in));  // the end, not an error
        ASSERT_TRUE(rr::seek_to(in, 8));
        EXPECT_EQ(rr::read_u16le(in), '8' | '9' << 8);
    }
    tarnel::file_io::close_file(fd);
#ifndef _WIN32
    // A folder opens but cannot be read: the reads fail with EISDIR.
    const int folder = tarnel::file_io::open_for_reading(".");
    ASSERT_GE(folder, 0);
    {
        tarnel::file_streambuf buffer(folder);
        std::istream in(&buffer);
        EXPECT_EQ(rr::read_byte(in), std::nullopt);
        EXPECT_TRUE(rr::read_failed(in));
    }
    tarnel::file_io::close_file(folder);
#endif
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
