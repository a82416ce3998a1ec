#include "test_support.hpp"

#include <atomic>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#ifdef _WIN32
#include <process.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace tarnel::test {

namespace {

fs::path unique_temp_path(std::string_view stem) {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    const std::string name = std::string(stem) + "-" + std::to_string(random()) + "-" +
                             std::to_string(counter++);
    return fs::temp_directory_path() / name;
}

}  // namespace

scratch_dir::scratch_dir() : path_(unique_temp_path("tarnel-test")) {
    fs::create_directories(path_);
}

scratch_dir::~scratch_dir() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

cwd_guard::cwd_guard(const fs::path& dir) : previous_(fs::current_path()) {
    fs::current_path(dir);
}

cwd_guard::~cwd_guard() {
    std::error_code ignored;
    fs::current_path(previous_, ignored);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

file_map snapshot(const fs::path& dir) {
    file_map files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = entry.path().lexically_relative(dir).generic_string();
        if (entry.is_symlink()) {
            files[name] = "symlink to " + fs::read_symlink(entry.path()).generic_string();
        } else if (entry.is_directory()) {
            files[name + "/"] = "";
        } else {
            files[name] = read_file(entry.path());
        }
    }
    return files;
}

#ifndef _WIN32
run_result run_tool(const fs::path& dir, const std::vector<std::string>& args) {
    // Output is captured in files outside dir, so that dir holds only what
    // the tool itself made.
    const scratch_dir capture;
    const std::string out_path = (capture.path() / "stdout").string();
    const std::string err_path = (capture.path() / "stderr").string();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    std::vector<std::string> argv_strings;
    argv_strings.push_back(TARNEL_EXTRACT_PATH);
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : argv_strings) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    pid_t pid = 0;
    int spawned = 0;
    {
        const cwd_guard in_dir(dir);
        spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + argv_strings[0]);
    }
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    if (!WIFEXITED(wait_status)) {
        throw std::runtime_error("the tool did not exit normally (signal " +
                                 std::to_string(WTERMSIG(wait_status)) + ")");
    }
    return {WEXITSTATUS(wait_status), read_file(out_path), read_file(err_path)};
}
#else
run_result run_tool(const fs::path& dir, const std::vector<std::string>& args) {
    const scratch_dir capture;
    const std::string out_path = (capture.path() / "stdout").string();
    const std::string err_path = (capture.path() / "stderr").string();
    // cmd.exe runs the redirections; every argument is quoted.
    std::string command = "\"\"" + std::string(TARNEL_EXTRACT_PATH) + "\"";
    for (const auto& arg : args) {
        command += " \"" + arg + "\"";
    }
    command += " <NUL >\"" + out_path + "\" 2>\"" + err_path + "\"\"";
    int status = 0;
    {
        const cwd_guard in_dir(dir);
        status = std::system(command.c_str());
    }
    return {status, read_file(out_path), read_file(err_path)};
}
#endif

}  // namespace tarnel::test
