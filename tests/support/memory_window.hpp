#pragma once
// One memory view in a window pinned to the top left corner of a headless
// Dear ImGui context, with what the tests read back from its last frame:
// where each byte's hex cell was drawn and what was painted there.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "imgui_internal.h"
#include "support/headless_imgui.hpp"
#include "views/memory_view.hpp"

template <class View>
class MemoryWindow {
public:
    MemoryWindow(HeadlessImGui& ui, const char* name) : ui_(ui), view(0, name) {
        // Reads during a frame tell where each byte's hex cell was drawn.
        view.editor.read_fn = [this](const ImU8* bytes, std::size_t offset) {
            if (GImGui->CurrentWindow == grid() && drawn_.count(offset) == 0)
                drawn_[offset] = ImGui::GetCursorScreenPos();
            return bytes[offset];
        };
        use();
        frame();
        frame();
    }

    // Makes the context's frames draw this window (alone).
    void use() {
        ui_.set_draw([this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(700, 700));
            view.draw();
            if (after_draw) after_draw();
        });
    }
    // Runs in each frame after the view's window, while set.
    std::function<void()> after_draw;

    void frame() {
        drawn_.clear();
        ui_.frame();
    }

    ImGuiWindow* grid() const {
        const std::string prefix = view.name + "/##scrolling";
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::strncmp(w->Name, prefix.c_str(), prefix.size()) == 0) return w;
        return nullptr;
    }

    // The colours of the filled rectangles that start at a byte's hex cell,
    // in the order drawn (the last frame's).
    std::vector<ImU32> fills_at(std::size_t offset) const {
        std::vector<ImU32> fills;
        const auto at = drawn_.find(offset);
        EXPECT_NE(at, drawn_.end()) << "byte " << offset << " not drawn";
        if (at == drawn_.end()) return fills;
        const ImDrawList* list = grid()->DrawList;
        for (int v = 0; v + 3 < list->VtxBuffer.Size; ++v) {
            const ImDrawVert* q = &list->VtxBuffer[v];
            const bool one_colour = q[1].col == q[0].col && q[2].col == q[0].col && q[3].col == q[0].col;
            if (one_colour && q[0].pos.x == at->second.x && q[0].pos.y == at->second.y &&
                q[2].pos.x - q[0].pos.x > ImGui::GetFontSize() / 2) {
                fills.push_back(q[0].col);
                v += 3;
            }
        }
        return fills;
    }

    // Whether a rectangle in colour is outlined around a byte's hex cell (its
    // two digits): the line's vertices at each of the four corners.
    bool outlined(std::size_t offset, ImU32 colour) const {
        const ImVec2 lo = cell_pos(offset);
        const ImVec2 hi(lo.x + 2 * (ImGui::CalcTextSize("F").x + 1), lo.y + ImGui::GetTextLineHeight());
        const ImVec2 corners[] = {lo, ImVec2(hi.x, lo.y), hi, ImVec2(lo.x, hi.y)};
        for (const ImVec2& corner : corners) {
            bool found = false;
            for (const ImDrawVert& v : grid()->DrawList->VtxBuffer)
                if (v.col == colour && std::abs(v.pos.x - corner.x) <= 1.5f && std::abs(v.pos.y - corner.y) <= 1.5f)
                    found = true;
            if (!found) return false;
        }
        return true;
    }

    // The bytes drawn on the change colour at any strength.
    std::vector<std::size_t> highlighted() const {
        std::vector<std::size_t> found;
        for (const auto& [offset, pos] : drawn_)
            for (ImU32 fill : fills_at(offset))
                if ((fill & ~IM_COL32_A_MASK) == (full_strength() & ~IM_COL32_A_MASK)) found.push_back(offset);
        return found;
    }

    // Where a byte's hex cell was drawn in the last frame.
    ImVec2 cell_pos(std::size_t offset) const {
        const auto at = drawn_.find(offset);
        EXPECT_NE(at, drawn_.end()) << "byte " << offset << " not drawn";
        return at == drawn_.end() ? ImVec2() : at->second;
    }

    static ImU32 full_strength() { return ImGui::ColorConvertFloat4ToU32(ChangeMarks::color); }

    HeadlessImGui& ui_;
    View view;

private:
    std::map<std::size_t, ImVec2> drawn_;
};

