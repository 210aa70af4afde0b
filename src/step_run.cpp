/*
 * Implements StepRun's schedule. start resets the count and the clock, next_time and due read the
 * schedule, and steps_sent advances it. Step k is due at start_ plus (k − scheduled_from_)
 * intervals, and due rebases both values when the run falls too far behind.
 */
#include "step_run.hpp"

#include <algorithm>

int StepRun::clamp_rate(int rate) { return std::clamp(rate, min_rate, max_rate); }

int StepRun::clamp_count(int count) { return std::clamp(count, min_count, max_count); }

StepRun::Clock::duration StepRun::interval() const {
    // rate_ is clamped to at least 1, so this never divides by zero. A rate of 1000 gives 1 ms,
    // and a rate of 3 gives 333333333 ns, truncated.
    return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(1'000'000'000LL / rate_));
}

void StepRun::start(int rate, std::optional<int> count, Clock::time_point now) {
    running_ = true;
    rate_ = clamp_rate(rate);
    count_ = count ? clamp_count(*count) : 0;
    sent_ = 0;
    start_ = now;
    scheduled_from_ = 0;
    last_send_ = Clock::time_point{};
    held_until_ = Clock::time_point{};
    outcome_.clear();
}

void StepRun::stop(std::string outcome) {
    if (!running_) return;
    running_ = false;
    outcome_ = std::move(outcome);
}

std::optional<StepRun::Clock::time_point> StepRun::next_time() const {
    if (!running_) return std::nullopt;
    Clock::time_point next = std::max(due_time(sent_), held_until_);
    if (rate_ <= batch_rate) {
        // At rate 10, a late step still waits at least 50 ms after the previous send.
        if (sent_ > 0) next = std::max(next, last_send_ + interval() / 2);
    } else if (sent_ > 0) {
        next = std::max(next, last_send_ + std::chrono::duration_cast<Clock::duration>(batch_period));
    }
    return next;
}

std::uint64_t StepRun::due(Clock::time_point now) {
    const auto next = next_time();
    if (!next || now < *next) return 0;
    // Held far behind: the schedule moves on from now.
    if (now - due_time(sent_) > catch_up_limit) {
        start_ = now;
        scheduled_from_ = sent_;
    }
    std::uint64_t n = 1;
    if (rate_ > batch_rate) {
        // Every step due by now, at most catch_up_batch's worth.
        const auto behind = now - due_time(sent_);
        // At rate 1000 this is 25 steps; at rate 300 it is 7.
        const auto most = static_cast<std::uint64_t>(std::chrono::duration_cast<Clock::duration>(catch_up_batch) / interval());
        // For example, at rate 1000 and 7.5 ms behind, 1 + 7 = 8 steps go out.
        n = std::min<std::uint64_t>(1 + static_cast<std::uint64_t>(behind / interval()), most);
    }
    // count_ − sent_ stays positive, because steps_sent stops the run once sent_ reaches count_.
    if (count_ > 0) n = std::min<std::uint64_t>(n, static_cast<std::uint64_t>(count_) - sent_);
    return n;
}

void StepRun::steps_sent(std::uint64_t n, Clock::time_point now) {
    if (!running_ || n == 0) return;
    sent_ += n;
    last_send_ = now;
    if (count_ > 0 && sent_ >= static_cast<std::uint64_t>(count_)) stop("Step x N done: all " + std::to_string(count_) + " steps sent.");
}
