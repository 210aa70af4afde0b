#include "control_panel.hpp"

#include "console.hpp"
#include <string>

#include "imgui.h"
#include "imgui_internal.h"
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
    for (std::int64_t v : values) data[wire::key_values].push_back(v);
    return data;
}

void send_command(Application& app, std::string_view sub_type, const Message& data,
                  std::string_view destination) {
    app.hub.pair.send(MessageKind::command, std::string(sub_type), data, "", std::string(destination));
}

}  // namespace

void ControlPanel::draw(Application& app) { draw(app, StepRun::Clock::now()); }

void ControlPanel::draw(Application& app, StepRun::Clock::time_point now) {
    const auto mark = [this](EntryKind kind, int detail = 0) {
        if (history != nullptr) history->begin(kind, MirrorId::none, static_cast<std::uint16_t>(detail));
    };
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
    for (int size : control_data::ping_payload_sizes) {
        std::string label = "run test " + std::to_string(size);
        if (ImGui::Button(label.c_str(), ImVec2(0, 0))) {
            mark(EntryKind::ping_test_sent, size);
            run_ping_test(app, size);
        }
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
        ImGui::MarkIniSettingsDirty();
    }
    ImGui::BeginDisabled(!run.running());
    if (ImGui::Button("Stop")) stop_run("Stop pressed");
    ImGui::EndDisabled();
    std::string sent = "Steps sent in this run: " + std::to_string(run.sent());
    if (run.running() && run.count() > 0) sent += " of " + std::to_string(run.count());
    ImGui::TextUnformatted(sent.c_str());
    if (!run.running() && !run.outcome().empty()) ImGui::TextWrapped("%s", run.outcome().c_str());

    if (watches != nullptr) {
        ImGui::Separator();
        watches->draw_list();
    }
    ImGui::End();
}

const Message& step_envelope() {
    static const Message envelope =
        make_envelope(MessageKind::command, std::string(wire::sub_step), nullptr, "", std::string(wire::simulation_control));
    return envelope;
}

const std::vector<std::uint8_t>& step_body() {
    static const std::vector<std::uint8_t> body = encode(step_envelope());
    return body;
}

void ControlPanel::stop_run(const std::string& reason) {
    if (!run.running()) return;
    const std::string sent = std::to_string(run.sent());
    run.stop("Run stopped after " + sent + (run.sent() == 1 ? " step" : " steps") + " sent: " + reason + ".");
    console_err().write(run.outcome() + "\n");
}

std::uint64_t ControlPanel::send_steps(Application& app, std::uint64_t n, StepRun::Clock::time_point now) {
    std::uint64_t sent = 0;
    for (; sent < n && run.running(); ++sent) {
        const int rv = app.hub.pair.send_encoded(step_envelope(), step_body());
        if (rv != 0) {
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
    const auto text_of = [&event](std::string_view key) {
        const auto it = event.find(key);
        return it != event.end() && it->is_string() ? it->get<std::string>() : std::string("?");
    };
    stop_run("watch " + Watches::describe(met.watch) + " met by a \"" + text_of(wire::key_message_sub_type) +
             "\" event from " + text_of(wire::key_origin) + " (" + Watches::value_text(met.watch, met.old_value) +
             " -> " + Watches::value_text(met.watch, met.new_value) + ")");
}

PingExchange::PingExchange(Endpoint& pair, const Message& payload)
    : pair_(pair),
      envelope_(make_envelope(MessageKind::command, std::string(wire::sub_ping), payload, "",
                              std::string(wire::simulation_control))),
      body_(encode(envelope_)) {}

void PingExchange::run(std::chrono::milliseconds reply_limit) {
    pair_.send_encoded(envelope_, body_);
    pair_.receive_within(reply_limit);
}

void run_ping_test(Application& app, int payload_size, std::chrono::milliseconds reply_limit) {
    Message payload = Message::array();
    for (int i = 0; i < payload_size; ++i) payload.push_back(0);
    console_out().write(compact_text(payload) + "\n");

    auto start = std::chrono::steady_clock::now();
    PingExchange ping(app.hub.pair, payload);
    for (int done = 0; done < control_data::pings_per_test; ++done) {
        try {
            ping.run(reply_limit);
        } catch (const NngError& e) {
            console_out().write("ping test stopped after " + std::to_string(done) + " of " +
                                std::to_string(control_data::pings_per_test) + " exchanges: " + e.what() + "\n");
            return;
        }
    }
    auto end = std::chrono::steady_clock::now();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count();
    console_out().write("test done in: " + std::to_string(ms) + "ms\n");
}
