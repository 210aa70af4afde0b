#pragma once
// The body of every frame: the panel's long-lived objects, the messages that
// arrived on the bus since the previous frame, and every window in a fixed
// order.
//
// Main thread only, between ImGui::NewFrame and ImGui::Render.

#include <chrono>
#include <optional>
#include <string>

#include "control_panel.hpp"
#include "messaging/application.hpp"
#include "messaging/message.hpp"
#include "routing_hints.hpp"
#include "views/history.hpp"
#include "views/history_window.hpp"
#include "views/memory_view.hpp"
#include "views/register_file_view.hpp"
#include "views/watches.hpp"

// The "Settings" window: the panel's own settings, kept in Dear ImGui's
// settings file (imgui.ini) with the window layout, as
//   [Vedrik][Settings]
//   HighlightChanges=1
//   TextSize=100
//   SendMemoryEdits=0
//   RunRate=10
class SettingsWindow {
public:
    explicit SettingsWindow(Application& app_) : app(app_) {}
    SettingsWindow(const SettingsWindow&) = delete;
    SettingsWindow& operator=(const SettingsWindow&) = delete;

    // The "Highlight changes" switch, the "Text size" slider and the "Send
    // memory edits to the simulator" switch; a change marks the settings for
    // saving. A size dragged on the slider is taken
    // when the slider is let go.
    void draw();

    // Lets the current Dear ImGui context read and write these settings.
    // Call it after the context's creation and before its first frame, when
    // the settings file is read; again on the same context, it only points
    // the handler at this window.
    // The window must outlive the context.
    void install_settings_handler();

    Application& app;
    // Registers and bytes that events change are highlighted.
    bool highlight_changes = true;
    // The text size in percent of the desktop's scale, 75 to 300
    // (text_scale.hpp); the zoom keys change it too.
    int text_size = 100;
    // Not owned; none: not kept. The "Run" rate in the "Main" window, kept
    // with these settings.
    int* run_rate = nullptr;
    // An edit in a memory window goes to the simulator as a "write" command;
    // off, it changes the panel's mirror only.
    bool send_memory_edits = false;

private:
    // The slider is held, and its value meanwhile.
    bool text_size_holding_ = false;
    int text_size_held_ = 0;
};

// The frame driver's predicate for Endpoint::take_if: takes every message.
bool accept_all(Message& message);

// The main menu bar with File > Quit, which sets done.
void draw_main_menu_bar(bool& done);

// The panel's long-lived objects, in the order they are built; members are
// destroyed in the reverse order: the "History" window and the record it
// shows first, then the routing notes, the control and settings windows, the
// data-memory, instruction-memory and register-file views, and the
// Application with its hub last. The views and the control window keep
// pointers to the record and its window, which they do not use on the way
// out.
class Panel {
public:
    // The hub starts on the first frame with these addresses.
    Panel(std::string bus_address, std::string pair_address);
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    // One frame: on the first, points the endpoints at their addresses and
    // starts the hub; then prints and routes every message taken from the
    // bus, then draws the seven windows (the six of the panel, then
    // "History").
    void frame(bool& done);
    // The same at a given time: the time a change highlighted in this frame
    // is stamped with and the highlights' fades are judged at.
    void frame(bool& done, std::chrono::steady_clock::time_point now);
    // The same, taking the messages waiting on the bus only if take_messages
    // (the frame step decides which frames take them: loop/frame_step.hpp).
    // Messages are not taken while the console has no room for their lines:
    // they wait in the inbox, and the frame says how many (held_back).
    void frame(bool& done, std::chrono::steady_clock::time_point now, bool take_messages);

    // Envelopes waiting in the bus inbox because the console is not taking
    // its output, as of the last frame; 0 when it is.
    std::size_t held_back() const { return held_back_; }

    // When a highlight's fade next changes the picture by itself, or none
    // while no fade is under way.
    std::optional<std::chrono::steady_clock::time_point> next_fade_step() const;

    // Prints one received message as one line of compact JSON (invalid UTF-8
    // shown as U+FFFD), handed whole to the console (messaging/console.hpp),
    // and hands it to the view its "origin" names. A message
    // a view cannot apply is reported on standard error; the next goes on.
    // One that changes no view for its origin or sub-type is noted on
    // standard error the first time (routing_hints.hpp).
    void dispatch(const Message& message);

    // While a run of steps goes: sends the steps due at now (StepRun), after
    // taking and dispatching every message waiting on the bus, so that a
    // watch met by the events of the steps before stops the run before the
    // next one leaves. With the console not taking output, the steps wait.
    // Called by frame and, between frames, by the main loop at
    // next_step_time. The number of steps sent.
    std::uint64_t send_due_steps(std::chrono::steady_clock::time_point now);
    // When the run's next step is due; none while no run goes.
    std::optional<std::chrono::steady_clock::time_point> next_step_time() const { return control.run.next_time(); }

    Application app;
    RegisterFileView register_file;
    InstructionMemoryView instruction_memory;
    DataMemoryView data_memory;
    SettingsWindow settings;
    ControlPanel control;
    RoutingHints hints;
    // Every change the mirrors take and every command sent, and the
    // "History" window that shows the views as of any entry.
    History history;
    HistoryWindow history_window{history};
    // The watches that stop a run of steps.
    Watches watches;

private:
    // The time the marks and records of what is applied from now on carry.
    void set_time(std::chrono::steady_clock::time_point now);

    std::string bus_address_;
    std::string pair_address_;
    bool first_frame_ = true;
    std::size_t held_back_ = 0;
};

// The panel with the fixed addresses: built on the first call, it lives
// until the process exits.
Panel& panel();

// One frame of that panel.
void run_frame(bool& done);

// The line in the main menu bar that tells the console is holding n
// envelopes back.
std::string held_back_note(std::size_t n);
