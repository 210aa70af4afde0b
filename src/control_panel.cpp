/*
 * The panel's main window: buttons that send step, load and ping commands over the hub's pair, a
 * repeated step run with a count or a rate, and the watch list. A ping test runs on a thread of
 * its own. Once draw creates test_, start_test starts it in after_frame or in the next draw; draw
 * collects it when it has finished, and the destructor cancels and joins it. reply_owed_ passes
 * from one test to the next, so a test knows whether a reply to the last one may still arrive. The
 * step and ping envelopes are built and encoded once and then sent as they are.
 */
#include "control_panel.hpp"

#include <string>

#include "imgui.h"
#include "imgui_internal.h"
#include "messaging/console.hpp"
#include "messaging/message.hpp"
#include "messaging/wire_names.hpp"
#include "views/history.hpp"
#include "views/watches.hpp"

namespace {

// {"start": load_start, "values": [...]}, all signed integers.
template <std::size_t N>
Message load_data(const std::array<std::int64_t, N>& values) {
    Message data = Message::object();
    data[wire::key_start] = control_data::load_start;
    data[wire::key_values] = Message::array();
    // Each value goes in as a signed integer, in the array's order.
    for (std::int64_t v : values) data[wire::key_values].push_back(v);
    return data;
}

void send_command(Application& app, std::string_view sub_type, const Message& data,
                  std::string_view destination) {
    app.hub.pair.send(MessageKind::command, std::string(sub_type), data, "", std::string(destination));
}

}  // namespace

// Cancels any test as closing and joins its thread, so the std::thread member is never destroyed
// while joinable, which would call std::terminate.
ControlPanel::~ControlPanel() { end_test(); }

void ControlPanel::draw(Application& app, StepRun::Clock::time_point now) {
    const auto mark = [this](EntryKind kind, int detail = 0) {
        if (history != nullptr) history->begin(kind, MirrorId::none, static_cast<std::uint16_t>(detail));
    };
    // A test clicked in a frame whose drawing after_frame did not follow.
    start_test();
    // The thread has already finished here, so the join in collect_test returns at once.
    if (test_ != nullptr && test_->finished()) collect_test();

    ImGui::Begin("Main", nullptr, 0);
    if (ImGui::Button("Step", ImVec2(0, 0))) {
        send_command(app, wire::sub_step, nullptr, wire::simulation_control);
        mark(EntryKind::step_sent);
    }
    if (ImGui::Button("Init IM", ImVec2(0, 0))) {
        send_command(app, wire::sub_load, load_data(control_data::test_program), wire::instruction_memory);
        mark(EntryKind::init_im_sent);
    }
    if (ImGui::Button("Init REG", ImVec2(0, 0))) {
        send_command(app, wire::sub_load, load_data(control_data::register_pattern), wire::register_file);
        mark(EntryKind::init_reg_sent);
    }
    // One test at a time: the replies on the pair are told apart only by
    // their order.
    const bool running = test_ != nullptr;
    if (running) ImGui::BeginDisabled();
    for (int size : control_data::ping_payload_sizes) {
        std::string label = "run test " + std::to_string(size);
        // The test_ check also guards the click, beside the disabled look, so a second test can
        // never start while one exists.
        if (ImGui::Button(label.c_str(), ImVec2(0, 0)) && test_ == nullptr) {
            mark(EntryKind::ping_test_sent, size);
            // The new test inherits reply_owed_ from the last one, so it can first drain a reply
            // that may still be on its way.
            test_ = std::make_unique<PingTest>(app, size, reply_owed_);
            shown_done_ = 0;
            shown_at_ = ImGui::GetTime();
        }
    }
    if (running) ImGui::EndDisabled();
    if (test_ != nullptr) {
        const double t = ImGui::GetTime();
        const double step = std::chrono::duration<double>(control_data::ping_progress_step).count();
        // The shown count changes at most once per ping_progress_step and only when done() moved:
        // with a step of 0.25 s and replies every millisecond, the number changes about four times
        // a second instead of every frame.
        if (t - shown_at_ >= step && test_->done() != shown_done_) {
            shown_done_ = test_->done();
            shown_at_ = t;
        }
        // The test's thread sees this through calls_ and ends with "Cancelled".
        if (ImGui::Button("Cancel", ImVec2(0, 0))) test_->cancel(PingStop::cancelled);
        ImGui::SameLine();
        ImGui::Text("%d of %d", shown_done_, control_data::pings_per_test);
        if (ImGui::IsItemHovered()) {
            ImGui::SetTooltip("run test %d: %d of %d exchanges done", test_->payload_size(), shown_done_,
                              control_data::pings_per_test);
        }
    } else if (!last_result_.empty()) {
        ImGui::TextWrapped("%s", last_result_.c_str());
    }

    ImGui::Separator();
    const float field_width = ImGui::GetFontSize() * 4.5f;
    if (ImGui::Button("Step x N")) run.start(StepRun::max_rate, step_count, now);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(field_width);
    if (ImGui::InputInt("N", &step_count, 0, 0)) step_count = StepRun::clamp_count(step_count);
    if (ImGui::Button("Run")) run.start(run_rate, std::nullopt, now);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(field_width);
    if (ImGui::InputInt("steps/s", &run_rate, 0, 0)) {
        run_rate = StepRun::clamp_rate(run_rate);
        // The rate is kept in Dear ImGui's saved settings; the count is not.
        ImGui::MarkIniSettingsDirty();
    }
    ImGui::BeginDisabled(!run.running());
    if (ImGui::Button("Stop")) stop_run("Stop pressed");
    ImGui::EndDisabled();
    std::string sent = "Steps sent in this run: " + std::to_string(run.sent());
    // "of N" appears only when count() is positive.
    if (run.running() && run.count() > 0) sent += " of " + std::to_string(run.count());
    ImGui::TextUnformatted(sent.c_str());
    if (!run.running() && !run.outcome().empty()) ImGui::TextWrapped("%s", run.outcome().c_str());

    if (watches != nullptr) {
        ImGui::Separator();
        watches->draw_list();
    }
    ImGui::End();
}

// Built on the first call; a function-local static is initialised once, even across threads.
const Message& step_envelope() {
    static const Message envelope =
        make_envelope(MessageKind::command, std::string(wire::sub_step), nullptr, "", std::string(wire::simulation_control));
    return envelope;
}

// Every step sends these same bytes, with no encoding per step.
const std::vector<std::uint8_t>& step_body() {
    static const std::vector<std::uint8_t> body = encode(step_envelope());
    return body;
}

// Does nothing when no run is going, so a later stop cannot overwrite the first reason. With one
// step sent: "Run stopped after 1 step sent: Stop pressed."
void ControlPanel::stop_run(const std::string& reason) {
    if (!run.running()) return;
    const std::string sent = std::to_string(run.sent());
    run.stop("Run stopped after " + sent + (run.sent() == 1 ? " step" : " steps") + " sent: " + reason + ".");
    console_err().write(run.outcome() + "\n");
}

// Sends up to n steps while the run lasts and returns how many went out; steps_sent may end a
// counted run, which ends the loop.
std::uint64_t ControlPanel::send_steps(Application& app, std::uint64_t n, StepRun::Clock::time_point now) {
    std::uint64_t sent = 0;
    for (; sent < n && run.running(); ++sent) {
        const int rv = app.hub.pair.send_encoded(step_envelope(), step_body());
        if (rv != 0) {
            // The steps already sent are recorded before stopping, so the outcome counts them.
            run.steps_sent(sent, now);
            stop_run(std::string("a step could not be sent (") + NngError(rv, "nng_sendmsg").what() + ")");
            return sent;
        }
        if (history != nullptr) history->begin(EntryKind::step_sent);
    }
    run.steps_sent(sent, now);
    if (!run.running()) console_err().write(run.outcome() + "\n");  // the last of a count
    return sent;
}

void ControlPanel::stop_for_watch(const WatchMet& met, const Message& event) {
    if (!run.running()) return;
    // A key that is missing or not a string reads as "?".
    const auto text_of = [&event](std::string_view key) {
        const auto it = event.find(key);
        return it != event.end() && it->is_string() ? it->get<std::string>() : std::string("?");
    };
    stop_run("watch " + Watches::describe(met.watch) + " met by a \"" + text_of(wire::key_message_sub_type) +
             "\" event from " + text_of(wire::key_origin) + " (" + Watches::value_text(met.watch, met.old_value) +
             " -> " + Watches::value_text(met.watch, met.new_value) + ")");
}

void ControlPanel::after_frame() { start_test(); }

void ControlPanel::start_test() {
    // started_ lets each test's thread start only once, however many frames call this.
    if (test_ == nullptr || started_) return;
    started_ = true;
    // The thread holds a raw pointer; test_ keeps owning the test until collect_test has joined
    // it.
    thread_ = std::thread([test = test_.get()] { test->run(); });
}

// A test whose thread never started is not finished, so last_result_ and reply_owed_ stay as they
// were and the test is dropped.
void ControlPanel::collect_test() {
    if (thread_.joinable()) thread_.join();
    if (test_ != nullptr && test_->finished()) {
        last_result_ = test_->result();
        reply_owed_ = test_->reply_owed();
    }
    test_.reset();
    started_ = false;
}

void ControlPanel::end_test() {
    if (test_ == nullptr) return;
    test_->cancel(PingStop::closing);
    collect_test();
}

PingExchange::PingExchange(Endpoint::Interruptible& calls, const Message& payload)
    : calls_(calls),
      envelope_(make_envelope(MessageKind::command, std::string(wire::sub_ping), payload, "",
                              std::string(wire::simulation_control))),
      body_(encode(envelope_)) {}

void PingExchange::send() { calls_.send_encoded(envelope_, body_); }

void PingExchange::take_reply(std::chrono::milliseconds reply_limit) { calls_.receive_within(reply_limit); }

PingTest::PingTest(Application& app, int payload_size, bool reply_owed, std::chrono::milliseconds reply_limit)
    : app_(app),
      payload_size_(payload_size),
      reply_limit_(reply_limit),
      calls_(app.hub.pair),
      reply_owed_(reply_owed) {}

// The first reason wins: a later cancel still interrupts calls_ but leaves stop_ alone. Cancel
// followed by a panel close still reports "Cancelled".
void PingTest::cancel(PingStop why) {
    PingStop none = PingStop::none;
    stop_.compare_exchange_strong(none, why);
    calls_.cancel();
}

void PingTest::run() {
    Message payload = Message::array();
    for (int i = 0; i < payload_size_; ++i) payload.push_back(0);
    console_out().write(compact_text(payload) + "\n");

    const auto stop_line = [this](int done, const NngError& e) {
        std::string why = e.what();
        // A cancelled call reports why it was cancelled instead of the nng error text.
        if (calls_.cancelled()) why = stop_ == PingStop::closing ? "Panel closing" : "Cancelled";
        return "ping test stopped after " + std::to_string(done) + " of " +
               std::to_string(control_data::pings_per_test) + " exchanges: " + why;
    };
    // Every test is timed on its own replies: what an earlier one left
    // behind (a reply it stopped waiting for, a simulator that answered
    // twice, a message sent to the pair by mistake) is taken off first.
    try {
        // The wait for a stale reply lasts the full reply limit only when the last test left a
        // reply owed.
        const std::size_t stale = calls_.take_waiting(
            reply_owed_ ? reply_limit_ : std::chrono::milliseconds(0), control_data::stale_reply_grace);
        if (stale > 0) {
            reply_owed_ = false;
            console_err().write("ping test: took " + std::to_string(stale) +
                                (stale == 1 ? " reply" : " replies") +
                                " left over from an earlier test off the pair before starting\n");
        }
    } catch (const NngError& e) {
        result_ = stop_line(0, e);
        console_out().write(result_ + "\n");
        // The release store makes result_ visible before finished_ reads true to a reader that
        // loads with acquire.
        finished_.store(true, std::memory_order_release);
        return;
    }
    // Set here too for the case where nothing stale was taken off.
    reply_owed_ = false;

    auto start = std::chrono::steady_clock::now();
    PingExchange ping(calls_, payload);
    for (int done = 0; done < control_data::pings_per_test; ++done) {
        try {
            ping.send();
            // Between send and reply an exception leaves this true, telling the next test that a
            // reply may still come.
            reply_owed_ = true;
            ping.take_reply(reply_limit_);
            reply_owed_ = false;
        } catch (const NngError& e) {
            result_ = stop_line(done, e);
            console_out().write(result_ + "\n");
            finished_.store(true, std::memory_order_release);
            return;
        }
        // Relaxed is enough: done_ is only a progress figure for the window.
        done_.store(done + 1, std::memory_order_relaxed);
    }
    auto end = std::chrono::steady_clock::now();
    // Truncated to whole milliseconds: 1999.7 ms shows as 1999ms.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count();
    result_ = "test done in: " + std::to_string(ms) + "ms";
    console_out().write(result_ + "\n");
    finished_.store(true, std::memory_order_release);
}

void run_ping_test(Application& app, int payload_size, std::chrono::milliseconds reply_limit) {
    // Runs on the calling thread with no reply owed, so the stale wait is only the grace period.
    PingTest(app, payload_size, false, reply_limit).run();
}
