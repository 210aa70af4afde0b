// The pace of a run of steps: when each step is due, how many go out at a
// time, catching up after a delay, a run of a count ending by itself,
// and a run held far behind moving on instead of sending its backlog.

#include "step_run.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = StepRun::Clock;

const Clock::time_point t0 = Clock::time_point{} + 1000s;

// Calls due at each time in turn, sending what it gives at once, and
// returns how many each call gave.
std::vector<std::uint64_t> sends_at(StepRun& run, const std::vector<Clock::duration>& times) {
    std::vector<std::uint64_t> sent;
    for (Clock::duration at : times) {
        const std::uint64_t n = run.due(t0 + at);
        run.steps_sent(n, t0 + at);
        sent.push_back(n);
    }
    return sent;
}

struct PaceCase {
    const char* name;
    int rate;
    std::vector<Clock::duration> times;
    std::vector<std::uint64_t> sent;
};

class Pace : public testing::TestWithParam<PaceCase> {};

TEST_P(Pace, StepsGoOutAtTheirTimes) {
    StepRun run;
    run.start(GetParam().rate, std::nullopt, t0);
    EXPECT_EQ(sends_at(run, GetParam().times), GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, Pace,
    testing::Values(
        // One at a time, each at start + k / rate, a late one not delaying the next.
        PaceCase{"Ten", 10, {0ms, 50ms, 99ms, 100ms, 150ms, 230ms, 299ms, 300ms}, {1, 0, 0, 1, 0, 1, 0, 1}},
        // Behind by two intervals at 100/s: one step, then half an interval
        // for its events before the next, until it has caught up.
        PaceCase{"HundredCatchesUpOneAtATime", 100, {0ms, 25ms, 26ms, 30ms, 31ms, 35ms, 40ms}, {1, 1, 0, 1, 0, 1, 1}},
        // Above 250/s the steps due go out together, at most every 4 ms.
        PaceCase{"ThousandInBatches", 1000, {0ms, 1ms, 3ms, 4ms, 7ms, 8ms}, {1, 0, 0, 4, 0, 4}},
        // Behind: at most 25 ms worth of steps at a time, until caught up.
        PaceCase{"ThousandCatchesUp25msAtATime", 1000, {0ms, 100ms, 104ms, 108ms, 112ms, 116ms}, {1, 25, 25, 25, 25, 16}},
        PaceCase{"ThreeHundredCatchesUp", 300, {0ms, 100ms}, {1, 7}},
        // Held longer than a second: one step, and the schedule goes on from there.
        PaceCase{"HeldFarBehindMovesOn", 1000, {0ms, 2000ms, 2001ms, 2004ms}, {1, 1, 0, 4}},
        PaceCase{"RateClampedTo1000", 5000, {0ms, 4ms}, {1, 4}},
        PaceCase{"RateClampedTo1", 0, {0ms, 999ms, 1000ms}, {1, 0, 1}}),
    [](const testing::TestParamInfo<PaceCase>& case_info) { return std::string(case_info.param.name); });

TEST(StepRun, NextTimeIsWhenTheNextStepIsDue) {
    StepRun run;
    EXPECT_FALSE(run.next_time()) << "no run, no times: the loop waits as when idle";
    run.start(10, std::nullopt, t0);
    EXPECT_EQ(run.next_time(), t0);
    run.steps_sent(run.due(t0), t0);
    EXPECT_EQ(run.next_time(), t0 + 100ms);
    run.hold_until(t0 + 150ms);
    EXPECT_EQ(run.next_time(), t0 + 150ms);
    EXPECT_EQ(run.due(t0 + 120ms), 0u);
    run.stop("Stopped.");
    EXPECT_FALSE(run.next_time());
    EXPECT_EQ(run.due(t0 + 1s), 0u);
    EXPECT_EQ(run.outcome(), "Stopped.");
    EXPECT_EQ(run.sent(), 1u);
}

TEST(StepRun, ACountEndsWithItsLastStepAndNeverSendsMore) {
    StepRun run;
    run.start(StepRun::max_rate, 10, t0);
    EXPECT_EQ(sends_at(run, {0ms, 4ms, 8ms, 12ms, 16ms}), (std::vector<std::uint64_t>{1, 4, 4, 1, 0}));
    EXPECT_FALSE(run.running());
    EXPECT_EQ(run.sent(), 10u);
    EXPECT_EQ(run.outcome(), "Step x N done: all 10 steps sent.");

    run.start(StepRun::max_rate, 0, t0);
    EXPECT_EQ(run.count(), 1) << "clamped to 1..100000";
    run.start(StepRun::max_rate, 1'000'000, t0);
    EXPECT_EQ(run.count(), 100000);
}

TEST(StepRun, ANewStartBeginsItsCountAndOutcomeAfresh) {
    StepRun run;
    run.start(10, std::nullopt, t0);
    run.steps_sent(run.due(t0), t0);
    run.stop("Stopped.");
    run.start(10, std::nullopt, t0 + 10s);
    EXPECT_EQ(run.sent(), 0u);
    EXPECT_EQ(run.outcome(), "");
    EXPECT_EQ(run.due(t0 + 10s), 1u) << "the first step at once";
}

}  // namespace
