// The real vedrik against a simulator that misbehaves: the stand-in's table of
// hostile bodies, a simulator killed in mid-stream and started again, the
// panel closed under a full-speed stream, a simulator that never answers a
// ping, and two simulators at once.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <sstream>

#include "messaging/endpoint.hpp"
#include "messaging/wire_names.hpp"
#include "standin/hostile_inputs.hpp"
#include "support/x11/panel_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using namespace panel_layout;
using Outcome = HostileInput::Outcome;

const std::string end_marker = envelope_line("QZ3_MK.register_file", "write", R"({"register_number":15,"value":15})");

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::map<std::string, int> line_counts(const std::string& text) {
    std::map<std::string, int> counts;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) ++counts[line];
    return counts;
}

const char* origin_of(Mirror m) {
    switch (m) {
    case Mirror::register_file: return "QZ3_MK.register_file";
    case Mirror::instruction_memory: return "QZ3_MK.instruction_memory";
    case Mirror::data_memory: return "QZ3_MK.data_memory";
    case Mirror::none: break;
    }
    return "";
}

class Reliability : public PanelFixture {
protected:
    static constexpr PanelRegion mirrors[] = {register_file, instruction_memory, data_memory};

    // The three mirror windows as they are on the screen now.
    std::vector<std::vector<std::uint32_t>> mirror_pixels() {
        std::vector<std::vector<std::uint32_t>> images;
        for (PanelRegion r : mirrors) images.push_back(pixels(r));
        return images;
    }
};

TEST_F(Reliability, EveryHostileBodyIsReportedOnceAndChangesOnlyCellsItValidlyAddresses) {
    const std::vector<HostileInput> table = hostile_inputs();
    start_panel("hostile");
    start_standin({"--malformed"});
    ASSERT_TRUE(stdout_has(end_marker, 60s)) << panel->stderr_text();
    EXPECT_TRUE(settle());
    ASSERT_TRUE(panel->running());

    const std::string out = panel->stdout_text();
    const std::string err = panel->stderr_text();
    std::size_t undecodable = 0;
    std::size_t refused = 0;
    std::map<std::string, int> expected_lines;
    for (const HostileInput& entry : table) {
        if (entry.outcome == Outcome::undecodable) {
            ++undecodable;
            if (entry.refusal_id != 0) {
                EXPECT_NE(out.find("\nexception id: " + std::to_string(entry.refusal_id) + "\n"), std::string::npos)
                    << entry.name;
            }
            continue;
        }
        if (entry.outcome == Outcome::refused) ++refused;
        ++expected_lines[compact_text(decode(entry.body.data(), entry.body.size()), InvalidUtf8::replace)];
    }
    // Each one report: the parse error's text, then its id.
    EXPECT_EQ(count_of(out, "message: [json.exception.parse_error."), undecodable);
    EXPECT_EQ(count_of(out, "\nexception id: "), undecodable);
    const std::map<std::string, int> printed = line_counts(out);
    for (const auto& [line, n] : expected_lines) {
        auto found = printed.find(line);
        EXPECT_EQ(found == printed.end() ? 0 : found->second, n) << line.substr(0, 300);
    }
    EXPECT_EQ(count_of(err, "\" event not applied: "), refused) << err;
    EXPECT_EQ(count_of(err, "not applied: [json.exception"), 0u) << err;

    // The changes' highlights end at once when switched off: the two runs'
    // mirrors then look alike whenever their changes came.
    click(highlight_switch_x, highlight_switch_y);
    park_pointer();
    const auto hostile = mirror_pixels();
    EXPECT_EQ(quit_and_wait(), 0) << panel->stderr_text();

    // A fresh panel that is sent only the changes the table's valid entries
    // make, and the end marker: its mirrors must look the same.
    stop_standin();
    start_panel("reference");
    attach_component();
    std::size_t changes = 0;
    for (const HostileInput& entry : table) {
        for (std::size_t k = 0; k < entry.values.size(); ++k) {
            const char* key = entry.mirror == Mirror::register_file ? "register_number" : "address";
            ASSERT_TRUE(send_paced("write", Message{{key, entry.first + k}, {"value", entry.values[k]}},
                                   origin_of(entry.mirror)));
            ++changes;
        }
    }
    ASSERT_GT(changes, 0u);
    ASSERT_TRUE(send_paced("write", Message{{"register_number", 15}, {"value", 15}}, "QZ3_MK.register_file"));
    ASSERT_TRUE(stdout_has(end_marker, 10s));
    click(highlight_switch_x, highlight_switch_y);
    park_pointer();
    wait_until([&] { return mirror_pixels() == hostile; }, 5s);
    const auto reference = mirror_pixels();
    for (std::size_t k = 0; k < hostile.size(); ++k) {
        EXPECT_EQ(differing_pixels(hostile[k], reference[k]), 0) << "mirror window " << k;
    }
    EXPECT_EQ(quit_and_wait(), 0);
}

TEST_F(Reliability, ASimulatorKilledInMidStreamAndStartedAgainIsShownAgain) {
    start_panel();
    start_standin({"--flood", "1000000", "--rate", "20000"});
    ASSERT_TRUE(stdout_has(R"("address":255,"value":3})", 20s)) << "the stream never started";
    standin->signal(SIGKILL);
    ASSERT_TRUE(standin->wait_for(5s).has_value());
    // What was on its way has been printed, and the lost connection handled.
    EXPECT_TRUE(settle());
    ASSERT_TRUE(panel->running());
    const std::size_t seen = panel->stdout_text().size();

    start_standin();
    click(init_im_x, init_im_y);
    click(step_x, step_y);
    const std::string expected =
        envelope_line("QZ3_MK.instruction_memory", "load", R"({"start":0,"values":[69634,73731,12546,327683]})") +
        envelope_line("QZ3_MK.register_file", "write", R"({"register_number":1,"value":1})");
    ASSERT_TRUE(wait_until([&] { return panel->stdout_text().find(expected, seen) != std::string::npos; }, 10s))
        << panel->stdout_text().substr(seen, 2000);
    EXPECT_EQ(quit_and_wait(), 0) << panel->stderr_text();
}

// Every try must end, with 0: a close that hangs (nng's close of a bus
// socket under a stream can) fails at the bound. How soon it ends is a
// benchmark's figure (close_bench).
TEST_F(Reliability, ClosedWhileTheSimulatorStreamsAtFullSpeedItExitsWithZero) {
    const char* tries_env = std::getenv("VEDRIK_CLOSE_TRIES");
    const int tries = tries_env ? std::atoi(tries_env) : 8;
    for (int k = 0; k < tries; ++k) {
        SCOPED_TRACE("try " + std::to_string(k));
        start_panel("close-" + std::to_string(k));
        start_standin({"--flood", "1000000000"});
        // Well into the stream, every queue on its way full.
        const bool streaming = wait_until([&] { return panel->stdout_text().size() > 300000; }, 20s);
        ASSERT_TRUE(streaming) << "the stream never started";
        ASSERT_TRUE(x.close_window(window));
        const std::optional<int> code = panel->wait_for(10s);
        ASSERT_TRUE(code.has_value()) << "still running 10 s after the close";
        EXPECT_EQ(*code, 0) << panel->stderr_text();
        stop_standin();
    }
}

TEST_F(Reliability, ABenchmarkAgainstASimulatorThatNeverAnswersEndsByItself) {
    start_panel();
    start_standin({"--ignore-pings"});
    click(run_test_0_x, run_test_0_y);
    ASSERT_TRUE(stdout_has("ping test stopped after 0 of 1000 exchanges: ", 15s)) << panel->stdout_text();
    // The panel runs on, and the same simulator still gets its commands.
    click(init_im_x, init_im_y);
    ASSERT_TRUE(stdout_has(envelope_line("QZ3_MK.instruction_memory", "load",
                                         R"({"start":0,"values":[69634,73731,12546,327683]})")))
        << panel->stdout_text();
    EXPECT_EQ(quit_and_wait(), 0) << panel->stderr_text();
}

// A benchmark against a simulator that never answers, ended by the user.
class BenchmarkEnd : public OnEachDisplay {};

TEST_P(BenchmarkEnd, CancelStopsItAndTheWindowRunsOn) {
    start_panel();
    start_standin({"--ignore-pings"});
    // No wait for the panel to settle: it runs a frame ten times a second
    // while the benchmark runs.
    ASSERT_TRUE(click_until(run_test_0_x, run_test_0_y, [&] { return console_text() == "[]\n"; }, "the payload"));
    // "Cancel" stands on the line below "run test 10000", at its left.
    // Stopped by the click, not by the 3 s limit on the reply.
    ASSERT_TRUE(click_until(40, run_test_0_y + 4 * 23, [&] { return console_text().size() > 3; }, "the stop"));
    EXPECT_EQ(console_text(), "[]\nping test stopped after 0 of 1000 exchanges: Cancelled\n");
    EXPECT_EQ(quit_and_wait(), 0) << panel->stderr_text();
}

TEST_P(BenchmarkEnd, ClosingTheWindowDuringABenchmarkEndsItAndThePanel) {
    start_panel();
    start_standin({"--ignore-pings"});
    ASSERT_TRUE(click_until(run_test_0_x, run_test_0_y, [&] { return console_text() == "[]\n"; }, "the payload"));
    ASSERT_TRUE(x.close_window(window));
    const std::optional<int> code = panel->wait_for(10s);
    ASSERT_TRUE(code.has_value()) << "still running 10 s after the close";
    EXPECT_EQ(*code, 0) << panel->stderr_text();
    // Ended by the close, not by the 3 s limit on the reply.
    EXPECT_NE(console_text().find("[]\nping test stopped after 0 of 1000 exchanges: Panel closing\n"),
              std::string::npos)
        << console_text();
}

INSTANTIATE_TEST_SUITE_P(Display, BenchmarkEnd, testing::Values(Vsync::refused, Vsync::granted), vsync_name);

TEST_F(Reliability, TwoSimulatorsAtOnceBothPublishAndOneTakesThePair) {
    start_panel();
    start_standin();
    ChildProcess second(ChildProcess::Options{
        {STANDIN_BINARY, "--quiet"}, {}, dir.path(), dir.file("second-out.txt"), dir.file("second-err.txt")});
    ASSERT_TRUE(wait_until([] { return taken_connections(31337) >= 2; }, 10s))
        << "the second simulator never joined the bus";

    // A register write goes out on the bus to both: both answer.
    click(reg3_x, reg3_y);
    press("ctrl+a", reg3_field);
    type("42");
    press("Return", reg3_field);
    const std::string write = envelope_line("QZ3_MK.register_file", "write", R"({"register_number":3,"value":42})");
    ASSERT_TRUE(wait_until([&] { return count_of(panel->stdout_text(), write) == 2; }, 10s)) << panel->stdout_text();
    // A command on pair reaches exactly one of them.
    click(init_im_x, init_im_y);
    const std::string load =
        envelope_line("QZ3_MK.instruction_memory", "load", R"({"start":0,"values":[69634,73731,12546,327683]})");
    ASSERT_TRUE(stdout_has(load)) << panel->stdout_text();
    // A second answer, if the command reached both, comes as soon as the first.
    EXPECT_FALSE(wait_until([&] { return count_of(panel->stdout_text(), load) > 1; }, 500ms))
        << panel->stdout_text();
    EXPECT_TRUE(second.running());
    EXPECT_EQ(quit_and_wait(), 0) << panel->stderr_text();
}

}  // namespace
