// Where a worker of the folder tool keeps the expanded data of one input
// after another: a private file in the output folder, made exclusively
// under a name of this process and owner (".tarnel-<pid>-<owner>-<n>.tmp"),
// emptied for each input that follows another, registered for the
// interrupt clean-up, and removed when this goes (only SIGKILL or a power
// loss can leave it, as they can leave tarnel_extract's temp file). Nothing
// is ever written beside the inputs.
//
// ext4 writes a file out when it is closed if it was emptied while it held
// data (it takes that for a file being replaced): a large expansion then
// costs a tenth more time. So a fresh space is not emptied, and the space
// is emptied once more before it is closed (bench/README.md, "Whole
// folders").
#pragma once

#include <string>

#include "files/new_file.hpp"

namespace tarnel {

class expansion_space {
public:
    expansion_space() = default;
    ~expansion_space();
    expansion_space(const expansion_space&) = delete;
    expansion_space& operator=(const expansion_space&) = delete;

    // Makes the file in folder ("" for the working directory, else ending
    // in a separator): 0, or the errno.
    int create(const std::string& folder);
    new_file& data() { return file_; }

private:
    new_file file_;
    bool made_ = false;
};

}  // namespace tarnel
