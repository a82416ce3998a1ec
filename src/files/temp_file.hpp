// The temp file of expanded data: made under its own name (the input's name
// with ".temp"), read back through its own descriptor, then removed.
//
// Whatever held the name is removed first. At the end the file is removed
// only while the name still holds this run's file, so another run that has
// since made its own is left alone. An interrupt removes it too, as does
// the owner going before remove() was called.
#pragma once

#include <string>
#include <vector>

#include "files/new_file.hpp"

namespace tarnel {

class temp_file {
public:
    temp_file() = default;
    ~temp_file();
    temp_file(const temp_file&) = delete;
    temp_file& operator=(const temp_file&) = delete;

    // Makes name a new file, open for reading and writing. A name that leads
    // to one of keep_intact (the input) is refused without being touched:
    // the run could only end by removing the file it reads.
    file_result create(const std::string& name, const std::vector<std::string>& keep_intact);

    const std::string& name() const { return file_.path(); }
    new_file& data() { return file_; }
    const new_file& data() const { return file_; }

    // Removes the file, only while the name holds it: 0 (also when another
    // run's file holds the name now, which stays), or the errno of a
    // removal that failed (the file stays under its name).
    int remove();

private:
    new_file file_;
    std::string aside_;  // a private name for the look at the end
    bool pending_ = false;
};

}  // namespace tarnel
