/*
 * Holds the chosen entry, the mirrors rebuilt for it and, per mirror, which cells it changed;
 * choose rebuilds all three at once, and live is an empty chosen_. The views read shown and
 * highlighted while in the past, draw lists the record through a clipper with a slider and keys,
 * and the cell menu takes one cell's values when it opens.
 */
#include "views/history_window.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "imgui.h"
#include "imgui_internal.h"
#include "messaging/console.hpp"
#include "views/watches.hpp"

namespace {

// The banner's and the Step markers' colour.
const ImVec4 past_color{1.0f, 0.80f, 0.30f, 1.0f};

// With repeat on, a held arrow or page key keeps moving through the entries.
bool key_pressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), true); }

// Words as 8 hex digits, bytes as hex and decimal: 0x41 gives "41 (65)".
std::string value_text(MirrorId mirror, std::uint32_t value) {
    char text[32];
    if (mirror == MirrorId::instruction_memory) std::snprintf(text, sizeof text, "%08X", value);
    else std::snprintf(text, sizeof text, "%02X (%u)", value, value);
    return text;
}

}  // namespace

void HistoryWindow::update() {
    // An emptied record returns to live; a chosen entry that was dropped moves to the oldest held,
    // rebuilding its moment.
    if (!chosen_) return;
    if (record.empty()) chosen_.reset();
    else if (*chosen_ < record.first()) choose(record.first());
}

void HistoryWindow::choose(std::uint64_t entry) {
    if (record.empty()) return;
    entry = std::clamp(entry, record.first(), record.last());
    chosen_ = entry;
    // Rebuilding replays from the nearest checkpoint, so it happens once per choice, not per
    // frame.
    shown_ = record.moment(entry);
    for (auto& cells : changed_) cells.reset();
    const HistoryEntry& e = record.entry(entry);
    // Markers change no cell, so they highlight nothing; changed_ is indexed by the mirror's enum
    // value, none excluded.
    if (e.mirror != MirrorId::none) {
        for (const CellChange& c : record.changes(entry)) changed_[static_cast<int>(e.mirror)].set(c.cell);
    }
    scroll_to_chosen_ = true;
}

bool HistoryWindow::highlighted(MirrorId mirror, std::size_t cell) const {
    // The bitsets hold 256 cells; larger indices read as unchanged.
    return chosen_ && mirror != MirrorId::none && cell < 256 && changed_[static_cast<int>(mirror)].test(cell);
}

std::string HistoryWindow::banner_text() const {
    if (!chosen_) return {};
    return "as of " + record.time_text(*chosen_) + ", entry " + std::to_string(*chosen_) + " of " +
           std::to_string(record.last());
}

void HistoryWindow::draw_banner() {
    if (!chosen_) return;
    ImGui::TextColored(past_color, "%s", banner_text().c_str());
    ImGui::SameLine();
    if (ImGui::SmallButton("Back to live")) back_to_live();
}

void HistoryWindow::refuse_input(const std::string& view_name) {
    if (!chosen_ || !ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows)) return;
    const ImGuiIO& io = ImGui::GetIO();
    // Ctrl+V and Shift+Insert count as a paste, checked before characters queued this frame;
    // neither means nothing to report.
    const bool paste = (io.KeyCtrl && key_pressed(ImGuiKey_V)) || (io.KeyShift && key_pressed(ImGuiKey_Insert));
    const char* what = paste ? "paste" : io.InputQueueCharacters.Size > 0 ? "typing" : nullptr;
    if (what == nullptr) return;
    console_err().write(view_name + ": " + what + " refused: the window shows the past (" + banner_text() +
                        "); choose \"Back to live\" to edit\n");
}

void HistoryWindow::cell_menu(MirrorId mirror, std::optional<std::size_t> open_cell, int base) {
    // On the frame of a right-click the cell, base and values are stored, so the open menu keeps
    // listing the same values while events keep arriving.
    if (open_cell) {
        menu_mirror_ = mirror;
        menu_cell_ = *open_cell;
        menu_base_ = base;
        menu_values_ = record.cell_values(mirror, *open_cell, cell_menu_limit);
        ImGui::OpenPopup("cell history");
    }
    if (!ImGui::BeginPopup("cell history")) return;
    if (watches != nullptr) watches->menu_items(menu_mirror_, menu_cell_, menu_base_, open_cell.has_value());
    const auto cell = static_cast<unsigned>(menu_cell_);
    if (menu_mirror_ == MirrorId::register_file) ImGui::Text("REG %u, newest first", cell);
    else ImGui::Text("%s [%02X], newest first", mirror_name(menu_mirror_), cell);
    ImGui::Separator();
    for (const CellValue& v : menu_values_) {
        ImGui::PushID(static_cast<int>(&v - menu_values_.data()));
        const std::string value = value_text(menu_mirror_, v.value);
        // The base value, and a value whose entry was dropped since the menu opened, can't be
        // chosen and read as before the oldest held entry.
        if (v.entry == 0 || !record.holds(v.entry)) {
            ImGui::TextDisabled("%s  before entry %s", value.c_str(), std::to_string(record.first()).c_str());
        } else {
            const std::string label = value + "  " + record.time_text(v.entry) + "  " + record.cause(v.entry) +
                                      " (entry " + std::to_string(v.entry) + ")";
            if (ImGui::Selectable(label.c_str(), chosen_ == v.entry)) choose(v.entry);
        }
        ImGui::PopID();
    }
    ImGui::EndPopup();
}

void HistoryWindow::draw() {
    ImGui::Begin("History");
    if (record.empty()) {
        ImGui::TextUnformatted("Nothing recorded yet.");
        ImGui::End();
        return;
    }
    const std::uint64_t first = record.first();
    const std::uint64_t last = record.last();
    ImGui::Text("Holds entries %s to %s, from %s%s", std::to_string(first).c_str(), std::to_string(last).c_str(),
                record.time_text(first).c_str(), first > 1 ? " (older ones dropped)" : "");
    if (chosen_) {
        draw_banner();
    } else {
        ImGui::TextUnformatted("Live");
    }

    // The slider shows the chosen entry, or the newest while live.
    std::uint64_t at = chosen_.value_or(last);
    ImGui::SetNextItemWidth(-1.0f);
    if (ImGui::SliderScalar("##entry", ImGuiDataType_U64, &at, &first, &last, "entry %llu")) choose(at);

    // Keys act while the window has the focus and no field or slider is
    // being edited.
    if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && !ImGui::IsAnyItemActive()) {
        // Live counts as last + 1, so Left from live chooses the newest and PageUp finds a Step
        // marker up to the newest; Right and PageDown only move while in the past, and Right at
        // last stays at last.
        const std::uint64_t from = chosen_.value_or(last + 1);
        if (key_pressed(ImGuiKey_LeftArrow)) choose(from > first ? from - 1 : first);
        else if (key_pressed(ImGuiKey_RightArrow) && chosen_) choose(from + 1);
        else if (key_pressed(ImGuiKey_PageUp)) {
            if (const auto step = record.previous_step(from)) choose(*step);
        } else if (key_pressed(ImGuiKey_PageDown) && chosen_) {
            if (const auto step = record.next_step(from)) choose(*step);
        } else if (key_pressed(ImGuiKey_End)) back_to_live();
    }

    // The list's height is given before it begins, so that the scroll
    // asked for here (the chosen entry in the middle, or live the newest at
    // the bottom) is taken in this frame, with this frame's entries.
    const float line = ImGui::GetTextLineHeightWithSpacing();
    // The clipper counts in int, so the count is capped at 2^30 rows.
    const auto count = static_cast<int>(std::min<std::uint64_t>(last - first + 1, 1u << 30));
    // Rows of one line each, less the spacing after the last.
    const float height = static_cast<float>(count) * line - ImGui::GetStyle().ItemSpacing.y;
    ImGui::SetNextWindowContentSize(ImVec2(0.0f, height));
    if (scroll_to_chosen_ && chosen_) {
        const float middle = ImGui::GetContentRegionAvail().y / 2;
        // Puts the chosen row in the middle: row 100 at 17 px a line with 340 px free scrolls to
        // 1530.
        ImGui::SetNextWindowScroll(ImVec2(-1.0f, std::max(0.0f, static_cast<float>(*chosen_ - first) * line - middle)));
    } else if (!chosen_ && last != last_seen_) {
        ImGui::SetNextWindowScroll(ImVec2(-1.0f, height));  // clamped to the end
    }
    scroll_to_chosen_ = false;
    last_seen_ = last;
    // The content size and scroll set above apply to this child.
    ImGui::BeginChild("entries", ImVec2(0, 0), true);
    ImGuiListClipper clipper;
    clipper.Begin(count, line);
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const std::uint64_t n = first + static_cast<std::uint64_t>(i);
            const bool step = record.entry(n).kind == EntryKind::step_sent;
            char label[160];
            std::snprintf(label, sizeof label, "%7" PRIu64 "  %s  %s##%" PRIu64, n, record.time_text(n).c_str(),
                          record.describe(n).c_str(), n);
            if (step) ImGui::PushStyleColor(ImGuiCol_Text, past_color);
            if (ImGui::Selectable(label, chosen_ == n)) {
                choose(n);
                scroll_to_chosen_ = false;  // clicked where it is
            }
            if (step) ImGui::PopStyleColor();
        }
    }
    clipper.End();
    ImGui::EndChild();
    ImGui::End();
}
