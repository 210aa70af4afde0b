#pragma once
// The "Main" window: the step and load commands, the ping benchmark, runs of
// steps ("Step x N", "Run" at a rate, "Stop") and the list of watches.
//
// Main thread only, but for the ping test, which runs on a thread of its own
// (PingTest) so that the window draws, applies events and takes input
// meanwhile. Every command leaves on the hub's pair endpoint; the window
// changes no mirror itself (what the simulator does with a command comes
// back as events on the bus). Its state is the ping test going, if any, the
// run of steps going, if any (run), and the fields of its rate and count.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "messaging/application.hpp"
#include "step_run.hpp"

namespace control_data {

// The test program that "Init IM" loads into instruction words 0 to 3.
inline constexpr std::array<std::int64_t, 4> test_program{69634, 73731, 12546, 327683};
// The pattern that "Init REG" loads into registers 0 to 9.
inline constexpr std::array<std::int64_t, 10> register_pattern{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
// First address of both loads.
inline constexpr std::int64_t load_start = 0;
// Number of integer zeros in the ping payload of each "run test" button.
inline constexpr std::array<int, 4> ping_payload_sizes{0, 100, 1000, 10000};
// Request-reply exchanges per benchmark.
inline constexpr int pings_per_test = 1000;
// Longest wait for one ping's reply: past it the benchmark stops and reports,
// so that a benchmark with no simulator connected does not freeze the panel.
inline constexpr std::chrono::milliseconds ping_reply_limit{3000};
// How long a stale reply may take to follow the one before it, as nng reads
// them in one by one, when a test takes them off the pair before it starts.
inline constexpr std::chrono::milliseconds stale_reply_grace{100};
// How often the window runs a frame while a ping test runs, to show how far it
// got, and the least time between two changes of the count it shows: frames
// for input in between show the same count, so they are not drawn, and the
// test keeps the processor to itself.
inline constexpr std::chrono::milliseconds ping_progress_period{100};
inline constexpr std::chrono::milliseconds ping_progress_step{90};

}  // namespace control_data

class History;
class Watches;
struct WatchMet;

// Why a ping test was ended from outside, as its stop line says it.
enum class PingStop : int { none, cancelled, closing };

// One ping test: pings_per_test pings carrying payload_size zeros on the pair
// endpoint, one at a time, each waiting for one reply.
//
// run prints the payload, takes the replies left over from an earlier test
// off the pair (counted in one line on standard error), then times the
// exchanges and prints "test done in: <ms>ms"; or, when a wait times out, the
// receive fails or the test is cancelled, one line saying after how many
// exchanges it stopped and why.
//
// Threads: built on the main thread (after the hub has started); run on the
// thread that runs the test, once; the rest from any thread. The Application
// must outlive it.
class PingTest {
public:
    // reply_owed: the test before this one ended with a ping unanswered, whose
    // late reply this one waits for (at most reply_limit) before it starts.
    PingTest(Application& app, int payload_size, bool reply_owed = false,
             std::chrono::milliseconds reply_limit = control_data::ping_reply_limit);

    void run();

    // Ends the test at once: the wait in progress and every later one.
    void cancel(PingStop why);

    int payload_size() const { return payload_size_; }
    // Exchanges completed so far.
    int done() const { return done_.load(std::memory_order_relaxed); }
    // run has returned; what follows holds from then on.
    bool finished() const { return finished_.load(std::memory_order_acquire); }
    // The line run printed last, without its newline ("test done in: ..." or
    // the stop line).
    const std::string& result() const { return result_; }
    // It ended with a ping sent and its reply not yet taken.
    bool reply_owed() const { return reply_owed_; }

private:
    Application& app_;
    const int payload_size_;
    const std::chrono::milliseconds reply_limit_;
    Endpoint::Interruptible calls_;
    std::atomic<int> done_{0};
    std::atomic<bool> finished_{false};
    std::atomic<PingStop> stop_{PingStop::none};
    std::string result_;
    bool reply_owed_;
};

// Runs one PingTest on the calling thread.
void run_ping_test(Application& app, int payload_size,
                   std::chrono::milliseconds reply_limit = control_data::ping_reply_limit);

class ControlPanel {
public:
    ControlPanel() = default;
    // Ends a ping test still running (as end_test).
    ~ControlPanel();
    ControlPanel(const ControlPanel&) = delete;
    ControlPanel& operator=(const ControlPanel&) = delete;

    // Draws the window with its seven buttons; a clicked button's command is
    // sent at once, inside this call. A "run test" button starts a ping test
    // once the frame is on the screen (after_frame, or the next draw); while
    // it runs, the four "run test" buttons are disabled (one test at a time
    // on the one pair), and a line below them shows how many exchanges are
    // done, with a "Cancel" button. The last test's result line stays below.
    //
    // Under them "Step x N" with its count, "Run" with its rate, "Stop", the
    // steps sent in this run and why it ended, and the watches. "Step x N"
    // and "Run" start a run (its first step goes out with the frame's
    // send_due_steps); the steps go out through send_steps. A run started
    // by a click starts at now.
    void draw(Application& app, StepRun::Clock::time_point now);

    // Sends n "step" commands on pair, the bytes of "Step", each recorded as
    // a Step marker, and counts them in the run. A send that fails (reported
    // by the endpoint, as for "Step") stops the run and says why. The number
    // sent.
    std::uint64_t send_steps(Application& app, std::uint64_t n, StepRun::Clock::time_point now);
    // Stops the run for a watch met by event (the envelope applied).
    //
    // However a run ends (its count sent, "Stop", a watch, a failed send),
    // the window says why under the count of steps sent, and so does one
    // line on standard error.
    void stop_for_watch(const WatchMet& met, const Message& event);

    // The frame has been drawn: a ping test clicked in it starts now, when
    // the test no longer competes with the drawing. Main thread.
    void after_frame();

    // A ping test is clicked or running: the window wants a frame every
    // ping_progress_period.
    bool test_running() const { return test_ != nullptr; }

    // Cancels a ping test still running, as the panel closing, and waits
    // for its thread, which ends at once. Main thread.
    void end_test();

    // Not owned; none: nothing is recorded. Each command sent is recorded
    // there as a marker.
    History* history = nullptr;
    // Not owned; none: no watches listed.
    Watches* watches = nullptr;

    StepRun run;
    // The "Run" rate, steps a second (kept in imgui.ini), and the "Step x N"
    // count.
    int run_rate = StepRun::default_rate;
    int step_count = 10;

private:
    void stop_run(const std::string& reason);
    void start_test();
    // The test has finished: its thread is joined and its result kept.
    void collect_test();

    std::unique_ptr<PingTest> test_;
    std::thread thread_;  // runs test_ from start_test on
    bool started_ = false;
    // The count the window shows, and when it last changed (Dear ImGui's time).
    int shown_done_ = 0;
    double shown_at_ = 0;
    std::string last_result_;
    bool reply_owed_ = false;
};

// The "step" command as "Step" sends it, encoded once.
const Message& step_envelope();
const std::vector<std::uint8_t>& step_body();

// The exchange the ping test repeats on pair: the "ping" command to the
// simulation control carrying a payload, built and encoded once, then sent as
// the same bytes every time. The thread that waits through calls.
class PingExchange {
public:
    PingExchange(Endpoint::Interruptible& calls, const Message& payload);

    // Sends the ping and waits at most reply_limit for the reply, which is
    // decoded and dropped. A failed send is reported and the wait goes on; a
    // failed wait, or a cancel, throws NngError.
    void send();
    void take_reply(std::chrono::milliseconds reply_limit);
    void run(std::chrono::milliseconds reply_limit) {
        send();
        take_reply(reply_limit);
    }

private:
    Endpoint::Interruptible& calls_;
    Message envelope_;  // for the report of a failed send
    std::vector<std::uint8_t> body_;
};
