/*
 * Reads Linux's /proc for the threads of a process and for the machine's TCP socket tables,
 * rereading the files through read_file on each call. task_dirs lists /proc/<pid>/task.
 * activity_of and context_switches sum over those threads, while thread_cpu and status_kb each
 * read one file. tcp_sockets parses the IPv4 and IPv6 tables, and listening, established and
 * taken_connections filter its result by state. this_thread_cpu reads the calling thread's clock
 * instead of a file.
 */
#include "support/proc_stats.hpp"

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "support/child_process.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <ctime>
#endif

namespace {

std::vector<std::string> task_dirs(int pid) {
    std::vector<std::string> tasks;
    std::error_code ec;
    // The error_code overload turns a vanished process into an empty list instead of an exception.
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        tasks.push_back(task.path().string());
    }
    return tasks;
}

}  // namespace

ProcessActivity activity_of(int pid) {
    ProcessActivity a;
    long long total = 0;
    for (const std::string& task : task_dirs(pid)) {
        // schedstat starts with time on a processor in nanoseconds. atoll reads that leading
        // number, and an empty read from a thread that is gone adds 0.
        total += std::atoll(read_file(task + "/schedstat").c_str());
        // The state follows the name, which is in parentheses and may hold any.
        const std::string stat = read_file(task + "/stat");
        // The last ')' is used because the name may itself hold ')': in "7 (a) b) R 1", the state
        // R sits two characters past it.
        const auto close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'R') a.running = true;
    }
    a.cpu = std::chrono::nanoseconds(total);
    return a;
}

std::chrono::nanoseconds thread_cpu(int pid, int tid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/schedstat";
    // Reads 0 when the thread or process no longer exists.
    return std::chrono::nanoseconds(std::atoll(read_file(path).c_str()));
}

std::chrono::nanoseconds this_thread_cpu() {
#ifdef _WIN32
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return {};
    const auto ticks = [](FILETIME t) { return (static_cast<long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    // FILETIME counts 100 ns ticks, so 10,000,000 ticks is one second.
    return std::chrono::nanoseconds((ticks(kernel) + ticks(user)) * 100);  // 100 ns ticks
#else
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
#endif
}

long long context_switches(int pid) {
    long long total = 0;
    for (const std::string& task : task_dirs(pid)) {
        std::istringstream status(read_file(task + "/status"));
        for (std::string line; std::getline(status, line);) {
            // rfind(prefix, 0) == 0 tests for a prefix. "nonvoluntary" does not start with
            // "voluntary", so each line is counted once per thread.
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
                total += std::atoll(line.c_str() + line.find(':') + 1);
            }
        }
    }
    return total;
}

long long status_kb(int pid, const std::string& field) {
    std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
    const std::string key = field + ":";
    for (std::string line; std::getline(status, line);) {
        // The colon in key keeps "VmRSS" from matching a longer name. atoll stops at the " kB"
        // suffix. The first match wins.
        if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + key.size());
    }
    return -1;
}

// A line: "sl local_address rem_address st tx_queue:rx_queue ...", the
// addresses as hex "ADDRESS:PORT".
std::vector<TcpSocket> tcp_sockets(int local_port) {
    std::vector<TcpSocket> sockets;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::istringstream lines(read_file(table));
        std::string line;
        std::getline(lines, line);  // the heading
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues;
            fields >> slot >> local >> remote >> state >> queues;
            // Taking the last ':' also fits tcp6 addresses, which are plain hex. "0100007F:7A69"
            // gives port 31337.
            const auto colon = local.rfind(':');
            const auto queue_colon = queues.find(':');
            if (colon == std::string::npos || queue_colon == std::string::npos) continue;
            if (std::strtol(local.c_str() + colon + 1, nullptr, 16) != local_port) continue;
            sockets.push_back({local.substr(0, colon), static_cast<int>(std::strtol(state.c_str(), nullptr, 16)),
                               std::strtoll(queues.c_str() + queue_colon + 1, nullptr, 16)});
        }
    }
    return sockets;
}

bool listening(int port) {
    for (const TcpSocket& s : tcp_sockets(port)) {
        if (s.state == TcpSocket::listen) return true;
    }
    return false;
}

bool established(int port) {
    for (const TcpSocket& s : tcp_sockets(port)) {
        if (s.state == TcpSocket::established) return true;
    }
    return false;
}

int taken_connections(int port) {
    int n = 0;
    // Counts sockets that are established and have nothing left to read.
    for (const TcpSocket& s : tcp_sockets(port)) n += s.state == TcpSocket::established && s.unread == 0;
    return n;
}
