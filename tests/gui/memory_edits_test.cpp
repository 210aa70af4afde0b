// What the user's own edits in a memory window do: the byte is outlined, and
// its tooltip says where the edit went, until the simulator writes its cell;
// with "Send memory edits to the simulator" on, each cell an edit touched
// goes out on the bus as a "write" command, byte for byte the register
// edit's form. The switch and its line in the settings file.

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "frame.hpp"
#include "imgui_internal.h"
#include "messaging/application.hpp"
#include "support/child_process.hpp"
#include "support/headless_imgui.hpp"
#include "support/loopback.hpp"
#include "support/memory_window.hpp"
#include "views/memory_view.hpp"

namespace {

using namespace std::chrono_literals;

// Text that Ctrl+V pastes.
std::string clipboard;
const char* clipboard_text(void*) { return clipboard.c_str(); }

// A text as tooltip_text reads it back.
std::string drawn(std::string text) {
    std::erase(text, ' ');
    return text;
}

Message event(const char* origin, const char* sub_type, Message data) {
    return make_envelope(MessageKind::event, sub_type, data, origin, "");
}

// The editor offset of the byte of word `word` that holds bits 8 * significance and up.
std::size_t byte_of_word(std::size_t word, unsigned significance) {
    return 4 * word + (std::endian::native == std::endian::little ? significance : 3 - significance);
}

class MemoryEdits : public testing::Test {
protected:
    MemoryEdits() { ImGui::GetIO().GetClipboardTextFn = clipboard_text; }

    // Selects a byte for typing, as a click does.
    template <class View>
    static void select(MemoryWindow<View>& w, std::size_t offset) {
        w.use();
        w.view.editor.editing_addr = w.view.editor.preview_addr = offset;
        w.view.editor.take_focus = true;
        w.frame();
        w.frame();
    }

    // Types hex digits at offset, then leaves the byte with Escape.
    template <class View>
    void type_at(MemoryWindow<View>& w, std::size_t offset, const std::string& digits) {
        select(w, offset);
        ui.type(digits, 2);
        ui.press(ImGuiKey_Escape);
    }

    template <class View>
    void paste_at(MemoryWindow<View>& w, std::size_t offset, const std::string& text) {
        select(w, offset);
        clipboard = text;
        ImGui::GetIO().KeyCtrl = true;
        ui.press(ImGuiKey_V);
        ImGui::GetIO().KeyCtrl = false;
        ui.press(ImGuiKey_Escape);
    }

    // The bytes drawn outlined in the edit colour in the last frame, among those given.
    template <class View>
    static std::vector<std::size_t> outlined(const MemoryWindow<View>& w, std::vector<std::size_t> among) {
        std::vector<std::size_t> found;
        for (std::size_t offset : among)
            if (w.outlined(offset, View::edit_color())) found.push_back(offset);
        return found;
    }

    // The tooltip's text in a frame with the mouse over a byte's hex cell;
    // "" when none shows.
    template <class View>
    std::string tooltip_hovering(MemoryWindow<View>& w, std::size_t offset) {
        w.use();
        const ImVec2 cell = w.cell_pos(offset);
        ui.move_mouse(ImVec2(cell.x + 3, cell.y + 3));
        std::string text;
        w.after_draw = [&] {
            for (ImGuiWindow* window : GImGui->Windows)
                if ((window->Flags & ImGuiWindowFlags_Tooltip) && window->Active) text = tooltip_text(window);
        };
        w.frame();
        w.after_draw = nullptr;
        ui.move_mouse(ImVec2(1250, 700));
        return text;
    }

    // The text a window drew, read back from its draw list's glyphs, without
    // its spaces (which draw nothing): the top left corner of each glyph's
    // quad is that glyph's own place in the font's texture.
    static std::string tooltip_text(ImGuiWindow* window) {
        std::string text;
        const ImFont* font = ImGui::GetFont();
        for (const ImDrawVert& v : window->DrawList->VtxBuffer) {
            for (const ImFontGlyph& g : font->Glyphs)
                if (g.Visible && g.U0 == v.uv.x && g.V0 == v.uv.y) text += static_cast<char>(g.Codepoint);
        }
        return text;
    }

    HeadlessImGui ui;
};

// Typed at 0x20 and pasted at 0x30, as a new user tried it: each byte
// written is outlined and says it is the panel's alone; the simulator's next
// write of a cell, whatever its value, ends that cell's mark and no other.
TEST_F(MemoryEdits, AnEditedByteIsOutlinedUntilAnEventWritesItsCell) {
    MemoryWindow<DataMemoryView> dm(ui, "data_memory");
    type_at(dm, 0x20, "ab");
    paste_at(dm, 0x30, "DE AD BE EF");
    ASSERT_EQ(dm.view.memory[0x20], 0xAB);
    ASSERT_EQ(dm.view.memory[0x33], 0xEF);
    dm.frame();
    const std::vector<std::size_t> around{0x1F, 0x20, 0x21, 0x2F, 0x30, 0x31, 0x32, 0x33, 0x34};
    EXPECT_EQ(outlined(dm, around), (std::vector<std::size_t>{0x20, 0x30, 0x31, 0x32, 0x33}));
    EXPECT_NE(tooltip_hovering(dm, 0x31).find(drawn("Edited here, in the panel only")), std::string::npos);
    EXPECT_EQ(tooltip_hovering(dm, 0x34).find(drawn("Edited here")), std::string::npos);

    // An event for another cell, and one the view refuses, end nothing.
    dm.view.handle_message(event("QZ3_MK.data_memory", "write", {{"address", 0x34}, {"value", 1}}));
    testing::internal::CaptureStderr();
    dm.view.handle_message(event("QZ3_MK.data_memory", "load", {{"start", 0x30}, {"values", {1, nullptr}}}));
    testing::internal::GetCapturedStderr();
    // The simulator's write of the value the edit left ends it too.
    dm.view.handle_message(event("QZ3_MK.data_memory", "write", {{"address", 0x20}, {"value", 0xAB}}));
    dm.view.handle_message(event("QZ3_MK.data_memory", "load", {{"start", 0x31}, {"values", {5, 6}}}));
    dm.frame();
    EXPECT_EQ(outlined(dm, around), (std::vector<std::size_t>{0x30, 0x33}));
    EXPECT_EQ(dm.view.memory[0x31], 5) << "the simulator's value shows";
    EXPECT_EQ(tooltip_hovering(dm, 0x20).find(drawn("Edited here")), std::string::npos);
}

// The mark is the byte's, the end of it the word's: the simulator writes a
// whole word.
TEST_F(MemoryEdits, AWriteOfAnInstructionWordEndsTheMarksOfAllItsBytes) {
    MemoryWindow<InstructionMemoryView> im(ui, "instruction_memory");
    type_at(im, byte_of_word(1, 0), "11");
    type_at(im, byte_of_word(1, 3), "22");
    type_at(im, byte_of_word(2, 0), "33");
    im.frame();
    std::vector<std::size_t> bytes;
    for (std::size_t b = 4; b < 12; ++b) bytes.push_back(b);
    std::vector<std::size_t> edited{byte_of_word(1, 0), byte_of_word(1, 3), byte_of_word(2, 0)};
    std::sort(edited.begin(), edited.end());
    EXPECT_EQ(outlined(im, bytes), edited);
    im.view.handle_message(event("QZ3_MK.instruction_memory", "write", {{"address", 1}, {"value", 7}}));
    im.frame();
    EXPECT_EQ(outlined(im, bytes), std::vector<std::size_t>{byte_of_word(2, 0)});
}

// Told apart from what else a byte may be drawn with, and seen on it: at
// least 3:1 against the window, a change at full strength, the range and
// preview box and the selection, in the panel's own (dark) colours.
TEST_F(MemoryEdits, TheOutlineStandsApartFromEveryOtherMarkOfAByte) {
    ImGui::StyleColorsDark();
    const ImU32 outline = DataMemoryView::edit_color();
    const ImU32 others[] = {ImGui::ColorConvertFloat4ToU32(ChangeMarks::color), MemoryEditor{}.highlight_color,
                            ImGui::GetColorU32(ImGuiCol_FrameBg), ImGui::GetColorU32(ImGuiCol_TextSelectedBg),
                            ImGui::GetColorU32(ImGuiCol_Text), ImGui::GetColorU32(ImGuiCol_TextDisabled)};
    for (ImU32 other : others) EXPECT_NE(outline, other);

    struct Rgb {
        double r, g, b;
    };
    const auto over = [](Rgb under, ImU32 colour) {
        const ImVec4 c = ImGui::ColorConvertU32ToFloat4(colour);
        return Rgb{c.x * c.w + under.r * (1 - c.w), c.y * c.w + under.g * (1 - c.w), c.z * c.w + under.b * (1 - c.w)};
    };
    const auto luminance = [](Rgb c) {
        const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
    };
    const Rgb clear_colour{0.45, 0.55, 0.60};  // main.cpp's, under every window
    const Rgb window = over(clear_colour, ImGui::GetColorU32(ImGuiCol_WindowBg));
    for (ImU32 fill : {0u, ImGui::ColorConvertFloat4ToU32(ChangeMarks::color), MemoryEditor{}.highlight_color,
                       ImGui::GetColorU32(ImGuiCol_FrameBg), ImGui::GetColorU32(ImGuiCol_TextSelectedBg)}) {
        const Rgb under = over(window, fill);
        const double a = luminance(over(under, outline)), b = luminance(under);
        const double ratio = (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
        EXPECT_GE(ratio, 3.0) << "on fill " << std::hex << fill;
    }
}

// The memory views and a bus peer in the simulator's place.
class MemoryEditsOnTheBus : public MemoryEdits {
protected:
    MemoryEditsOnTheBus() {
        app.bus_url = any_loopback_port;
        app.pair_url = any_loopback_port;
        app.hub.start();
        peer_url = app.hub.bus.bound_url();
        peer.connect();
        // A bus message goes only to the pipes already attached: wait until
        // the panel has heard the peer, so that the peer hears the panel.
        connected = wait_until(
            [&] {
                peer.send(MessageKind::event, "hello", nullptr, "test_peer", "");
                return !app.hub.bus.take_if([](Message&) { return true; }).empty();
            },
            5000ms);
    }

    template <class View>
    void attach(MemoryWindow<View>& w, bool send) {
        w.view.app = &app;
        w.view.send_edits = send;
    }

    // The next body on the bus, as it came.
    std::vector<std::uint8_t> next_body() {
        std::vector<std::uint8_t> body;
        peer.receive_body_within(5000ms, [&](const std::uint8_t* b, std::size_t n) { body.assign(b, b + n); });
        return body;
    }

    Application app;
    std::string peer_url;
    Endpoint peer{&peer_url, EndpointKind::bus_dial};
    bool connected = false;
};

// The register edit's command with the view's names, the whole word for the
// instruction memory.
std::vector<std::uint8_t> write_command(const char* view, std::size_t address, std::uint32_t value) {
    return encode(make_envelope(MessageKind::command, "write", {{"address", address}, {"value", value}}, view,
                                std::string("QZ3_MK.") + view));
}

TEST_F(MemoryEditsOnTheBus, EachEditSendsAWriteOfEveryCellItTouched) {
    ASSERT_TRUE(connected);
    MemoryWindow<DataMemoryView> dm(ui, "data_memory");
    MemoryWindow<InstructionMemoryView> im(ui, "instruction_memory");
    im.view.memory[0] = 0x03020100;
    im.view.memory[1] = 0x11223344;
    im.view.memory[2] = 0xA0B0C0D0;
    std::uint32_t pasted_words[3] = {0x03020100, 0x11223344, 0xA0B0C0D0};
    std::memcpy(reinterpret_cast<std::uint8_t*>(pasted_words) + 2, "\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    std::uint32_t typed_word = 0x11223344;
    reinterpret_cast<std::uint8_t*>(&typed_word)[1] = 0xFF;

    struct Case {
        const char* name;
        std::function<void()> edit;
        std::vector<std::vector<std::uint8_t>> commands;
        std::string lines;  // on standard error
    };
    const std::vector<Case> cases{
        {"a byte typed", [&] { type_at(dm, 0x20, "ab"); }, {write_command("data_memory", 32, 0xAB)},
         "{\"address\":32,\"value\":171}\n"},
        {"four bytes pasted", [&] { paste_at(dm, 0x30, "DE AD BE EF"); },
         {write_command("data_memory", 0x30, 0xDE), write_command("data_memory", 0x31, 0xAD),
          write_command("data_memory", 0x32, 0xBE), write_command("data_memory", 0x33, 0xEF)},
         "{\"address\":48,\"value\":222}\n{\"address\":49,\"value\":173}\n{\"address\":50,\"value\":190}\n"
         "{\"address\":51,\"value\":239}\n"},
        {"a byte of a word typed", [&] { type_at(im, 5, "ff"); }, {write_command("instruction_memory", 1, typed_word)},
         "{\"address\":1,\"value\":" + std::to_string(typed_word) + "}\n"},
        {"eight bytes over three words pasted", [&] { paste_at(im, 2, "0102030405060708"); },
         {write_command("instruction_memory", 0, pasted_words[0]), write_command("instruction_memory", 1, pasted_words[1]),
          write_command("instruction_memory", 2, pasted_words[2])},
         "{\"address\":0,\"value\":" + std::to_string(pasted_words[0]) + "}\n{\"address\":1,\"value\":" +
             std::to_string(pasted_words[1]) + "}\n{\"address\":2,\"value\":" + std::to_string(pasted_words[2]) + "}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        attach(dm, true);
        attach(im, true);
        testing::internal::CaptureStderr();
        c.edit();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.lines);
        for (const auto& expected : c.commands) EXPECT_EQ(next_body(), expected);
    }
    // Byte for byte, one of them: {"data":{"address":32,"value":171},"destination":"QZ3_MK.data_memory",
    // "message_sub_type":"write","message_type":"command","origin":"data_memory"} in UBJSON.
    const std::string k = "{i\x04" "data{i\x07" "addressi\x20i\x05" "valueU\xAB}i\x0b" "destinationSi\x12"
                          "QZ3_MK.data_memoryi\x10" "message_sub_typeSi\x05" "writei\x0c" "message_typeSi\x07"
                          "commandi\x06" "originSi\x0b" "data_memory}";
    EXPECT_EQ(write_command("data_memory", 32, 0xAB), std::vector<std::uint8_t>(k.begin(), k.end()));
}

// Off, the default, an edit sends nothing: the first command the peer
// hears is the one made after the switch went on. The mark stays until the
// simulator's event, and says the edit went out.
TEST_F(MemoryEditsOnTheBus, SwitchedOffAnEditSendsNothingAndSaysSo) {
    ASSERT_TRUE(connected);
    MemoryWindow<DataMemoryView> dm(ui, "data_memory");
    attach(dm, false);
    testing::internal::CaptureStderr();
    type_at(dm, 0x10, "01");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    dm.view.send_edits = true;
    testing::internal::CaptureStderr();
    type_at(dm, 0x11, "02");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(next_body(), write_command("data_memory", 0x11, 2));

    dm.frame();
    EXPECT_NE(tooltip_hovering(dm, 0x10).find(drawn("in the panel only")), std::string::npos);
    EXPECT_NE(tooltip_hovering(dm, 0x11).find(drawn("sent to the simulator")), std::string::npos);
    EXPECT_EQ(outlined(dm, {0x10, 0x11}), (std::vector<std::size_t>{0x10, 0x11}));
    dm.view.handle_message(event("QZ3_MK.data_memory", "write", {{"address", 0x11}, {"value", 2}}));
    dm.frame();
    EXPECT_EQ(outlined(dm, {0x10, 0x11}), std::vector<std::size_t>{0x10});
}

TEST_F(MemoryEdits, TheSwitchIsOffByDefaultAndKeptInTheSettingsFile) {
    Application app;
    SettingsWindow settings(app);
    settings.install_settings_handler();
    EXPECT_FALSE(settings.send_memory_edits);

    ImVec2 box;
    ui.set_draw([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 200));
        settings.draw();
        // Its third row.
        ImGuiWindow* window = ImGui::FindWindowByName("Settings");
        const float row = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.y;
        box = ImVec2(window->DC.CursorStartPos.x + 5, window->DC.CursorStartPos.y + 2 * row + 5);
    });
    ui.frames(2);
    ui.click(box);
    EXPECT_TRUE(settings.send_memory_edits);
    EXPECT_GT(GImGui->SettingsDirtyTimer, 0.0f) << "the toggle is saved";
    const std::string saved = ImGui::SaveIniSettingsToMemory();
    EXPECT_NE(saved.find("[Vedrik][Settings]\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\nSendMemoryEdits=1\n"), std::string::npos) << saved;

    for (const auto& [file, on] : {std::pair{"[Vedrik][Settings]\nSendMemoryEdits=1\n", true},
                                   std::pair{"[Vedrik][Settings]\nSendMemoryEdits=0\n", false},
                                   std::pair{"[Vedrik][Settings]\nHighlightChanges=0\n", false}}) {
        SCOPED_TRACE(file);
        HeadlessImGui next_run;
        SettingsWindow next(app);
        next.install_settings_handler();
        ImGui::LoadIniSettingsFromMemory(file);
        EXPECT_EQ(next.send_memory_edits, on);
        ImGui::SetCurrentContext(ui.context());
    }
}

// In a window narrower than its label, as in the first layout, the label
// wraps under its own line; a click on the label toggles the switch as a
// click on the box does.
TEST_F(MemoryEdits, TheSwitchsWrappedLabelTogglesItToo) {
    Application app;
    SettingsWindow settings(app);
    settings.install_settings_handler();

    ImVec2 label;
    ui.set_draw([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(200, 150));
        settings.draw();
        // The second line of the label, on its third row.
        ImGuiWindow* window = ImGui::FindWindowByName("Settings");
        const ImGuiStyle& style = ImGui::GetStyle();
        const float row = ImGui::GetFrameHeight() + style.ItemSpacing.y;
        label = ImVec2(window->DC.CursorStartPos.x + ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + 10,
                       window->DC.CursorStartPos.y + 2 * row + style.FramePadding.y + ImGui::GetTextLineHeight() * 1.5f);
    });
    ui.frames(2);
    ui.click(label);
    EXPECT_TRUE(settings.send_memory_edits);
    EXPECT_GT(GImGui->SettingsDirtyTimer, 0.0f) << "the toggle is saved";
    ui.click(label);
    EXPECT_FALSE(settings.send_memory_edits);
}

}  // namespace
