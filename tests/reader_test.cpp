// The reader of the temp file, over real files: the primitives, the end of
// the data at the known length only, read errors kept apart from the end,
// the header read once, and the copy to a made file.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <sstream>
#include <string>

#include "files/staged_output.hpp"
#include "platform/file_io.hpp"
#include "resource/header.hpp"
#include "resource/resource_reader.hpp"
#include "resource_builder.hpp"
#include "test_support.hpp"

namespace {

using tarnel::resource_reader;

std::string bytes(std::initializer_list<int> values) {
    std::string data;
    for (int v : values) {
        data.push_back(static_cast<char>(v));
    }
    return data;
}

// A file holding `data` in a scratch folder, open for reading, with a reader
// over it that believes the file holds `length` bytes (by default its size).
class file_reader {
public:
    explicit file_reader(const std::string& data,
                         std::uint64_t length = std::numeric_limits<std::uint64_t>::max(),
                         std::size_t block_size = resource_reader::default_block_size)
        : path_(dir_.path() / "data") {
        tarnel::test::write_file(path_, data);
        fd_ = tarnel::file_io::open_for_reading(path_.string());
        reader_ = std::make_unique<resource_reader>(
            fd_, length == std::numeric_limits<std::uint64_t>::max() ? data.size() : length, block_size);
    }
    ~file_reader() { tarnel::file_io::close_file(fd_); }
    file_reader(const file_reader&) = delete;
    file_reader& operator=(const file_reader&) = delete;
    resource_reader& operator*() { return *reader_; }
    resource_reader* operator->() { return reader_.get(); }

private:
    tarnel::test::scratch_dir dir_;
    tarnel::test::fs::path path_;
    int fd_ = -1;
    std::unique_ptr<resource_reader> reader_;
};

TEST(ReaderIntegers, LittleEndianAndUnsigned) {
    file_reader in(
        bytes({0x34, 0x12, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0xFE}));
    EXPECT_EQ(in->read_u16le(), 0x1234);
    EXPECT_EQ(in->read_u16le(), 65535);  // never -1
    EXPECT_EQ(in->read_u32le(), 0x12345678u);
    EXPECT_EQ(in->read_u32le(), 0xFFFFFFFFu);
    EXPECT_EQ(in->read_byte(), 0x80);  // not sign-extended
    EXPECT_EQ(in->read_byte(), 0xFE);
    EXPECT_EQ(in->read_byte(), std::nullopt);
    EXPECT_EQ(in->read_error(), 0);
}

TEST(ReaderEndOfData, EveryPrimitiveSaysSo) {
    {
        file_reader in(bytes({0x01}));
        EXPECT_EQ(in->read_u16le(), std::nullopt);
    }
    {
        file_reader in(bytes({0x01, 0x02, 0x03}));
        EXPECT_EQ(in->read_u32le(), std::nullopt);
    }
    {
        file_reader in(bytes({0x01, 0x02}));
        EXPECT_EQ(in->read_resource_id(), std::nullopt);
    }
    {
        file_reader in(bytes({1, 2, 3}));
        EXPECT_FALSE(in->skip(4));
        EXPECT_EQ(in->position(), 3u);
        EXPECT_EQ(in->read_byte(), std::nullopt);
    }
    {
        file_reader in(bytes({1, 2, 3}));
        EXPECT_TRUE(in->skip(3));
        EXPECT_EQ(in->read_byte(), std::nullopt);
        EXPECT_EQ(in->read_error(), 0);
    }
}

// The data ends at the known length, not where the file does: bytes a file
// holds beyond it (appended behind the run's back) are not data.
TEST(ReaderEndOfData, IsTheKnownLength) {
    file_reader in("0123456789", 4);
    std::string out;
    EXPECT_FALSE(in->read_bytes(10, out));
    EXPECT_EQ(out, "0123");
    EXPECT_EQ(in->read_error(), 0);
}

TEST(ReaderBytes, ShortDataKeepsWhatArrivedAndInventsNothing) {
    file_reader in("abc");
    std::string out = "x";
    EXPECT_FALSE(in->read_bytes(0xFFFFFFFFu, out));  // a 4 GiB claim on 3 bytes
    EXPECT_EQ(out, "xabc");
    EXPECT_LT(out.capacity(), 4096u);
}

TEST(ReaderBytes, ReadsAcrossBlocksAndStopsAtCount) {
    std::string data(10'000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<char>(i * 7);
    }
    file_reader in(data + "tail", std::numeric_limits<std::uint64_t>::max(), 4096);
    std::string out;
    ASSERT_TRUE(in->read_bytes(data.size(), out));
    EXPECT_EQ(out, data);
    EXPECT_EQ(in->read_byte(), 't');
}

TEST(ReaderPosition, SeekGoesBackEvenAfterTheEnd) {
    file_reader in("0123456789", std::numeric_limits<std::uint64_t>::max(),
                   4);  // a block smaller than the file
    EXPECT_TRUE(in->skip(6));
    in->seek_to(1);
    EXPECT_EQ(in->read_byte(), '1');
    EXPECT_FALSE(in->skip(20));
    in->seek_to(3);
    EXPECT_EQ(in->read_byte(), '3');
    EXPECT_TRUE(in->skip(2));
    EXPECT_EQ(in->read_byte(), '6');
    in->seek_to(8);
    EXPECT_EQ(in->read_u16le(), '8' | '9' << 8);
    in->seek_to(100);
    EXPECT_EQ(in->read_byte(), std::nullopt);
    EXPECT_EQ(in->read_error(), 0);
}

// A file that holds fewer bytes than were written to it was cut behind the
// run's back: its end is a read error, never the end of the data. The bytes
// read before it stay readable.
TEST(ReaderReadError, AFileShorterThanItsLengthIsAReadError) {
    file_reader in("0123456789", 20, 4);
    std::string out;
    EXPECT_FALSE(in->read_bytes(20, out));
    EXPECT_EQ(out, "0123456789");
    EXPECT_NE(in->read_error(), 0);
    in->seek_to(8);  // still in the last block read
    EXPECT_EQ(in->read_byte(), '8');
    in->seek_to(0);  // no more is read after an error
    EXPECT_EQ(in->read_byte(), std::nullopt);
}

#ifndef _WIN32
TEST(ReaderReadError, AFailedReadIsNotTheEnd) {
    // A folder opens but cannot be read: the reads fail with EISDIR.
    const int folder = tarnel::file_io::open_for_reading(".");
    ASSERT_GE(folder, 0);
    {
        resource_reader in(folder, 100);
        EXPECT_EQ(in.read_byte(), std::nullopt);
        EXPECT_EQ(in.read_error(), EISDIR);
    }
    tarnel::file_io::close_file(folder);
}
#endif

// The header at every length of the data: each field is there exactly when
// the data reaches past it.
TEST(ReaderHeader, EachFieldIsPresentOnlyWhenTheDataHoldsIt) {
    std::string data = tarnel::build::header(0x19, {0x00, 0x2A, 0x07});
    data[36] = '\x05';
    for (std::size_t length = 0; length <= data.size(); ++length) {
        SCOPED_TRACE(length);
        file_reader in(data.substr(0, length));
        const tarnel::resource_header header = tarnel::read_resource_header(*in);
        EXPECT_EQ(header.text_type, length > 36 ? std::optional<std::uint8_t>(5) : std::nullopt);
        EXPECT_EQ(header.datatype, length > 38 ? std::optional<std::uint8_t>(0x19) : std::nullopt);
        EXPECT_EQ(header.resource_id,
                  length >= 54 ? std::optional<tarnel::id_bytes>({0x00, 0x2A, 0x07}) : std::nullopt);
        EXPECT_EQ(in->read_error(), 0);
    }
}

// Copies into a made file, from the block and then file to file (the
// kernel's copy where there is one), after a few bytes were read through the
// block: the copy starts exactly at the position whatever was read ahead.
TEST(ReaderCopy, CopiesCountOrRestAndStopsAtTheEnd) {
    const tarnel::test::scratch_dir dir;
    const tarnel::test::cwd_guard in_dir(dir.path());
    std::string data;
    for (std::size_t k = 0; k < 300'005; ++k) {
        data.push_back(static_cast<char>('a' + k % 23));
    }
    for (const std::size_t block : {std::size_t{4096}, resource_reader::default_block_size}) {
        SCOPED_TRACE(block);
        file_reader in(data, std::numeric_limits<std::uint64_t>::max(), block);
        std::string start;
        ASSERT_TRUE(in->read_bytes(7, start));
        tarnel::staged_output out;
        ASSERT_TRUE(out.create("copy", {}).ok());
        EXPECT_EQ(in->copy_to(out.data(), 100), 100u);  // from the block
        EXPECT_EQ(in->copy_to(out.data(), 70'000), 70'000u);
        EXPECT_EQ(in->copy_rest_to(out.data()), data.size() - 70'107);
        EXPECT_EQ(in->copy_rest_to(out.data()), 0u);
        EXPECT_EQ(in->read_error(), 0);
        // Every byte that reached the file, through the kernel or the
        // block, is counted by its owner.
        EXPECT_EQ(out.data().size_written(), data.size() - 7);
        ASSERT_TRUE(out.commit().ok());
        EXPECT_EQ(tarnel::test::read_file("copy"), data.substr(7));
    }
    {
        file_reader in("short");
        tarnel::staged_output out;
        ASSERT_TRUE(out.create("short", {}).ok());
        EXPECT_EQ(in->copy_to(out.data(), 0xFFFFFFFFu), 5u);
        EXPECT_TRUE(out.commit().ok());
    }
    {
        file_reader in("0123456789", 30);  // cut behind the run's back
        tarnel::staged_output out;
        ASSERT_TRUE(out.create("cut", {}).ok());
        EXPECT_EQ(in->copy_rest_to(out.data()), 10u);
        EXPECT_NE(in->read_error(), 0);
    }
    EXPECT_EQ(tarnel::test::snapshot(dir.path()),
              (tarnel::test::file_map{{"copy", data.substr(7)}, {"short", "short"}}));
}

struct id_case {
    int first, second, third;
    const char* rendered;  // the name's form
    const char* digits;    // the id's own, which no other id shares
};

void PrintTo(const id_case& c, std::ostream* os) { *os << c.rendered; }

class ResourceIdRendering : public ::testing::TestWithParam<id_case> {};

TEST_P(ResourceIdRendering, HexWithoutLeadingZerosAndTwoDigitsAByte) {
    const id_case c = GetParam();
    file_reader in(bytes({c.first, c.second, c.third}));
    const auto id = in->read_resource_id();
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(tarnel::id_name_form(*id), c.rendered);
    EXPECT_EQ(tarnel::id_digits(*id), c.digits);
}

INSTANTIATE_TEST_SUITE_P(Table, ResourceIdRendering,
                         ::testing::Values(id_case{0x05, 0x00, 0x1C, "501c", "05001c"},
                                           id_case{0x00, 0x00, 0x00, "000", "000000"},
                                           id_case{0xFF, 0x10, 0x0A, "ff10a", "ff100a"},
                                           id_case{0x01, 0xAB, 0x00, "1ab0", "01ab00"},
                                           id_case{0x1A, 0x0B, 0x00, "1ab0", "1a0b00"},
                                           id_case{0x00, 0x2A, 0x07, "02a7", "002a07"},
                                           id_case{0x0F, 0xF0, 0x10, "ff010", "0ff010"}));

}  // namespace
