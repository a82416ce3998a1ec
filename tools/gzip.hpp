// gzip-compressing helpers built on zlib, for making Tarnel files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnel::build {

// The gzip stream (header, deflate data, CRC-32 and length trailer) of data.
// strategy is zlib's (0 default, 3 run-length encoding only).
std::string gzip(std::string_view data, int level = 6, int strategy = 0);

// A gzip member with the optional header fields, for testing the framing.
struct member_options {
    std::string extra;                   // FEXTRA when not empty
    std::optional<std::string> name;     // FNAME
    std::optional<std::string> comment;  // FCOMMENT
    bool header_crc = false;             // FHCRC
    int level = 6;
};
std::string gzip_member(std::string_view data, const member_options& options);

// A gzip stream of data whose first flush_at bytes inflate to data's first
// `at` bytes (a sync flush there), as a writer that sends a stream's start
// and then holds gives it.
struct flushed_gzip {
    std::string bytes;
    std::size_t flush_at = 0;
};
flushed_gzip gzip_flushed_at(std::string_view data, std::size_t at);

// Raw deflate data (no wrapper) of data.
std::string raw_deflate(std::string_view data, int level = 6);

// The reference inflater: what zlib's raw inflate delivers from the deflate
// data that starts at `header` in gz, up to where it stops (the end of the
// bytes, damage, or the end of the stream).
std::string inflatable(std::string_view gz, std::size_t header);

// zlib's reason for refusing a gzip stream as damaged, or "" when it takes it.
std::string zlib_refusal(std::string_view gz);

// Writes the bytes to a file as they are (compress them first with gzip()
// for a compressed one). False on failure.
bool write_file(const std::string& path, std::string_view bytes);

}  // namespace tarnel::build
