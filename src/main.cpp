// Vedrik: the control panel of the QZ3_MK processor simulator.
// Entry point: brings up SDL2, the "Vedrik" window with its OpenGL context and
// Dear ImGui, runs the frame loop on the main thread and tears it all down.

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include <SDL.h>
#include <SDL_opengl.h>

#include "desktop_text.hpp"
#include "display_check.hpp"
#include "first_layout.hpp"
#include "frame.hpp"
#include "imgui.h"
#include "imgui_impl_opengl2.h"
#include "imgui_impl_sdl.h"
#include "loop/frame_schedule.hpp"
#include "loop/frame_step.hpp"
#include "loop/wake_signal.hpp"
#include "messaging/console.hpp"
#include "messaging/process_memory.hpp"
#include "software_rasterizer.hpp"

namespace {

constexpr int window_width = 1280;
constexpr int window_height = 720;

using Clock = FrameSchedule::Clock;
// How long the panel, once its window is gone, waits for the console to take
// what is still waiting for it; then it exits all the same.
constexpr std::chrono::seconds exit_drain_limit{2};
// While a run of steps goes, frames for its steps and their events come at
// most this often (frame_step.hpp).
constexpr auto run_frame_period = FrameStep::run_frame_period;

int display_refresh_hz(SDL_Window* window) {
    SDL_DisplayMode mode{};
    if (SDL_GetWindowDisplayMode(window, &mode) == 0) return mode.refresh_rate;
    return 0;
}

// Waits until the next frame may run: for an SDL event (input, or the
// wake-up a message arrival posts) when the schedule asks for one, then out
// the rest of the refresh period. The event is left in the queue for the
// frame to handle.
//
// While a run of steps goes, its steps go out meanwhile at their own times
// (Panel::send_due_steps), which need no frame: the loop sleeps until the
// next step is due, sends it and sleeps on. Steps sent ask for a frame within
// run_frame_period of the last one (frame_start), the run's end for one at
// once, so that what the window shows keeps up. A message's wake-up
// (wake_type) brings no frame meanwhile: the steps take the messages before
// they go out. No run, no step times: the wait is as before.
void wait_for_next_frame(FrameSchedule::Next next, Clock::time_point frame_start, std::uint32_t wake_type) {
    bool event_waiting = false;  // an SDL event has come: the frame runs at next.earliest
    for (;;) {
        const auto step = panel().next_step_time();
        if (!step) break;
        const std::optional<Clock::time_point> frame_at =
            event_waiting ? std::optional(next.earliest)
                          : next.latest ? std::optional(std::max(*next.latest, next.earliest)) : std::nullopt;
        if (frame_at && *frame_at <= *step) break;
        if (!event_waiting) {
            const auto left = std::chrono::floor<std::chrono::milliseconds>(*step - Clock::now()).count();
            if (left > 0 && SDL_WaitEventTimeout(nullptr, static_cast<int>(std::min<long long>(left, INT_MAX))) == 1) {
                if (SDL_HasEvents(SDL_FIRSTEVENT, wake_type - 1) == SDL_FALSE &&
                    SDL_HasEvents(wake_type + 1, SDL_LASTEVENT) == SDL_FALSE) {
                    SDL_FlushEvent(wake_type);
                } else {
                    event_waiting = true;
                }
                continue;
            }
        }
        std::this_thread::sleep_until(*step);
        const bool sent = panel().send_due_steps(Clock::now()) > 0;
        if (sent || !panel().next_step_time()) {
            const auto show = panel().next_step_time() ? std::max(next.earliest, frame_start + run_frame_period)
                                                       : next.earliest;
            next.latest = next.latest ? std::min(*next.latest, show) : show;
        }
    }
    if (event_waiting) {
        std::this_thread::sleep_until(next.earliest);
        return;
    }
    if (!next.latest) {
        SDL_WaitEvent(nullptr);
    } else if (*next.latest > next.earliest) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next.latest - Clock::now()).count();
        if (left > 0) SDL_WaitEventTimeout(nullptr, static_cast<int>(std::min<long long>(left, INT_MAX)));
    }
    std::this_thread::sleep_until(next.earliest);
}

// True when a quit request waits in SDL's queue: SDL_QUIT from a closed
// window or a signal, which SDL posts as it reads the window system's events.
// The event stays queued for the next frame to take.
bool quit_requested() {
    SDL_PumpEvents();
    return SDL_HasEvent(SDL_QUIT) == SDL_TRUE;
}

// True when a key or a mouse button changed after this frame took its input
// (after quit_requested, which pumps SDL's queue).
bool input_queued() {
    return SDL_HasEvents(SDL_KEYDOWN, SDL_KEYUP) == SDL_TRUE ||
           SDL_HasEvents(SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP) == SDL_TRUE;
}

}  // namespace

int main(int, char**) {
    // Process-wide settings, with their reasons (messaging/process_memory.hpp,
    // software_rasterizer.hpp).
    keep_freed_memory_for_reuse();
    rasterize_on_main_thread();

    // Setup.
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_GAMECONTROLLER) != 0) {
        std::printf("Error: %s\n", SDL_GetError());
        return -1;
    }
    // A window nobody can see is a failure to start, before anything listens.
    if (const auto missing = missing_display()) {
        std::printf("Error: %s\n", missing->c_str());
        std::fflush(stdout);
        SDL_Quit();
        return -1;
    }

    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);

    // The text at the desktop's scale and the zoom the "Settings" window keeps;
    // the window and the first layout at the desktop's scale, as far as the
    // display allows.
    DesktopText text(panel().settings.text_size);
    const float window_scale = text.window_scale(window_width, window_height);
    auto window_flags =
        static_cast<SDL_WindowFlags>(SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    SDL_Window* window =
        SDL_CreateWindow("Vedrik", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         static_cast<int>(static_cast<float>(window_width) * window_scale),
                         static_cast<int>(static_cast<float>(window_height) * window_scale), window_flags);
    if (window == nullptr) {
        std::printf("Error: %s\n", SDL_GetError());
        SDL_Quit();
        return -1;
    }
    SDL_GLContext gl_context = SDL_GL_CreateContext(window);
    if (gl_context == nullptr) {
        std::printf("Error: %s\n", SDL_GetError());
        SDL_DestroyWindow(window);
        SDL_Quit();
        return -1;
    }
    SDL_GL_MakeCurrent(window, gl_context);
    SDL_GL_SetSwapInterval(1);
    const int refresh_hz = display_refresh_hz(window);
    // SDL polls its joysticks every millisecond while it waits for events
    // if their events are enabled and one is plugged in; the panel takes
    // no joystick input.
    SDL_JoystickEventState(SDL_IGNORE);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    ImGui::StyleColorsClassic();
    // Before the first frame, which reads the settings file.
    panel().settings.install_settings_handler();
    load_first_layout_unless_saved(window_scale);

    ImGui_ImplSDL2_InitForOpenGL(window, gl_context);
    ImGui_ImplOpenGL2_Init();

    const ImVec4 clear_color(0.45f, 0.55f, 0.60f, 1.00f);
    bool done = false;

    // A message arriving on the bus ends the loop's wait for events. The
    // signal is shared with the endpoint, which outlives this function.
    const auto wake = std::make_shared<WakeSignal>();
    panel().app.hub.bus.set_arrival_notice([wake] { wake->notify(); });

    // From here on the console is written by threads of its own, so that a
    // slow, paused or unread console never holds the window (messaging/console.hpp).
    start_console_writers();

    // The window system's side of each frame: SDL's events, the back ends'
    // new frame, and the drawing in GL (frame_step.hpp).
    FrameStep::WindowSystem window_system;
    window_system.poll = [](SDL_Event& event) { return SDL_PollEvent(&event) != 0; };
    window_system.process_event = [&text, window](const SDL_Event& event) {
        // The zoom's keys never reach Dear ImGui.
        if (text.take(event, window)) return false;
        ImGui_ImplSDL2_ProcessEvent(&event);
        return true;
    };
    window_system.new_frame = [&text] {
        text.before_frame();
        ImGui_ImplOpenGL2_NewFrame();
        ImGui_ImplSDL2_NewFrame();
    };
    window_system.quit_requested = quit_requested;
    window_system.input_queued = input_queued;
    window_system.draw = [&io, clear_color, window](ImDrawData& draw_data) {
        glViewport(0, 0, static_cast<int>(io.DisplaySize.x), static_cast<int>(io.DisplaySize.y));
        glClearColor(clear_color.x, clear_color.y, clear_color.z, clear_color.w);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL2_RenderDrawData(&draw_data);
        SDL_GL_SwapWindow(window);
    };
    // Each frame in its order (frame_step.hpp), on the steady clock.
    FrameStep step(panel(), std::move(window_system), wake, refresh_hz, [] { return Clock::now(); });

    // Main loop.
    while (!done) {
        if (step.run(done)) wait_for_next_frame(step.next(), step.started(), wake->event_type());
    }

    // Cleanup. Arrivals from now on, until the endpoints close at process
    // exit, post nothing.
    wake->disable();
    // A ping test still running ends at once, its line printed.
    panel().control.end_test();
    ImGui_ImplOpenGL2_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    SDL_GL_DeleteContext(gl_context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    // The window is gone; what waits for the console goes out if the console
    // takes it soon. The panel exits with 0 either way.
    drain_consoles(Clock::now() + exit_drain_limit);
    return 0;
}
