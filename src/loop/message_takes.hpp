#pragma once
// Decides which frames take the messages waiting on the bus. Every frame
// that takes them is drawn, and under a software renderer (Xvfb, a remote
// desktop, a machine without a GPU) a drawn frame costs about 10 ms of the
// main thread, so a stream is shown at the pace of the eye, not of the
// messages:
//
//   - a message after a quiet spell is taken by the next frame;
//   - while messages keep arriving, frames take them at most rate times a
//     second, and once they have arrived without a break for stream_onset,
//     at most stream_rate times a second;
//   - a frame that handles a key or a button, or holds one for the next
//     frame, leaves the messages to a later frame unless they have waited
//     input_first_limit: input comes first;
//   - messages that wait get a frame of their own by next_take: the last of
//     a burst is shown without further input.
//
// Works on the times it is handed. Main thread only.

#include <chrono>
#include <optional>

class MessageTakes {
public:
    using Clock = std::chrono::steady_clock;

    // Takes a second at most, while messages arrive.
    static constexpr int rate = 30;
    // Takes a second at most, once they have arrived without a break for
    // stream_onset.
    static constexpr int stream_rate = 10;
    static constexpr Clock::duration stream_onset = std::chrono::milliseconds(500);
    // A take that finds no messages, or comes this long after the last one,
    // ends a stream.
    static constexpr Clock::duration stream_break = std::chrono::milliseconds(250);
    // A frame this much short of a period counts as a period on: frames come
    // at the display's refreshes, and the one due at a period's end may come
    // a little before it.
    static constexpr Clock::duration period_slack = std::chrono::milliseconds(3);
    // Longest the messages wait while every frame handles input.
    static constexpr Clock::duration input_first_limit = std::chrono::milliseconds(133);

    // At the top of a frame that starts at now, after its input was handled:
    // whether it takes the messages. arrived: messages came since the last
    // take (or since the start); input_first: the frame handles a key or a
    // button, or holds one for the next frame. A frame that takes counts as
    // the last take from here on.
    bool take_now(Clock::time_point now, bool arrived, bool input_first);

    // When the next frame may take the messages that wait; none before the
    // first take.
    std::optional<Clock::time_point> next_take() const;

    // True once the messages arrive as a stream (stream_rate applies).
    bool streaming() const { return period_ == period_of(stream_rate); }

private:
    static constexpr Clock::duration period_of(int per_second) {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / per_second;
    }

    std::optional<Clock::time_point> last_take_;
    // Since when the takes have found messages without a break.
    std::optional<Clock::time_point> stream_since_;
    Clock::duration period_ = period_of(rate);
};
