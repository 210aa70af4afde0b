// The panel at the desktop's scale, under Xvfb on a 3840 x 2160 screen: at
// Xft.dpi 192 (a desktop at 200 %) the window, the first layout and the
// glyphs are twice their size at 96, and the layout fits the window; the
// zoom's keys and the wheel with Ctrl change the text size, never reach the
// register field being edited, and the size is kept in imgui.ini.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "first_layout.hpp"
#include "support/child_process.hpp"
#include "support/x11/panel_fixture.hpp"
#include "support/x11/x_session.hpp"

namespace {

using namespace std::chrono_literals;
using namespace panel_layout;

constexpr std::uint32_t background = 0x738C99;

int luma(std::uint32_t p) {
    return static_cast<int>((((p >> 16) & 0xFF) * 299 + ((p >> 8) & 0xFF) * 587 + (p & 0xFF) * 114) / 1000);
}

// The height of the first line of bright text in a region of the screen:
// the rows from the first with a bright pixel to the last of that run.
int first_text_height(const std::vector<std::uint32_t>& pixels, int width) {
    const int rows = static_cast<int>(pixels.size()) / width;
    int first = -1, last = -1;
    for (int row = 0; row < rows; ++row) {
        bool bright = false;
        for (int col = 0; col < width && !bright; ++col) bright = luma(pixels[row * width + col]) >= 200;
        if (bright && first < 0) first = row;
        if (bright) last = row;
        if (!bright && first >= 0) break;
    }
    return first < 0 ? 0 : last - first + 1;
}

struct ScaledRun {
    WindowGeometry window;
    int address_height = 0;  // the instruction memory's first address, "000:"
    std::string ini;          // what the panel saved at its end
};

// Starts the panel with no imgui.ini on a desktop of that DPI, measures its
// window and text, closes it and reads what it saved.
ScaledRun run_at_dpi(int dpi, const std::string& dir) {
    ScaledRun run;
    XSession x("3840x2160x24");
    if (dpi != 96) {
        EXPECT_EQ(x.run("sh -c \"echo 'Xft.dpi: " + std::to_string(dpi) + "' | xrdb -merge\""), 0);
    }
    std::filesystem::create_directories(dir);
    ChildProcess panel({{VEDRIK_BINARY}, {{"DISPLAY", x.display()}}, dir, dir + "/out", dir + "/err"});
    const auto window = x.find_window("Vedrik", 20s);
    EXPECT_TRUE(window.has_value()) << panel.stderr_text();
    if (!window) return run;
    run.window = x.geometry(*window);
    const WindowGeometry& g = run.window;
    EXPECT_TRUE(wait_until(
        [&] {
            const auto p = x.pixels(g.x + g.width - 10, g.y + g.height - 10, 1, 1);
            return p.size() == 1 && p[0] == background;
        },
        20s))
        << "no first frame";
    // The address column of the instruction memory window, whose first
    // layout puts it at (530, 30) at 96 DPI.
    const float s = static_cast<float>(g.width) / 1280.0f;
    const int left = g.x + static_cast<int>(534 * s), top = g.y + static_cast<int>(52 * s);
    const int width = static_cast<int>(30 * s), height = static_cast<int>(30 * s);
    // Drawn once the window is: wait for the text.
    EXPECT_TRUE(wait_until([&] { return first_text_height(x.pixels(left, top, width, height), width) > 0; }, 10s));
    run.address_height = first_text_height(x.pixels(left, top, width, height), width);
    EXPECT_TRUE(x.close_window(*window));
    EXPECT_EQ(panel.wait_for(10s), 0) << panel.stderr_text();
    run.ini = read_file(dir + "/imgui.ini");
    return run;
}

// A window's "Pos" and "Size" in a saved imgui.ini.
struct Saved {
    int x = -1, y = -1, width = -1, height = -1;
};
Saved saved_window(const std::string& ini, const std::string& name) {
    Saved w;
    const auto at = ini.find("[Window][" + name + "]\n");
    if (at == std::string::npos) return w;
    std::istringstream lines(ini.substr(at));
    for (std::string line; std::getline(lines, line) && !line.empty();) {
        std::sscanf(line.c_str(), "Pos=%d,%d", &w.x, &w.y);
        std::sscanf(line.c_str(), "Size=%d,%d", &w.width, &w.height);
    }
    return w;
}

TEST(DesktopScale, AtXftDpi192TheWindowLayoutAndGlyphsAreTwiceTheirSizeAt96) {
    TempDir dir;
    const ScaledRun at96 = run_at_dpi(96, dir.file("96"));
    const ScaledRun at192 = run_at_dpi(192, dir.file("192"));

    EXPECT_EQ(at96.window.width, 1280);
    EXPECT_EQ(at96.window.height, 720);
    EXPECT_EQ(at192.window.width, 2560);
    EXPECT_EQ(at192.window.height, 1440);

    ASSERT_GT(at96.address_height, 0);
    EXPECT_NEAR(at192.address_height, 2 * at96.address_height, 1) << "at 96: " << at96.address_height;

    // Every window of the first layout where it puts it, twice as far out,
    // and inside the window.
    for (const char* name : {"Main", "register_file", "instruction_memory", "data_memory", "Settings"}) {
        SCOPED_TRACE(name);
        const Saved w96 = saved_window(at96.ini, name), w192 = saved_window(at192.ini, name);
        EXPECT_EQ(w192.x, 2 * w96.x);
        EXPECT_EQ(w192.y, 2 * w96.y);
        EXPECT_GT(w192.width, w96.width);
        EXPECT_LE(w192.x + w192.width, 2560);
        EXPECT_LE(w192.y + w192.height, 1440);
    }
    EXPECT_NE(at96.ini.find("\nTextSize=100\n"), std::string::npos) << at96.ini;
}

// The zoom in the panel as a person uses it, on both kinds of display.
class Zoom : public OnEachDisplay {};

TEST_P(Zoom, KeysAndTheWheelChangeTheTextSizeNeverTheFieldBeingEditedAndImguiIniKeepsIt) {
    start_panel();
    const PanelRegion menu_bar{0, 0, 300, 60};
    // Register 3's field being edited, "12" typed.
    click(reg3_x, reg3_y);
    press("ctrl+a", reg3_field);
    type("12");

    // Ctrl+= twice, Ctrl+- once: 110 %, 125 %, 110 %; the text grows and shrinks.
    const auto at100 = pixels(menu_bar);
    press("ctrl+equal", menu_bar);
    press("ctrl+equal", menu_bar);
    press("ctrl+minus", menu_bar);
    EXPECT_NE(pixels(menu_bar), at100);
    // Ctrl with the wheel turned towards the user: one step down, 100 %.
    x.run("xdotool keydown ctrl click 5 keyup ctrl");
    EXPECT_TRUE(pixels_become(menu_bar, at100)) << "the wheel with Ctrl steps back to 100 %";
    press("ctrl+equal", menu_bar);
    press("ctrl+0", menu_bar);
    EXPECT_TRUE(pixels_become(menu_bar, at100)) << "Ctrl+0 returns to the desktop's scale";
    press("ctrl+equal", menu_bar);

    // The field still holds what was typed: Enter sends 12, not 12= or 0.
    press("Return", menu_bar, 10s);
    EXPECT_TRUE(wait_until([&] { return panel->stderr_text().find("{\"register_number\":3,\"value\":12}\n") !=
                                        std::string::npos; },
                           5s))
        << panel->stderr_text();
    EXPECT_EQ(quit_and_wait(), 0);
    EXPECT_NE(read_file(run_dir + "/imgui.ini").find("\nTextSize=110\n"), std::string::npos)
        << read_file(run_dir + "/imgui.ini");

    // The next start opens at that size.
    std::filesystem::create_directories(dir.file("again"));
    std::filesystem::copy_file(run_dir + "/imgui.ini", dir.file("again/imgui.ini"));
    start_panel("again", Layout::fresh);
    EXPECT_NE(pixels(menu_bar), at100);
}

INSTANTIATE_TEST_SUITE_P(Display, Zoom, testing::Values(Vsync::refused, Vsync::granted), vsync_name);

}  // namespace
