#pragma once
// The "Main" window: the step and load commands, the ping benchmark, runs of
// steps ("Step x N", "Run" at a rate, "Stop") and the list of watches.
//
// Main thread only. Every command leaves on the hub's pair endpoint; the
// window changes no mirror itself (what the simulator does with a command
// comes back as events on the bus). Its state is the run of steps going, if
// any (run), and the fields of its rate and count.

#include <array>
#include <chrono>
#include <cstdint>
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

}  // namespace control_data

class History;
class Watches;
struct WatchMet;

class ControlPanel {
public:
    // Draws the window: the seven buttons, whose command is sent (or
    // benchmark run) at once, inside this call; under them "Step x N" with
    // its count, "Run" with its rate, "Stop", the steps sent in this run and
    // why it ended, and the watches. "Step x N" and "Run" start a run (its
    // first step goes out with the frame's send_due_steps); the steps go out
    // through send_steps.
    void draw(Application& app);
    // The same, a run started by a click starting at now.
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
};

// The "step" command as "Step" sends it, encoded once.
const Message& step_envelope();
const std::vector<std::uint8_t>& step_body();

// Sends pings_per_test pings carrying payload_size zeros on the pair endpoint,
// one at a time, each waiting for one reply. Prints the payload, then
// "test done in: <ms>ms"; or, when a wait times out or the receive fails, one
// line saying how many exchanges completed and why, and returns at once.
void run_ping_test(Application& app, int payload_size,
                   std::chrono::milliseconds reply_limit = control_data::ping_reply_limit);

// The exchange the ping benchmark repeats on pair: the "ping" command to the
// simulation control carrying a payload, built and encoded once, then sent as
// the same bytes every time. Owner thread of pair.
class PingExchange {
public:
    PingExchange(Endpoint& pair, const Message& payload);

    // Sends the ping and waits at most reply_limit for the reply, which is
    // decoded and dropped. A failed wait throws NngError.
    void run(std::chrono::milliseconds reply_limit);

private:
    Endpoint& pair_;
    Message envelope_;  // for the report of a failed send
    std::vector<std::uint8_t> body_;
};
