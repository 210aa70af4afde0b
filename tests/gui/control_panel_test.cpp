// The "Main" window, clicked headlessly: what each button puts on the pair
// socket, the ping benchmark against peers that answer, answer late or fall
// silent, and runs of steps ("Step x N", "Run", "Stop") in the whole panel
// against a simulator that publishes an event for each step: their pace, and
// their end on Stop, on a watch met and on a failed send.

#include "control_panel.hpp"

#include "first_layout.hpp"
#include "frame.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "imgui_internal.h"
#include "messaging/wire_names.hpp"
#include "support/child_process.hpp"
#include "support/headless_imgui.hpp"
#include "support/loopback.hpp"

namespace {

using namespace std::chrono_literals;

const std::vector<std::string> button_labels{"Step",       "Init IM",      "Init REG",      "run test 0",
                                             "run test 100", "run test 1000", "run test 10000"};

// The characters drawn in a window this frame, read back from the glyph
// quads of its draw list; spaces draw nothing and are left out.
std::string drawn_text(const char* window_name) {
    ImGuiWindow* window = ImGui::FindWindowByName(window_name);
    const ImFont* font = ImGui::GetFont();
    std::string text;
    if (window == nullptr) return text;
    const auto& v = window->DrawList->VtxBuffer;
    for (int k = 0; k + 3 < v.Size; ++k) {
        for (const ImFontGlyph& g : font->Glyphs) {
            if (g.Visible && v[k].uv.x == g.U0 && v[k].uv.y == g.V0 && v[k + 2].uv.x == g.U1 && v[k + 2].uv.y == g.V1) {
                text += static_cast<char>(g.Codepoint);
                k += 3;
                break;
            }
        }
    }
    return text;
}

// The panel's pair endpoint listening on a port of its own, a dialling test peer on
// it, and the window drawn in a headless Dear ImGui context.
class ControlPanelTest : public testing::Test {
protected:
    void SetUp() override {
        app.pair_url = any_loopback_port;
        ASSERT_TRUE(app.hub.pair.connect());
        peer_url = app.hub.pair.bound_url();
        ASSERT_TRUE(peer.connect());
        ui.frame([this] {
            // Room for the lines below the buttons.
            ImGui::SetNextWindowSize(ImVec2(400, 400), ImGuiCond_Always);
            panel.draw(app, StepRun::Clock::now());
            shown = drawn_text("Main");
            // As the window does once the frame is on the screen.
            panel.after_frame();
        });
        ui.frame();
    }

    // Runs frames until the ping test clicked has finished and the window
    // has taken its result (at most limit).
    bool finish_test(std::chrono::seconds limit = 60s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (panel.test_running()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            ui.frame();
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    // Runs frames until the window shows text (at most 20 s).
    bool frames_until_shown(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (shown.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            ui.frame();
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    // Centre of the k-th button: the buttons stand one per line from the
    // window's first content line down.
    ImVec2 button_center(std::size_t k) {
        ImGuiWindow* window = ImGui::FindWindowByName("Main");
        EXPECT_NE(window, nullptr);
        float height = ImGui::GetFrameHeight();
        float step = height + ImGui::GetStyle().ItemSpacing.y;
        ImVec2 start = window->DC.CursorStartPos;
        return ImVec2(start.x + 8.0f, start.y + static_cast<float>(k) * step + height / 2.0f);
    }

    void click(const std::string& label) {
        for (std::size_t k = 0; k < button_labels.size(); ++k) {
            if (button_labels[k] == label) return ui.click(button_center(k));
        }
        if (label == "Cancel") return ui.click(button_center(button_labels.size()));
        FAIL() << "no button " << label;
    }

    void answer() { peer.send(MessageKind::event, "ping", nullptr, std::string(wire::simulation_control), ""); }

    // Takes `total` pings on the peer; the first `answers` get one reply each
    // (after delay), the rest are left unanswered. Counts the pings and those
    // whose data was not an array of payload_size zeros. Ping number
    // hold_at, if any, is answered only once release is set.
    void answer_pings(int answers, int payload_size, int total = 1000,
                      std::chrono::milliseconds delay = std::chrono::milliseconds(0), int hold_at = -1) {
        responder = std::thread([this, answers, payload_size, total, delay, hold_at] {
            Message zeros = Message::array();
            for (int i = 0; i < payload_size; ++i) zeros.push_back(0);
            for (int i = 0; i < total;) {
                Message m;
                try {
                    m = peer.receive_within(5s);
                } catch (const NngError&) {
                    return;
                }
                if (m.value("message_sub_type", "") != "ping") {
                    others.push_back(m);
                    continue;
                }
                ++i;
                ++pings;
                if (m.value("data", Message()) != zeros) ++bad_pings;
                if (i == hold_at) {
                    while (!release && !quit_responder) std::this_thread::sleep_for(1ms);
                }
                if (delay.count() > 0) std::this_thread::sleep_for(delay);
                if (i <= answers && !quit_responder) answer();
            }
        });
    }

    // Nothing more reaches the panel's pair within a while: every reply
    // sent was taken by the test it belonged to.
    bool pair_left_empty() {
        Endpoint::Interruptible calls(app.hub.pair);
        return calls.take_waiting(300ms, 300ms) == 0;
    }

    void TearDown() override {
        quit_responder = true;
        if (responder.joinable()) responder.join();
    }

    Application app;
    std::string peer_url;
    Endpoint peer{&peer_url, EndpointKind::pair_dial};
    ControlPanel panel;
    HeadlessImGui ui;
    std::thread responder;
    std::atomic<int> pings{0};
    std::atomic<int> bad_pings{0};
    std::atomic<bool> release{false};
    std::atomic<bool> quit_responder{false};
    std::vector<Message> others;  // what the responder took that was no ping
    std::string shown;  // the window's text in the last frame
};

TEST_F(ControlPanelTest, SevenButtonsInOrderOnePerLine) {
    ImGuiWindow* window = ImGui::FindWindowByName("Main");
    ASSERT_NE(window, nullptr);
    for (std::size_t k = 0; k < button_labels.size(); ++k) {
        ui.move_mouse(button_center(k));
        EXPECT_EQ(ImGui::GetCurrentContext()->HoveredId, ImHashStr(button_labels[k].c_str(), 0, window->ID))
            << "line " << k << " should be " << button_labels[k];
    }
}

struct CommandCase {
    const char* label;
    Message expected;
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.label; }

class CommandButton : public ControlPanelTest, public testing::WithParamInterface<CommandCase> {};

TEST_P(CommandButton, SendsExactlyOneEnvelope) {
    click(GetParam().label);
    Message received = peer.receive_within(2s);
    EXPECT_EQ(encode(received), encode(GetParam().expected)) << compact_text(received);
    // A click on another button: its envelope comes next, nothing before it.
    const bool step = std::string(GetParam().label) == "Step";
    click(step ? "Init REG" : "Step");
    EXPECT_EQ(peer.receive_within(2s).value("message_sub_type", ""), step ? "load" : "step")
        << "a second envelope arrived";
}

Message load_command(std::string destination, std::vector<std::int64_t> values) {
    return make_envelope(MessageKind::command, "load", {{"start", 0}, {"values", values}}, "", std::move(destination));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandButton,
    testing::Values(
        // "data" null ('Z'), not an empty object.
        CommandCase{"Step", make_envelope(MessageKind::command, "step", nullptr, "", "QZ3_MK.simulation_control")},
        CommandCase{"Init IM", load_command("QZ3_MK.instruction_memory", {69634, 73731, 12546, 327683})},
        CommandCase{"Init REG", load_command("QZ3_MK.register_file", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9})}),
    [](const testing::TestParamInfo<CommandCase>& case_info) {
        std::string name = case_info.param.label;
        name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
        return name;
    });

// The compact text of n zeros: "[0,0,...,0]".
std::string zeros_line(int n) {
    std::string s = "[";
    for (int i = 0; i < n; ++i) s += i == 0 ? "0" : ",0";
    return s + "]";
}

// Exactly the payload line, then "test done in: <digits>ms", each ending in a newline.
bool is_timing_report(const std::string& out, const std::string& payload_line) {
    const std::string head = payload_line + "\ntest done in: ";
    if (out.compare(0, head.size(), head) != 0 || out.size() < head.size() + 4) return false;
    std::string rest = out.substr(head.size());
    if (rest.substr(rest.size() - 3) != "ms\n") return false;
    std::string digits = rest.substr(0, rest.size() - 3);
    return !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
}

struct PingCase {
    const char* label;
    int payload_size;
    std::string payload_line;
};

void PrintTo(const PingCase& c, std::ostream* os) { *os << c.label; }

class PingButton : public ControlPanelTest, public testing::WithParamInterface<PingCase> {};

TEST_P(PingButton, PrintsPayloadThenOneTimingLineAfter1000Answers) {
    answer_pings(1000, GetParam().payload_size);
    testing::internal::CaptureStdout();
    click(GetParam().label);
    ASSERT_TRUE(finish_test()) << "no result";
    std::string out = testing::internal::GetCapturedStdout();
    responder.join();
    EXPECT_EQ(pings, 1000);
    EXPECT_EQ(bad_pings, 0);
    EXPECT_TRUE(is_timing_report(out, GetParam().payload_line)) << out;
}

INSTANTIATE_TEST_SUITE_P(Payloads, PingButton,
                         testing::Values(PingCase{"run test 0", 0, "[]"},
                                         PingCase{"run test 100", 100, zeros_line(100)}),
                         [](const testing::TestParamInfo<PingCase>& case_info) {
                             return "Size" + std::to_string(case_info.param.payload_size);
                         });

struct SilentCase {
    int answers;
};

void PrintTo(const SilentCase& c, std::ostream* os) { *os << c.answers << " answers"; }

class SilentPeer : public ControlPanelTest, public testing::WithParamInterface<SilentCase> {};

TEST_P(SilentPeer, BenchmarkStopsWithOneReportInsteadOfHanging) {
    answer_pings(GetParam().answers, 0, GetParam().answers + 1);
    testing::internal::CaptureStdout();
    auto start = std::chrono::steady_clock::now();
    run_ping_test(app, 0, 300ms);
    auto took = std::chrono::steady_clock::now() - start;
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[]\nping test stopped after " + std::to_string(GetParam().answers) +
                       " of 1000 exchanges: Timed out\n");
    EXPECT_LT(took, 3s);
    // The window runs on: the next command still goes out.
    responder.join();
    click("Step");
    EXPECT_EQ(peer.receive_within(2s).value("message_sub_type", ""), "step");
}

INSTANTIATE_TEST_SUITE_P(Answers, SilentPeer, testing::Values(SilentCase{0}, SilentCase{5}),
                         [](const testing::TestParamInfo<SilentCase>& case_info) {
                             return "After" + std::to_string(case_info.param.answers);
                         });

TEST_F(ControlPanelTest, RunningTestShowsProgressWhileTheWindowTakesCommands) {
    // The peer answers 10 pings at once and holds the 11th.
    answer_pings(1000, 0, 1000, 0ms, 11);
    click("run test 0");
    ASSERT_TRUE(frames_until_shown("10of1000")) << shown;
    // The four buttons are disabled meanwhile: a second click starts nothing.
    click("run test 100");
    EXPECT_NE(shown.find("10of1000"), std::string::npos) << shown;
    // The window still sends, beside the test's pings.
    click("Step");
    release = true;
    ASSERT_TRUE(finish_test());
    responder.join();
    EXPECT_EQ(pings, 1000);
    EXPECT_EQ(bad_pings, 0);
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(encode(others[0]), encode(make_envelope(MessageKind::command, "step", nullptr, "",
                                                       "QZ3_MK.simulation_control")));
    EXPECT_NE(shown.find("testdonein:"), std::string::npos) << shown;
}

TEST_F(ControlPanelTest, CancelStopsTheTestWithOneLineAndTheNextTestIsTimedOnItsOwnReplies) {
    // Five answered, the sixth held, as by a simulator that answers late.
    answer_pings(5, 0, 6, 0ms, 6);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    click("run test 0");
    ASSERT_TRUE(frames_until_shown("of1000")) << shown;
    ASSERT_TRUE(wait_until([&] { return pings == 6; }, 10s));
    click("Cancel");
    ASSERT_TRUE(finish_test());
    EXPECT_NE(shown.find("pingteststoppedafter5of1000exchanges:Cancelled"), std::string::npos) << shown;
    quit_responder = true;
    responder.join();
    // The late reply to the sixth ping comes after the cancel; the next test
    // takes it off the pair and counts it, and is timed on 1000 replies of
    // its own.
    answer();
    pings = 0;
    quit_responder = false;
    answer_pings(1000, 0);
    click("run test 0");
    ASSERT_TRUE(finish_test());
    responder.join();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.substr(0, out.find("test done in: ")),
              "[]\nping test stopped after 5 of 1000 exchanges: Cancelled\n[]\n");
    EXPECT_NE(out.find("test done in: "), std::string::npos) << out;
    EXPECT_EQ(err, "ping test: took 1 reply left over from an earlier test off the pair before starting\n");
    EXPECT_EQ(pings, 1000);
    EXPECT_TRUE(pair_left_empty());
}

TEST_F(ControlPanelTest, RepliesLeftFromAnEarlierTestAreTakenOffAndCounted) {
    // A simulator that answered three times too often, and a test after a
    // cancelled one (which waits for the first left-over reply).
    for (int i = 0; i < 3; ++i) answer();
    answer_pings(1000, 0);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    PingTest(app, 0, /*reply_owed=*/true, 2s).run();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    responder.join();
    EXPECT_TRUE(is_timing_report(out, "[]")) << out;
    EXPECT_EQ(err, "ping test: took 3 replies left over from an earlier test off the pair before starting\n");
    EXPECT_EQ(pings, 1000);
    EXPECT_TRUE(pair_left_empty());
}

TEST_F(ControlPanelTest, ClosingDuringATestAgainstASlowSimulatorEndsItAtOnce) {
    // Each reply 500 ms late: the whole test would take 500 s.
    answer_pings(1000, 0, 1000, 500ms);
    testing::internal::CaptureStdout();
    click("run test 0");
    ASSERT_TRUE(frames_until_shown("0of1000")) << shown;
    ASSERT_TRUE(wait_until([&] { return pings >= 1; }, 10s));
    // The window closing ends the test (as the panel's exit does); bounded
    // below the reply limit, so that a test that only ends on a timeout fails.
    std::atomic<bool> ended{false};
    std::thread closing([&] {
        panel.end_test();
        ended = true;
    });
    const bool prompt = wait_until([&] { return ended.load(); }, 2500ms);
    closing.join();
    quit_responder = true;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(prompt) << "the test held the close";
    EXPECT_EQ(out.substr(0, out.find("of1000")).substr(0, 27), "[]\nping test stopped after ");
    EXPECT_NE(out.find("of 1000 exchanges: Panel closing\n"), std::string::npos) << out;
}

// The whole panel on ports of its own, with a simulator that dials both:
// it keeps every body that arrives on its pair and answers the k-th "step"
// with a "write" event of data byte 0x20 = k / 2 on its bus (so the byte
// changes on every second step).
class RunTest : public testing::Test {
protected:
    void SetUp() override {
        panel.settings.install_settings_handler();
        ImGui::LoadIniSettingsFromMemory(scaled_first_layout(1.0f).c_str());  // no window over "Main"
        ui.frame([this] { panel.frame(done); });  // the hub starts
        pair_url = panel.app.hub.pair.bound_url();
        bus_url = panel.app.hub.bus.bound_url();
        ASSERT_TRUE(sim_pair->connect());
        ASSERT_TRUE(sim_bus.connect());
        ASSERT_TRUE(sim_bus.wait_for_peer(5s));
        ASSERT_TRUE(panel.app.hub.pair.wait_for_peer(5s));
        // One probe through to the panel's inbox: its end of the bus is attached.
        sim_bus.send(MessageKind::event, "probe", nullptr, "", "");
        ASSERT_TRUE(wait_until([&] { return panel.app.hub.bus.waiting() > 0; }, 5s));
        testing::internal::CaptureStdout();
        ui.frame();
        testing::internal::GetCapturedStdout();
        simulator = std::thread([this] { simulate(); });
    }

    void TearDown() override { stop_simulator(); }

    void stop_simulator() {
        stopping = true;
        if (simulator.joinable()) simulator.join();
    }

    void simulate() {
        while (!stopping) {
            try {
                sim_pair->receive_body_within(20ms, [this](const std::uint8_t* body, std::size_t length) {
                    std::lock_guard<std::mutex> lock(mutex);
                    bodies.emplace_back(body, body + length);
                    const int k = static_cast<int>(bodies.size());
                    sim_bus.send(MessageKind::event, "write", {{"address", 0x20}, {"value", k / 2}},
                                 "QZ3_MK.data_memory", "");
                });
            } catch (const NngError&) {
            }
        }
    }

    std::size_t received() {
        std::lock_guard<std::mutex> lock(mutex);
        return bodies.size();
    }

    // The centre of row k of the "Main" window: the seven buttons, then
    // under a separator "Step x N" (7), "Run" (8) and "Stop" (9); x from the
    // left of the row's first item.
    ImVec2 row(int k, float x = 8.0f) {
        ImGuiWindow* window = ImGui::FindWindowByName("Main");
        const float height = ImGui::GetFrameHeight();
        const float step = height + ImGui::GetStyle().ItemSpacing.y;
        const float separator = k >= 7 ? 1.0f + ImGui::GetStyle().ItemSpacing.y : 0.0f;
        const ImVec2 start = window->DC.CursorStartPos;
        return ImVec2(start.x + x, start.y + static_cast<float>(k) * step + separator + height / 2.0f);
    }
    // The field after the button of row k.
    ImVec2 field_of(int k, const char* button) {
        const ImGuiStyle& style = ImGui::GetStyle();
        return row(k, ImGui::CalcTextSize(button).x + 2 * style.FramePadding.x + style.ItemSpacing.x + 10.0f);
    }
    void type_into(ImVec2 field, const std::string& text) {
        ui.click(field);
        ui.type(text);
        ui.press(ImGuiKey_Enter);
    }

    // Runs frames until the panel's run has ended, at most limit.
    bool frames_until_stopped(std::chrono::milliseconds limit) {
        return wait_until(
            [&] {
                ui.frame();
                return !panel.control.run.running();
            },
            limit);
    }

    static std::vector<std::uint8_t> step_bytes() {
        return encode(make_envelope(MessageKind::command, "step", nullptr, "", "QZ3_MK.simulation_control"));
    }

    std::string pair_url;
    std::string bus_url;
    Panel panel{any_loopback_port, any_loopback_port};
    HeadlessImGui ui;
    bool done = false;
    std::unique_ptr<Endpoint> sim_pair = std::make_unique<Endpoint>(&pair_url, EndpointKind::pair_dial);
    Endpoint sim_bus{&bus_url, EndpointKind::bus_dial};
    std::thread simulator;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::vector<std::vector<std::uint8_t>> bodies;
};

TEST_F(RunTest, StepXNSendsNStepCommandsWithTheBytesOfStep) {
    ui.click(row(0));  // "Step"
    ASSERT_TRUE(wait_until([&] { return received() == 1; }, 5s));
    type_into(field_of(7, "Step x N"), "3");
    EXPECT_EQ(panel.control.step_count, 3);
    ui.click(row(7));
    ASSERT_TRUE(frames_until_stopped(10s));
    ASSERT_TRUE(wait_until([&] { return received() == 4; }, 5s));
    std::this_thread::sleep_for(100ms);
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(bodies.size(), 4u) << "more steps than N";
    for (const auto& body : bodies) EXPECT_EQ(body, step_bytes());
    EXPECT_EQ(panel.control.run.sent(), 3u);
    EXPECT_EQ(panel.control.run.outcome(), "Step x N done: all 3 steps sent.");
    int markers = 0;
    for (std::uint64_t n = panel.history.first(); n <= panel.history.last(); ++n)
        markers += panel.history.entry(n).kind == EntryKind::step_sent;
    EXPECT_EQ(markers, 4) << "each step recorded as Step is";
}

TEST_F(RunTest, StepXNFieldKeeps1To100000) {
    for (const auto& [typed, kept] : {std::pair{"0", 1}, std::pair{"250000", 100000}, std::pair{"77", 77}}) {
        type_into(field_of(7, "Step x N"), typed);
        EXPECT_EQ(panel.control.step_count, kept) << typed;
    }
}

TEST_F(RunTest, RunSendsEachStepAtItsTimeUntilStop) {
    type_into(field_of(8, "Run"), "1");
    EXPECT_EQ(panel.control.run_rate, 1);
    ui.click(row(8));
    ASSERT_TRUE(panel.control.run.running());
    ASSERT_TRUE(wait_until([&] { return received() == 1; }, 5s)) << "the first step goes out at once";

    // The next is due one second after the first: not a moment sooner.
    const auto next = panel.next_step_time();
    ASSERT_TRUE(next);
    EXPECT_EQ(panel.send_due_steps(*next - 1ms), 0u);
    EXPECT_EQ(panel.send_due_steps(*next), 1u);
    EXPECT_EQ(*panel.next_step_time(), *next + 1s);
    ASSERT_TRUE(wait_until([&] { return received() == 2; }, 5s));

    ui.click(row(9));  // "Stop"
    EXPECT_FALSE(panel.control.run.running());
    EXPECT_FALSE(panel.next_step_time()) << "stopped, the loop waits as when idle";
    EXPECT_EQ(panel.send_due_steps(*next + 10s), 0u);
    EXPECT_EQ(panel.control.run.outcome(), "Run stopped after 2 steps sent: Stop pressed.");
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(received(), 2u);
}

TEST_F(RunTest, TheRateIsKeptInImguiIni) {
    type_into(field_of(8, "Run"), "250");
    EXPECT_EQ(panel.control.run_rate, 250);
    EXPECT_GT(GImGui->SettingsDirtyTimer, 0.0f) << "the change is saved";
    const std::string saved = ImGui::SaveIniSettingsToMemory();
    EXPECT_NE(saved.find("[Vedrik][Settings]\nHighlightChanges=1\nTextSize=100\nSendMemoryEdits=0\nRunRate=250\n"), std::string::npos)
        << saved;

    // Read back, brought within 1 to 1000; a file without it keeps 10.
    for (const auto& [file, rate] : {std::pair{"[Vedrik][Settings]\nRunRate=40\n", 40},
                                     std::pair{"[Vedrik][Settings]\nRunRate=2000\n", 1000},
                                     std::pair{"[Vedrik][Settings]\nRunRate=0\n", 1},
                                     std::pair{"[Vedrik][Settings]\nTextSize=100\n", 10}}) {
        SCOPED_TRACE(file);
        HeadlessImGui next_run;
        Application app;
        SettingsWindow settings(app);
        int kept = StepRun::default_rate;
        settings.run_rate = &kept;
        settings.install_settings_handler();
        ImGui::LoadIniSettingsFromMemory(file);
        EXPECT_EQ(kept, rate);
    }
}

struct WatchCase {
    const char* name;
    Watch watch;
    std::size_t steps;  // the step whose event meets it
    const char* outcome;
};

class RunStopsOnAWatch : public RunTest, public testing::WithParamInterface<WatchCase> {};

// Steps at their times, the event of each in the inbox before the next is
// due: the step whose event meets the watch is the last one sent.
TEST_P(RunStopsOnAWatch, BeforeTheNextStepLeaves) {
    panel.watches.add(GetParam().watch);
    const auto t0 = std::chrono::steady_clock::now();
    panel.control.run.start(100, std::nullopt, t0);
    testing::internal::CaptureStderr();
    for (std::size_t k = 0; k < 20 && panel.control.run.running(); ++k) {
        if (k > 0) {
            ASSERT_TRUE(wait_until([&] { return panel.app.hub.bus.waiting() >= 1; }, 5s));
        }
        testing::internal::CaptureStdout();
        panel.send_due_steps(t0 + 10ms * static_cast<long long>(k));
        testing::internal::GetCapturedStdout();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(panel.control.run.running());
    EXPECT_EQ(panel.control.run.sent(), GetParam().steps);
    EXPECT_EQ(panel.control.run.outcome(), GetParam().outcome);
    EXPECT_NE(err.find(std::string(GetParam().outcome) + "\n"), std::string::npos) << err;
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(received(), GetParam().steps) << "steps sent after the watch was met";
}

INSTANTIATE_TEST_SUITE_P(
    Watches, RunStopsOnAWatch,
    testing::Values(WatchCase{"Changes", Watch{MirrorId::data_memory, 0x20, false, 0, 16}, 2,
                              "Run stopped after 2 steps sent: watch data_memory [20] changes met by a \"write\" "
                              "event from QZ3_MK.data_memory (00 -> 01)."},
                    WatchCase{"Equals", Watch{MirrorId::data_memory, 0x20, true, 3, 16}, 6,
                              "Run stopped after 6 steps sent: watch data_memory [20] equals 03 met by a \"write\" "
                              "event from QZ3_MK.data_memory (02 -> 03)."}),
    [](const testing::TestParamInfo<WatchCase>& case_info) { return std::string(case_info.param.name); });

TEST_F(RunTest, AWatchMetOutsideARunStopsNothingLater) {
    // The byte changes while no run goes: the next run is not stopped by it.
    panel.watches.add(Watch{MirrorId::data_memory, 0x20, false, 0, 16});
    sim_bus.send(MessageKind::event, "write", {{"address", 0x20}, {"value", 9}}, "QZ3_MK.data_memory", "");
    ASSERT_TRUE(wait_until([&] { return panel.app.hub.bus.waiting() >= 1; }, 5s));
    testing::internal::CaptureStdout();
    ui.frame();
    testing::internal::GetCapturedStdout();
    const auto t0 = std::chrono::steady_clock::now();
    panel.control.run.start(100, std::nullopt, t0);
    EXPECT_EQ(panel.send_due_steps(t0), 1u);
    EXPECT_TRUE(panel.control.run.running());
}

TEST_F(RunTest, AFailedSendStopsTheRunAndSaysWhy) {
    const auto t0 = std::chrono::steady_clock::now();
    panel.control.run.start(1000, std::nullopt, t0);
    EXPECT_EQ(panel.send_due_steps(t0), 1u);
    ASSERT_TRUE(wait_until([&] { return received() == 1; }, 5s));
    // The simulator goes: a send finds no peer to take it.
    stop_simulator();
    sim_pair.reset();
    ASSERT_TRUE(wait_until([&] { return panel.app.hub.pair.peer_count() == 0; }, 5s));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(panel.send_due_steps(t0 + 4ms), 0u);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(panel.control.run.running());
    const std::string outcome = "Run stopped after 1 step sent: a step could not be sent (Timed out).";
    EXPECT_EQ(panel.control.run.outcome(), outcome);
    EXPECT_EQ(err, outcome + "\n");
    EXPECT_NE(out.find("Sending of message: '"), std::string::npos) << "reported as a failed Step is: " << out;
    EXPECT_FALSE(panel.next_step_time());
}

}  // namespace
