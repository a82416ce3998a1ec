// One picture resource, large enough that a cut lands in the middle of its
// deflate data, and the damaged forms of its gzip file that the tests of
// damaged inputs share: each row states what the temp file keeps and what
// picture -e writes from it.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "gzip.hpp"
#include "messages.hpp"
#include "resource_builder.hpp"

namespace tarnel::test::damaged_inputs {

// Compressible enough to take several deflate blocks.
inline const std::string big_picture = build::seeded_picture(300000, 12345, 11);
inline const build::jpeg_fields big_fields{{0x00, 0x2A, 0x07}, "Garden", "Bench", big_picture};
inline const std::string big_jpeg = build::jpeg_resource(big_fields);
inline const std::string big_jpeg_gz = build::gzip(big_jpeg);
inline const std::string& jpeg_name = garden_bench_name;
inline const std::string& jpeg_messages = garden_bench_messages;

// The damage message for the input "in".
inline std::string damaged(const std::string& reason) { return damaged_input("in", reason); }

inline std::string with_byte_flipped(std::string data, std::size_t from_end) {
    data[data.size() - from_end] = static_cast<char>(data[data.size() - from_end] ^ 0x5A);
    return data;
}

// Where a cut leaves the expanded data, as raw inflate of the cut input
// delivers it: what the tool must keep.
inline std::size_t inflatable_from(const std::string& gz) { return build::inflatable(gz, 10).size(); }

struct gz_case {
    const char* what;
    std::string input;
    std::string reason;
    std::size_t kept;  // the temp file holds exactly this much of the expanded data
    // What -e writes from it: the picture's first bytes, or nothing where
    // too little was expanded to hold a datatype (the run then says
    // "Unrecognised datatype").
    std::optional<std::string> picture;
};

inline void PrintTo(const gz_case& c, std::ostream* os) { *os << c.what; }

// The picture of the first `kept` bytes of the resource.
inline std::string picture_in_first(std::size_t kept) {
    return big_jpeg.substr(0, kept).substr(big_jpeg.size() - big_picture.size());
}

// The data is whole up to the damage: a wrong checksum or length is found
// only after every byte was inflated, and each of those bytes is kept.
inline std::vector<gz_case> damaged_gzip_cases() {
    const std::string half = big_jpeg_gz.substr(0, big_jpeg_gz.size() / 2);
    return {
        {"cut_in_the_middle", half, "the data ends early", inflatable_from(half),
         picture_in_first(inflatable_from(half))},
        {"cut_in_the_trailer", big_jpeg_gz.substr(0, big_jpeg_gz.size() - 3), "the data ends early",
         big_jpeg.size(), big_picture},
        {"wrong_crc", with_byte_flipped(big_jpeg_gz, 6), "wrong checksum", big_jpeg.size(), big_picture},
        {"wrong_length", with_byte_flipped(big_jpeg_gz, 2), "wrong length", big_jpeg.size(), big_picture},
        // Byte 10 starts the deflate data: BFINAL 1, BTYPE 3, a block type
        // that does not exist.
        {"corrupt_deflate_data", big_jpeg_gz.substr(0, 10) + "\xFF" + big_jpeg_gz.substr(11), "damaged data",
         0, std::nullopt},
    };
}

}  // namespace tarnel::test::damaged_inputs
