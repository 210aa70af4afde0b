// Editing on the real vedrik, keys sent through XTest at 10 ms a key, on both
// kinds of display: every key typed into the data memory right after a
// commit or a click counts, and a register field left without Enter shows
// its register. What a cell holds is read from the screen: once the
// simulator's event for it has come, it looks like a cell that an event set
// to the value it should hold.

#include <gtest/gtest.h>

#include <thread>

#include "support/x11/panel_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using namespace panel_layout;

constexpr auto key_interval = 10ms;

// The data memory's hex cells: 20 pixels a byte, 13 a line, from byte 0.
constexpr int dm_cell_pitch = 20, dm_line_pitch = 13;
constexpr int dm_cell0_left = dm_byte0_x - 7, dm_line0_top = dm_row0_y - 7;

// The digits of bytes 0 to 2 of a line (the first group's start).
PanelRegion first_three_bytes(int line) {
    return {dm_cell0_left, dm_line0_top + line * dm_line_pitch + 2, 3 * dm_cell_pitch, dm_line_pitch - 3};
}
int cell_x(int column) { return dm_byte0_x + column * dm_cell_pitch; }
int line_y(int line) { return dm_row0_y + line * dm_line_pitch; }

// Register i's field, one under the other from register 3's.
constexpr int register_pitch = 23;
PanelRegion register_frame(int i) { return {reg3_field.x, reg3_y - 9 + (i - 3) * register_pitch, 120, 19}; }
int register_y(int i) { return reg3_y + (i - 3) * register_pitch; }

// A byte the user typed is outlined until the simulator writes its cell: with
// edits sent to the stand-in, its event (of the value the panel sent) ends
// the outline, and the typed bytes look like the ones an event set.
class Editing : public OnEachDisplay {
protected:
    void start_panel_sending_edits() {
        panel_ini_extra = "[Vedrik][Settings]\nSendMemoryEdits=1\n";
        start_panel();
        attach_component();
        start_standin();
    }
};

TEST_P(Editing, EveryKeyTypedIntoTheDataMemoryRightAfterACommitOrAClickCounts) {
    struct Case {
        const char* name;
        bool focused_first;             // the keys wait until the clicked byte's field has the focus
        std::vector<std::string> keys;  // typed from a click on byte 0 of the case's line
        std::vector<int> expected;      // bytes 0 to 2
    };
    const std::vector<Case> cases = {
        {"digits once the field has the focus", true, {"1", "2"}, {0x12, 0x00, 0x00}},
        {"Backspace right after a commit", true, {"2", "3", "4", "BackSpace", "5", "6"}, {0x23, 0x56, 0x00}},
        {"digits right after a click", false, {"5", "a"}, {0x5A, 0x00, 0x00}},
        {"a digit and Enter right after a click", false, {"7", "Return"}, {0x07, 0x00, 0x00}},
        {"Escape right after a commit", true, {"1", "2", "Escape", "3", "4"}, {0x12, 0x00, 0x00}},
    };
    start_panel_sending_edits();
    // Case k types on line 2k; line 2k + 1 gets, by an event, what it should
    // come to hold.
    for (std::size_t k = 0; k < cases.size(); ++k) {
        Message values = Message::array();
        for (int v : cases[k].expected) values.push_back(v);
        ASSERT_TRUE(send_paced("load", Message{{"start", (2 * k + 1) * 16}, {"values", values}}, "QZ3_MK.data_memory"));
    }
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].name);
        const int line = static_cast<int>(2 * k);
        if (cases[k].focused_first) {
            click(cell_x(0), line_y(line));
        } else {
            x.click(origin.x + cell_x(0), origin.y + line_y(line));
            std::this_thread::sleep_for(key_interval);
        }
        type_keys(cases[k].keys, key_interval);
        type_keys({"Escape"}, key_interval);  // ends editing, if a field still has it
        // Alike once the reference line's change highlight has faded.
        EXPECT_TRUE(wait_until([&] { return pixels(first_three_bytes(line)) == pixels(first_three_bytes(line + 1)); }, 10s))
            << "the typed bytes do not look like the reference's";
    }
    EXPECT_EQ(quit_and_wait(), 0);
}

// Keys typed over each other: a digit pressed while Backspace is still down
// comes after it, in the field as on the keyboard.
TEST_P(Editing, ADigitTypedOverAHeldBackspaceComesAfterIt) {
    start_panel_sending_edits();
    ASSERT_TRUE(send_paced("load", Message{{"start", 16}, {"values", {0x23, 0x56}}}, "QZ3_MK.data_memory"));
    click(cell_x(0), line_y(0));
    type_keys({"2", "3", "4"}, key_interval);
    type_keys({"+BackSpace", "5", "-BackSpace"}, 0ms);
    type_keys({"6", "Escape"}, key_interval);
    EXPECT_TRUE(wait_until([&] { return pixels(first_three_bytes(0)) == pixels(first_three_bytes(1)); }, 10s))
        << "the typed bytes are not 23 56";
    EXPECT_EQ(quit_and_wait(), 0);
}

TEST_P(Editing, ARegisterFieldLeftWithoutEnterShowsItsRegister) {
    start_panel();
    attach_component();
    // Registers 4 and 5, 10 and 11 hold the same: 77 and 177.
    ASSERT_TRUE(send_paced("load", Message{{"start", 4}, {"values", {77, 135}}}, "QZ3_MK.register_file"));
    ASSERT_TRUE(send_paced("load", Message{{"start", 10}, {"values", {177, 177}}}, "QZ3_MK.register_file"));
    ASSERT_TRUE(stdout_has(envelope_line("QZ3_MK.register_file", "load", R"({"start":10,"values":[177,177]})")));

    // Register 5's field activated, then an event sets it to 77, then Escape.
    click(reg3_x, register_y(5));
    ASSERT_TRUE(send_paced("write", Message{{"register_number", 5}, {"value", 77}}, "QZ3_MK.register_file"));
    ASSERT_TRUE(stdout_has(envelope_line("QZ3_MK.register_file", "write", R"({"register_number":5,"value":77})")));
    type_keys({"Escape"}, key_interval);
    EXPECT_TRUE(wait_until([&] { return pixels(register_frame(5)) == pixels(register_frame(4)); }, 10s))
        << "register 5's field does not show 77";

    // "42" typed into register 11's field, then Tab.
    click(reg3_x, register_y(11));
    type_keys({"End", "BackSpace", "BackSpace", "BackSpace", "4", "2", "Tab"}, key_interval);
    EXPECT_TRUE(wait_until([&] { return pixels(register_frame(11)) == pixels(register_frame(10)); }, 10s))
        << "register 11's field does not show 177";
    EXPECT_EQ(quit_and_wait(), 0);
    EXPECT_EQ(panel->stderr_text().find("register_number\":11"), std::string::npos) << "nothing was sent";
}

// With "Send memory edits to the simulator" on, a byte typed goes to the
// stand-in as a "write" command, and the stand-in's event for it comes back.
TEST_P(Editing, AByteTypedWithTheSwitchOnReachesTheSimulatorAndComesBack) {
    start_panel_sending_edits();
    click(cell_x(0), line_y(2));
    type_keys({"a", "b", "Escape"}, key_interval);
    EXPECT_TRUE(stdout_has(envelope_line("QZ3_MK.data_memory", "write", R"({"address":32,"value":171})")))
        << "the stand-in's event for byte 0x20";
    EXPECT_EQ(quit_and_wait(), 0);
    EXPECT_NE(panel->stderr_text().find("{\"address\":32,\"value\":171}\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Display, Editing, testing::Values(Vsync::refused, Vsync::granted), vsync_name);

}  // namespace
