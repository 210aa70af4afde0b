/*
 * Implements the "Settings" window and its section in imgui.ini, the main menu bar, and the Panel
 * that ties the views, the control window, the record and the watches together. Each frame sets
 * the time, starts the hub on the first frame, takes the bus messages if the consoles have room,
 * and prints and routes each one to the view its origin names. After a message is applied, a watch
 * it met stops the run of steps. The control window is drawn before send_due_steps, so a run
 * started by a click sends its first step in the same frame.
 */
#include "frame.hpp"

#include <cstdio>
#include <cstring>
#include <memory>

#include "imgui.h"
#include "imgui_internal.h"
#include "messaging/console.hpp"
#include "messaging/wire_names.hpp"
#include "text_scale.hpp"

namespace {

constexpr const char* settings_type = "Vedrik";
constexpr const char* settings_entry = "Settings";
// How long a run's steps wait for a console that takes no output before
// they look again.
constexpr std::chrono::milliseconds console_wait{50};

// Dear ImGui calls this for each "[Vedrik][name]" section. Returning nullptr makes it skip that
// section's lines, so only "Settings" reaches settings_read_line, with the window as its entry.
void* settings_read_open(ImGuiContext*, ImGuiSettingsHandler* handler, const char* name) {
    return std::strcmp(name, settings_entry) == 0 ? handler->UserData : nullptr;
}

void settings_read_line(ImGuiContext*, ImGuiSettingsHandler*, void* entry, const char* line) {
    auto* window = static_cast<SettingsWindow*>(entry);
    int value = 0;
    // Each line is tried against every key. TextSize and RunRate are clamped, so a hand-edited
    // value outside the range becomes the nearest bound. RunRate is dropped while run_rate is
    // unset.
    if (std::sscanf(line, "HighlightChanges=%d", &value) == 1) window->highlight_changes = value != 0;
    if (std::sscanf(line, "TextSize=%d", &value) == 1) window->text_size = text_size::clamp(value);
    if (std::sscanf(line, "RunRate=%d", &value) == 1 && window->run_rate != nullptr)
        *window->run_rate = StepRun::clamp_rate(value);
    if (std::sscanf(line, "SendMemoryEdits=%d", &value) == 1) window->send_memory_edits = value != 0;
}

// RunRate is written only while run_rate is set. A file written without it leaves the rate at its
// default when read.
void settings_write_all(ImGuiContext*, ImGuiSettingsHandler* handler, ImGuiTextBuffer* out) {
    const auto* window = static_cast<const SettingsWindow*>(handler->UserData);
    out->appendf("[%s][%s]\nHighlightChanges=%d\nTextSize=%d\nSendMemoryEdits=%d\n", settings_type,
                 settings_entry, window->highlight_changes ? 1 : 0, window->text_size,
                 window->send_memory_edits ? 1 : 0);
    if (window->run_rate != nullptr) out->appendf("RunRate=%d\n", *window->run_rate);
    out->append("\n");
}

}  // namespace

void SettingsWindow::draw() {
    ImGui::Begin("Settings", nullptr, 0);
    if (ImGui::Checkbox("Highlight changes", &highlight_changes)) ImGui::MarkIniSettingsDirty();
    // While the slider is held it shows the held value, not text_size, so the fonts keep their
    // size until the slider is let go.
    int shown = text_size_holding_ ? text_size_held_ : text_size;
    ImGui::SetNextItemWidth(ImGui::GetFontSize() * 7.0f);
    ImGui::SliderInt("Text size", &shown, text_size::min_percent, text_size::max_percent, "%d %%",
                     ImGuiSliderFlags_AlwaysClamp);
    text_size_holding_ = ImGui::IsItemActive();
    if (text_size_holding_) text_size_held_ = shown;
    // The fonts change between frames; the slider would grow under the
    // pointer while it is dragged.
    if (ImGui::IsItemDeactivatedAfterEdit() && shown != text_size) {
        text_size = text_size::clamp(shown);
        ImGui::MarkIniSettingsDirty();
    }
    // Its label wraps to the window's width, which in the first layout is
    // narrower than the label; a click on it toggles the box as on the box.
    bool toggled = ImGui::Checkbox("##Send memory edits to the simulator", &send_memory_edits);
    ImGui::SameLine();
    ImGui::TextWrapped("Send memory edits to the simulator");
    // TextWrapped is not a widget, so a click on the label toggles the box here by hand. The "##"
    // label keeps the checkbox itself unlabelled.
    if (ImGui::IsItemClicked()) {
        send_memory_edits = !send_memory_edits;
        toggled = true;
    }
    if (toggled) ImGui::MarkIniSettingsDirty();
    ImGui::End();
}

void SettingsWindow::install_settings_handler() {
    // A second call on the same context only points the handler at this window, so the section
    // stays under a single handler.
    if (ImGuiSettingsHandler* installed = ImGui::FindSettingsHandler(settings_type)) {
        installed->UserData = this;
        return;
    }
    ImGuiSettingsHandler handler;
    handler.TypeName = settings_type;
    handler.TypeHash = ImHashStr(settings_type);
    handler.ReadOpenFn = settings_read_open;
    handler.ReadLineFn = settings_read_line;
    handler.WriteAllFn = settings_write_all;
    handler.UserData = this;
    ImGui::GetCurrentContext()->SettingsHandlers.push_back(handler);
}

bool accept_all(Message&) { return true; }

void draw_main_menu_bar(bool& done) {
    if (!ImGui::BeginMainMenuBar()) return;
    if (ImGui::BeginMenu("File", true)) {
        if (ImGui::MenuItem("Quit", nullptr, false, true)) done = true;
        ImGui::EndMenu();
    }
    ImGui::EndMainMenuBar();
}

Panel::Panel(std::string bus_address, std::string pair_address)
    : register_file(&app, 0, std::string(wire::local_register_file), 10),
      instruction_memory(0, std::string(wire::local_instruction_memory)),
      data_memory(0, std::string(wire::local_data_memory)),
      settings(app),
      bus_address_(std::move(bus_address)),
      pair_address_(std::move(pair_address)) {
    // The views record into the "History" window, while the control window records straight into
    // the record it shows.
    register_file.history = &history_window;
    instruction_memory.history = &history_window;
    data_memory.history = &history_window;
    control.history = &history;
    register_file.watches = &watches;
    instruction_memory.watches = &watches;
    data_memory.watches = &watches;
    history_window.watches = &watches;
    control.watches = &watches;
    settings.run_rate = &control.run_rate;
    instruction_memory.app = &app;
    data_memory.app = &app;
}

void Panel::dispatch(const Message& message) {
    // One write for the whole line: a decode failure reported from the
    // receiving thread never lands inside it.
    std::string line = compact_text(message, InvalidUtf8::replace);
    line += '\n';
    console_out().write(line);
    if (const auto hint = hints.note(message)) console_err().write(*hint + "\n");

    // Anything that is not an object with a string "origin" is printed but reaches no view.
    if (!message.is_object()) return;
    const auto origin = message.find(wire::key_origin);
    if (origin == message.end() || !origin->is_string()) return;
    const auto& name = origin->get_ref<const std::string&>();
    // The watches are told whether a run is going before the view applies the message.
    watches.set_checking(control.run.running());
    try {
        if (name == wire::instruction_memory) instruction_memory.handle_message(message);
        else if (name == wire::data_memory) data_memory.handle_message(message);
        else if (name == wire::register_file) register_file.handle_message(message);
    } catch (const nlohmann::json::exception& e) {
        console_err().write("message from " + name + " not applied: " + e.what() + "\n");
    }
    // The run stops for a watch only after the message that met it has been applied.
    if (const auto met = watches.take_met()) control.stop_for_watch(*met, message);
}

std::uint64_t Panel::send_due_steps(std::chrono::steady_clock::time_point now) {
    const std::uint64_t due = control.run.due(now);
    if (due == 0) return 0;
    // With a console full, the steps due are neither sent nor dropped: the run is held for
    // console_wait. For example, at time t they are tried again at t + 50 ms.
    if (!consoles_have_room()) {
        control.run.hold_until(now + console_wait);
        return 0;
    }
    // Messages applied here carry now, as they would in a frame.
    set_time(now);
    for (const Message& message : app.hub.bus.take_if(accept_all)) dispatch(message);
    // A message dispatched just above may have met a watch and stopped the run, so the due steps
    // are not sent.
    if (!control.run.running()) return 0;  // a watch was met
    return control.send_steps(app, due, now);
}

void Panel::set_time(std::chrono::steady_clock::time_point now) {
    // Each of the three views' marks follows the switch and is aged to now.
    for (ChangeMarks* changes : {&register_file.changes, &instruction_memory.changes, &data_memory.changes}) {
        changes->set_enabled(settings.highlight_changes);
        changes->advance(now);
    }
    history.set_time(std::chrono::system_clock::now());
}

void Panel::frame(bool& done) { frame(done, std::chrono::steady_clock::now()); }

void Panel::frame(bool& done, std::chrono::steady_clock::time_point now) { frame(done, now, true); }

void Panel::frame(bool& done, std::chrono::steady_clock::time_point now, bool take_messages) {
    set_time(now);
    instruction_memory.send_edits = data_memory.send_edits = settings.send_memory_edits;
    // The endpoints get their addresses and the hub starts only on the first frame, not in the
    // constructor.
    if (first_frame_) {
        app.bus_url = bus_address_;
        app.pair_url = pair_address_;
        app.hub.start();
        first_frame_ = false;
    }

    // A console that takes no output holds the messages in the inbox, whose
    // bound then holds the sender back: the lines waiting stay bounded and
    // the console and the mirrors never disagree.
    const bool console_room = consoles_have_room();
    if (take_messages && console_room) {
        for (const Message& message : app.hub.bus.take_if(accept_all)) dispatch(message);
    }
    // Counts the waiting envelopes only while the consoles have no room, so the note disappears
    // once they take output again.
    held_back_ = console_room ? 0 : app.hub.bus.waiting();

    history_window.update();
    draw_main_menu_bar(done);
    // A second BeginMainMenuBar appends the note to the same bar that holds File.
    if (held_back_ > 0 && ImGui::BeginMainMenuBar()) {
        ImGui::TextUnformatted(held_back_note(held_back_).c_str());
        ImGui::EndMainMenuBar();
    }
    control.draw(app, now);
    send_due_steps(now);
    register_file.draw();
    instruction_memory.draw();
    data_memory.draw();
    settings.draw();
    history_window.draw();
}

// Gives the earliest of the three views' next fade steps, or none if none of them is fading.
std::optional<std::chrono::steady_clock::time_point> Panel::next_fade_step() const {
    std::optional<std::chrono::steady_clock::time_point> next;
    for (const ChangeMarks* changes : {&register_file.changes, &instruction_memory.changes, &data_memory.changes}) {
        const auto step = changes->next_step();
        if (step && (!next || *step < *next)) next = step;
    }
    return next;
}

// Built on the first call and then reused by every later call.
Panel& panel() {
    // Destroyed at process exit, after main returns.
    static const auto the_panel =
        std::make_unique<Panel>(std::string(wire::bus_address), std::string(wire::pair_address));
    return *the_panel;
}

void run_frame(bool& done) { panel().frame(done); }

std::string held_back_note(std::size_t n) {
    // For example, n = 1 gives "... 1 event waits" and n = 3 gives "... 3 events wait".
    return "The console is not taking output: " + std::to_string(n) + (n == 1 ? " event waits" : " events wait");
}
