// The "History" window with the views it drives: choosing an entry (a click,
// Left and Right, PageUp and PageDown between Step markers, End and "Back to
// live"), the views showing that moment read-only while events keep changing
// the live mirrors, a cell's values in its context menu, and the watches set
// from that menu.

#include "views/history_window.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "control_panel.hpp"
#include "imgui_internal.h"
#include "messaging/application.hpp"
#include "support/headless_imgui.hpp"
#include "views/memory_view.hpp"
#include "views/register_file_view.hpp"
#include "views/watches.hpp"

namespace {

Message event(const char* origin, const char* sub_type, Message data) {
    return make_envelope(MessageKind::event, sub_type, data, origin, "");
}

Message data_write(int address, int value) {
    return event("QZ3_MK.data_memory", "write", {{"address", address}, {"value", value}});
}

ImGuiWindow* window_named(const char* prefix) {
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::strncmp(w->Name, prefix, std::strlen(prefix)) == 0) return w;
    return nullptr;
}

// The data memory view and the register file view beside the History window,
// as the panel draws them; the record holds:
//   1 data [05] 00 -> 3D   2 Step   3 data [05] 3D -> 41   4 REG 2 00 -> 07
//   5 Step                 6 data [06] 00 -> 01
class HistoryWindowTest : public testing::Test {
protected:
    HistoryWindowTest() {
        data.history = &window;
        registers.history = &window;
        // Reads during a frame tell where each hex cell was drawn and what
        // it showed.
        data.editor.read_fn = [this](const ImU8* bytes, std::size_t offset) {
            if (GImGui->CurrentWindow == window_named("data_memory/##scrolling") && cells.count(offset) == 0)
                cells[offset] = {ImGui::GetCursorScreenPos(), bytes[offset]};
            return bytes[offset];
        };
        ui.set_draw([this] {
            cells.clear();
            window.update();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(300, 470));
            registers.draw();
            ImGui::SetNextWindowPos(ImVec2(310, 0));
            ImGui::SetNextWindowSize(ImVec2(600, 330));
            data.draw();
            ImGui::SetNextWindowPos(ImVec2(0, 480));
            ImGui::SetNextWindowSize(ImVec2(600, 230));
            window.draw();
        });
        data.handle_message(data_write(5, 0x3D));
        record.begin(EntryKind::step_sent);
        data.handle_message(data_write(5, 0x41));
        registers.handle_message(
            event("QZ3_MK.register_file", "write", {{"register_number", 2}, {"value", 7}}));
        record.begin(EntryKind::step_sent);
        data.handle_message(data_write(6, 1));
        ui.frames(3);
    }

    // The centre of row k (0 the oldest) of the History window's list.
    ImVec2 entry_row(int k) {
        ImGuiWindow* list = window_named("History/entries");
        const float line = ImGui::GetTextLineHeightWithSpacing();
        return ImVec2(list->ContentRegionRect.Min.x + 40,
                      list->ContentRegionRect.Min.y + line * static_cast<float>(k) + line / 2);
    }

    // What the data memory window shows at byte offset, and where.
    ImU8 shown(std::size_t offset) { return cells.at(offset).value; }
    ImVec2 cell_centre(std::size_t offset) {
        const ImVec2 at = cells.at(offset).pos;
        return ImVec2(at.x + 4, at.y + ImGui::GetTextLineHeight() / 2);
    }

    // Gives the History window the keyboard focus, then presses key.
    void key_in_history(ImGuiKey key) {
        ImGui::FocusWindow(ImGui::FindWindowByName("History"));
        ui.press(key);
        ui.frame();
    }

    void right_click(ImVec2 at) {
        ui.move_mouse(at);
        ImGuiIO& io = ImGui::GetIO();
        io.MouseDown[1] = true;
        ui.frame();
        io.MouseDown[1] = false;
        ui.frames(2);
    }

    static ImGuiWindow* open_popup() {
        for (ImGuiWindow* w : GImGui->Windows)
            if ((w->Flags & ImGuiWindowFlags_Popup) && w->Active) return w;
        return nullptr;
    }

    // The value rows of the open cell menu, under its title line and the
    // separator: one a line.
    int menu_rows() {
        ImGuiWindow* popup = open_popup();
        EXPECT_NE(popup, nullptr) << "no cell menu open";
        if (popup == nullptr) return 0;
        const ImGuiStyle& style = ImGui::GetStyle();
        const float content = popup->ContentSize.y - (row_height() + 1 + style.ItemSpacing.y) + style.ItemSpacing.y;
        return static_cast<int>(content / row_height() + 0.5f);
    }
    static float row_height() { return ImGui::GetTextLineHeight() + ImGui::GetStyle().ItemSpacing.y; }
    void click_menu_row(int k) {
        ImGuiWindow* popup = open_popup();
        ASSERT_NE(popup, nullptr) << "no cell menu open";
        const float first = popup->DC.CursorStartPos.y + row_height() + 1 + ImGui::GetStyle().ItemSpacing.y;
        ui.click(ImVec2(popup->DC.CursorStartPos.x + 20,
                        first + row_height() * static_cast<float>(k) + ImGui::GetTextLineHeight() / 2));
        ui.frame();
    }

    struct Cell {
        ImVec2 pos;
        ImU8 value;
    };

    HeadlessImGui ui;
    Application app;
    History record;
    HistoryWindow window{record};
    DataMemoryView data{0, "data_memory"};
    RegisterFileView registers{&app, 0, "register_file", 16};
    std::map<std::size_t, Cell> cells;
};

TEST_F(HistoryWindowTest, AClickedEntryShowsThatMomentWhileEventsChangeOnlyTheLiveMirrors) {
    EXPECT_EQ(shown(5), 0x41);
    ui.click(entry_row(0));
    ui.frame();
    ASSERT_EQ(window.chosen(), 1u);
    EXPECT_EQ(shown(5), 0x3D) << "entry 1's moment";
    EXPECT_EQ(shown(6), 0x00);
    EXPECT_TRUE(window.highlighted(MirrorId::data_memory, 5));
    EXPECT_FALSE(window.highlighted(MirrorId::data_memory, 6));
    EXPECT_EQ(window.banner_text().rfind("as of ", 0), 0u);
    EXPECT_NE(window.banner_text().find(", entry 1 of 6"), std::string::npos) << window.banner_text();

    data.handle_message(data_write(5, 0x99));
    ui.frame();
    EXPECT_EQ(data.memory[5], 0x99) << "applied to the live mirror";
    EXPECT_EQ(record.last(), 7u) << "and recorded";
    EXPECT_EQ(shown(5), 0x3D) << "the moment shown stays";

    key_in_history(ImGuiKey_End);
    EXPECT_FALSE(window.showing_past());
    EXPECT_EQ(shown(5), 0x99);
}

TEST_F(HistoryWindowTest, KeysStepThroughEntriesAndStepMarkers) {
    struct Press {
        ImGuiKey key;
        std::optional<std::uint64_t> chosen;
    };
    // From live: Left takes the newest entry; PageUp and PageDown go from
    // Step marker to Step marker and stop at the ends; Right stops at the
    // newest; End is live again.
    const Press presses[] = {
        {ImGuiKey_LeftArrow, 6}, {ImGuiKey_LeftArrow, 5}, {ImGuiKey_PageUp, 2}, {ImGuiKey_PageUp, 2},
        {ImGuiKey_RightArrow, 3}, {ImGuiKey_PageDown, 5}, {ImGuiKey_PageDown, 5}, {ImGuiKey_RightArrow, 6},
        {ImGuiKey_RightArrow, 6}, {ImGuiKey_End, std::nullopt}, {ImGuiKey_PageUp, 5},
    };
    for (const Press& p : presses) {
        key_in_history(p.key);
        EXPECT_EQ(window.chosen(), p.chosen) << "after key " << p.key;
    }
    EXPECT_EQ(window.shown().registers[2], 7);
    EXPECT_EQ(shown(6), 0x00) << "entry 5, before data [06] was written";
}

TEST_F(HistoryWindowTest, ThePastIsReadOnlyAndSaysWhyAndBackToLiveEndsIt) {
    window.choose(3);
    ui.frame();
    ui.click(cell_centre(5));
    ui.frame();
    EXPECT_EQ(data.editor.editing_addr, MemoryEditor::none) << "no byte selected in the past";

    testing::internal::CaptureStderr();
    ui.type("7F");
    const std::string refused = testing::internal::GetCapturedStderr();
    EXPECT_EQ(data.memory[5], 0x41);
    EXPECT_NE(refused.find("data_memory: typing refused: the window shows the past (as of "), std::string::npos)
        << refused;

    // The register fields show the moment and take no typing either.
    ui.click(ImVec2(100, 60));
    testing::internal::CaptureStderr();
    ui.type("5");
    const std::string register_refused = testing::internal::GetCapturedStderr();
    EXPECT_NE(register_refused.find("register_file: typing refused"), std::string::npos) << register_refused;
    EXPECT_EQ(registers.registers[2], 7) << "the live register, untouched";

    // The banner's "Back to live" in the data memory window.
    ImGuiWindow* data_window = ImGui::FindWindowByName("data_memory");
    const ImVec2 banner = data_window->ContentRegionRect.Min;
    const float text_width = ImGui::CalcTextSize(window.banner_text().c_str()).x;
    ui.click(ImVec2(banner.x + text_width + ImGui::GetStyle().ItemSpacing.x + 20,
                    banner.y + ImGui::GetTextLineHeight() / 2));
    ui.frame();
    EXPECT_FALSE(window.showing_past());
    ui.click(cell_centre(5));
    ui.frame();
    EXPECT_EQ(data.editor.editing_addr, 5u) << "live again: editable";
}

TEST_F(HistoryWindowTest, ACellsMenuListsItsValuesNewestFirstAndChoosingOneShowsItsMoment) {
    // Data byte 5: 41 (entry 3), 3D (entry 1), 00 (before the record).
    right_click(cell_centre(5));
    EXPECT_EQ(menu_rows(), 3);
    click_menu_row(1);
    EXPECT_EQ(window.chosen(), 1u) << "3D was set by entry 1";
    EXPECT_EQ(shown(5), 0x3D);

    // Register 2's field: 07 (entry 4), 00.
    const float pitch = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.y;
    const float banner = window.showing_past() ? ImGui::GetTextLineHeight() + ImGui::GetStyle().ItemSpacing.y : 0;
    right_click(ImVec2(60, ImGui::GetFrameHeight() + ImGui::GetStyle().WindowPadding.y + banner + pitch * 3 +
                               ImGui::GetFrameHeight() / 2));
    EXPECT_EQ(menu_rows(), 2);
    click_menu_row(0);
    EXPECT_EQ(window.chosen(), 4u);
    EXPECT_EQ(window.shown().registers[2], 7);

    // A right click beside the cells, on a line's address, still opens the
    // editor's options.
    right_click(ImVec2(cells.at(0).pos.x - 20, cells.at(0).pos.y + 4));
    bool options_open = false;
    ui.frame([&] {
        ImGui::Begin("data_memory");
        options_open = ImGui::IsPopupOpen("context");
        ImGui::End();
    });
    EXPECT_TRUE(options_open);
}

TEST_F(HistoryWindowTest, LiveTheNewestEntryIsInSightInTheFrameItArrivesAndAChosenOneIsScrolledTo) {
    ImGuiWindow* list = window_named("History/entries");
    for (int i = 0; i < 40; ++i) {
        data.handle_message(data_write(i % 256, i + 1));
        ui.frame();
        ASSERT_EQ(list->Scroll.y, list->ScrollMax.y) << "after event " << i;
    }
    ASSERT_GT(list->ScrollMax.y, 0.0f) << "the list outgrew its window";
    window.choose(2);
    ui.frame();
    EXPECT_EQ(list->Scroll.y, 0.0f) << "entry 2 sits near the top of the list";
}

TEST(HistoryRecording, CommandsAreMarkedAndRecordingChangesNothingApplied) {
    HeadlessImGui ui;
    Application app;
    History record;
    ControlPanel control;
    control.history = &record;
    ImVec2 step{};
    ui.frame([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        control.draw(app, StepRun::Clock::now());
    });
    ui.frame([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        control.draw(app, StepRun::Clock::now());
        ImGuiWindow* main = ImGui::FindWindowByName("Main");
        step = ImVec2(main->ContentRegionRect.Min.x + 10, main->ContentRegionRect.Min.y + 5);
    });
    ui.click(step);
    ASSERT_EQ(record.last(), 1u);
    EXPECT_EQ(record.describe(1), "Step sent");

    // The same events with and without a record give the same mirrors.
    HistoryWindow window(record);
    DataMemoryView recorded(0, "data_memory"), plain(0, "data_memory");
    recorded.history = &window;
    const Message events[] = {
        data_write(3, 300), event("QZ3_MK.data_memory", "load", {{"start", 250}, {"values", {1, 2, 3, 4, 5, 6}}}),
        event("QZ3_MK.data_memory", "load", {{"start", 254}, {"values", {9, 9, 9}}}), data_write(4, 2)};
    for (const Message& m : events) {
        recorded.handle_message(m);
        plain.handle_message(m);
    }
    EXPECT_EQ(recorded.memory, plain.memory);
    EXPECT_EQ(record.last(), 4u) << "the refused load is not recorded";
    EXPECT_EQ(record.moment(record.last()).data_memory, plain.memory);
}

// The same views with watches: their two items open the cell menus.
class WatchMenu : public HistoryWindowTest {
protected:
    WatchMenu() { window.watches = &watches; }

    // The centre of row k of the open menu (its watch items are rows 0 and 1).
    void click_item(int k) {
        ImGuiWindow* popup = open_popup();
        ASSERT_NE(popup, nullptr) << "no cell menu open";
        const ImVec2 start = popup->DC.CursorStartPos;
        ui.click(ImVec2(start.x + 20, start.y + row_height() * static_cast<float>(k) + ImGui::GetTextLineHeight() / 2));
        ui.frame();
    }
    ImVec2 register_field(int r) {
        const float pitch = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.y;
        // Under the line of base buttons.
        return ImVec2(60, ImGui::GetFrameHeight() + ImGui::GetStyle().WindowPadding.y +
                              pitch * static_cast<float>(r + 1) + ImGui::GetFrameHeight() / 2);
    }

    Watches watches;
};

TEST_F(WatchMenu, StopWhenThisChangesWatchesTheCellRightClicked) {
    right_click(cell_centre(5));
    click_item(0);
    ASSERT_EQ(watches.list().size(), 1u);
    EXPECT_EQ(watches.list()[0], (Watch{MirrorId::data_memory, 5, false, 0, 16}));
    EXPECT_EQ(open_popup(), nullptr) << "the menu closes";
}

TEST_F(WatchMenu, StopWhenThisEqualsTakesAValueInTheViewsBase) {
    registers.base = 2;
    registers.refresh_text(-1);
    right_click(register_field(2));
    click_item(1);
    ASSERT_NE(open_popup(), nullptr) << "the menu stays open for the value";
    ui.type("102");
    ui.press(ImGuiKey_Enter);
    EXPECT_TRUE(watches.list().empty()) << "2 is no binary digit";
    ASSERT_NE(open_popup(), nullptr) << "refused: the menu stays open";
    ui.frames(2);  // the field takes the keyboard again
    ui.type("10");  // over the refused text, which is selected
    ui.press(ImGuiKey_Enter);
    ui.frame();
    ASSERT_EQ(watches.list().size(), 1u);
    EXPECT_EQ(watches.list()[0], (Watch{MirrorId::register_file, 2, true, 2, 2}));
    EXPECT_EQ(Watches::describe(watches.list()[0]), "REG 2 equals 10 (BIN)");
    EXPECT_EQ(open_popup(), nullptr);

    // A data byte's value is hex.
    right_click(cell_centre(6));
    click_item(1);
    ui.type("fe");
    ui.press(ImGuiKey_Enter);
    ASSERT_EQ(watches.list().size(), 2u);
    EXPECT_EQ(watches.list()[1], (Watch{MirrorId::data_memory, 6, true, 0xFE, 16}));

    // The values are still listed under the items.
    // Under the two items, a separator, the title and a separator: 41 (entry 3) first.
    right_click(cell_centre(5));
    ImGuiWindow* popup = open_popup();
    ASSERT_NE(popup, nullptr);
    const float separator = 1 + ImGui::GetStyle().ItemSpacing.y;
    const ImVec2 start = popup->DC.CursorStartPos;
    ui.click(ImVec2(start.x + 20, start.y + 3 * row_height() + 2 * separator + ImGui::GetTextLineHeight() / 2));
    ui.frame();
    EXPECT_EQ(window.chosen(), 3u);
}

TEST(WatchList, EachWatchHasItsRemoveButton) {
    HeadlessImGui ui;
    Watches watches;
    watches.add(Watch{MirrorId::register_file, 1, false, 0, 10});
    watches.add(Watch{MirrorId::data_memory, 2, false, 0, 16});
    watches.add(Watch{MirrorId::data_memory, 3, false, 0, 16});
    ImVec2 start{};
    ui.frame([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(300, 200));
        ImGui::Begin("Main");
        start = ImGui::GetCursorScreenPos();
        watches.draw_list();
        ImGui::End();
    });
    // Under the "Watches:" line, one a line; the button first.
    const float pitch = ImGui::GetTextLineHeight() + ImGui::GetStyle().ItemSpacing.y;
    ui.click(ImVec2(start.x + 4, start.y + pitch * 2 + ImGui::GetTextLineHeight() / 2));
    ASSERT_EQ(watches.list().size(), 2u);
    EXPECT_EQ(watches.list()[0].cell, 1u);
    EXPECT_EQ(watches.list()[1].cell, 3u);
}

}  // namespace
