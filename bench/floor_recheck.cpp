// floor_recheck: the least a program can do to confirm that a folder of
// inputs and the folder of their outputs are as a run left them, as the
// floor that a second run of tarnel_extract_all is measured against. One
// process, one thread: for each file of IN_DIR it opens it, reads its first
// block and fstats it; for each file of OUT_DIR it opens it, fstats it and
// reads its record (the extended attribute user.tarnel_extract).
// Nothing is inflated, no name is made, nothing is compared: the numbers
// are only summed, so that no call can be left out.
//
//   floor_recheck IN_DIR OUT_DIR
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// The first block a run reads of a small input.
constexpr std::size_t first_block = 8 * 1024;

template <typename Each>
int each_file(const std::string& folder, Each each) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return 1;
    }
    int failed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.' && entry->d_type != DT_DIR) {
            failed |= each(folder + "/" + entry->d_name);
        }
    }
    ::closedir(dir);
    return failed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: floor_recheck IN_DIR OUT_DIR\n");
        return 2;
    }
    unsigned long long sum = 0;
    char block[first_block];
    int failed = each_file(argv[1], [&](const std::string& name) {
        const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        if (fd < 0 || ::read(fd, block, sizeof block) <= 0 || ::fstat(fd, &info) != 0) {
            return 1;
        }
        sum += static_cast<unsigned long long>(info.st_size) + static_cast<unsigned char>(block[0]);
        ::close(fd);
        return 0;
    });
    failed |= each_file(argv[2], [&](const std::string& name) {
        const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat info {};
        char record[256];
        if (fd < 0 || ::fstat(fd, &info) != 0) {
            return 1;
        }
        const ssize_t got = ::fgetxattr(fd, "user.tarnel_extract", record, sizeof record);
        sum += static_cast<unsigned long long>(info.st_mtim.tv_nsec) + (got > 0 ? 1u : 0u);
        ::close(fd);
        return got > 0 ? 0 : 1;
    });
    std::printf("%llu\n", sum);
    return failed;
}
