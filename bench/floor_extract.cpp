// floor_extract: the least a program can do for a folder of small gzip
// files, as the floor that tarnel_extract_all is measured against. One
// process, one thread: it reads each file of IN_DIR whole, inflates it with
// zlib and writes the expanded bytes to a new file of its own in OUT_DIR.
// No header is read, no name is made, nothing is checked beyond zlib's own
// end of stream. A folder in IN_DIR is mirrored in OUT_DIR (made there) and
// read the same way, as a --tree run does.
//
//   floor_extract IN_DIR OUT_DIR
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

bool read_whole(int fd, std::vector<unsigned char>& bytes) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return false;
    }
    bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t have = 0;
    for (;;) {
        const ssize_t got = ::read(fd, bytes.data() + have, bytes.size() - have);
        if (got <= 0) {
            bytes.resize(have);
            return got == 0;
        }
        have += static_cast<std::size_t>(got);
        if (have == bytes.size()) {
            bytes.resize(bytes.size() * 2);
        }
    }
}

bool inflate_whole(const std::vector<unsigned char>& in, std::vector<unsigned char>& out) {
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
        return false;
    }
    out.resize(in.size() * 4 + 1024);
    stream.next_in = const_cast<unsigned char*>(in.data());
    stream.avail_in = static_cast<uInt>(in.size());
    int status = Z_OK;
    while (status == Z_OK) {
        if (stream.total_out == out.size()) {
            out.resize(out.size() * 2);
        }
        stream.next_out = out.data() + stream.total_out;
        stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
        status = inflate(&stream, Z_NO_FLUSH);
    }
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return status == Z_STREAM_END;
}

int extract_folder(const std::string& in_dir, const std::string& out_dir, std::vector<unsigned char>& in,
                   std::vector<unsigned char>& out) {
    DIR* dir = ::opendir(in_dir.c_str());
    if (dir == nullptr) {
        return 1;
    }
    int failed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        if (entry->d_type == DT_DIR) {
            const std::string mirrored = out_dir + "/" + entry->d_name;
            if (::mkdir(mirrored.c_str(), 0777) != 0 ||
                extract_folder(in_dir + "/" + entry->d_name, mirrored, in, out) != 0) {
                failed = 1;
            }
            continue;
        }
        const int fd = ::open((in_dir + "/" + entry->d_name).c_str(), O_RDONLY | O_CLOEXEC);
        const bool read = fd >= 0 && read_whole(fd, in);
        if (fd >= 0) {
            ::close(fd);
        }
        if (!read || !inflate_whole(in, out)) {
            failed = 1;
            continue;
        }
        const int made = ::open((out_dir + "/" + entry->d_name + ".out").c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (made < 0 || ::write(made, out.data(), out.size()) != static_cast<ssize_t>(out.size())) {
            failed = 1;
        }
        if (made >= 0) {
            ::close(made);
        }
    }
    ::closedir(dir);
    return failed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: floor_extract IN_DIR OUT_DIR\n");
        return 2;
    }
    std::vector<unsigned char> in;
    std::vector<unsigned char> out;
    return extract_folder(argv[1], argv[2], in, out);
}
