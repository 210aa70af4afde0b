/*
 * A frame takes only once the period, less period_slack, has passed since the last take; each take
 * then sets the next period.
 */
#include "loop/message_takes.hpp"

#include <algorithm>

bool MessageTakes::take_now(Clock::time_point now, bool arrived, bool input_first) {
    if (last_take_) {
        const Clock::duration wait = input_first ? std::max(input_first_limit, period_) : period_;
        if (now - *last_take_ < wait - period_slack) return false;
    }
    if (!arrived || !last_take_ || now - *last_take_ > stream_break) stream_since_.reset();
    if (arrived && !stream_since_) stream_since_ = now;
    // Example: messages unbroken since 500 ms ago give 100 ms periods; before that the period is 1
    // s / 30, about 33 ms.
    period_ = stream_since_ && now - *stream_since_ >= stream_onset ? period_of(stream_rate) : period_of(rate);
    last_take_ = now;
    return true;
}

std::optional<MessageTakes::Clock::time_point> MessageTakes::next_take() const {
    if (!last_take_) return std::nullopt;
    return *last_take_ + period_;
}
