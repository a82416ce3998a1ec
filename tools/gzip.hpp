// gzip-compressing helpers built on zlib, for making Tarnel files.
#pragma once

#include <string>
#include <string_view>

namespace tarnel::build {

// The gzip stream (header, deflate data, CRC-32 and length trailer) of data.
std::string gzip(std::string_view data, int level = 6);

// Writes bytes to a file, gzip-compressed or as they are. False on failure.
bool write_file(const std::string& path, std::string_view bytes);

}  // namespace tarnel::build
