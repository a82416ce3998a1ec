// What an output of the folder tool remembers of the input it came from, so
// that a later run learns "the same bytes are there" from the two files'
// states instead of inflating the input and reading the output: one line
// of text in the output's extended attribute "user.tarnel_extract.source",
//
//   1 <device> <inode> <size> <modified_ns> <changed_ns> <out_size> <out_modified_ns>
//
// decimal numbers one space apart, no end of line: the record's version,
// then the input's state (file_io::file_stamp) when it was read, then the
// output's size and modification time once its last byte was written. A
// record of another version, or one that does not parse, is none.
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

inline constexpr const char* source_record_name = "user.tarnel_extract.source";

std::string source_record_text(const file_io::file_stamp& input, const file_io::file_stamp& output);

// Whether text is a record of exactly this input's state, made when the
// output had the state it has now.
bool record_vouches(std::string_view text, const file_io::file_stamp& input,
                    const file_io::file_stamp& output);

// Records the input on the output open at fd, as the output is now (every
// byte written): 0, or the errno (ENOTSUP where the file system keeps no
// records). A failure is never the input's.
int record_source(int output_fd, const file_io::file_stamp& input);

// The input the record on the file open at fd names (its device and
// inode), whatever its state; unknown where it has no record.
file_io::file_identity recorded_input(int output_fd);

// Whether the regular file open at fd holds a record that vouches for it
// as the input's output (its size, where it does, in *size).
bool vouched_by_record(int output_fd, const file_io::file_stamp& input, std::int64_t* size = nullptr);

}  // namespace tarnel
