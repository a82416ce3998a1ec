// A resource whose expanded data passes 4 GiB: 32-bit counters anywhere on
// the way (an engine's output count, the gzip length modulo 2^32, a stream
// offset) would cut or corrupt it. Slow (several GiB through the disk), so
// it carries the ctest label "large", which CI runs and the quick command
// leaves out.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gzip.hpp"
#include "resource_builder.hpp"
#include "test_support.hpp"

namespace {

namespace build = tarnel::build;

constexpr std::uint64_t picture_size = (std::uint64_t{4} << 30) + (1 << 20) + 7;
constexpr std::size_t pattern_size = 4096;

// The picture repeats one block of noise: deflate finds the repeats, so the
// input stays small while the expanded data is large.
std::string noise_block() {
    std::string block(pattern_size, '\0');
    std::uint32_t state = 2024;
    for (char& c : block) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return block;
}

// Writes the gzip file of the resource, streaming, and returns the
// picture's CRC-32.
std::uint32_t write_large_resource(const std::string& path) {
    const std::string head = build::jpeg_head({{0x00, 0x2A, 0x07}, "Garden", "Bench", ""});
    const std::string block = noise_block();
    std::ofstream out(path, std::ios::binary);
    z_stream strm{};
    deflateInit2(&strm, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::vector<char> buffer(1 << 20);
    auto feed = [&](const char* data, std::size_t size, int flush) {
        strm.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        strm.avail_in = static_cast<uInt>(size);
        do {
            strm.next_out = reinterpret_cast<Bytef*>(buffer.data());
            strm.avail_out = static_cast<uInt>(buffer.size());
            deflate(&strm, flush);
            out.write(buffer.data(), static_cast<std::streamsize>(buffer.size() - strm.avail_out));
        } while (strm.avail_out == 0);
    };
    feed(head.data(), head.size(), Z_NO_FLUSH);
    uLong crc = crc32(0, nullptr, 0);
    std::string chunk;
    for (int k = 0; k < 256; ++k) {
        chunk += block;  // 1 MiB of the pattern
    }
    for (std::uint64_t left = picture_size; left > 0;) {
        const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(step));
        feed(chunk.data(), step, left == step ? Z_FINISH : Z_NO_FLUSH);
        left -= step;
    }
    deflateEnd(&strm);
    return static_cast<std::uint32_t>(crc);
}

TEST(Large, ExpandedDataPastFourGibibytesExtractsWhole) {
    const tarnel::test::scratch_dir dir;
    const std::uint32_t expected_crc = write_large_resource((dir.path() / "in").string());
    // Over 8 GiB pass through the disk: a slow one takes minutes, which the
    // minute other runs get would cut (ctest's own limit is 20 minutes).
    const auto r = tarnel::test::run_tool_for_long(dir.path(), {"-e", "in"}, std::chrono::minutes(18));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const auto picture = dir.path() / "Garden - Bench(02a7).jpg";
    ASSERT_TRUE(std::filesystem::exists(picture));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "in.temp"));
    EXPECT_EQ(std::filesystem::file_size(picture), picture_size);

    std::ifstream in(picture, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    uLong crc = crc32(0, nullptr, 0);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(in.gcount()));
    }
    EXPECT_EQ(static_cast<std::uint32_t>(crc), expected_crc);
}

}  // namespace
