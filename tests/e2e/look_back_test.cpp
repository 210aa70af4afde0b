// Looking back in the real vedrik on both kinds of display: after "Init IM"
// and four Steps, PageUp in the "History" window goes back from Step marker
// to Step marker, and the data memory window shows that moment's byte; an
// event that arrives meanwhile is printed and applied to the live mirror but
// leaves the moment shown alone; End shows the present again.

#include <gtest/gtest.h>

#include "support/x11/panel_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using namespace panel_layout;

constexpr int bright = 200;  // zero bytes are drawn at about half that

class LookBack : public OnEachDisplay {};

TEST_P(LookBack, AnEarlierStepShowsItsMomentWhileLiveEventsChangeOnlyTheLiveMirrors) {
    start_panel();
    start_standin();
    ASSERT_NO_FATAL_FAILURE(init_im_and_four_steps());
    park_pointer();
    click(history_title_x, history_title_y);
    park_pointer();

    // The record: Init IM, its load, then four times a Step and its write.
    // From the present, the fourth, third and second Step markers: right
    // after the second was sent, data byte 0 still held 00.
    for (int i = 0; i < 3; ++i) press("Prior", data_memory);
    const int past_row0_y = dm_row0_y + past_banner_shift;
    EXPECT_TRUE(wait_until([&] { return cell_brightness(dm_byte0_x, past_row0_y) < bright; }, 5s))
        << "byte 0 as of the second Step: 00";
    EXPECT_GE(cell_brightness(im_byte0_x, im_row0_y + past_banner_shift), bright) << "the program was loaded";

    // An event meanwhile: printed and applied, not shown.
    attach_component();
    ASSERT_TRUE(send_paced("write", Message{{"address", 0}, {"value", 0x77}}, "QZ3_MK.data_memory"));
    ASSERT_TRUE(stdout_has(envelope_line("QZ3_MK.data_memory", "write", R"({"address":0,"value":119})")));
    ASSERT_TRUE(settle());
    EXPECT_LT(cell_brightness(dm_byte0_x, past_row0_y), bright) << "still the moment chosen";

    // End: the present, with the event's value.
    click(history_title_x, history_title_y);
    park_pointer();
    press("End", data_memory);
    EXPECT_TRUE(wait_until([&] { return cell_brightness(dm_byte0_x, dm_row0_y) >= bright; }, 5s))
        << "byte 0 live: 77";
    EXPECT_EQ(quit_and_wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Display, LookBack, testing::Values(Vsync::refused, Vsync::granted), vsync_name);

}  // namespace
