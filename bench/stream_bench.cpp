// The real window under a stream of events, beside a baseline measured in the
// same run under the same Xvfb:
//
//   frames   the stand-in publishes 20000 events a second, the panel's
//            standard output a file: frames drawn a second, and the processor
//            time of the panel's main thread spent drawing (in its swaps) and
//            in all, against the build given by --baseline (today's build
//            before a change) when one is given
//   console  the same stream with standard output a terminal (a pty) that the
//            bench reads at 10000 lines a second, against standard output a
//            file: the ratio of the frames drawn a second
//   memory   two stand-ins flood at full speed, each --flood-events events
//            (about 20 s here; they hold back while nng has not written their
//            messages, so they drop nothing on their side, and stay connected
//            after it, so that nng delivers their last messages), standard
//            output a pty read at 2 MB a second: every event printed, each
//            stand-in's in order; resident memory at the start, its peak, and
//            10 s after the console has caught up
//   unread   the stream at 20000 events a second with standard output a pty
//            nobody reads (a paused terminal) and a pipe nobody reads, against
//            standard output a file: once the console holds events back, how
//            long a click takes to show, a click on "Step" to reach the
//            simulator, and a window close to end the panel
//
//   build/bench/stream_bench [--rounds N] [--window SECONDS] [--rate PER_SECOND]
//                            [--lines PER_SECOND] [--flood-events N]
//                            [--vedrik PATH] [--baseline PATH]
//                            [--only frames|console|memory|unread[,...]]
//
// Frames, console and unread run on both kinds of display (Xvfb as it is,
// which refuses vsync, and with the granted_vsync library preloaded); memory
// on Xvfb as it is. Each figure is the median of the rounds; the configurations
// alternate within a round, so a change of the machine's load falls on all.
//
// Frames are counted by the swap_count library preloaded into the panel: one
// per SDL_GL_SwapWindow, the frames actually drawn. The processor time is the
// main thread's own: all of it (/proc/PID/task/PID/schedstat, in nanoseconds),
// and the part spent inside the swaps (CLOCK_THREAD_CPUTIME_ID around each,
// taken by swap_count), where the software renderer rasterizes the frame. A
// whole-process figure also holds nng's threads, which decode every event
// whatever the window does, and the console's thread, which writes every
// line; at 20000 events a second those hide what the drawing costs. The main
// thread's total holds, beside the drawing, the frame's taking and applying of
// every event, which does not change with the frames drawn. The drawing goal
// is judged on the swaps' time; the whole process's time is printed too.
//
// The panel listens on its fixed ports: run the bench in a network namespace
// of its own (scripts/bench.sh does); it stops when the ports are taken.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "messaging/endpoint.hpp"
#include "messaging/message.hpp"
#include "messaging/wire_names.hpp"
#include "support/bench_options.hpp"
#include "support/child_process.hpp"
#include "support/proc_stats.hpp"
#include "support/stats.hpp"
#include "support/x11/panel_fixture.hpp"
#include "support/x11/panel_layout.hpp"
#include "support/x11/x_session.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int bus_port = 31337;
constexpr int pair_port = 31338;
constexpr auto settle_time = 1500ms;  // after the first frame, before the stream
constexpr auto warm_time = 3s;        // after the stream began, before a measurement

// Goals.
constexpr double frames_goal = 30.0;          // frames drawn a second under the stream, at most
constexpr double main_cpu_goal_ratio = 0.5;   // main thread's drawing time against the baseline's, at most
constexpr double console_goal_ratio = 0.9;    // frames with a slow terminal against a file, at least
constexpr double peak_goal_mb = 200.0;        // resident memory above the start, at most
constexpr double after_goal_mb = 50.0;        // 10 s after the console caught up, at most
constexpr double click_goal_ms = 100.0;       // a click to the window showing it, at most
constexpr double step_goal_ms = 1000.0;       // a click on Step to the simulator having it, at most
constexpr double close_goal_ms = 5000.0;      // a window close to the panel's end, at most

struct Options {
    int rounds = 3;
    double window_seconds = 8;
    long long rate = 20000;
    long long lines = 10000;
    long long flood_events = 230000;  // memory: events of each flood, about 20 s of it here
    std::string vedrik = VEDRIK_BINARY;
    std::string baseline;
    Selection only;  // --only takes one part or several, separated by commas
    bool runs(const char* part) const { return only.runs(part); }
};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
double ms(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

const char* display_name(Vsync v) { return v == Vsync::granted ? "vsync granted" : "vsync refused"; }

// A terminal the panel writes to, read by a thread of the bench at a pace:
// at most per_second lines (or bytes) since it began. Complete lines are
// handed to on_lines, on the reading thread.
class SlowTerminal {
public:
    enum class Unit { lines, bytes };
    SlowTerminal(long long per_second, Unit unit, std::function<void(const std::string&)> on_lines = {})
        : per_second_(per_second), unit_(unit), on_lines_(std::move(on_lines)) {
        int slave = -1;
        char name[256] = {};
        if (openpty(&master_, &slave, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
        termios raw{};
        tcgetattr(slave, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
        close(slave);  // the panel opens it by name
        path_ = name;
        reader_ = std::thread([this] { read_paced(); });
    }
    ~SlowTerminal() {
        stop_ = true;
        reader_.join();
        close(master_);
    }
    const std::string& path() const { return path_; }
    long long lines() const { return lines_; }
    long long bytes() const { return bytes_; }

private:
    void read_paced() {
        const auto start = Clock::now();
        std::string partial;
        std::vector<char> buffer(65536);
        while (!stop_) {
            const long long allowed = static_cast<long long>(seconds(Clock::now() - start) * static_cast<double>(per_second_));
            const long long taken = unit_ == Unit::lines ? lines_.load() : bytes_.load();
            if (allowed <= taken) {
                std::this_thread::sleep_for(2ms);
                continue;
            }
            // A line of the stream is about 120 bytes.
            const long long want = unit_ == Unit::lines ? (allowed - taken) * 120 : allowed - taken;
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = read(master_, buffer.data(), static_cast<std::size_t>(std::min<long long>(want, 65536)));
            if (n <= 0) {
                std::this_thread::sleep_for(2ms);  // EIO: nobody has it open now
                continue;
            }
            const std::string chunk(buffer.data(), static_cast<std::size_t>(n));
            bytes_ += n;
            lines_ += std::count(chunk.begin(), chunk.end(), '\n');
            if (on_lines_) {
                partial += chunk;
                const auto end = partial.rfind('\n');
                if (end != std::string::npos) {
                    on_lines_(partial.substr(0, end + 1));
                    partial.erase(0, end + 1);
                }
            }
        }
    }

    long long per_second_;
    Unit unit_;
    std::function<void(const std::string&)> on_lines_;
    int master_ = -1;
    std::string path_;
    std::atomic<long long> lines_{0};
    std::atomic<long long> bytes_{0};
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

// A panel started on the X session, its frames counted.
struct Panel {
    TempDir dir;
    std::unique_ptr<ChildProcess> process;
    // Frames drawn so far, and the main thread's processor time in their swaps.
    std::pair<long long, std::chrono::nanoseconds> swaps() const {
        long long count = 0, ns = 0;
        if (std::sscanf(read_file(dir.file("swaps")).c_str(), "%lld %lld", &count, &ns) != 2) return {0, {}};
        return {count, std::chrono::nanoseconds(ns)};
    }
    int pid() const { return process->pid(); }
};

std::unique_ptr<Panel> start_panel(XSession& x, const std::string& binary, Vsync vsync, const std::string& stdout_path) {
    if (listening(bus_port) || listening(pair_port)) throw std::runtime_error("another process listens on port 31337 or 31338");
    auto panel = std::make_unique<Panel>();
    std::filesystem::copy_file(PANEL_INI, panel->dir.file("imgui.ini"));
    std::map<std::string, std::string> env{{"DISPLAY", x.display()}, {"SWAP_COUNT_FILE", panel->dir.file("swaps")}};
    use_display(vsync, env);
    // The counter first: its swap goes on to granted_vsync's, when preloaded.
    env["LD_PRELOAD"] = std::string(SWAP_COUNT_LIBRARY) + (env.count("LD_PRELOAD") ? " " + env["LD_PRELOAD"] : "");
    const std::string out = stdout_path.empty() ? panel->dir.file("stdout.txt") : stdout_path;
    panel->process = std::make_unique<ChildProcess>(
        ChildProcess::Options{{binary}, env, panel->dir.path(), out, panel->dir.file("stderr.txt")});
    Panel& p = *panel;
    if (!wait_until([&] { return listening(bus_port) && listening(pair_port) && p.swaps().first > 0; }, 20s)) {
        throw std::runtime_error(binary + " did not show its window and listen within 20 s");
    }
    std::this_thread::sleep_for(settle_time);
    return panel;
}

// SIGTERM (SDL takes it as SDL_QUIT), SIGKILL after a few seconds.
void stop(ChildProcess& process) {
    process.signal(SIGTERM);
    if (!process.wait_for(5s)) process.signal(SIGKILL);
    process.wait_for(5s);
}

std::unique_ptr<ChildProcess> start_flood(const std::string& dir, const std::string& name, long long rate,
                                          long long events = 1'000'000'000) {
    std::vector<std::string> argv{STANDIN_BINARY, "--flood", std::to_string(events)};
    if (rate > 0) argv.insert(argv.end(), {"--rate", std::to_string(rate)});
    return std::make_unique<ChildProcess>(ChildProcess::Options{argv, {}, dir, "", dir + "/" + name + ".err"});
}

// "qz3-standin: flood: published N events in M ms", on its standard error at its end.
long long published(const std::string& err) {
    const auto at = err.find("flood: published ");
    return at == std::string::npos ? -1 : std::atoll(err.c_str() + at + 17);
}

double load_average() {
    double one = -1;
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &one) != 1) one = -1;
        std::fclose(f);
    }
    return one;
}

// --- frames and console -------------------------------------------------------

struct StreamFigures {
    double frames = 0;        // drawn a second
    double main_cpu_ms = 0;   // main thread's processor time, ms a second
    double swap_cpu_ms = 0;   // the part of it spent in the swaps: drawing
    double whole_cpu_ms = 0;  // all threads'
    double lines = 0;         // read from the terminal a second (a pty console only)
};

StreamFigures stream_round(XSession& x, const Options& o, const std::string& binary, Vsync vsync, bool pty) {
    std::unique_ptr<SlowTerminal> terminal;
    if (pty) terminal = std::make_unique<SlowTerminal>(o.lines, SlowTerminal::Unit::lines);
    auto panel = start_panel(x, binary, vsync, pty ? terminal->path() : "");
    auto standin = start_flood(panel->dir.path(), "standin", o.rate);
    std::this_thread::sleep_for(warm_time);
    const int pid = panel->pid();
    const auto t0 = Clock::now();
    const auto [s0, d0] = panel->swaps();
    const auto m0 = main_thread_cpu(pid);
    const auto w0 = activity_of(pid).cpu;
    const long long l0 = pty ? terminal->lines() : 0;
    std::this_thread::sleep_for(std::chrono::duration<double>(o.window_seconds));
    const double dt = seconds(Clock::now() - t0);
    StreamFigures f;
    const auto [s1, d1] = panel->swaps();
    f.frames = static_cast<double>(s1 - s0) / dt;
    f.swap_cpu_ms = ms(d1 - d0) / dt;
    f.main_cpu_ms = ms(main_thread_cpu(pid) - m0) / dt;
    f.whole_cpu_ms = ms(activity_of(pid).cpu - w0) / dt;
    if (pty) f.lines = static_cast<double>(terminal->lines() - l0) / dt;
    stop(*standin);
    stop(*panel->process);
    wait_until([] { return !listening(bus_port) && !listening(pair_port); }, 5s);
    return f;
}

bool report_stream(XSession& x, const Options& o) {
    struct Config {
        std::string name;
        std::string binary;
        Vsync vsync;
        bool pty;
    };
    std::vector<Config> configs;
    for (Vsync v : {Vsync::refused, Vsync::granted}) {
        if (o.runs("frames") && !o.baseline.empty()) configs.push_back({"baseline, file", o.baseline, v, false});
        configs.push_back({"vedrik, file", o.vedrik, v, false});
        if (o.runs("console")) configs.push_back({"vedrik, pty", o.vedrik, v, true});
    }
    std::printf("== stream: %lld events/s; pty read at %lld lines/s; %d rounds of %.0f s (load %.2f)\n", o.rate, o.lines,
                o.rounds, o.window_seconds, load_average());
    std::vector<std::vector<StreamFigures>> results(configs.size());
    for (int round = 0; round < o.rounds; ++round) {
        for (std::size_t i = 0; i < configs.size(); ++i) {
            const Config& c = configs[i];
            results[i].push_back(stream_round(x, o, c.binary, c.vsync, c.pty));
            const StreamFigures& f = results[i].back();
            std::printf("  round %d  %-14s %-15s frames %5.1f/s  main thread %6.1f ms/s (swaps %6.1f)  whole %6.1f ms/s  lines %6.0f/s\n",
                        round + 1, display_name(c.vsync), c.name.c_str(), f.frames, f.main_cpu_ms, f.swap_cpu_ms,
                        f.whole_cpu_ms, f.lines);
            std::fflush(stdout);
        }
    }
    auto med = [&](std::size_t i, double StreamFigures::*field) {
        std::vector<double> v;
        for (const auto& f : results[i]) v.push_back(f.*field);
        return median(v);
    };
    auto find = [&](Vsync v, const std::string& name) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < configs.size(); ++i) {
            if (configs[i].vsync == v && configs[i].name == name) return i;
        }
        return std::nullopt;
    };
    std::printf("  medians (load %.2f):\n", load_average());
    bool met = true;
    for (std::size_t i = 0; i < configs.size(); ++i) {
        // The swaps' time a drawn frame: what one picture costs.
        std::printf("  %-14s %-15s frames %5.1f/s  main thread %6.1f ms/s (swaps %6.1f, %5.2f ms a frame)  whole %6.1f ms/s"
                    "  lines %6.0f/s\n",
                    display_name(configs[i].vsync), configs[i].name.c_str(), med(i, &StreamFigures::frames),
                    med(i, &StreamFigures::main_cpu_ms), med(i, &StreamFigures::swap_cpu_ms),
                    med(i, &StreamFigures::swap_cpu_ms) / med(i, &StreamFigures::frames),
                    med(i, &StreamFigures::whole_cpu_ms), med(i, &StreamFigures::lines));
    }
    for (Vsync v : {Vsync::refused, Vsync::granted}) {
        const auto file = find(v, "vedrik, file");
        if (o.runs("frames")) {
            const double frames = med(*file, &StreamFigures::frames);
            const bool ok = frames <= frames_goal;
            std::printf("  %s: frames %.1f/s (goal at most %.0f): %s\n", display_name(v), frames, frames_goal,
                        ok ? "met" : "NOT MET");
            met = met && ok;
            if (const auto base = find(v, "baseline, file")) {
                const double ratio = med(*file, &StreamFigures::swap_cpu_ms) / med(*base, &StreamFigures::swap_cpu_ms);
                const double whole_ratio =
                    med(*file, &StreamFigures::main_cpu_ms) / med(*base, &StreamFigures::main_cpu_ms);
                const bool cpu_ok = ratio <= main_cpu_goal_ratio;
                std::printf("  %s: main thread's time drawing (in the swaps) %.2fx the baseline's (goal at most %.1fx): %s;"
                            " all its time %.2fx\n",
                            display_name(v), ratio, main_cpu_goal_ratio, cpu_ok ? "met" : "NOT MET", whole_ratio);
                met = met && cpu_ok;
            }
        }
        if (const auto pty = find(v, "vedrik, pty")) {
            const double ratio = med(*pty, &StreamFigures::frames) / med(*file, &StreamFigures::frames);
            const bool ok = ratio >= console_goal_ratio;
            std::printf("  %s: frames with the slow terminal %.2fx those with a file (goal at least %.1fx): %s\n",
                        display_name(v), ratio, console_goal_ratio, ok ? "met" : "NOT MET");
            met = met && ok;
        }
    }
    std::printf("\n");
    return met;
}

// --- memory -------------------------------------------------------------------

// Follows the printed data-memory writes of two floods from the stand-in,
// interleaved: each must be the next of one of them (event i printed as
// address i % 256, value (i / 256) % 256).
struct TwoFloods {
    std::atomic<long long> next[2]{0, 0};
    std::atomic<long long> out_of_order{0};
    void take(const std::string& lines) {
        long long others = 0;
        for (const auto& [address, value] : printed_writes(lines, others)) {
            const long long i = value * 256LL + address;
            if (i == next[0] % 65536) ++next[0];
            else if (i == next[1] % 65536) ++next[1];
            else ++out_of_order;
        }
    }
    long long printed() const { return next[0] + next[1]; }
};

struct MemoryFigures {
    double start_mb = 0, peak_mb = 0, after_mb = 0, flood_s = 0, catch_up_s = 0;
    long long sent = 0, printed = 0, out_of_order = 0;
};

MemoryFigures memory_round(XSession& x, const Options& o) {
    TwoFloods floods;
    SlowTerminal terminal(2'000'000, SlowTerminal::Unit::bytes, [&](const std::string& lines) { floods.take(lines); });
    auto panel = start_panel(x, o.vedrik, Vsync::refused, terminal.path());
    const int pid = panel->pid();
    MemoryFigures f;
    f.start_mb = static_cast<double>(status_kb(pid, "VmRSS")) / 1024;
    std::vector<std::unique_ptr<ChildProcess>> standins;
    const char* const names[] = {"standin1", "standin2"};
    for (const char* name : names) standins.push_back(start_flood(panel->dir.path(), name, 0, o.flood_events));
    const auto began = Clock::now();
    double peak = f.start_mb;
    // Each stand-in reports its flood's end; it stays connected.
    auto flood_over = [&] {
        for (const char* name : names) {
            if (published(read_file(panel->dir.file(std::string(name) + ".err"))) < 0) return false;
        }
        return true;
    };
    while (!flood_over() && Clock::now() - began < 120s) {
        std::this_thread::sleep_for(250ms);
        peak = std::max(peak, static_cast<double>(status_kb(pid, "VmRSS")) / 1024);
    }
    for (const char* name : names) {
        f.sent += std::max(0LL, published(read_file(panel->dir.file(std::string(name) + ".err"))));
    }
    const auto ended = Clock::now();
    f.flood_s = seconds(ended - began);
    if (!wait_until([&] { return floods.printed() + floods.out_of_order >= f.sent; }, 120s)) {
        std::printf("  the console did not catch up within 120 s\n");
    }
    f.catch_up_s = seconds(Clock::now() - ended);
    std::this_thread::sleep_for(10s);
    f.after_mb = static_cast<double>(status_kb(pid, "VmRSS")) / 1024;
    f.peak_mb = std::max(peak, static_cast<double>(status_kb(pid, "VmHWM")) / 1024);
    f.printed = floods.printed();
    f.out_of_order = floods.out_of_order;
    for (auto& s : standins) stop(*s);
    stop(*panel->process);
    wait_until([] { return !listening(bus_port) && !listening(pair_port); }, 5s);
    return f;
}

bool report_memory(XSession& x, const Options& o) {
    std::printf("== memory: two stand-ins flood %lld events each, pty read at 2 MB/s, vsync refused; %d rounds (load %.2f)\n",
                o.flood_events, o.rounds, load_average());
    std::vector<MemoryFigures> rounds;
    bool exact = true;
    for (int round = 0; round < o.rounds; ++round) {
        const MemoryFigures f = memory_round(x, o);
        rounds.push_back(f);
        exact = exact && f.printed == f.sent && f.out_of_order == 0;
        std::printf("  round %d  sent %lld in %.1f s, printed %lld, out of order %lld  RSS start %.0f MB  peak %.0f MB  "
                    "caught up %.1f s after the flood's end, 10 s later %.0f MB\n",
                    round + 1, f.sent, f.flood_s, f.printed, f.out_of_order, f.start_mb, f.peak_mb, f.catch_up_s,
                    f.after_mb);
        std::fflush(stdout);
    }
    auto med = [&](double MemoryFigures::*field) {
        std::vector<double> v;
        for (const auto& f : rounds) v.push_back(f.*field);
        return median(v);
    };
    std::vector<double> peak_growth, after_growth;
    for (const auto& f : rounds) {
        peak_growth.push_back(f.peak_mb - f.start_mb);
        after_growth.push_back(f.after_mb - f.start_mb);
    }
    const double peak = median(peak_growth), after = median(after_growth);
    std::printf("  medians (load %.2f): start %.0f MB, peak %.0f MB, after %.0f MB\n", load_average(),
                med(&MemoryFigures::start_mb), med(&MemoryFigures::peak_mb), med(&MemoryFigures::after_mb));
    std::printf("  every event printed, each flood in order: %s\n", exact ? "met" : "NOT MET");
    std::printf("  peak %.0f MB above the start (goal under %.0f MB): %s\n", peak, peak_goal_mb,
                peak < peak_goal_mb ? "met" : "NOT MET");
    std::printf("  10 s after catching up %.0f MB above the start (goal within %.0f MB): %s\n\n", after, after_goal_mb,
                after <= after_goal_mb ? "met" : "NOT MET");
    return exact && peak < peak_goal_mb && after <= after_goal_mb;
}

// --- a console nobody reads ----------------------------------------------------

// Where the panel's standard output goes: a file (a console that keeps up), a
// pty nobody reads (a terminal paused with Ctrl+S), or a pipe nobody reads.
// The reading end stays open and is never read.
class UnreadConsole {
public:
    enum class Kind { file, pty, pipe };
    UnreadConsole(Kind kind, const TempDir& dir) : kind_(kind) {
        if (kind == Kind::file) {
            path_ = dir.file("stdout.txt");
        } else if (kind == Kind::pty) {
            int slave = -1;
            char name[256] = {};
            if (openpty(&reader_, &slave, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
            termios raw{};
            tcgetattr(slave, &raw);
            cfmakeraw(&raw);
            tcsetattr(slave, TCSANOW, &raw);
            close(slave);
            path_ = name;
        } else {
            path_ = dir.file("stdout.fifo");
            if (mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
            // Open before the panel, so that its open for writing does not wait.
            reader_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (reader_ < 0) throw std::runtime_error("open of the fifo failed");
        }
    }
    ~UnreadConsole() {
        if (reader_ >= 0) close(reader_);
    }
    UnreadConsole(const UnreadConsole&) = delete;
    UnreadConsole& operator=(const UnreadConsole&) = delete;
    const std::string& path() const { return path_; }
    Kind kind() const { return kind_; }

private:
    Kind kind_;
    std::string path_;
    int reader_ = -1;
};

const char* console_name(UnreadConsole::Kind k) {
    switch (k) {
        case UnreadConsole::Kind::file: return "a file";
        case UnreadConsole::Kind::pty: return "a pty never read";
        case UnreadConsole::Kind::pipe: return "a pipe never read";
    }
    return "";
}

struct UnreadFigures {
    bool held_back = false;  // the panel said it holds events back before the clicks
    double click_ms = -1;    // button pressed to the check box's pixels changed
    double step_ms = -1;     // button pressed on "Step" to the command at the simulator
    double close_ms = -1;    // WM_DELETE_WINDOW to the panel's end
    int exit_code = -1;
};

// The stream with standard output going to the console of `kind`. With a
// console nobody reads, waits until the panel's menu bar says that it holds
// events back (the console's 16 MB are full); with a file, for warm_time. Then
// a click on the "Highlight changes" check box, a click on "Step" (this bench
// holds the panel's pair, as the simulator's control does), and a close.
UnreadFigures unread_round(XSession& x, const Options& o, Vsync vsync, UnreadConsole::Kind kind) {
    using namespace panel_layout;
    TempDir fifo_dir;
    UnreadConsole console(kind, fifo_dir);
    auto panel = start_panel(x, o.vedrik, vsync, console.path());
    const auto window = x.find_window("Vedrik", 10s);
    if (!window) throw std::runtime_error("no window titled Vedrik");
    const WindowGeometry at = x.geometry(*window);
    auto region = [&](int rx, int ry, int w, int h) { return x.pixels(at.x + rx, at.y + ry, w, h); };

    // The simulator's control on the pair: the stand-in dials a port nobody
    // listens on instead.
    Endpoint control(std::string("tcp://127.0.0.1:") + std::to_string(pair_port), EndpointKind::pair_dial);
    if (!control.connect() || !control.wait_for_peer(10000ms)) throw std::runtime_error("the pair did not connect");
    std::vector<std::string> argv{STANDIN_BINARY,   "--flood", "1000000000", "--rate", std::to_string(o.rate),
                                  "--pair", "tcp://127.0.0.1:1", "--quiet"};
    auto standin = std::make_unique<ChildProcess>(
        ChildProcess::Options{argv, {}, panel->dir.path(), "", panel->dir.file("standin.err")});

    UnreadFigures f;
    // The main menu bar right of "File", where the note appears.
    const auto menu_bar = region(60, 2, 400, 14);
    if (kind == UnreadConsole::Kind::file) {
        std::this_thread::sleep_for(warm_time);
    } else {
        f.held_back = wait_until([&] { return region(60, 2, 400, 14) != menu_bar; }, 60s);
    }

    // The pointer onto the check box first, and its hover shown, so that what
    // changes after the button is the click's doing.
    const int cx = highlight_switch_x, cy = highlight_switch_y;
    const auto box = [&] { return region(cx - 6, cy - 6, 12, 12); };
    const auto unhovered = box();
    x.move(at.x + cx, at.y + cy);
    wait_until([&] { return box() != unhovered; }, 5s);
    const auto hovered = box();
    const auto clicked = Clock::now();
    x.press_button(true);
    x.press_button(false);
    // Polled every millisecond: the tests' wait_until looks every 10 ms.
    while (Clock::now() - clicked < 10s) {
        if (box() != hovered) {
            f.click_ms = ms(Clock::now() - clicked);
            break;
        }
        std::this_thread::sleep_for(1ms);
    }

    x.move(at.x + step_x, at.y + step_y);
    const auto stepped = Clock::now();
    x.press_button(true);
    x.press_button(false);
    try {
        for (;;) {
            const Message m = control.receive_within(10000ms);
            if (!m.is_object()) continue;
            const auto sub = m.find(std::string(wire::key_message_sub_type));
            if (sub != m.end() && *sub == std::string(wire::sub_step)) {
                f.step_ms = ms(Clock::now() - stepped);
                break;
            }
        }
    } catch (const NngError&) {
        // No step within 10 s: the figure stays missing.
    }

    if (!x.close_window(*window)) throw std::runtime_error("the close did not reach the window");
    const auto closed = Clock::now();
    if (const auto code = panel->process->wait_for(10s)) {
        f.close_ms = ms(Clock::now() - closed);
        f.exit_code = *code;
    }
    stop(*standin);
    stop(*panel->process);
    wait_until([] { return !listening(bus_port) && !listening(pair_port); }, 5s);
    return f;
}

bool report_unread(XSession& x, const Options& o) {
    struct Config {
        Vsync vsync;
        UnreadConsole::Kind kind;
    };
    std::vector<Config> configs;
    for (Vsync v : {Vsync::refused, Vsync::granted}) {
        for (auto k : {UnreadConsole::Kind::file, UnreadConsole::Kind::pty, UnreadConsole::Kind::pipe}) {
            configs.push_back({v, k});
        }
    }
    std::printf("== unread: %lld events/s, standard output a file, a pty never read, a pipe never read; %d rounds"
                " (load %.2f)\n",
                o.rate, o.rounds, load_average());
    std::vector<std::vector<UnreadFigures>> results(configs.size());
    for (int round = 0; round < o.rounds; ++round) {
        for (std::size_t i = 0; i < configs.size(); ++i) {
            const Config& c = configs[i];
            results[i].push_back(unread_round(x, o, c.vsync, c.kind));
            const UnreadFigures& f = results[i].back();
            std::printf("  round %d  %-14s %-18s held back %-3s  click %7.1f ms  step %7.1f ms  close %7.1f ms"
                        "  exit %d\n",
                        round + 1, display_name(c.vsync), console_name(c.kind), f.held_back ? "yes" : "no",
                        f.click_ms, f.step_ms, f.close_ms, f.exit_code);
            std::fflush(stdout);
        }
    }
    // A figure that never came (-1) fails its goal.
    auto worst = [&](std::size_t i, double UnreadFigures::*field) {
        double w = 0;
        for (const auto& f : results[i]) w = (f.*field < 0 || w < 0) ? -1 : std::max(w, f.*field);
        return w;
    };
    auto med = [&](std::size_t i, double UnreadFigures::*field) {
        std::vector<double> v;
        for (const auto& f : results[i]) v.push_back(f.*field);
        return median(v);
    };
    std::printf("  medians / slowest (load %.2f):\n", load_average());
    bool met = true;
    for (std::size_t i = 0; i < configs.size(); ++i) {
        const Config& c = configs[i];
        int held = 0, exit_zero = 0;
        for (const auto& f : results[i]) {
            held += f.held_back ? 1 : 0;
            exit_zero += f.exit_code == 0 ? 1 : 0;
        }
        const double click = worst(i, &UnreadFigures::click_ms), step = worst(i, &UnreadFigures::step_ms),
                     close = worst(i, &UnreadFigures::close_ms);
        std::printf("  %-14s %-18s held back %d/%d  click %6.1f / %6.1f ms  step %6.1f / %6.1f ms"
                    "  close %7.1f / %7.1f ms  exit 0: %d/%d\n",
                    display_name(c.vsync), console_name(c.kind), held, o.rounds, med(i, &UnreadFigures::click_ms),
                    click, med(i, &UnreadFigures::step_ms), step, med(i, &UnreadFigures::close_ms), close, exit_zero,
                    o.rounds);
        if (c.kind == UnreadConsole::Kind::file) continue;  // the reference
        const bool ok = held == o.rounds && click >= 0 && click <= click_goal_ms && step >= 0 &&
                        step <= step_goal_ms && close >= 0 && close <= close_goal_ms && exit_zero == o.rounds;
        std::printf("  %s, %s: in every round held back, click within %.0f ms, Step within %.0f ms, close within"
                    " %.0f ms with exit code 0: %s\n",
                    display_name(c.vsync), console_name(c.kind), click_goal_ms, step_goal_ms, close_goal_ms,
                    ok ? "met" : "NOT MET");
        met = met && ok;
    }
    std::printf("\n");
    return met;
}

Options parse(int argc, char** argv) {
    Options o;
    BenchOptions cli("stream_bench",
                     "[--rounds N] [--window SECONDS] [--rate PER_SECOND] [--lines PER_SECOND] [--flood-events N] "
                     "[--vedrik PATH] [--baseline PATH] [--only frames|console|memory|unread[,...]]");
    cli.option("--rounds", o.rounds);
    cli.option("--window", o.window_seconds);
    cli.option("--rate", o.rate);
    cli.option("--lines", o.lines);
    cli.option("--flood-events", o.flood_events);
    cli.path_option("--vedrik", o.vedrik);
    cli.path_option("--baseline", o.baseline);
    cli.only({"frames", "console", "memory", "unread"}, o.only);
    cli.parse(argc, argv);
    o.rounds = std::max(1, o.rounds);
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options o = parse(argc, argv);
        signal(SIGPIPE, SIG_IGN);
        XSession x;
        std::printf("vedrik: %s\nbaseline: %s\n\n", o.vedrik.c_str(), o.baseline.empty() ? "(none)" : o.baseline.c_str());
        bool met = true;
        if (o.runs("frames") || o.runs("console")) met = report_stream(x, o) && met;
        if (o.runs("memory")) met = report_memory(x, o) && met;
        if (o.runs("unread")) met = report_unread(x, o) && met;
        std::fflush(stdout);
        return met ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "stream_bench: %s\n", e.what());
        return 2;
    }
}
