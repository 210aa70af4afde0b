#pragma once
// The pace of a run of "step" commands: "Run" sends steps at a rate until it
// is stopped; "Step x N" sends N of them at the top rate. A step is due at
// a fixed time (the run's start plus its number times the interval), so a
// late send does not slow the run down; the frame loop sleeps until the next
// step is due (next_time) and the panel sends what is due then (due, sent).
//
// At rates up to batch_rate every step goes out on its own, at its own time,
// and a step that fell behind waits at least half an interval after the one
// before, so that the events of a step arrive (and meet a watch) before the
// next step leaves; one that fell behind (a busy machine, a frame that took
// long) catches up at twice the rate. Above it, the steps due go out
// together at most once a batch_period, at most catch_up_batch's worth at a
// time, so that a busy machine, which wakes the loop late, still keeps the
// rate without bursts the simulator's events cannot follow. A run that fell
// more than catch_up_limit behind (the window was held) moves its schedule
// on instead.
//
// Main thread only; no clock of its own: every call is given the time.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

class StepRun {
public:
    using Clock = std::chrono::steady_clock;

    // "Run": steps a second.
    static constexpr int min_rate = 1;
    static constexpr int max_rate = 1000;
    static constexpr int default_rate = 10;
    // "Step x N": how many.
    static constexpr int min_count = 1;
    static constexpr int max_count = 100000;
    // Steps due within one batch_period go out together above this rate.
    static constexpr int batch_rate = 250;
    static constexpr std::chrono::milliseconds batch_period{4};
    static constexpr std::chrono::milliseconds catch_up_batch{25};
    static constexpr std::chrono::milliseconds catch_up_limit{1000};

    static int clamp_rate(int rate);
    static int clamp_count(int count);

    // Starts a run at rate steps a second (clamped), its first step due at
    // now; count: stop once that many are sent (clamped), or none: until
    // stop. A run already going is replaced.
    void start(int rate, std::optional<int> count, Clock::time_point now);
    // Ends the run; outcome says why (shown until the next start).
    void stop(std::string outcome);

    bool running() const { return running_; }
    // The run's count of steps (0 for "Run").
    int count() const { return count_; }
    // Steps sent since the run started.
    std::uint64_t sent() const { return sent_; }
    // Why the last run ended; empty while one runs or before the first.
    const std::string& outcome() const { return outcome_; }

    // How many steps to send now: 0 when the next is not due yet.
    std::uint64_t due(Clock::time_point now);
    // n steps went out at now. A run of a count ends with its last one.
    void steps_sent(std::uint64_t n, Clock::time_point now);
    // No step goes out before t (the console has no room for the events).
    void hold_until(Clock::time_point t) { held_until_ = t; }
    // When the next step is due; none while no run goes.
    std::optional<Clock::time_point> next_time() const;

private:
    Clock::duration interval() const;
    Clock::time_point due_time(std::uint64_t step) const {
        return start_ + interval() * static_cast<long long>(step - scheduled_from_);
    }

    bool running_ = false;
    int rate_ = default_rate;
    int count_ = 0;
    std::uint64_t sent_ = 0;
    // Step k (counted from the last catch-up) is due at start_ + k * interval.
    Clock::time_point start_{};
    std::uint64_t scheduled_from_ = 0;  // sent_ when start_ was set
    Clock::time_point last_send_{};
    Clock::time_point held_until_{};
    std::string outcome_;
};
