// Which frames take the messages on the bus: at once after a quiet spell, at
// most 30 times a second in a burst and 10 in a lasting stream, after the
// input, and always again soon enough that the last message of a burst is
// shown.

#include "loop/message_takes.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = MessageTakes::Clock;

constexpr auto refresh = std::chrono::nanoseconds(1'000'000'000LL / 60);

class MessageTakesTest : public testing::Test {
protected:
    // Frames at every refresh from `from` for `length`, as the loop runs them
    // under a stream, messages arriving between any two frames; returns the
    // start times of the frames that took them.
    std::vector<Clock::time_point> stream(Clock::time_point from, Clock::duration length) {
        std::vector<Clock::time_point> taken;
        for (auto t = from; t < from + length; t += refresh) {
            if (takes.take_now(t, true, false)) taken.push_back(t);
        }
        return taken;
    }

    static int count_in(const std::vector<Clock::time_point>& times, Clock::time_point from, Clock::time_point to) {
        int n = 0;
        for (const auto t : times) n += (t >= from && t < to) ? 1 : 0;
        return n;
    }

    MessageTakes takes;
    const Clock::time_point t0 = Clock::now();
};

TEST_F(MessageTakesTest, AMessageAfterAQuietSpellIsTakenByTheNextFrame) {
    ASSERT_FALSE(takes.next_take().has_value());
    ASSERT_TRUE(takes.take_now(t0, false, false)) << "the first frame";
    auto t = t0;
    // Gaps as sparse events come: the panel's latency rests on these.
    for (const auto gap : {Clock::duration(40ms), Clock::duration(300ms), Clock::duration(2s), Clock::duration(34ms)}) {
        t += gap;
        EXPECT_TRUE(takes.take_now(t, true, false)) << "after " << gap.count() << " ns";
        EXPECT_FALSE(takes.streaming());
    }
}

TEST_F(MessageTakesTest, AStreamIsTakenThirtyTimesASecondAtFirstThenTen) {
    const auto taken = stream(t0, 4s);
    // The first half second: a burst that may end soon, shown at 30 a second.
    EXPECT_GE(count_in(taken, t0, t0 + 500ms), 14);
    EXPECT_LE(count_in(taken, t0, t0 + 500ms), 16);
    // From then on a stream, at 10 a second: at most one take a period, and
    // never more than a period and a refresh between two.
    EXPECT_TRUE(takes.streaming());
    const int last_three_seconds = count_in(taken, t0 + 1s, t0 + 4s);
    EXPECT_GE(last_three_seconds, 3 * MessageTakes::stream_rate - 9);
    EXPECT_LE(last_three_seconds, 3 * MessageTakes::stream_rate);
    for (std::size_t i = 1; i < taken.size(); ++i) {
        EXPECT_LE(taken[i] - taken[i - 1], Clock::duration(1s) / MessageTakes::stream_rate + refresh) << i;
    }
    // The messages left after the last take get a frame of their own.
    ASSERT_TRUE(takes.next_take().has_value());
    EXPECT_EQ(*takes.next_take(), taken.back() + Clock::duration(1s) / MessageTakes::stream_rate);
}

TEST_F(MessageTakesTest, AStreamEndsWithATakeThatFindsNothingOrABreak) {
    struct Case {
        const char* name;
        Clock::duration pause;    // after the stream, until the next take
        bool arrived;             // that take finds messages
    };
    const Case cases[] = {
        {"a take that finds no messages", Clock::duration(1s) / MessageTakes::stream_rate + 10ms, false},
        {"a break longer than stream_break", MessageTakes::stream_break + 20ms, true},
    };
    for (const Case& c : cases) {
        MessageTakes fresh;
        takes = fresh;
        auto taken = stream(t0, 2s);
        ASSERT_TRUE(takes.streaming()) << c.name;
        const auto resumed = taken.back() + c.pause;
        ASSERT_TRUE(takes.take_now(resumed, c.arrived, false)) << c.name;
        EXPECT_FALSE(takes.streaming()) << c.name;
        // A new burst is shown at 30 a second again.
        taken = stream(resumed + refresh, 400ms);
        EXPECT_GE(count_in(taken, resumed, resumed + 400ms), 11) << c.name;
    }
}

TEST_F(MessageTakesTest, InputComesFirstUntilTheMessagesHaveWaitedTheLimit) {
    ASSERT_TRUE(takes.take_now(t0, true, false));
    auto t = t0 + refresh;
    while (t - t0 < MessageTakes::input_first_limit) {
        EXPECT_FALSE(takes.take_now(t, true, true)) << "a frame of input at " << (t - t0).count() << " ns";
        t += refresh;
    }
    EXPECT_TRUE(takes.take_now(t, true, true)) << "after the limit";
    // Without input, the frame a period after a take takes.
    EXPECT_FALSE(takes.take_now(t + refresh, true, false));
    EXPECT_TRUE(takes.take_now(t + 2 * refresh + 1ms, true, false));
}

}  // namespace
