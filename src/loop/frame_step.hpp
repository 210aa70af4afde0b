#pragma once
// One frame of the window's loop, in its order:
//
//   1. the input: the events FrameInput hands this frame, each to the
//      window system's side (the zoom's keys stop there) and then to Dear
//      ImGui's; a quit event sets the loop's flag, a window event makes the
//      frame drawn whatever its picture;
//   2. whether this frame takes the messages waiting on the bus
//      (MessageTakes): never once the panel is quitting, and input first (a
//      frame with a key or a button, or holding one for the next frame,
//      leaves them); a frame that takes them rearms the WakeSignal, so that
//      a message arriving from then on is taken by it or wakes the next wait;
//   3. the Dear ImGui frame: the window system's NewFrame, the mouse buttons
//      as the events handed on leave them, ImGui::NewFrame, Panel::frame,
//      ImGui::Render;
//   4. whether it is drawn: not once a quit is requested (by this frame, or
//      by a close that came while it ran), not when its input continues at
//      once in the next frame (superseded, for at most superseded_limit),
//      not when its picture is the last drawn one (RedrawCheck); then the
//      control window's after_frame (a ping test clicked starts now);
//   5. the next frame's deadlines (FrameSchedule::frame_ended): a fade's
//      next step, the next take of messages that wait (at most every
//      run_frame_period while a run goes), a console that held messages back
//      looked at every held_back_check, a ping test's progress.
//
// What belongs to the window system (its events, its back ends' NewFrame,
// drawing and swapping, the queue's quit and input) is handed in by the
// caller; a missing part does nothing. Times come from the clock handed in,
// read where each decision is taken, so that a test drives the frames on a
// clock of its own. The wait between frames is the caller's: for next(),
// when run says to wait.
//
// Main thread only, on the Dear ImGui context current at each run.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <SDL.h>

#include "imgui.h"
#include "loop/frame_input.hpp"
#include "loop/frame_schedule.hpp"
#include "loop/message_takes.hpp"
#include "loop/redraw_check.hpp"
#include "loop/wake_signal.hpp"

class Panel;

class FrameStep {
public:
    using Clock = FrameSchedule::Clock;

    // Longest the window goes undrawn while its frames are superseded by
    // input that waits for the next frame (typing fast, a held key's
    // repeats).
    static constexpr std::chrono::milliseconds superseded_limit{250};
    // How often a console that held messages back is looked at again (the
    // console does not say when it takes output).
    static constexpr std::chrono::milliseconds held_back_check{50};
    // While a run of steps goes, frames for its steps and their events come
    // at most this often: the steps take the messages between frames
    // meanwhile, and each drawn frame costs the window's pixels, which a
    // busy machine takes from the steps. Input still gets its frames at once.
    static constexpr std::chrono::milliseconds run_frame_period{100};

    // The window system's side of a frame.
    struct WindowSystem {
        // Takes the next event out of the queue; false when it is empty.
        FrameInput::Poll poll;
        // Hands an event to the platform back end; false when the event was
        // taken before it (the zoom's keys) and has no further effect.
        std::function<bool(const SDL_Event&)> process_event;
        // Before ImGui::NewFrame: fonts, the back ends' NewFrame (display
        // size, delta time).
        std::function<void()> new_frame;
        // After the frame: a quit request waits in the queue.
        std::function<bool()> quit_requested;
        // After quit_requested: a key or mouse button changed after the
        // frame took its input.
        std::function<bool()> input_queued;
        // Draws the rendered frame and shows it (clear, render, swap).
        std::function<void(ImDrawData&)> draw;
    };

    // wake: the signal the bus endpoint's arrival notice gives (it may
    // outlive this object). refresh_hz: the display's rate, 0 or less when
    // unknown. clock: the time now.
    FrameStep(Panel& panel, WindowSystem window, std::shared_ptr<WakeSignal> wake, int refresh_hz,
              std::function<Clock::time_point()> clock);

    // Runs one frame. done: the loop's quit flag, set by a quit event or by
    // File > Quit. True when the loop waits for next() before the next
    // frame; false when the next frame runs at once (input waits for it) or
    // the panel is quitting.
    bool run(bool& done);

    // When the next frame runs, as of the last run.
    FrameSchedule::Next next() const { return schedule_.next(); }
    // When the last run started.
    Clock::time_point started() const { return started_; }
    // The last run drew its frame; it took the messages.
    bool drawn() const { return drawn_; }
    bool took_messages() const { return took_; }

private:
    Panel& panel_;
    WindowSystem window_;
    std::shared_ptr<WakeSignal> wake_;
    std::function<Clock::time_point()> clock_;
    FrameSchedule schedule_;
    FrameInput input_;
    MessageTakes takes_;
    RedrawCheck redraw_;
    Clock::time_point started_{};
    Clock::time_point last_drawn_{};
    bool drawn_ = false;
    bool took_ = false;
};
