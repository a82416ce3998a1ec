/*
 * Holds the helpers that the folder tool's tests share: scratch folders removed on destruction,
 * and file trees read into and laid out from a file_map. They also run the tool several ways and
 * read back its status and output. run_in calls tarnel::run in this process inside a scratch
 * folder. On POSIX systems tool_process starts the built program with posix_spawn, and on Windows
 * run_command_line starts it with CreateProcessW; both send stdout and stderr to files in a
 * separate scratch folder, read once the program ends. The rest probe what the machine offers
 * (extended attributes, strace, tmpfs and exFAT mounts) and read blocks out of the README.
 */
#include "test_support.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "driver/run.hpp"
#include "resource_builder.hpp"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/mount.h>
#endif
extern char** environ;
#endif

namespace tarnel::test {

namespace {

// The name is not checked for existence. The random number keeps processes apart, and the counter
// keeps calls within one process apart even if random_device repeats a value.
fs::path unique_temp_path(std::string_view stem) {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    const std::string name =
        std::string(stem) + "-" + std::to_string(random()) + "-" + std::to_string(counter++);
    return fs::temp_directory_path() / name;
}

}  // namespace

// TARNEL_TEST_TOOL, when set and not empty, overrides the path built in at compile time;
// all_tool_path does the same with TARNEL_TEST_ALL_TOOL.
std::string tool_path() {
    const char* other = std::getenv("TARNEL_TEST_TOOL");
    return other != nullptr && *other != '\0' ? other : TARNEL_EXTRACT_PATH;
}

std::string all_tool_path() {
    const char* other = std::getenv("TARNEL_TEST_ALL_TOOL");
    return other != nullptr && *other != '\0' ? other : TARNEL_EXTRACT_ALL_PATH;
}

scratch_dir::scratch_dir() : path_(unique_temp_path("tarnel-test")) { fs::create_directories(path_); }

// Owner rights are given back to the folder itself, not to what it holds, so that removal is not
// stopped where a test took them away. Both steps report into an error_code, because a throwing
// destructor would end the program.
scratch_dir::~scratch_dir() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

// The working folder is process-wide state. The previous one is restored on destruction, with
// errors ignored.
cwd_guard::cwd_guard(const fs::path& dir) : previous_(fs::current_path()) { fs::current_path(dir); }

cwd_guard::~cwd_guard() {
    std::error_code ignored;
    fs::current_path(previous_, ignored);
}

// Reads the whole file as raw bytes; a file that cannot be opened throws instead of reading as
// empty.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates or truncates the file. A stream that failed to open also fails the flush, so both cases
// throw.
void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// Keys are paths relative to dir with '/' between parts, and folders get a trailing '/' and an
// empty value. This is the form lay_out takes, so a snapshot compares directly with the file_map a
// test laid out.
file_map snapshot(const fs::path& dir) {
    file_map files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = entry.path().lexically_relative(dir).generic_string();
        // The symlink test comes first because is_fifo and is_directory follow links. A link to a
        // folder is therefore recorded as its target text, not as a folder, and the iterator does
        // not descend into it.
        if (entry.is_symlink()) {
            files[name] = "symlink to " + fs::read_symlink(entry.path()).generic_string();
        } else if (entry.is_fifo()) {
            files[name] = "fifo";  // never opened: that would wait for a writer
        } else if (entry.is_directory()) {
            files[name + "/"] = "";
        } else {
            files[name] = read_file(entry.path());
        }
    }
    return files;
}

// On Windows a narrow string would be read in the active code page, so the bytes are passed as
// char8_t to be taken as UTF-8.
fs::path utf8_path(const std::string& name) {
#ifdef _WIN32
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(name.data()), name.size()));
#else
    return fs::path(name);
#endif
}

// Keys ending in '/' become folders, empty ones included. Each file first gets its parent folders,
// so a map need not list them.
void lay_out(const fs::path& dir, const file_map& files) {
    for (const auto& [name, bytes] : files) {
        if (name.back() == '/') {
            fs::create_directories(dir / utf8_path(name));
        } else {
            fs::create_directories((dir / utf8_path(name)).parent_path());
            write_file(dir / utf8_path(name), bytes);
        }
    }
}

// Declaration order matters: in_dir is destroyed before dir, so the working folder is restored
// before the scratch folder is removed. The snapshot is taken after run returns, while still
// inside the folder, and the arguments start with a program name as argv[0] would.
outcome run_in(const file_map& before, const std::vector<std::string>& args) {
    const scratch_dir dir;
    lay_out(dir.path(), before);
    const cwd_guard in_dir(dir.path());
    std::ostringstream out;
    std::ostringstream err;
    std::vector<std::string> arguments{"tarnel_extract"};
    arguments.insert(arguments.end(), args.begin(), args.end());
    const int status = tarnel::run(arguments, {out, err});
    return {status, out.str(), err.str(), snapshot(dir.path())};
}

#ifndef _WIN32
// A stdout_fd or stderr_fd of 0 or more is duplicated onto the child's stream in place of a
// capture file. An empty program means tool_path().
tool_process::tool_process(const fs::path& dir, const std::vector<std::string>& args,
                           const std::vector<std::string>& env, int stdout_fd, bool inherit_sigpipe,
                           int stderr_fd, const std::string& program)
    : capture_(std::make_unique<scratch_dir>()) {
    // Output is captured in files outside dir, so that dir holds only what
    // the tool itself made.
    const std::string out_path = (capture_->path() / "stdout").string();
    const std::string err_path = (capture_->path() / "stderr").string();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is /dev/null, so a tool that reads it gets end of file at once.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (stdout_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    if (stderr_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stderr_fd, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    // The child changes folder, not this process: tests may start several.
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());

    std::vector<std::string> argv_strings;
    // posix_spawn, not posix_spawnp, is used below, so the program is taken as a path and not
    // looked up in PATH.
    argv_strings.push_back(program.empty() ? tool_path() : program);
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : argv_strings) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    // The test's entries are placed before the inherited environment.
    std::vector<std::string> env_strings(env);
    for (char** entry = environ; *entry != nullptr; ++entry) {
        env_strings.emplace_back(*entry);
    }
    std::vector<char*> envp;
    for (auto& entry : env_strings) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    // The tool starts with SIGPIPE's default action, as from a shell, even
    // where a test ignores it for its own writes.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // With inherit_sigpipe the set stays empty, and the child keeps whatever SIGPIPE action this
    // process has, an ignored one included.
    if (!inherit_sigpipe) {
        sigaddset(&defaults, SIGPIPE);
    }
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + argv_strings[0]);
    }
    pid_ = pid;
}

// A process that was never finished is killed and reaped so that no zombie is left; finish sets
// pid_ to 0 to skip this.
tool_process::~tool_process() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int ignored = 0;
        waitpid(pid_, &ignored, 0);
    }
}

// Polls every millisecond instead of blocking, so a hung tool can be killed at the deadline; a
// killed run then reports signal SIGKILL and status -1. Capture files that were never created read
// as empty.
run_result tool_process::finish(std::chrono::seconds give_up) {
    int wait_status = 0;
    const auto deadline = std::chrono::steady_clock::now() + give_up;
    while (waitpid(pid_, &wait_status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, &wait_status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    pid_ = 0;
    const fs::path out_path = capture_->path() / "stdout";
    run_result result{
        0, fs::exists(out_path) ? read_file(out_path) : std::string(),
        fs::exists(capture_->path() / "stderr") ? read_file(capture_->path() / "stderr") : std::string(), 0};
    if (WIFEXITED(wait_status)) {
        result.status = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
        result.signal = WTERMSIG(wait_status);
        result.status = -1;
    }
    return result;
}

// Both streams go to capture files and SIGPIPE is reset to its default. A run ended by a signal
// throws, so a crash or timeout never passes as a plain status.
run_result run_program(const std::string& program, const fs::path& dir, const std::vector<std::string>& args,
                       const std::vector<std::string>& env) {
    const run_result result = tool_process(dir, args, env, -1, false, -1, program).finish();
    if (result.signal != 0) {
        throw std::runtime_error("the tool did not exit normally (signal " + std::to_string(result.signal) +
                                 ")");
    }
    return result;
}

run_result run_tool(const fs::path& dir, const std::vector<std::string>& args,
                    const std::vector<std::string>& env) {
    return run_program(tool_path(), dir, args, env);
}

// Like run_tool with no extra environment, but finish uses the caller's deadline.
run_result run_tool_for_long(const fs::path& dir, const std::vector<std::string>& args,
                             std::chrono::seconds give_up) {
    const run_result result = tool_process(dir, args).finish(give_up);
    if (result.signal != 0) {
        throw std::runtime_error("the tool did not exit normally (signal " + std::to_string(result.signal) +
                                 ")");
    }
    return result;
}

// The line goes into a script file so that it needs no quoting inside the command given to
// system(), and bin, when given, is put before the inherited PATH. system returns a wait status,
// decoded as in finish, with status -1 when the shell did not exit normally.
run_result run_shell(const fs::path& dir, const std::string& line, const fs::path& bin) {
    const scratch_dir capture;
    const fs::path script = capture.path() / "line.sh";
    write_file(script, line + "\n");
    // Scratch paths hold no quotation marks.
    const std::string path = bin.empty() ? std::string() : "PATH='" + bin.string() + "':\"$PATH\" ";
    const std::string command = "cd '" + dir.string() + "' && " + path + "/bin/sh '" + script.string() +
                                "' </dev/null >'" + (capture.path() / "stdout").string() + "' 2>'" +
                                (capture.path() / "stderr").string() + "'";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(capture.path() / "stdout"),
            read_file(capture.path() / "stderr"), WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}
#else
namespace {

// Quotes one argument so that the C runtime's command-line parser gives it
// back unchanged: backslashes are literal except before a quotation mark.
std::string quote_argument(const std::string& arg) {
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
        } else {
            if (c == '"') {
                quoted.append(backslashes + 1, '\\');
            }
            backslashes = 0;
        }
        quoted.push_back(c);
    }
    quoted.append(backslashes, '\\');
    quoted.push_back('"');
    return quoted;
}

// The handle is marked inheritable so that the child, started with handle inheritance on, can use
// it as a standard stream. Shared read and write let other opens of the file succeed while it is
// held.
HANDLE inheritable(const std::string& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Starts command_line (UTF-8) in dir and waits for it: its exit code and
// what it printed.
run_result run_command_line(const fs::path& dir, const std::string& command_line) {
    const scratch_dir capture;
    const std::string out_path = (capture.path() / "stdout").string();
    const std::string err_path = (capture.path() / "stderr").string();
    HANDLE in = inheritable("NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE out = inheritable(out_path, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = inheritable(err_path, GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    // The arguments are UTF-8: the tool reads its command line wide.
    std::wstring wide_line(command_line.size() + 1, L'\0');
    // UTF-16 never needs more units than the UTF-8 has bytes, so size + 1 is enough, and the
    // string is then cut to the count converted. data() is passed because CreateProcessW needs a
    // writable buffer.
    wide_line.resize(static_cast<std::size_t>(
        MultiByteToWideChar(CP_UTF8, 0, command_line.data(), static_cast<int>(command_line.size()),
                            wide_line.data(), static_cast<int>(wide_line.size()))));
    const std::wstring work_dir = dir.wstring();
    // Under Wine a start now and then fails for a moment while its server
    // is busy with other tests' processes: tried again before giving up.
    BOOL started = FALSE;
    DWORD start_error = 0;
    // Makes up to five tries, 200 ms apart, and keeps the last error for the message.
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        if (attempt > 0) {
            Sleep(200);
        }
        started = CreateProcessW(nullptr, wide_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                 work_dir.c_str(), &startup, &process);
        start_error = started ? 0 : GetLastError();
    }
    DWORD code = 0;
    if (started) {
        // Waits with no time limit, then closes the child's handles.
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    // The parent's copies of the stream handles are closed whether or not the start worked, before
    // anything is read or thrown.
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    if (!started) {
        throw std::runtime_error("cannot start " + command_line + " (error " + std::to_string(start_error) +
                                 ")");
    }
    // The console streams are in text mode on Windows: each LF the tool
    // writes reaches the file as CR LF. Dropping the CR before each LF undoes
    // exactly that (a CR LF written by the tool arrives as CR CR LF and comes
    // back as CR LF), so the texts compare with what the tool wrote.
    auto lf = [](std::string text) {
        std::string plain;
        for (std::size_t k = 0; k < text.size(); ++k) {
            if (!(text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n')) {
                plain.push_back(text[k]);
            }
        }
        return plain;
    };
    return {static_cast<int>(code), lf(read_file(out_path)), lf(read_file(err_path)), 0};
}

}  // namespace

run_result run_tool(const fs::path& dir, const std::vector<std::string>& args,
                    const std::vector<std::string>& env) {
    return run_program(tool_path(), dir, args, env);
}

// Environment entries are refused rather than dropped, so a test that relies on them fails loudly.
// Each argument, the program included, is quoted on its own.
run_result run_program(const std::string& program, const fs::path& dir, const std::vector<std::string>& args,
                       const std::vector<std::string>& env) {
    if (!env.empty()) {
        throw std::runtime_error("run_program: no environment entries on Windows");
    }
    std::string command_line = quote_argument(program);
    for (const auto& arg : args) {
        command_line.push_back(' ');
        command_line.append(quote_argument(arg));
    }
    return run_command_line(dir, command_line);
}

// The deadline is not used here: run_tool waits with no limit.
run_result run_tool_for_long(const fs::path& dir, const std::vector<std::string>& args,
                             std::chrono::seconds) {
    return run_tool(dir, args);
}

run_result run_shell(const fs::path& dir, const std::string& line, const fs::path& bin) {
    // /s: cmd takes everything between the first and the last quotation
    // mark as it stands. %PATH% is expanded before set runs.
    const std::string path = bin.empty() ? std::string() : "set \"PATH=" + bin.string() + ";%PATH%\" & ";
    // /d keeps cmd from running its AutoRun commands.
    return run_command_line(dir, "cmd.exe /d /s /c \"" + path + line + "\"");
}
#endif

// strace -f follows child processes and the trace is thrown away. Only the tool path is quoted;
// options and args go in as shell text, so callers quote them. AddressSanitizer's leak check is
// turned off for the traced run.
run_result run_traced(const fs::path& dir, const std::string& options, const std::string& args) {
    return run_shell(dir, "ASAN_OPTIONS=detect_leaks=0 strace -f -o /dev/null " + options + " '" +
                              tool_path() + "' " + args);
}

// Builds a line for a shell to run instead of running it. exec makes strace take the shell's place
// in the same process, and redirect is appended as it stands.
std::string traced_line(const fs::path& dir, const std::string& options, const std::string& args,
                        const std::string& trace, const std::string& redirect) {
    return "cd '" + dir.string() + "' && exec env ASAN_OPTIONS=detect_leaks=0 strace -f -o '" + trace + "' " +
           options + " '" + tool_path() + "' " + args + " " + redirect;
}

namespace {
// The extended attribute that record_of reads and remove_record removes.
constexpr const char* record_attribute = "user.tarnel_extract";
}

#ifdef _WIN32
bool keeps_records(const fs::path&) { return false; }
std::string record_of(const fs::path&) { return {}; }
void remove_record(const fs::path&) {}
#else
// Writes a scratch file and tries to set a user attribute on it, so a file system or mount that
// refuses user attributes gives false. The probe file is removed either way.
bool keeps_records(const fs::path& dir) {
    const fs::path probe = dir / ".records-probe";
    write_file(probe, "");
    const bool kept = ::setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
    fs::remove(probe);
    return kept;
}

// Reads at most 256 bytes. A longer value makes getxattr fail, and any failure, a missing
// attribute or an empty value gives the empty string.
std::string record_of(const fs::path& file) {
    char value[256];
    const ssize_t got = ::getxattr(file.c_str(), record_attribute, value, sizeof value);
    return got > 0 ? std::string(value, static_cast<std::size_t>(got)) : std::string();
}

// Any failure, such as the attribute being absent, is ignored.
void remove_record(const fs::path& file) { ::removexattr(file.c_str(), record_attribute); }
#endif

// Gives "record" where dir keeps extended attributes and "bytes" otherwise.
std::string checked_in(const fs::path& dir) { return keeps_records(dir) ? "record" : "bytes"; }

// True only when strace can trace a trivial command that exits 0; all output is discarded.
bool strace_works() { return std::system("strace -o /dev/null true >/dev/null 2>&1") == 0; }

std::string readme() { return read_file(fs::path(TARNEL_SOURCE_DIR) / "README.md"); }

// Each line starting with ``` opens or closes a block in turn, and lines are kept only inside
// blocks whose opening line equals fence exactly. Example: with fence ```sh, the lines between
// ```sh and the next ``` are kept, while those of a plain ``` block are not. A last line without a
// newline is still read.
std::vector<std::string> readme_block_lines(const std::string& fence) {
    std::vector<std::string> lines;
    const std::string text = readme();
    bool inside = false;
    bool wanted = false;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end;
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.rfind("```", 0) == 0) {
            wanted = !inside && line == fence;
            inside = !inside;
        } else if (inside && wanted) {
            lines.push_back(line);
        }
    }
    return lines;
}

std::string picture_of(std::size_t size, unsigned seed) { return tarnel::build::seeded_picture(size, seed); }

#ifdef __linux__
// mount needs privilege, so mounted_ records whether it worked and the destructor unmounts only a
// real mount. size is the tmpfs size option as written.
tmpfs_mount::tmpfs_mount(const fs::path& at, const char* size) : at_(at) {
    fs::create_directory(at);
    mounted_ = ::mount("tarnel-test", at.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
}

tmpfs_mount::~tmpfs_mount() {
    if (mounted_) {
        ::umount(at_.c_str());
    }
}

namespace {

// What a command printed on standard output, and whether it ended well.
bool command_output(const std::string& line, std::string& out) {
    // Appends what the command printed to out, without clearing it first. Returns true only when
    // pclose reports an exit status of 0.
    FILE* pipe = ::popen(line.c_str(), "r");
    if (pipe == nullptr) {
        return false;
    }
    char block[256];
    while (std::fgets(block, sizeof block, pipe) != nullptr) {
        out += block;
    }
    return ::pclose(pipe) == 0;
}

}  // namespace

// Each step that cannot be taken stores its reason in why_not_ and returns; an empty why_not_
// means the image was made, attached to a loop device and mounted at at. loop_ stays set once the
// device exists, so the destructor detaches it even when the mount failed.
exfat_fuse_mount::exfat_fuse_mount(const fs::path& image_dir, const fs::path& at) : at_(at) {
    if (::geteuid() != 0) {
        why_not_ = "a loop device and a FUSE mount need root";
        return;
    }
    if (!fs::exists("/dev/fuse") || !fs::exists("/dev/loop-control")) {
        why_not_ = "this kernel has no FUSE or no loop device";
        return;
    }
    if (!fs::exists("/usr/sbin/mount.exfat-fuse") || !fs::exists("/usr/sbin/mkfs.exfat")) {
        why_not_ = "exfat-fuse and exfatprogs are not installed";
        return;
    }
    const fs::path image = image_dir / "exfat.img";
    std::string ignored;
    // Makes a sparse 32 MB image file and formats it.
    if (!command_output("truncate -s 32M '" + image.string() + "' && /usr/sbin/mkfs.exfat '" +
                            image.string() + "' >/dev/null 2>&1",
                        ignored)) {
        why_not_ = "mkfs.exfat failed";
        return;
    }
    if (!command_output("losetup -f --show '" + image.string() + "' 2>/dev/null", loop_) || loop_.empty()) {
        why_not_ = "no loop device could be set up";
        loop_.clear();
        return;
    }
    // losetup --show prints the device name followed by a newline, which is cut here.
    loop_.erase(loop_.find_last_not_of('\n') + 1);
    fs::create_directory(at);
    if (!command_output("/usr/sbin/mount.exfat-fuse '" + loop_ + "' '" + at.string() + "' >/dev/null 2>&1",
                        ignored)) {
        why_not_ = "mount.exfat-fuse failed";
    }
}

// Unmounts only a mount that succeeded, then detaches the loop device if one was set up; failures
// are ignored.
exfat_fuse_mount::~exfat_fuse_mount() {
    std::string ignored;
    if (why_not_.empty()) {
        command_output("umount '" + at_.string() + "' 2>/dev/null", ignored);
    }
    if (!loop_.empty()) {
        command_output("losetup -d '" + loop_ + "' 2>/dev/null", ignored);
    }
}
#endif

// Returns the entries under prefix with the prefix stripped, leaving out the prefix's own entry.
// Example: prefix out/ turns out/a.jpg into a.jpg and drops out/ itself.
file_map below(const file_map& files, const std::string& prefix) {
    file_map found;
    for (const auto& [name, bytes] : files) {
        if (name.rfind(prefix, 0) == 0 && name != prefix) {
            found[name.substr(prefix.size())] = bytes;
        }
    }
    return found;
}

std::string native(std::string text) {
#ifdef _WIN32
    std::replace(text.begin(), text.end(), '/', '\\');
#endif
    return text;
}

// On Windows out/a.jpg becomes out\\a.jpg, each backslash written twice; elsewhere only
// backslashes already in text are doubled.
std::string as_shown(const std::string& text) {
    std::string shown;
    for (const char c : native(text)) {
        shown += c == '\\' ? "\\\\" : std::string(1, c);
    }
    return shown;
}

unsigned long this_process_id() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(::getpid());
#endif
}

// Runs the program from all_tool_path with no extra environment.
run_result run_all(const fs::path& dir, const std::vector<std::string>& args) {
    return run_program(all_tool_path(), dir, args);
}

}  // namespace tarnel::test
