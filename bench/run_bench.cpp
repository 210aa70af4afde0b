// Runs of steps from the real window against the stand-in, which holds the
// demo's program and runs it only on the panel's steps (--load-demo), under
// Xvfb, on both kinds of display (vsync refused, and granted by the
// granted_vsync library preloaded into the panel):
//
//   rate       "Run" at 1000 steps a second for --seconds: the steps the
//              stand-in received, against 1000 a second over the time from
//              the click on "Run" to the click on "Stop" (goal: within 2 %);
//              and the panel's processor time (all threads) against the same
//              panel taking the events those steps made, as a flood from the
//              stand-in at the same pace, measured in the same round (goal:
//              at most 1.0x)
//   idle       the panel's processor time over --window seconds once the run
//              has stopped and its highlights have faded (goal: 0 %)
//   overshoot  a watch "REG 4 equals 8" (the demo's 23rd step sets it) stops
//              "Run" at 10, 100 and 1000 steps a second: the steps the
//              stand-in received beyond the 23rd, median and worst of
//              --trials (goal: 0 at 10 and 100 a second)
//
//   build/bench/run_bench [--rounds N] [--seconds S] [--window S] [--trials N]
//                         [--only rate|overshoot[,...]]
//
// The panel listens on its fixed ports: run the bench in a network namespace
// of its own (scripts/bench.sh does); it stops when the ports are taken.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/bench_options.hpp"
#include "support/child_process.hpp"
#include "support/proc_stats.hpp"
#include "support/stats.hpp"
#include "support/x11/panel_fixture.hpp"
#include "support/x11/x_session.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace panel_layout;

constexpr int bus_port = 31337;
constexpr int pair_port = 31338;
constexpr auto settle_time = 1500ms;  // after the first frame, and after a run, before a measurement
constexpr auto fade_time = 2s;        // a highlight fades out within this
constexpr auto in_flight_time = 500ms;  // after a stop, for steps sent before it to arrive
constexpr int run_rate = 1000;
// The watch: register 4's field, its menu's second item (the menu opens at
// the pointer), and the step of the demo's program that meets it.
constexpr int reg4_y = reg3_y + 23;
constexpr int menu_equals_dx = 40, menu_equals_dy = 31;
constexpr long long watch_step = 23;

// Goals.
constexpr double steps_goal = 0.02;     // received against the rate times the run's time, off by at most
constexpr double cpu_goal_ratio = 1.0;  // the run's processor time against the flood's, at most
constexpr double idle_goal_percent = 0.0;

struct Options {
    int rounds = 3;
    double seconds = 10;
    double window = 5;
    int trials = 20;
    Selection only;
    bool runs(const char* part) const { return only.runs(part); }
};

Options parse(int argc, char** argv) {
    Options o;
    BenchOptions cli("run_bench", "[--rounds N] [--seconds S] [--window S] [--trials N] [--only rate|overshoot[,...]]");
    cli.option("--rounds", o.rounds);
    cli.option("--seconds", o.seconds);
    cli.option("--window", o.window);
    cli.option("--trials", o.trials);
    cli.only({"rate", "overshoot"}, o.only);
    cli.parse(argc, argv);
    return o;
}

double ms(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }
double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
const char* display_name(Vsync v) { return v == Vsync::granted ? "vsync granted" : "vsync refused"; }

long long count_of(const std::string& text, const std::string& what) {
    long long n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// SIGTERM, SIGKILL after a few seconds.
void stop(ChildProcess& process) {
    process.signal(SIGTERM);
    if (!process.wait_for(5s)) process.signal(SIGKILL);
    process.wait_for(5s);
}

// The panel, started in a directory of its own with the pinned layout and a
// Run rate.
struct Panel {
    Panel(XSession& x_, Vsync vsync, int rate) : x(x_) {
        if (listening(bus_port) || listening(pair_port)) throw std::runtime_error("another process listens on port 31337 or 31338");
        std::filesystem::copy_file(PANEL_INI, dir.file("imgui.ini"));
        std::ofstream(dir.file("imgui.ini"), std::ios::app)
            << "\n[Vedrik][Settings]\nHighlightChanges=1\nTextSize=100\nRunRate=" << rate << "\n";
        std::map<std::string, std::string> env{{"DISPLAY", x.display()}};
        use_display(vsync, env);
        process = std::make_unique<ChildProcess>(ChildProcess::Options{
            {VEDRIK_BINARY}, env, dir.path(), dir.file("stdout.txt"), dir.file("stderr.txt")});
        const auto window = x.find_window("Vedrik", 20s);
        if (!window || !wait_until([] { return listening(bus_port) && listening(pair_port); }, 20s))
            throw std::runtime_error("vedrik did not show its window and listen within 20 s");
        origin = x.geometry(*window);
        std::this_thread::sleep_for(settle_time);
    }
    ~Panel() {
        stop(*process);
        wait_until([] { return !listening(bus_port) && !listening(pair_port); }, 5s);
    }

    void click(int dx, int dy, unsigned button = 1) {
        x.move(origin.x + dx, origin.y + dy);
        x.press_button(true, button);
        x.press_button(false, button);
    }
    std::string out() const { return process->stdout_text(); }
    std::string err() const { return process->stderr_text(); }
    std::chrono::nanoseconds cpu() const { return activity_of(process->pid()).cpu; }
    long long lines() const { return count_of(out(), "\n"); }
    long long loads() const { return count_of(out(), "\"message_sub_type\":\"load\""); }
    long long stops() const { return count_of(err(), "Run stopped after "); }

    XSession& x;
    TempDir dir;
    std::unique_ptr<ChildProcess> process;
    WindowGeometry origin;
};

// The stand-in with the demo's program, loaded into the panel's mirrors once
// both its connections are taken.
struct Standin {
    explicit Standin(Panel& panel) : err_path(panel.dir.file("standin.err")) {
        const long long loads = panel.loads();
        process = std::make_unique<ChildProcess>(ChildProcess::Options{
            {STANDIN_BINARY, "--load-demo", "--count-steps"}, {}, panel.dir.path(), "", err_path});
        if (!wait_until([&] { return panel.loads() >= loads + 3 && taken_connections(pair_port) > 0; }, 20s))
            throw std::runtime_error("the stand-in's program never reached the panel");
    }
    // Stops it; the "step" commands it received.
    long long finish() {
        stop(*process);
        const std::string err = read_file(err_path);
        const auto at = err.find("received ");
        if (at == std::string::npos) throw std::runtime_error("the stand-in did not count its steps: " + err);
        return std::atoll(err.c_str() + at + 9);
    }

    std::string err_path;
    std::unique_ptr<ChildProcess> process;
};

// --- rate and idle --------------------------------------------------------------

struct RateFigures {
    double expected = 0;   // steps at 1000 a second over the time between the clicks
    double received = 0;   // by the stand-in
    double run_cpu_ms = 0; // the panel's, during the run
    double flood_cpu_ms = 0;  // the panel's, taking the same events as a flood
    double events = 0;
    double idle_percent = 0;
};

RateFigures rate_round(XSession& x, const Options& o, Vsync vsync) {
    Panel panel(x, vsync, run_rate);
    auto standin = std::make_unique<Standin>(panel);
    RateFigures f;
    const long long lines0 = panel.lines();
    const auto cpu0 = panel.cpu();
    const auto t0 = Clock::now();
    panel.click(run_x, run_y);
    std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
    panel.click(stop_x, stop_y);
    const auto t1 = Clock::now();
    if (!wait_until([&] { return panel.stops() > 0; }, 10s)) throw std::runtime_error("the run did not stop: " + panel.err());
    std::this_thread::sleep_for(in_flight_time);
    f.run_cpu_ms = ms(panel.cpu() - cpu0);
    f.events = static_cast<double>(panel.lines() - lines0);
    f.expected = run_rate * seconds(t1 - t0);
    f.received = static_cast<double>(standin->finish());

    // Stopped: the panel sleeps.
    std::this_thread::sleep_for(fade_time);
    const auto idle0 = panel.cpu();
    const auto i0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(o.window));
    f.idle_percent = 100.0 * ms(panel.cpu() - idle0) / (1000.0 * seconds(Clock::now() - i0));

    // The same events as a flood, at the same pace.
    const long long events = static_cast<long long>(f.events);
    const long long pace = static_cast<long long>(f.events / seconds(t1 - t0));
    const long long before = panel.lines();
    const auto cpu1 = panel.cpu();
    ChildProcess flood({{STANDIN_BINARY, "--flood", std::to_string(events), "--rate", std::to_string(std::max(1LL, pace))},
                        {},
                        panel.dir.path(),
                        "",
                        panel.dir.file("flood.err")});
    if (!wait_until([&] { return panel.lines() >= before + events; }, 120s))
        throw std::runtime_error("the flood did not reach the panel");
    std::this_thread::sleep_for(in_flight_time);
    f.flood_cpu_ms = ms(panel.cpu() - cpu1);
    stop(flood);
    return f;
}

bool report_rate(XSession& x, const Options& o) {
    std::printf("== rate: \"Run\" at %d steps/s for %.0f s, %d rounds; idle over %.0f s\n", run_rate, o.seconds, o.rounds,
                o.window);
    bool met = true;
    for (Vsync v : {Vsync::refused, Vsync::granted}) {
        std::vector<RateFigures> rounds;
        for (int r = 0; r < o.rounds; ++r) {
            rounds.push_back(rate_round(x, o, v));
            const RateFigures& f = rounds.back();
            std::printf("  round %d  %-14s steps %6.0f of %6.0f (%+.2f %%)  events %6.0f  cpu run %7.1f ms, flood %7.1f ms"
                        " (%.2fx)  idle %.2f %%\n",
                        r + 1, display_name(v), f.received, f.expected, 100.0 * (f.received / f.expected - 1), f.events,
                        f.run_cpu_ms, f.flood_cpu_ms, f.run_cpu_ms / f.flood_cpu_ms, f.idle_percent);
            std::fflush(stdout);
        }
        const auto med = [&](auto field) {
            std::vector<double> values;
            for (const RateFigures& f : rounds) values.push_back(field(f));
            return median(values);
        };
        const double off = med([](const RateFigures& f) { return f.received / f.expected - 1; });
        const double ratio = med([](const RateFigures& f) { return f.run_cpu_ms / f.flood_cpu_ms; });
        const double idle = med([](const RateFigures& f) { return f.idle_percent; });
        const bool steps_ok = std::abs(off) <= steps_goal;
        const bool cpu_ok = ratio <= cpu_goal_ratio;
        const bool idle_ok = idle <= idle_goal_percent;
        std::printf("  %s: steps received %+.2f %% of the rate's (goal within %.0f %%): %s; processor time %.2fx the"
                    " flood's (goal at most %.1fx): %s; idle %.2f %% (goal %.0f %%): %s\n",
                    display_name(v), 100 * off, 100 * steps_goal, steps_ok ? "met" : "NOT MET", ratio, cpu_goal_ratio,
                    cpu_ok ? "met" : "NOT MET", idle, idle_goal_percent, idle_ok ? "met" : "NOT MET");
        met = met && steps_ok && cpu_ok && idle_ok;
    }
    std::printf("\n");
    return met;
}

// --- overshoot ------------------------------------------------------------------

bool report_overshoot(XSession& x, const Options& o) {
    std::printf("== overshoot: watch \"REG 4 equals 8\" (step %lld) stops \"Run\"; %d trials a rate\n", watch_step,
                o.trials);
    bool met = true;
    for (Vsync v : {Vsync::refused, Vsync::granted}) {
        for (int rate : {10, 100, 1000}) {
            Panel panel(x, v, rate);
            std::vector<double> over;
            for (int t = 0; t < o.trials; ++t) {
                auto standin = std::make_unique<Standin>(panel);
                if (t == 0) {
                    // The watch, from register 4's menu; it stays for every trial.
                    panel.click(reg3_x, reg4_y, 3);
                    std::this_thread::sleep_for(300ms);
                    panel.click(reg3_x + menu_equals_dx, reg4_y + menu_equals_dy);
                    std::this_thread::sleep_for(300ms);
                    x.type_keys({"8", "Return"}, 60ms);
                    std::this_thread::sleep_for(300ms);
                    panel.x.move(panel.origin.x + idle_x, panel.origin.y + idle_y);
                    std::this_thread::sleep_for(300ms);
                }
                const long long stops = panel.stops();
                panel.click(run_x, run_y);
                if (!wait_until([&] { return panel.stops() > stops; }, 60s)) throw std::runtime_error("no watch stopped the run");
                const std::string err = panel.err();
                if (err.find("watch REG 4 equals 8 (DEC) met", err.rfind("Run stopped after ")) == std::string::npos)
                    throw std::runtime_error("the run stopped for another reason: " + err.substr(err.rfind("Run stopped")));
                std::this_thread::sleep_for(in_flight_time);
                over.push_back(static_cast<double>(standin->finish() - watch_step));
            }
            const double worst = *std::max_element(over.begin(), over.end());
            const double med = median(over);
            const bool goal = rate <= 100;
            const bool ok = !goal || worst == 0;
            std::printf("  %-14s %4d steps/s: steps after the one that met it: median %.0f, worst %.0f%s\n", display_name(v),
                        rate, med, worst, goal ? (ok ? " (goal 0: met)" : " (goal 0: NOT MET)") : "");
            std::fflush(stdout);
            met = met && ok;
        }
    }
    std::printf("\n");
    return met;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options o = parse(argc, argv);
        signal(SIGPIPE, SIG_IGN);
        XSession x;
        bool met = true;
        if (o.runs("rate")) met = report_rate(x, o) && met;
        if (o.runs("overshoot")) met = report_overshoot(x, o) && met;
        return met ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "run_bench: %s\n", e.what());
        return 2;
    }
}
