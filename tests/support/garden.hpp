// The small picture resource that the folder tool's end-to-end tests share
// (a bench in a garden), its output's name, and the damaged copy whose
// every byte of data is there but whose checksum is wrong.
#pragma once

#include <string>

#include "gzip.hpp"
#include "resource_builder.hpp"

namespace tarnel::test {

inline const std::string garden_picture = std::string("\xFF\xD8 a picture \x00\xFF\xD9", 16);
inline const std::string garden_data =
    build::jpeg_resource({{0x00, 0x2A, 0x07}, "Garden", "Bench", garden_picture});
inline const std::string garden = build::gzip(garden_data);
inline const std::string garden_name = "Garden - Bench(02a7).jpg";

// A copy whose CRC-32 in the gzip trailer is wrong: damaged, though every
// byte of its data is there.
inline std::string with_wrong_checksum(const std::string& gz) {
    return gz.substr(0, gz.size() - 8) + "\xDE\xAD\xBE\xEF" + gz.substr(gz.size() - 4);
}

}  // namespace tarnel::test
