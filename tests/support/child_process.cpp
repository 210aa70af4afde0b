/*
 * Starts test programs as child processes with their standard input from the null device and their
 * output sent to files, waits for them with bounded polls, and adds a shell-command runner, a file
 * reader and a self-removing temporary directory. On Windows and on POSIX alike, the constructor
 * merges the parent's environment with Options::env, starts argv[0] and keeps a pid. wait_for
 * caches the first exit status in status_, and running, signal and the destructor consult that
 * cache, so a finished child is reaped once. The destructor kills a child that still runs and
 * waits up to five seconds for it.
 */
#include "support/child_process.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

// The parent's environment, which both constructors copy as the base that Options::env overrides.
extern char** environ;

// An empty path returns at once. A file that cannot be opened, or an offset at or past its end,
// yields nothing to copy, so the result is empty.
std::string read_file(const std::string& path, std::uint64_t offset) {
    if (path.empty()) return {};
    std::ifstream in(path, std::ios::binary);
    if (offset > 0) in.seekg(static_cast<std::streamoff>(offset));
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

#ifdef _WIN32

namespace {

// One argument quoted for CommandLineToArgvW, as the C runtime splits it.
std::string quote_argument(const std::string& arg) {
    // A non-empty argument with no space, tab or quote goes through unchanged. An empty one is
    // quoted so that it survives as an empty argument.
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are only special before a quote: a run of n before '"' becomes 2n+1, so
        // `x\"` becomes `x\\\"`. Elsewhere the run is copied as it was.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    // A trailing run is doubled because the closing quote follows it; `a b\` becomes `"a b\\"`.
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

// The handle is made inheritable so that CreateProcessA, called with inheritance on, hands it to
// the child. An empty path opens NUL. Writing creates or truncates the file, while reading needs
// an existing one. A failure returns INVALID_HANDLE_VALUE, which the caller skips when closing.
HANDLE open_for_child(const std::string& path, bool write) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileA(path.empty() ? "NUL" : path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

ChildProcess::ChildProcess(Options options) : options_(std::move(options)) {
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry(*e);
        // Searching from index 1 keeps a leading '=' in the name: "=C:=C:\work" gives name "=C:"
        // and value "C:\work".
        auto eq = entry.find('=', 1);  // "=C:" entries start with '='
        if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    // Options::env wins over a parent variable of the same name.
    for (auto& [k, v] : options_.env) merged[k] = v;
    std::string block;
    // Each entry ends in a NUL, and a final extra NUL ends the block.
    for (auto& [k, v] : merged) block += k + "=" + v + '\0';
    block += '\0';

    std::string command_line;
    // Arguments are joined by single spaces after quoting each one.
    for (const auto& a : options_.argv) command_line += (command_line.empty() ? "" : " ") + quote_argument(a);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = open_for_child("", false);
    startup.hStdOutput = open_for_child(options_.stdout_path, true);
    startup.hStdError = open_for_child(options_.stderr_path, true);
    PROCESS_INFORMATION info{};
    // Started suspended when it is to be pinned, so that it runs nothing elsewhere.
    const DWORD flags = CREATE_NO_WINDOW | (options_.cpu >= 0 ? CREATE_SUSPENDED : 0);
    const BOOL started = CreateProcessA(options_.argv.at(0).c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                        flags, block.data(),
                                        options_.cwd.empty() ? nullptr : options_.cwd.c_str(), &startup, &info);
    // The parent closes its copies whether or not the start succeeded, and the child keeps its
    // inherited ones; closing before the throw below leaks none.
    for (HANDLE h : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    if (!started) throw std::runtime_error("CreateProcess failed for " + options_.argv.at(0));
    // The mask holds only the bit for cpu (cpu 2 gives 0b100). The suspended main thread is then
    // resumed, so it starts on that processor.
    if (options_.cpu >= 0) {
        SetProcessAffinityMask(info.hProcess, DWORD_PTR{1} << options_.cpu);
        ResumeThread(info.hThread);
    }
    // Only the process handle is needed later, for waits and termination.
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    pid_ = static_cast<pid_t>(info.dwProcessId);
}

// running() reaps a child that has already ended. Otherwise the child is terminated with code 137
// and given up to five seconds to go before the handle is closed.
ChildProcess::~ChildProcess() {
    if (running()) {
        TerminateProcess(process_, 128 + 9);  // as killed by SIGKILL
        wait_for(std::chrono::seconds(5));
    }
    CloseHandle(process_);
}

// A zero-timeout wait, which also records the status if the child has ended.
bool ChildProcess::running() {
    if (status_) return false;
    return !wait_for(std::chrono::milliseconds(0)).has_value();
}

std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds timeout) {
    if (status_) return status_;
    // Anything other than WAIT_OBJECT_0, whether a timeout or a failure, returns nullopt and
    // caches nothing.
    if (WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    // An exit code of -1 reads as 255, as on POSIX.
    status_ = static_cast<int>(code & 0xFF);
    return status_;
}

void ChildProcess::signal(int sig) {
    // Does nothing once a status is known. SIGTERM (15) ends the child with 143, which wait_for
    // then reports.
    if (!status_) TerminateProcess(process_, static_cast<UINT>(128 + sig));
}

int run_command(const std::string&, std::string*, std::chrono::seconds) {
    throw std::runtime_error("run_command: no shell on Windows");
}

TempDir::TempDir() {
    const auto base = std::filesystem::temp_directory_path();
    // create_directory returns false with no error when the name exists, so the next counter is
    // tried. A real error, or more than 1000 attempts, throws.
    for (unsigned attempt = 0;; ++attempt) {
        const auto candidate =
            base / ("vedrik-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(attempt));
        std::error_code ec;
        if (std::filesystem::create_directory(candidate, ec)) {
            path_ = candidate.string();
            return;
        }
        if (ec || attempt > 1000) throw std::runtime_error("TempDir: no directory in " + base.string());
    }
}

#else

ChildProcess::ChildProcess(Options options) : options_(std::move(options)) {
    std::vector<std::string> env_strings;
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry(*e);
        // Splits at the first '=', so a value may itself contain '='.
        auto eq = entry.find('=');
        if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (auto& [k, v] : options_.env) merged[k] = v;
    for (auto& [k, v] : merged) env_strings.push_back(k + "=" + v);

    // The pointer arrays are built before fork, so the child only takes c_str/data pointers into
    // strings the parent already made. argv[0] is used as a path, with no PATH search.
    std::vector<char*> argv;
    for (auto& a : options_.argv) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    // In the child: it leads a new process group, takes its standard input from /dev/null,
    // redirects output, changes directory, then execs. It exits 126 when cwd cannot be entered and
    // 127 when execve fails.
    if (pid_ == 0) {
        ::setpgid(0, 0);
        auto redirect = [](const std::string& path, int target) {
            // An output file that fails to open leaves the inherited descriptor in place.
            int fd = ::open(path.empty() ? "/dev/null" : path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) {
                ::dup2(fd, target);
                ::close(fd);
            }
        };
        int in = ::open("/dev/null", O_RDONLY);
        if (in >= 0) ::dup2(in, 0);
        redirect(options_.stdout_path, 1);
        redirect(options_.stderr_path, 2);
        if (!options_.cwd.empty() && ::chdir(options_.cwd.c_str()) != 0) ::_exit(126);
        // Set before execve so the program runs on that processor from its first instruction; a
        // failure here is ignored.
        if (options_.cpu >= 0) {
            cpu_set_t cpus;
            CPU_ZERO(&cpus);
            CPU_SET(options_.cpu, &cpus);
            ::sched_setaffinity(0, sizeof cpus, &cpus);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
}

// Sends SIGKILL only while the child is unreaped, then reaps it within five seconds so that no
// zombie stays behind.
ChildProcess::~ChildProcess() {
    if (running()) {
        ::kill(pid_, SIGKILL);
        wait_for(std::chrono::seconds(5));
    }
}

bool ChildProcess::running() {
    if (status_) return false;
    return !wait_for(std::chrono::milliseconds(0)).has_value();
}

std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds timeout) {
    if (status_) return status_;
    // Polls waitpid without blocking every 5 ms until the deadline; a zero timeout checks once.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            // A normal exit gives its code, a signal gives 128 plus its number: SIGKILL gives 137.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_;
        }
        // EINTR retries. Any other waitpid error returns nullopt without caching a status.
        if (r < 0 && errno != EINTR) return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        ::usleep(5000);
    }
}

void ChildProcess::signal(int sig) {
    if (!status_) ::kill(pid_, sig);
}

int run_command(const std::string& command, std::string* output, std::chrono::seconds timeout) {
    std::string quoted;
    for (char c : command) {
        // Each single quote closes the quoted text, adds an escaped quote and reopens it, so it's
        // becomes it'\''s inside sh -c '...'.
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    // timeout sends TERM after the limit and KILL two seconds later, and then the command exits
    // 124.
    std::string wrapped = "timeout -k 2 " + std::to_string(timeout.count()) + " sh -c '" + quoted + "'";
    FILE* pipe = ::popen(wrapped.c_str(), "r");
    if (pipe == nullptr) return -1;
    std::array<char, 4096> buffer{};
    std::string text;
    size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) text.append(buffer.data(), n);
    int status = ::pclose(pipe);
    if (output != nullptr) *output = text;
    // Returns -1 when popen fails or the shell ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TempDir::TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "vedrik-test-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place and creates the directory, so templ then holds the real
    // path.
    if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

#endif

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}
