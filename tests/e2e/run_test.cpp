// Running the stand-in from the real vedrik on both kinds of display: a
// watch set from a data byte's menu stops "Run" when the byte takes its
// value, which the window then shows, and the panel says so on standard
// error.

#include <gtest/gtest.h>

#include <regex>

#include "support/x11/panel_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using namespace panel_layout;

constexpr int dm_cell_pitch = 20;
constexpr PanelRegion dm_byte0{dm_byte0_x - 8, dm_row0_y - 7, dm_cell_pitch, 14};
constexpr PanelRegion dm_byte1{dm_byte0.x + dm_cell_pitch, dm_byte0.y, dm_byte0.width, dm_byte0.height};
// The cell menu opens at the pointer; its second item, under the first.
constexpr int menu_equals_dx = 40, menu_equals_dy = 31;

class Run : public OnEachDisplay {};

TEST_P(Run, AWatchOnADataByteStopsItWithTheValueOnScreen) {
    start_panel();
    start_standin();
    attach_component();
    // Byte 1 holds 05 from the start, to compare byte 0 with.
    ASSERT_TRUE(send_paced("write", Message{{"address", 1}, {"value", 5}}, "QZ3_MK.data_memory"));
    // "Init IM": its fourth step stores 5 in byte 0, after its second stored 1.
    click(init_im_x, init_im_y);
    ASSERT_TRUE(stdout_has(envelope_line("QZ3_MK.instruction_memory", "load",
                                         R"({"start":0,"values":[69634,73731,12546,327683]})")));

    right_click(dm_byte0_x, dm_row0_y);
    click(dm_byte0_x + menu_equals_dx, dm_row0_y + menu_equals_dy);
    type_keys({"0", "5", "Return"}, 40ms);
    park_pointer();

    click(run_x, run_y);
    ASSERT_TRUE(wait_until([&] { return panel->stderr_text().find("Run stopped after ") != std::string::npos; }, 20s))
        << panel->stderr_text();
    const std::regex stopped(
        R"(Run stopped after (\d+) steps sent: watch data_memory \[00\] equals 05 met by a "write" event from )"
        R"(QZ3_MK\.data_memory \(01 -> 05\)\.\n)");
    std::smatch found;
    const std::string err = panel->stderr_text();
    ASSERT_TRUE(std::regex_search(err, found, stopped)) << err;
    // The fourth step's event met it; a busy machine may have let the next
    // step leave before that event came in (bench/README.md has how often).
    EXPECT_GE(std::stoi(found[1]), 4) << err;
    EXPECT_TRUE(stdout_has(envelope_line("QZ3_MK.data_memory", "write", R"({"address":0,"value":5})")));

    // Byte 0 shows 05, as byte 1 does, once its highlight has faded.
    EXPECT_TRUE(wait_until([&] { return pixels(dm_byte0) == pixels(dm_byte1); }, 10s)) << "byte 0 does not show 05";
    // Stopped: the panel goes quiet.
    EXPECT_TRUE(settle());
    EXPECT_EQ(quit_and_wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Display, Run, testing::Values(Vsync::refused, Vsync::granted), vsync_name);

}  // namespace
