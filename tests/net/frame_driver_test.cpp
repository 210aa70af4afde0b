// The frame driver with real sockets and a headless Dear ImGui: what arrives
// on the bus is printed as one compact line each and routed by its origin;
// and the frame loop's step on a clock of the test's: its frames' order
// between input, the messages, drawing and the wait.

#include "frame.hpp"

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "imgui_internal.h"
#include "loop/frame_step.hpp"
#include "loop/wake_signal.hpp"
#include "messaging/endpoint.hpp"
#include "support/child_process.hpp"
#include "support/headless_imgui.hpp"
#include "support/loopback.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class FrameDriver : public ::testing::Test {
protected:
    void SetUp() override {
        // The loop's wake-up, as the window has it: an SDL event a message
        // arrival posts.
        ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
        panel.app.hub.bus.set_arrival_notice([wake = wake] { wake->notify(); });
        ui.frame([this] { panel.frame(done); });  // first frame: the hub starts
        ASSERT_TRUE(peer.connect());
        ASSERT_TRUE(peer.wait_for_peer(5s));
        // One probe through to the panel's inbox, printed and dropped by a
        // frame: from then on the panel's end is attached too.
        peer.send(MessageKind::event, "probe", nullptr, "", "");
        ASSERT_TRUE(wait_until([&] { return inbox_size() > 0; }, 5s));
        testing::internal::CaptureStdout();
        ui.frame();
        testing::internal::GetCapturedStdout();
    }

    void TearDown() override {
        wake->disable();
        SDL_Quit();
    }

    // Envelopes in the panel's inbox, counted by taking none.
    std::size_t inbox_size() {
        std::size_t count = 0;
        app().hub.bus.take_if([&](Message&) {
            ++count;
            return false;
        });
        return count;
    }

    Application& app() { return panel.app; }

    // Publishes bodies, waits until all are in the inbox, then runs one frame
    // and returns what it printed.
    std::string frame_with(const std::vector<std::vector<std::uint8_t>>& bodies) {
        for (auto& b : bodies) peer.send_body(b);
        std::size_t n = bodies.size();
        bool all = wait_until([&] { return inbox_size() >= n; }, 5s);
        EXPECT_TRUE(all);
        testing::internal::CaptureStdout();
        ui.frame();
        return testing::internal::GetCapturedStdout();
    }

    static std::vector<std::uint8_t> event(const std::string& origin, const char* sub, Message data) {
        return encode(make_envelope(MessageKind::event, sub, data, origin, ""));
    }

    // The peer dials before the first frame makes the panel listen.
    ReservedPort bus_port;
    std::string bus_url = bus_port.url();
    Panel panel{bus_url, any_loopback_port};
    HeadlessImGui ui;
    bool done = false;
    const std::shared_ptr<WakeSignal> wake = std::make_shared<WakeSignal>();
    Endpoint peer{bus_url, EndpointKind::bus_dial};
};

TEST_F(FrameDriver, PrintsEveryMessageAndRoutesByOrigin) {
    testing::internal::CaptureStderr();
    std::string out = frame_with({
        event("QZ3_MK.register_file", "write", {{"register_number", 3}, {"value", 1}}),
        event("QZ3_MK.register_file", "write", {{"register_number", 3}, {"value", 2}}),
        event("QZ3_MK.data_memory", "write", {{"address", 4}, {"value", 5}}),
        event("QZ3_MK.instruction_memory", "load", {{"start", 1}, {"values", {69634}}}),
        event("QZ3_MK.simulation_control", "write", {{"address", 7}, {"value", 7}}),
        encode(Message{{"message_sub_type", "write"}, {"data", {{"address", 8}, {"value", 8}}}}),
    });
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out,
              R"({"data":{"register_number":3,"value":1},"destination":"","message_sub_type":"write","message_type":"event","origin":"QZ3_MK.register_file"})"
              "\n"
              R"({"data":{"register_number":3,"value":2},"destination":"","message_sub_type":"write","message_type":"event","origin":"QZ3_MK.register_file"})"
              "\n"
              R"({"data":{"address":4,"value":5},"destination":"","message_sub_type":"write","message_type":"event","origin":"QZ3_MK.data_memory"})"
              "\n"
              R"({"data":{"start":1,"values":[69634]},"destination":"","message_sub_type":"load","message_type":"event","origin":"QZ3_MK.instruction_memory"})"
              "\n"
              R"({"data":{"address":7,"value":7},"destination":"","message_sub_type":"write","message_type":"event","origin":"QZ3_MK.simulation_control"})"
              "\n"
              R"({"data":{"address":8,"value":8},"message_sub_type":"write"})"
              "\n");
    EXPECT_EQ(panel.register_file.registers[3], 2);  // applied in arrival order
    EXPECT_EQ(panel.data_memory.memory[4], 5);
    EXPECT_EQ(panel.instruction_memory.memory[1], 69634u);
    EXPECT_EQ(panel.data_memory.memory[7], 0) << "simulation_control is not a memory";
    EXPECT_EQ(panel.data_memory.memory[8], 0) << "no origin, not applied";
    // The register view's sub-type lines, and the note for the envelope
    // without an origin (simulation_control is a known origin).
    EXPECT_EQ(err, "\"write\"\n\"write\"\n"
                   "hint: an envelope without \"origin\" changes no view; the views take "
                   "\"QZ3_MK.instruction_memory\", \"QZ3_MK.data_memory\" and \"QZ3_MK.register_file\"\n");
}

TEST_F(FrameDriver, OddMessagesArePrintedAndTheNextStillApplies) {
    std::vector<std::uint8_t> bad_utf8 = encode(make_envelope(MessageKind::event, "write",
                                                              Message{{"address", 1}, {"value", 1}},
                                                              "QZ3_MK.data_memory", "x\xFFy"));
    testing::internal::CaptureStderr();
    std::string out = frame_with({
        encode(Message(7)),
        encode(Message{{"origin", 12}, {"message_sub_type", "write"}}),
        bad_utf8,
        event("QZ3_MK.data_memory", "write", {{"address", 300}, {"value", 1}}),
        event("QZ3_MK.data_memory", "write", {{"address", 2}, {"value", 9}}),
    });
    std::string err = testing::internal::GetCapturedStderr();
    std::istringstream lines(out);
    std::vector<std::string> printed;
    for (std::string line; std::getline(lines, line);) printed.push_back(line);
    ASSERT_EQ(printed.size(), 5u) << out;
    EXPECT_EQ(printed[0], "7");
    EXPECT_EQ(printed[1], R"({"message_sub_type":"write","origin":12})");
    EXPECT_NE(printed[2].find("\"x\xEF\xBF\xBDy\""), std::string::npos) << "U+FFFD in place of the bad byte";
    EXPECT_EQ(panel.data_memory.memory[1], 1) << "bad bytes elsewhere do not stop the routing";
    EXPECT_EQ(panel.data_memory.memory[2], 9);
    const std::string views =
        "the views take \"QZ3_MK.instruction_memory\", \"QZ3_MK.data_memory\" and \"QZ3_MK.register_file\"\n";
    EXPECT_EQ(err, "hint: an envelope without \"origin\" changes no view; " + views +
                       "hint: origin 12 names no view, so its events change nothing; " + views +
                       "data_memory: \"write\" event not applied: \"address\" 300 is outside 0 to 255\n");
}

// The frame loop as the window runs it, on a clock of the test's: frames at
// the schedule's deadlines until it waits for an event.
TEST_F(FrameDriver, AFadeGivesTheLoopAFewFramesAndThenTheLoopWaits) {
    Clock::time_point now = Clock::now();
    Clock::time_point previous = now - 16ms;
    FrameStep::WindowSystem headless;
    headless.poll = [](SDL_Event& e) { return SDL_PollEvent(&e) != 0; };
    headless.new_frame = [&] {
        // Dear ImGui's own timers (saving the layout) run on this clock too.
        ImGui::GetIO().DeltaTime = std::max(0.001f, std::chrono::duration<float>(now - previous).count());
        previous = now;
    };
    FrameStep step(panel, headless, wake, 60, [&] { return now; });

    // Frames from one event's to the loop's wait, and how long they lasted.
    const auto run_until_waiting = [&](int value) {
        for (auto& body : {event("QZ3_MK.data_memory", "write", {{"address", 4}, {"value", value}}),
                           event("QZ3_MK.register_file", "write", {{"register_number", 2}, {"value", value}})})
            peer.send_body(body);
        EXPECT_TRUE(wait_until([&] { return inbox_size() >= 2; }, 5s));
        const Clock::time_point start = now;
        int frames = 0;
        for (; frames < 100; ++frames) {
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            EXPECT_TRUE(step.run(done)) << "no input waits, nobody quits: the loop waits";
            testing::internal::GetCapturedStderr();
            testing::internal::GetCapturedStdout();
            if (!step.next().latest) break;
            now = *step.next().latest;
        }
        return std::pair{frames + 1, now - start};
    };

    // The first frames' window layout is not what is counted here.
    GImGui->SettingsDirtyTimer = 0.0f;
    panel.settings.highlight_changes = false;
    const auto [plain_frames, plain_span] = run_until_waiting(1);
    now += 1s;
    panel.settings.highlight_changes = true;
    const auto [frames, span] = run_until_waiting(2);

    EXPECT_EQ(panel.data_memory.changes.level(4), 0);
    EXPECT_EQ(panel.register_file.changes.level(2), 0);
    EXPECT_GE(span, ChangeMarks::fade_steps * ChangeMarks::fade_step) << "the fade took its time";
    EXPECT_LT(span, ChangeMarks::fade_steps * ChangeMarks::fade_step + 100ms) << "and then the loop waits";
    EXPECT_LT(plain_span, 100ms);
    EXPECT_GT(frames - plain_frames, 0);
    EXPECT_LE(frames - plain_frames, 8) << "frames spent on the fade";
    std::printf("frames after the event: %d without the highlight, %d with it\n", plain_frames, frames);
}

TEST_F(FrameDriver, AnEmptyInboxPrintsNothing) {
    testing::internal::CaptureStdout();
    ui.frames(3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// The frame step on the test's clock, with SDL's queue as its input and a
// count of the frames it draws.
class FrameLoop : public FrameDriver {
protected:
    FrameLoop() : step(panel, window_system(), wake, 60, [this] { return now; }) {}

    FrameStep::WindowSystem window_system() {
        FrameStep::WindowSystem w;
        w.poll = [](SDL_Event& e) { return SDL_PollEvent(&e) != 0; };
        w.new_frame = [this] { ImGui::GetIO().DeltaTime = 1.0f / 60.0f; };
        w.quit_requested = [this] { return quit_waiting; };
        w.draw = [this](ImDrawData&) { ++draws; };
        return w;
    }

    // One frame at now; what it printed, and whether the loop then waits.
    std::string frame(bool* waits = nullptr) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool w = step.run(done);
        testing::internal::GetCapturedStderr();
        if (waits != nullptr) *waits = w;
        return testing::internal::GetCapturedStdout();
    }

    // Frames at the schedule's deadlines until the loop waits for an event.
    void until_idle() {
        GImGui->SettingsDirtyTimer = 0.0f;
        for (int i = 0; i < 100; ++i) {
            frame();
            if (!step.next().latest) return;
            now = *step.next().latest;
        }
        ADD_FAILURE() << "the loop never waits";
    }

    // A message for nobody's view (printed, applied nowhere), in the inbox.
    void arrive(int n) {
        peer.send_body(event("QZ3_MK.simulation_control", "write", {{"address", n}, {"value", n}}));
        ASSERT_TRUE(wait_until([&] { return inbox_size() > 0; }, 5s));
    }

    static void push(std::uint32_t type, SDL_Scancode key = SDL_SCANCODE_UNKNOWN) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_WINDOWEVENT) e.window.event = SDL_WINDOWEVENT_EXPOSED;
        e.key.keysym.scancode = key;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }

    Clock::time_point now = Clock::now();
    int draws = 0;
    bool quit_waiting = false;
    FrameStep step;
};

// A frame with a key leaves messages that arrived soon after a take to the
// frame after it; without input they are taken at once.
TEST_F(FrameLoop, InputComesBeforeMessages) {
    for (const bool key : {false, true}) {
        SCOPED_TRACE(key ? "with a key" : "without input");
        until_idle();
        arrive(1);
        now += 1s;
        EXPECT_NE(frame(), "") << "after a quiet spell the next frame takes them";
        arrive(2);
        now += 50ms;
        if (key) push(SDL_KEYDOWN, SDL_SCANCODE_A);
        const std::string printed = frame();
        EXPECT_EQ(printed == "", key) << printed;
        EXPECT_EQ(inbox_size(), key ? 1u : 0u);
        if (key) {
            push(SDL_KEYUP, SDL_SCANCODE_A);
            now += 40ms;
            EXPECT_EQ(frame(), "") << "the key's release is input too";
        }
        // Input waits no longer than its limit; the messages are out.
        now += MessageTakes::input_first_limit;
        frame();
        EXPECT_EQ(inbox_size(), 0u);
    }
}

// A message that arrives after a frame took the inbox, while takes are still
// too close, keeps the loop from waiting for an event: its take is scheduled.
TEST_F(FrameLoop, MessagesThatWaitScheduleTheirTake) {
    until_idle();
    now += 1s;
    frame();
    ASSERT_TRUE(step.took_messages());
    const Clock::time_point took = now;
    now = took + 5ms;
    arrive(2);
    EXPECT_EQ(frame(), "") << "too soon after the last take";
    ASSERT_TRUE(step.next().latest) << "the message would wait for the next input";
    EXPECT_LE(*step.next().latest, took + Clock::duration(1s) / MessageTakes::rate + 5ms);
    now = *step.next().latest;
    EXPECT_NE(frame(), "");
    EXPECT_EQ(inbox_size(), 0u);
}

// A frame whose input goes on in the next frame (a key's press and release
// in one go) is not drawn, and the loop runs the next at once, unless the
// window has gone undrawn for the limit.
TEST_F(FrameLoop, AFrameSupersededByItsInputIsNotDrawn) {
    struct Case {
        const char* name;
        std::chrono::milliseconds since_drawn;
        bool drawn;
    };
    for (const Case& c : {Case{"soon after a drawn frame", 20ms, false},
                          Case{"after the limit", FrameStep::superseded_limit + 10ms, true}}) {
        SCOPED_TRACE(c.name);
        until_idle();
        push(SDL_WINDOWEVENT);  // the picture counts as changed
        frame();
        ASSERT_TRUE(step.drawn());
        now += c.since_drawn;
        push(SDL_WINDOWEVENT);
        push(SDL_KEYDOWN, SDL_SCANCODE_B);
        push(SDL_KEYUP, SDL_SCANCODE_B);  // waits for the next frame
        bool waits = true;
        frame(&waits);
        EXPECT_FALSE(waits) << "the held input runs the next frame at once";
        EXPECT_EQ(step.drawn(), c.drawn);
        frame(&waits);
        EXPECT_TRUE(waits);
        EXPECT_EQ(step.drawn(), !c.drawn) << "the frame that ends the input shows it, if it is not shown";
    }
}

// Once a quit comes, by a quit event or by a close waiting in the queue, the
// frame is not drawn, takes no messages when the loop's flag is set, and the
// loop does not wait.
TEST_F(FrameLoop, AQuitStopsDrawingAndTheWait) {
    until_idle();
    now += 1s;
    arrive(1);
    quit_waiting = true;
    push(SDL_WINDOWEVENT);
    bool waits = true;
    EXPECT_NE(frame(&waits), "") << "a close still queued leaves this frame's messages";
    EXPECT_FALSE(step.drawn());
    EXPECT_FALSE(waits);
    EXPECT_FALSE(done);
    quit_waiting = false;

    now += 1s;
    arrive(2);
    push(SDL_WINDOWEVENT);
    push(SDL_QUIT);
    EXPECT_EQ(frame(&waits), "") << "nothing is taken once the panel quits";
    EXPECT_TRUE(done);
    EXPECT_FALSE(step.drawn());
    EXPECT_FALSE(waits);
    EXPECT_EQ(inbox_size(), 1u);
}

}  // namespace
