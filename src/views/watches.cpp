/*
 * Keeps the list of watches on mirror cells and decides when one of them is met. Views report each
 * cell an event writes through written. While checking is on and no hit is pending, the first
 * watch in list order whose condition holds is stored in met_, and take_met hands it out once and
 * clears it. watched_ counts the watches per mirror and is kept in step by add and remove.
 * menu_items builds a cell's context-menu entries for adding a watch, reading typed values through
 * parse_value, and draw_list shows the list with one remove button per watch.
 */
#include "views/watches.hpp"

#include <algorithm>
#include <cstdio>

#include "imgui.h"
#include "views/number_text.hpp"
#include "views/register_file_view.hpp"

namespace {

const char* base_name(int base) {
    switch (base) {
    case 2: return "BIN";
    case 8: return "OCT";
    case 16: return "HEX";
    default: return "DEC";
    }
}

using number_text::digit_value;
using number_text::usable_base;

// Only spaces and tabs count here, a narrower set than the register field accepts.
bool is_space(char c) { return c == ' ' || c == '\t'; }

// The largest value a cell of mirror holds.
std::uint32_t cell_max(MirrorId mirror) { return mirror == MirrorId::instruction_memory ? 0xFFFFFFFFu : 0xFFu; }

}  // namespace

bool Watches::add(const Watch& watch) {
    // A watch on MirrorId::none, or one equal to a watch already listed, is refused with false and
    // leaves the counts unchanged.
    if (watch.mirror == MirrorId::none || std::find(list_.begin(), list_.end(), watch) != list_.end()) return false;
    list_.push_back(watch);
    // The mirror's enum value is the index of its count.
    ++watched_[static_cast<std::size_t>(watch.mirror)];
    return true;
}

void Watches::remove(std::size_t index) {
    if (index >= list_.size()) return;
    // The count drops before the erase, while list_[index] is still valid.
    --watched_[static_cast<std::size_t>(list_[index].mirror)];
    list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(index));
}

void Watches::set_checking(bool on) {
    checking_ = on;
    // Turning checking off also drops a pending hit.
    if (!on) met_.reset();
}

void Watches::written(MirrorId mirror, std::size_t cell, std::uint32_t old_value, std::uint32_t new_value) {
    // While a hit is pending, later writes are ignored until take_met clears it, so the first
    // watch met is the one kept.
    if (!checking_ || met_) return;
    for (const Watch& w : list_) {
        if (w.mirror != mirror || w.cell != cell) continue;
        // A change watch needs new != old, so writing the same value does not meet it. An equals
        // watch is met by any write of its value, even when the cell already held that value.
        if (w.equals ? new_value == w.value : new_value != old_value) {
            met_ = WatchMet{w, old_value, new_value};
            return;
        }
    }
}

std::optional<WatchMet> Watches::take_met() {
    std::optional<WatchMet> met = met_;
    met_.reset();
    return met;
}

std::string Watches::value_text(const Watch& watch, std::uint32_t value) {
    char text[40];
    if (watch.mirror == MirrorId::instruction_memory) {
        // The widths follow the cell sizes: eight hex digits for a word, two for a byte. Register
        // values use the watch's own base instead.
        std::snprintf(text, sizeof text, "%08X", value);
    } else if (watch.mirror == MirrorId::data_memory) {
        std::snprintf(text, sizeof text, "%02X", value);
    } else {
        return RegisterFileView::format_value(static_cast<std::uint8_t>(value), watch.base);
    }
    return text;
}

std::string Watches::describe(const Watch& watch) {
    char cell[48];
    // Memory cells show as two hex digits, so cell 26 is [1A].
    if (watch.mirror == MirrorId::register_file) std::snprintf(cell, sizeof cell, "REG %zu", watch.cell);
    else std::snprintf(cell, sizeof cell, "%s [%02zX]", mirror_name(watch.mirror), watch.cell);
    if (!watch.equals) return std::string(cell) + " changes";
    std::string text = std::string(cell) + " equals " + value_text(watch, watch.value);
    if (watch.mirror == MirrorId::register_file) text += std::string(" (") + base_name(usable_base(watch.base)) + ")";
    return text;
}

std::optional<std::uint32_t> Watches::parse_value(const char* text, int base, std::uint32_t max,
                                                  std::string* reason) {
    const int radix = usable_base(base);
    const char* at = text;
    while (is_space(*at)) ++at;
    const char* first_digit = at;
    // The 64-bit sum is clamped to max after each digit, so even with max 0xFFFFFFFF it never goes
    // above max*16+15 and cannot overflow.
    std::uint64_t value = 0;
    bool too_large = false;
    for (int digit = digit_value(*at, radix); digit >= 0; digit = digit_value(*++at, radix)) {
        value = value * static_cast<unsigned>(radix) + static_cast<unsigned>(digit);
        if (value > max) {
            too_large = true;
            value = max;  // bounded however many digits follow
        }
    }
    const char* digits_end = at;
    while (is_space(*at)) ++at;
    std::string why;
    // The checks run in this order, and the reason names the base, e.g. "no digit of HEX".
    if (digits_end == first_digit) why = std::string("no digit of ") + base_name(radix);
    else if (*at != '\0') why = "characters after the number";
    else if (too_large) why = "the number is above " + std::to_string(max);
    if (why.empty()) return static_cast<std::uint32_t>(value);
    if (reason != nullptr) *reason = why;
    return std::nullopt;
}

void Watches::menu_items(MirrorId mirror, std::size_t cell, int base, bool opened) {
    // A menu that has just opened starts without the value field or an old refusal.
    if (opened) {
        entering_ = false;
        refusal_.clear();
    }
    // Adds a change watch at once; the base is kept so that describe can show register values in
    // it.
    if (ImGui::Selectable("Stop when this changes")) add(Watch{mirror, cell, false, 0, base});
    // DontClosePopups keeps the menu open so that the value field can appear under this item.
    if (ImGui::Selectable("Stop when this equals...", entering_, ImGuiSelectableFlags_DontClosePopups)) {
        entering_ = true;
        focus_field_ = true;
        typed_.fill('\0');
        refusal_.clear();
    }
    if (entering_) {
        // Focus is requested for one frame only, then the flag is cleared.
        if (focus_field_) ImGui::SetKeyboardFocusHere();
        focus_field_ = false;
        ImGui::SetNextItemWidth(ImGui::GetFontSize() * 10.0f);
        const std::string hint = std::string(base_name(usable_base(base))) + ", Enter";
        if (ImGui::InputTextWithHint("##equals", hint.c_str(), typed_.data(), typed_.size(),
                                     ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll)) {
            std::string why;
            // The bound depends on the mirror: 0xFFFFFFFF for instruction words, 255 otherwise.
            if (const auto value = parse_value(typed_.data(), base, cell_max(mirror), &why)) {
                add(Watch{mirror, cell, true, *value, base});
                entering_ = false;
                ImGui::CloseCurrentPopup();
            } else {
                refusal_ = why;
                focus_field_ = true;  // the text selected, for typing over it
            }
        }
        if (!refusal_.empty()) ImGui::TextColored(ImVec4(1.0f, 0.45f, 0.35f, 1.0f), "%s", refusal_.c_str());
    }
    ImGui::Separator();
}

void Watches::draw_list() {
    if (list_.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        ImGui::TextWrapped("No watches: right-click a register or a byte to add one.");
        ImGui::PopStyleColor();
        return;
    }
    ImGui::TextUnformatted("Watches:");
    // Removal waits until after the loop, so list_ is not erased while it is walked, and at most
    // one watch goes per frame.
    std::optional<std::size_t> removed;
    for (std::size_t i = 0; i < list_.size(); ++i) {
        // PushID(i) keeps the identical "x" buttons apart.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::SmallButton("x")) removed = i;
        ImGui::SameLine();
        ImGui::TextUnformatted(describe(list_[i]).c_str());
        ImGui::PopID();
    }
    if (removed) remove(*removed);
}
