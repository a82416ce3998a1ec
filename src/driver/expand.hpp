// The expansion of the input into the temp file, "<input>.temp".
#pragma once

#include <cstdint>
#include <string>

#include "console.hpp"
#include "files/made_file.hpp"

namespace tarnel {

// In a build with ISA-L, a regular file smaller than this is inflated by
// zlib first. Measured (bench/README.md, "Engine cut-off"): from 32 KiB of
// compressed text on, ISA-L's faster inflate outweighs its start (0.15 ms
// saved at 32 KiB, 0.9 ms at 128 KiB); below, zlib is as fast or faster. On
// stored data (pictures deflate cannot shrink) ISA-L's start costs 0.05 to
// 0.1 ms at every size up to 128 KiB, which the gain on text outweighs.
inline constexpr std::int64_t isal_worth_from = 32 * 1024;

std::string temp_name_for(const std::string& input_name);

// What becomes of the temp file.
enum class temp_use {
    read_back,  // made under its name at once, read back, then deleted
    kept,       // the product (-x): appears under its name at temp.commit()
};

// Expands the input into the temp file, which stays open in `temp`; the
// count of its bytes is temp.size_written(). Done, damaged (reported; the
// temp file holds what was expanded before the damage) or failed
// (reported; nothing is left).
stage_result expand_to_temp(const std::string& input_name, temp_use use, made_file& temp, const console& io);

}  // namespace tarnel
