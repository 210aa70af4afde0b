#include "loop/frame_step.hpp"

#include <algorithm>
#include <utility>

#include "frame.hpp"

namespace {

bool changes_keys_or_buttons(const SDL_Event& event) {
    return event.type == SDL_KEYDOWN || event.type == SDL_KEYUP || event.type == SDL_MOUSEBUTTONDOWN ||
           event.type == SDL_MOUSEBUTTONUP;
}

FrameInput::Poll poll_or_nothing(FrameInput::Poll poll) {
    if (poll) return poll;
    return [](SDL_Event&) { return false; };
}

}  // namespace

FrameStep::FrameStep(Panel& panel, WindowSystem window, std::shared_ptr<WakeSignal> wake, int refresh_hz,
                     std::function<Clock::time_point()> clock)
    : panel_(panel),
      window_(std::move(window)),
      wake_(std::move(wake)),
      clock_(std::move(clock)),
      schedule_(refresh_hz),
      input_(poll_or_nothing(window_.poll)) {}

bool FrameStep::run(bool& done) {
    ImGuiIO& io = ImGui::GetIO();
    const auto started = clock_();
    started_ = started;
    schedule_.frame_started(started);
    input_.start_frame();
    bool had_events = false;
    bool keys_or_buttons = false;
    SDL_Event event;
    while (input_.next(event)) {
        // A message arrival is no input: it needs none of the frames that
        // settle hover, popups and moves.
        if (event.type != wake_->event_type()) had_events = true;
        if (window_.process_event && !window_.process_event(event)) continue;
        FrameInput::apply_modifiers(event, io);
        if (event.type == SDL_QUIT) done = true;
        if (event.type == SDL_WINDOWEVENT) redraw_.invalidate();
        if (changes_keys_or_buttons(event)) keys_or_buttons = true;
    }
    // Messages are taken by few enough frames that a stream costs the window
    // little (message_takes.hpp), and not once the panel is closing. Input
    // comes first: a frame that handles a key or a button, or holds one for
    // the next frame, leaves them (a click on a menu item then costs its two
    // frames no printing).
    const bool input_first = keys_or_buttons || input_.holding();
    took_ = !done && takes_.take_now(started, wake_->pending(), input_first);
    if (took_) {
        // A message that arrives from here on is taken by this frame or
        // wakes the loop's next wait.
        wake_->rearm();
    }

    if (window_.new_frame) window_.new_frame();
    input_.apply_mouse_buttons(io);
    ImGui::NewFrame();
    panel_.frame(done, clock_(), took_);
    ImGui::Render();

    // A frame that looks like the last one drawn is not drawn again: the
    // window still shows it (redraw_check.hpp). Nor is a frame once a quit is
    // requested, by this frame or by a close that came while it ran: the
    // window is about to go, and drawing it in software only delays the
    // close.
    //
    // A frame whose input continues at once in the next frame (held for it,
    // or keys and buttons that came meanwhile) is not drawn either: the next
    // frame shows its outcome. A click on a menu item then costs one drawn
    // frame, not three. Unless the window has gone undrawn for
    // superseded_limit: fast typing and a held key go on without end.
    const bool quitting = done || (window_.quit_requested && window_.quit_requested());
    const bool superseded = (input_.holding() || (window_.input_queued && window_.input_queued())) &&
                            clock_() - last_drawn_ < superseded_limit;
    drawn_ = !quitting && !superseded && redraw_.needed(*ImGui::GetDrawData());
    if (drawn_) {
        if (window_.draw) window_.draw(*ImGui::GetDrawData());
        last_drawn_ = clock_();
    }
    // A ping test clicked in this frame starts once the frame is drawn.
    panel_.control.after_frame();

    std::optional<Clock::time_point> due = panel_.next_fade_step();
    const auto sooner = [&due](Clock::time_point t) {
        if (!due || t < *due) due = t;
    };
    // Messages that came since the last take, or that a take left in the
    // inbox because the console had no room for them, get the next frame
    // that may take them: the last of a burst is shown without further
    // input, after a console that held it back takes output again too. While
    // a run goes, its steps take them between frames, and a frame for them
    // comes at most every run_frame_period.
    const bool running = panel_.next_step_time().has_value();
    if (wake_->pending() || panel_.app.hub.bus.waiting() > 0) {
        if (const auto next_take = takes_.next_take()) {
            sooner(running ? std::max(*next_take, started + run_frame_period) : *next_take);
        }
    }
    if (panel_.held_back() > 0) sooner(clock_() + held_back_check);
    // A running ping test shows how far it got.
    if (panel_.control.test_running()) sooner(clock_() + control_data::ping_progress_period);
    // While a run goes, its steps change the picture between frames: a frame
    // for them comes every run_frame_period (the caller's wait), not one at
    // each refresh after a drawn frame.
    schedule_.frame_ended(clock_(), had_events, drawn_ && !running, due);
    // Input that waits for its frame gets it at once.
    return !quitting && !input_.holding();
}
