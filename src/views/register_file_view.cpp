/*
 * Mirrors sixteen 8-bit registers as text fields, each with its own NUL-terminated buffer that
 * Dear ImGui edits in place. format_value turns values into text and parse_text turns text into
 * values, both in the current base. refresh_text rewrites buffers from the registers, enter_text
 * goes the other way and sends a write command, and show_register rewrites an idle field whose
 * text no longer reads as its register. draw shows either these live buffers or, while the history
 * shows the past, read-only copies of the shown moment. handle_message applies simulator events to
 * the registers and then rewrites the buffers they touched.
 */
#include "views/register_file_view.hpp"

#include <cstdio>
#include <string>

#include "imgui.h"
#include "messaging/console.hpp"
#include "messaging/mirror_event.hpp"
#include "messaging/wire_names.hpp"
#include "views/history_window.hpp"
#include "views/number_text.hpp"
#include "views/watches.hpp"

namespace {

struct BaseButton {
    const char* label;
    int base;
};

// The radio buttons are drawn in this order.
constexpr std::array<BaseButton, 4> base_buttons{{{"BIN", 2}, {"OCT", 8}, {"DEC", 10}, {"HEX", 16}}};

const char* base_label(int base) {
    for (const BaseButton& button : base_buttons)
        if (button.base == base) return button.label;
    // An unlisted base falls back to DEC, in step with usable_base treating it as 10.
    return "DEC";
}

using number_text::digit_value;
using number_text::usable_base;

// A field's background for a change at strength 0 to 1: the frame's own
// colour blended toward the change colour.
ImVec4 changed_background(float strength) {
    const ImVec4 from = ImGui::GetStyleColorVec4(ImGuiCol_FrameBg);
    const ImVec4 to = ChangeMarks::color;
    // Linear blend per channel: strength 0 gives the frame colour, 1 gives the change colour, and
    // 0.5 gives the midpoint.
    return ImVec4(from.x + (to.x - from.x) * strength, from.y + (to.y - from.y) * strength,
                  from.z + (to.z - from.z) * strength, from.w + (to.w - from.w) * strength);
}

bool is_white_space(char c) {
    // The same six characters that std::isspace accepts in the C locale.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

RegisterFileView::RegisterFileView(Application* app_, std::uint8_t initial_value, std::string name_,
                                   int base_)
    : name(std::move(name_)), base(base_), app(app_) {
    registers.fill(initial_value);
    // Each buffer gets its fixed text_capacity bytes before refresh_text fills all sixteen.
    for (auto& text : texts) text = std::make_unique<char[]>(text_capacity);
    refresh_text(-1);
}

std::string RegisterFileView::format_value(std::uint8_t value, int base) {
    static constexpr char digits[] = "0123456789abcdef";
    const unsigned radix = static_cast<unsigned>(usable_base(base));
    std::string reversed;
    unsigned rest = value;
    // The do-while gives 0 one digit. Example: 10 in base 8 yields the digits 2, then 1, which
    // reverse to "12". The longest result, 255 in base 2, is eight digits and fits text_capacity.
    do {
        reversed += digits[rest % radix];
        rest /= radix;
    } while (rest != 0);
    return std::string(reversed.rbegin(), reversed.rend());
}

std::optional<std::uint8_t> RegisterFileView::parse_text(const char* text, int base,
                                                         std::string* reason) {
    const int radix = usable_base(base);
    const char* at = text;
    while (is_white_space(*at)) ++at;
    const char* first_digit = at;
    unsigned value = 0;
    bool above_255 = false;
    // digit_value of the terminating NUL is -1, so the loop stops at the end of the string or at
    // the first non-digit, with at left there.
    for (int digit = digit_value(*at, radix); digit >= 0; digit = digit_value(*++at, radix)) {
        value = value * static_cast<unsigned>(radix) + static_cast<unsigned>(digit);
        if (value > 255) {
            above_255 = true;
            value = 255;  // keeps the sum bounded however many digits follow
        }
    }
    const char* why = nullptr;
    // The checks run in this order, so "300x" in DEC is refused for characters after the number,
    // not as too large. Trailing white space also counts as characters after the number.
    if (at == first_digit) why = "no digit of the base";
    else if (*at != '\0') why = "characters after the number";
    else if (above_255) why = "the number is above 255";
    if (why == nullptr) return static_cast<std::uint8_t>(value);
    if (reason != nullptr) *reason = why;
    return std::nullopt;
}

void RegisterFileView::refresh_text(int index) {
    // Any negative index widens the range to 0..15; an index of 16 or more writes nothing because
    // of the bound on i.
    const int first = index < 0 ? 0 : index;
    const int last = index < 0 ? register_count - 1 : index;
    for (int i = first; i <= last && i < register_count; ++i) {
        const std::string text = format_value(registers[i], base);
        // snprintf keeps at most text_capacity-1 characters and always ends them with NUL.
        std::snprintf(texts[i].get(), text_capacity, "%s", text.c_str());
    }
}

void RegisterFileView::show_register(int index) {
    // Text that does not parse gives nullopt, which differs from every register and forces a
    // rewrite. Text that reads as the value is left as typed: " 0a" in HEX stays while the
    // register holds 10.
    const std::optional<std::uint8_t> shown = parse_text(texts[index].get(), base);
    if (shown != registers[index]) refresh_text(index);
}

void RegisterFileView::draw() {
    ImGui::Begin(name.c_str());
    // The radio buttons change a copy, so every field of this frame is drawn and read in the old
    // base; the new base is taken after the loop and then reformats all sixteen buffers.
    int sel_str_t = base;
    for (std::size_t b = 0; b < base_buttons.size(); ++b) {
        if (b > 0) ImGui::SameLine();
        ImGui::RadioButton(base_buttons[b].label, &sel_str_t, base_buttons[b].base);
    }
    const bool past = history != nullptr && history->showing_past();
    if (past) history->draw_banner();
    std::optional<std::size_t> menu_cell;
    for (int i = 0; i < register_count; ++i) {
        char label[16];
        // The label also serves as the field's Dear ImGui id, unique per register.
        std::snprintf(label, sizeof label, "REG %d", i);
        const auto cell = static_cast<std::size_t>(i);
        if (past) {
            // The moment shown, read-only; the entry's own registers on the
            // change colour.
            char shown[text_capacity];
            // Formatted into a local buffer each frame, so the live buffers in texts keep whatever
            // they held.
            std::snprintf(shown, sizeof shown, "%s", format_value(history->shown().registers[cell], base).c_str());
            const bool marked = history->highlighted(MirrorId::register_file, cell);
            // The past view uses full strength for the entry's registers; the live view uses the
            // fading strength below.
            if (marked) ImGui::PushStyleColor(ImGuiCol_FrameBg, changed_background(1.0f));
            ImGui::InputText(label, shown, text_capacity, ImGuiInputTextFlags_ReadOnly);
            if (marked) ImGui::PopStyleColor();
        } else {
            const float strength = changes.strength(cell);
            if (strength > 0.0f) ImGui::PushStyleColor(ImGuiCol_FrameBg, changed_background(strength));
            const bool entered =
                ImGui::InputText(label, texts[i].get(), text_capacity, ImGuiInputTextFlags_EnterReturnsTrue);
            if (strength > 0.0f) ImGui::PopStyleColor();
            if (entered) {
                enter_text(i);
            } else if (!ImGui::IsItemActive()) {
                // Not typed into: Dear ImGui no longer owns the text, which may
                // be what the field held when it was activated (Escape gives that
                // back) or text that Enter never applied (left by Tab or a click).
                show_register(i);
            }
        }
        // Tested after either branch, on the field just drawn. AllowWhenBlockedByActiveItem lets a
        // right-click pick this field even while another field is being typed into.
        if (history != nullptr && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
            ImGui::IsMouseClicked(1, false)) {
            menu_cell = cell;
        }
    }
    if (history != nullptr) {
        // Called every frame, with nullopt when no field was right-clicked.
        history->cell_menu(MirrorId::register_file, menu_cell, base);
        if (past) history->refuse_input(name);
    }
    if (sel_str_t != base) {
        base = sel_str_t;
        refresh_text(-1);
    }
    ImGui::End();
}

void RegisterFileView::enter_text(int index) {
    std::string reason;
    const std::optional<std::uint8_t> value = parse_text(texts[index].get(), base, &reason);
    if (!value) {
        console_err().write("refused REG " + std::to_string(index) + " text " +
                            compact_text(std::string(texts[index].get()), InvalidUtf8::replace) + " in " +
                            std::string(base_label(base)) + ": " + reason + "\n");
        // The refused text is replaced by the register's value in the current base.
        refresh_text(index);
        return;
    }
    const std::uint8_t before = registers[index];
    registers[index] = *value;
    // A value the user entered is not shown as a change.
    changes.forget(static_cast<std::size_t>(index));
    Message data = Message::object();
    data[wire::key_register_number] = index;
    data[wire::key_value] = static_cast<unsigned>(*value);
    console_err().write(compact_text(data) + "\n");
    // Sent with an empty destination, where MemoryView passes the memory's wire name; the command
    // goes out even when the value equals before.
    app->hub.bus.send(MessageKind::command, std::string(wire::sub_write), data, name, "");
    if (history != nullptr) {
        history->record.begin(EntryKind::user_edit, MirrorId::register_file, 1);
        history->record.change(static_cast<std::size_t>(index), before, *value);
    }
}

void RegisterFileView::handle_message(const Message& message) {
    static const Message missing;  // printed as null
    const auto sub_type = message.find(wire::key_message_sub_type);  // end() when message is no object
    // find gives end() when there is no sub-type, and the static empty Message is printed instead,
    // so every message prints one line before it is read, even one that is then refused.
    console_err().write(compact_text(sub_type == message.end() ? missing : *sub_type, InvalidUtf8::replace) + "\n");

    // Events are read against register_file_mirror; this assertion ties its cell count to
    // register_count.
    static_assert(register_file_mirror.cell_count == register_count);
    const MirrorEvent event = read_mirror_event(message, register_file_mirror);
    if (event.refused()) return report_refused_event(name, event);
    History* record = history != nullptr && event.kind != MirrorEvent::Kind::other ? &history->record : nullptr;
    if (record != nullptr) {
        record->begin(event.kind == MirrorEvent::Kind::load ? EntryKind::load_event : EntryKind::write_event,
                      MirrorId::register_file);
    }
    Watches* watching = watches != nullptr && watches->watching(MirrorId::register_file) ? watches : nullptr;
    for (std::size_t k = 0; k < event.values.size(); ++k) {
        const std::size_t index = event.first + k;
        const auto value = static_cast<std::uint8_t>(event.values[k]);
        // The old value is passed before the store, even when it is unchanged.
        if (record != nullptr) record->change(index, registers[index], value);
        if (watching != nullptr) watching->written(MirrorId::register_file, index, registers[index], value);
        // Only a differing value is marked.
        if (value != registers[index]) changes.mark(index);
        registers[index] = value;
    }
    // A load rewrites all sixteen buffers, a write only the buffer at event.first, and any other
    // kind leaves the text as it is.
    if (event.kind == MirrorEvent::Kind::load) refresh_text(-1);
    else if (event.kind == MirrorEvent::Kind::write) refresh_text(static_cast<int>(event.first));
}
