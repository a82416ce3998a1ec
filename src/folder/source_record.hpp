// What an output of the folder tool remembers of the input it came from, so
// that a later run learns "the same bytes are there" from the two files'
// states instead of inflating the input and reading the output: 53 bytes in
// the output's extended attribute "user.tarnel_extract",
//
//   offset  size  field (integers little-endian)
//        0     1  the record's version: 1
//        1     4  the input's device (st_dev; Linux's fit 32 bits)
//        5     8  the input's inode
//       13     8  the input's size
//       21     8  the input's modification time, nanoseconds since the epoch
//       29     8  the input's change time, the same
//       37     8  the output's size once its last byte was written
//       45     8  the output's modification time then
//
// small enough to live in an ext4 inode of 256 bytes beside nothing else (a
// record in a block of its own would double the disk a small output takes).
// A record of another version or length is none.
//
// It is trusted as a quick check is: where the input is the file it names,
// unchanged in size and both times, and the output still has its size and
// modification time, the output holds the input's bytes. It is set only on
// an output that holds exactly the bytes of a whole input (never a damaged
// input's part), and setting it writes nothing else to the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_io.hpp"

namespace tarnel {

inline constexpr const char* source_record_name = "user.tarnel_extract";
inline constexpr std::size_t source_record_size = 53;

// The record of input, made when the output had the state `output`; ""
// where one of them is not known, or the input's device does not fit.
std::string source_record_bytes(const file_io::file_stamp& input, const file_io::file_stamp& output);

// Whether bytes are a record of exactly this input's state, made when the
// output had the state it has now.
bool record_vouches(std::string_view bytes, const file_io::file_stamp& input,
                    const file_io::file_stamp& output);

// Records the input on the output open at fd, whose state is `output` now
// (every byte written): 0, or the errno (ENOTSUP where the file system
// keeps no records). A failure is never the input's.
int record_source(int output_fd, const file_io::file_stamp& input, const file_io::file_stamp& output);

// The input the record on the file open at fd names (its device and
// inode), whatever its state; unknown where it has no record.
file_io::file_identity recorded_input(int output_fd);

// Whether the regular file open at fd, whose state is `output`, holds a
// record that vouches for it as the input's output.
bool vouched_by_record(int output_fd, const file_io::file_stamp& input, const file_io::file_stamp& output);

}  // namespace tarnel
