// What a change looks like in the memory windows: the bytes an event gave a
// new value on the change colour, fading with the marks' steps, and no other
// byte; a byte the user typed, and the simulator's echo of it, on none. The
// "Highlight changes" switch and its line in the settings file.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <set>
#include <map>
#include <string>
#include <vector>

#include "frame.hpp"
#include "imgui_internal.h"
#include "support/headless_imgui.hpp"
#include "support/memory_window.hpp"
#include "views/memory_view.hpp"
#include "views/register_file_view.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = ChangeMarks::Clock;

Message event(const char* origin, const char* sub_type, Message data) {
    return make_envelope(MessageKind::event, sub_type, data, origin, "");
}

class ChangeHighlight : public testing::Test {
protected:
    HeadlessImGui ui;
    Clock::time_point t0 = Clock::now();
};

TEST_F(ChangeHighlight, ChangedBytesAreDrawnOnTheChangeColourAndFadeOut) {
    MemoryWindow<DataMemoryView> dm(ui, "data_memory");
    dm.view.memory[6] = 0x41;
    dm.view.changes.advance(t0);
    dm.view.handle_message(event("QZ3_MK.data_memory", "write", {{"address", 5}, {"value", 0x41}}));
    dm.view.handle_message(event("QZ3_MK.data_memory", "write", {{"address", 6}, {"value", 0x41}}));
    dm.frame();
    EXPECT_EQ(dm.highlighted(), std::vector<std::size_t>{5}) << "byte 6 was written the value it held";
    EXPECT_EQ(dm.fills_at(5), std::vector<ImU32>{dm.full_strength()}) << "strongest on arrival";
    EXPECT_NE(dm.full_strength(), dm.view.editor.highlight_color) << "told apart from range and preview";

    // Each step fainter, the same colour, until it is gone.
    ImU32 before = dm.full_strength();
    for (int step = 1; step < ChangeMarks::fade_steps; ++step) {
        dm.view.changes.advance(t0 + step * ChangeMarks::fade_step);
        dm.frame();
        const auto fills = dm.fills_at(5);
        ASSERT_EQ(fills.size(), 1u) << "step " << step;
        EXPECT_LT(fills[0] >> IM_COL32_A_SHIFT, before >> IM_COL32_A_SHIFT) << "step " << step;
        before = fills[0];
    }
    dm.view.changes.advance(t0 + ChangeMarks::fade_steps * ChangeMarks::fade_step);
    dm.frame();
    EXPECT_TRUE(dm.fills_at(5).empty()) << "drawn like byte 6 again";
    EXPECT_TRUE(dm.fills_at(6).empty());
}

TEST_F(ChangeHighlight, EachChangedByteOfAnInstructionWordIsDrawnOnItsOwn) {
    MemoryWindow<InstructionMemoryView> im(ui, "instruction_memory");
    im.view.memory[1] = 0x11223344;
    im.view.changes.advance(t0);
    im.view.handle_message(event("QZ3_MK.instruction_memory", "write", {{"address", 1}, {"value", 0x11AA3344}}));
    im.frame();
    const std::size_t byte = 4 + (std::endian::native == std::endian::little ? 2 : 1);
    EXPECT_EQ(im.highlighted(), std::vector<std::size_t>{byte});
}

// A byte typed into the editor is the user's own change, and the simulator's
// echo of it writes the value the byte already holds.
TEST_F(ChangeHighlight, AByteTheUserTypedAndItsEchoShowNothing) {
    MemoryWindow<DataMemoryView> dm(ui, "data_memory");
    dm.view.changes.advance(t0);
    dm.view.handle_message(event("QZ3_MK.data_memory", "write", {{"address", 9}, {"value", 1}}));
    dm.frame();
    ASSERT_EQ(dm.highlighted(), std::vector<std::size_t>{9});

    // Typed over the byte while its change still shows, then its neighbour.
    dm.view.editor.editing_addr = dm.view.editor.preview_addr = 9;
    dm.view.editor.take_focus = true;
    dm.frame();
    dm.frame();
    ui.type("4142", 2);
    ui.press(ImGuiKey_Escape);
    ASSERT_EQ(dm.view.memory[9], 0x41);
    ASSERT_EQ(dm.view.memory[10], 0x42);
    dm.view.handle_message(event("QZ3_MK.data_memory", "write", {{"address", 9}, {"value", 0x41}}));
    dm.view.handle_message(event("QZ3_MK.data_memory", "write", {{"address", 10}, {"value", 0x42}}));
    dm.frame();
    EXPECT_TRUE(dm.highlighted().empty());
}

// The colour of a point of the screen, channels 0 to 1, built up layer by
// layer as the renderer blends them (source alpha, in the stored values).
struct Rgb {
    double r, g, b;
};

// The panel window's clear colour (main.cpp), under every window.
constexpr Rgb clear_colour{0.45, 0.55, 0.60};

Rgb over(Rgb under, ImU32 colour) {
    const ImVec4 c = ImGui::ColorConvertU32ToFloat4(colour);
    const double a = c.w;
    return {c.x * a + under.r * (1 - a), c.y * a + under.g * (1 - a), c.z * a + under.b * (1 - a)};
}

// Relative luminance and contrast ratio as the web's accessibility
// guidelines define them; 4.5:1 is their minimum for small text.
double luminance(Rgb c) {
    const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}
double contrast(Rgb a, Rgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colours of the vertices a draw list holds inside a rectangle, but for
// the ones in except: the text drawn there.
std::set<ImU32> colours_inside(const ImDrawList* list, ImVec2 lo, ImVec2 hi, std::set<ImU32> except) {
    std::set<ImU32> found;
    for (const ImDrawVert& v : list->VtxBuffer)
        if (v.pos.x > lo.x && v.pos.x < hi.x && v.pos.y > lo.y && v.pos.y < hi.y && except.count(v.col) == 0)
            found.insert(v.col);
    return found;
}

// Text on a change reads at every step of its fade: at least 4.5:1 against
// what lies under it, for the digits of a register and of a byte, and for
// the grey of a zero byte, worked out from the colours the views draw with.
TEST_F(ChangeHighlight, TextOnAChangeHasTheContrastOfSmallTextAtEveryStep) {
    MemoryWindow<DataMemoryView> dm(ui, "data_memory");
    Application app;
    RegisterFileView registers(&app, 0, "register_file", 10);
    const ImVec2 register_window(720, 0);
    ui.set_draw([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(700, 700));
        dm.view.draw();
        ImGui::SetNextWindowPos(register_window);
        ImGui::SetNextWindowSize(ImVec2(420, 640));
        registers.draw();
    });
    dm.view.memory[6] = 0x41;
    dm.view.changes.advance(t0);
    registers.changes.advance(t0);
    dm.view.handle_message(event("QZ3_MK.data_memory", "write", {{"address", 5}, {"value", 0x41}}));
    dm.view.handle_message(event("QZ3_MK.data_memory", "write", {{"address", 6}, {"value", 0}}));
    testing::internal::CaptureStderr();
    registers.handle_message(event("QZ3_MK.register_file", "write", {{"register_number", 3}, {"value", 255}}));
    testing::internal::GetCapturedStderr();

    for (int step = 0; step < ChangeMarks::fade_steps; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step << " of the fade");
        dm.view.changes.advance(t0 + step * ChangeMarks::fade_step);
        registers.changes.advance(t0 + step * ChangeMarks::fade_step);
        ui.move_mouse(ImVec2(1250, 700));  // hovering nothing
        dm.frame();

        // A byte: the memory window's background, the change's fill, the digits.
        const Rgb window = over(clear_colour, ImGui::FindWindowByName("data_memory")->DrawList->VtxBuffer[0].col);
        const float glyph = ImGui::CalcTextSize("F").x + 1;  // the editor's glyph width
        for (std::size_t byte : {std::size_t{5}, std::size_t{6}}) {
            SCOPED_TRACE(testing::Message() << "byte " << byte);
            const std::vector<ImU32> fills = dm.fills_at(byte);
            ASSERT_EQ(fills.size(), 1u);
            const Rgb under = over(window, fills[0]);
            // The byte's two digits.
            const ImVec2 cell_lo = dm.cell_pos(byte);
            const ImVec2 cell_hi(cell_lo.x + 2 * glyph, cell_lo.y + ImGui::GetTextLineHeight());
            const std::set<ImU32> text = colours_inside(dm.grid()->DrawList, cell_lo, cell_hi, {fills[0]});
            ASSERT_EQ(text.size(), 1u) << "one colour of text";
            const ImU32 expected_text = ImGui::GetColorU32(byte == 6 ? ImGuiCol_TextDisabled : ImGuiCol_Text);
            EXPECT_EQ(*text.begin(), expected_text) << "a zero byte is grey, another is not";
            const double ratio = contrast(over(under, *text.begin()), under);
            EXPECT_GE(ratio, 4.5) << ratio << ":1";
        }

        // A register: its window's background, the field's changed background, the digits.
        const ImGuiWindow* reg_window = ImGui::FindWindowByName("register_file");
        const Rgb reg_under_window = over(clear_colour, reg_window->DrawList->VtxBuffer[0].col);
        const ImGuiStyle& style = ImGui::GetStyle();
        const float line = ImGui::GetFrameHeight() + style.ItemSpacing.y;
        const ImVec2 field(register_window.x + style.WindowPadding.x + 30,
                           register_window.y + ImGui::GetFrameHeight() + style.WindowPadding.y + line * 4 +
                               ImGui::GetFrameHeight() / 2);
        ImU32 fill = 0;
        ImVec2 frame_lo, frame_hi;
        const ImDrawList* reg_list = reg_window->DrawList;
        for (int v = 0; v + 3 < reg_list->VtxBuffer.Size; ++v) {
            const ImDrawVert* q = &reg_list->VtxBuffer[v];
            if (q[1].col != q[0].col || q[2].col != q[0].col || q[3].col != q[0].col) continue;
            if (field.x >= q[0].pos.x && field.x <= q[2].pos.x && field.y >= q[0].pos.y && field.y <= q[2].pos.y) {
                fill = q[0].col;
                frame_lo = q[0].pos;
                frame_hi = q[2].pos;
            }
            v += 3;
        }
        ASSERT_NE(fill, ImGui::GetColorU32(ImGuiCol_FrameBg)) << "register 3 is drawn as changed";
        const Rgb under = over(reg_under_window, fill);
        const std::set<ImU32> text = colours_inside(reg_list, frame_lo, frame_hi, {fill});
        ASSERT_EQ(text.size(), 1u) << "one colour of text";
        const double ratio = contrast(over(under, *text.begin()), under);
        EXPECT_GE(ratio, 4.5) << "register 3: " << ratio << ":1";
    }
}

TEST_F(ChangeHighlight, TheSwitchIsOnByDefaultAndKeptInTheSettingsFile) {
    Application app;
    SettingsWindow settings(app);
    settings.install_settings_handler();
    settings.install_settings_handler();  // once is enough
    EXPECT_TRUE(settings.highlight_changes);

    // The window's check box, clicked like a user.
    ImVec2 box;
    ui.set_draw([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(300, 100));
        settings.draw();
        ImGuiWindow* window = ImGui::FindWindowByName("Settings");
        box = ImVec2(window->DC.CursorStartPos.x + 5, window->DC.CursorStartPos.y + 5);  // its first item
    });
    ui.frames(2);
    ui.click(box);
    EXPECT_FALSE(settings.highlight_changes);
    EXPECT_GT(GImGui->SettingsDirtyTimer, 0.0f) << "the toggle is saved";

    const std::string saved = ImGui::SaveIniSettingsToMemory();
    EXPECT_NE(saved.find("[Vedrik][Settings]\nHighlightChanges=0\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("[Window][Settings]"), std::string::npos) << "beside the window layout";

    // The next run reads it back; a file without the line keeps the default.
    struct Case {
        const char* file;
        bool on;
    };
    for (const Case& c : {Case{"[Vedrik][Settings]\nHighlightChanges=0\n", false},
                          Case{"[Vedrik][Settings]\nHighlightChanges=1\n", true},
                          Case{"[Window][Settings]\nPos=1,2\n", true}, Case{"[Vedrik][Other]\nHighlightChanges=0\n", true}}) {
        SCOPED_TRACE(c.file);
        HeadlessImGui next_run;
        SettingsWindow next(app);
        next.install_settings_handler();
        ImGui::LoadIniSettingsFromMemory(c.file);
        EXPECT_EQ(next.highlight_changes, c.on);
        ImGui::SetCurrentContext(ui.context());
    }
}

}  // namespace
