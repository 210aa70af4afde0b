// The text's scale: the desktop's DPI as X11 declares it, the zoom's steps,
// the window's size on the display, the fonts and style built for a scale
// (at 1 exactly the built-in font and sizes the panel always drew with), and
// the "Text size" setting of the "Settings" window with its place in
// imgui.ini.

#include "text_scale.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame.hpp"
#include "imgui_internal.h"
#include "support/child_process.hpp"
#include "support/headless_imgui.hpp"

namespace {

const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

TEST(DesktopScale, XftDpiIsReadFromTheResourceDatabase) {
    struct Case {
        const char* resources;
        std::optional<double> dpi;
    };
    for (const Case& c : {
             Case{"Xft.dpi:\t192\n", 192.0},
             Case{"Xcursor.size:\t48\nXft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 144.0},
             Case{"Xft.dpi: 120.5", 120.5},
             Case{"", std::nullopt},
             Case{"Xft.dpix:\t192\n*dpi:\t192\n", std::nullopt},
             Case{"Xft.dpi:\tlarge\n", std::nullopt},
             Case{"Xft.dpi:\t0\n", std::nullopt},
             Case{"Xft.dpi:\t-96\n", std::nullopt},
         }) {
        EXPECT_EQ(xft_dpi(c.resources), c.dpi) << c.resources;
    }
    EXPECT_EQ(scale_of_dpi(96), 1.0f);
    EXPECT_EQ(scale_of_dpi(192), 2.0f);
    EXPECT_EQ(scale_of_dpi(144), 1.5f);
    EXPECT_EQ(scale_of_dpi(72), 1.0f) << "below 100 % is taken as 100 %";
    EXPECT_EQ(scale_of_dpi(960), 4.0f);
}

TEST(DesktopScale, TheWindowGrowsWithTheScaleAsFarAsTheDisplayAllows) {
    struct Case {
        float scale;
        int usable_width, usable_height;
        float expected;
    };
    for (const Case& c : {
             Case{1.0f, 1920, 1080, 1.0f},
             Case{2.0f, 3840, 2160, 2.0f},
             Case{2.0f, 3840, 2100, 2.0f},              // a taskbar takes some height
             Case{2.0f, 3840, 1400, 1400.0f / 720.0f},  // as tall as the usable area
             Case{1.5f, 1920, 1040, 1040.0f / 720.0f},  // a laptop at 150 %
             Case{2.0f, 2400, 1600, 2400.0f / 1280.0f}, // as wide as the usable area
             Case{1.0f, 1024, 768, 1.0f},               // never smaller than it always was
             Case{2.0f, 0, 0, 2.0f},                    // no usable area known
         }) {
        EXPECT_FLOAT_EQ(window_scale(c.scale, 1280, 720, c.usable_width, c.usable_height), c.expected)
            << c.scale << " on " << c.usable_width << " x " << c.usable_height;
    }
}

TEST(TextSize, StepsGoThroughTheTableAndStayWithin75And300) {
    struct Case {
        int from, up, down;
    };
    for (const Case& c : {Case{100, 110, 90}, Case{75, 90, 75}, Case{300, 300, 250}, Case{110, 125, 100},
                          Case{120, 125, 110},  // between steps: the nearest that way
                          Case{200, 250, 175}}) {
        EXPECT_EQ(text_size::step_up(c.from), c.up) << c.from;
        EXPECT_EQ(text_size::step_down(c.from), c.down) << c.from;
    }
    EXPECT_EQ(text_size::clamp(10), 75);
    EXPECT_EQ(text_size::clamp(1000), 300);
    EXPECT_EQ(text_size::clamp(140), 140);
}

// The atlas's pixels, built.
std::vector<unsigned char> atlas_pixels() {
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
    return {pixels, pixels + static_cast<std::ptrdiff_t>(width) * height};
}

float glyph_height(char c) {
    const ImFontGlyph* glyph = ImGui::GetIO().Fonts->Fonts[0]->FindGlyph(static_cast<ImWchar>(c));
    return glyph->Y1 - glyph->Y0;
}

TEST(TextScale, AtScale1TheFontAndStyleAreTheBuiltInOnesAndAtOthersTheTrueTypeFontAtItsSize) {
    // What the panel drew with before it had a scale: the default atlas and
    // the classic style.
    HeadlessImGui before;
    const auto default_pixels = atlas_pixels();
    const ImGuiStyle default_style = ImGui::GetStyle();
    const float default_digit = glyph_height('0');

    HeadlessImGui ui;
    TextScale text({"/nonexistent/font.ttf", dejavu});
    EXPECT_TRUE(text.apply(1.0f));
    EXPECT_EQ(atlas_pixels(), default_pixels);
    EXPECT_EQ(std::memcmp(&ImGui::GetStyle(), &default_style, sizeof(ImGuiStyle)), 0);
    EXPECT_TRUE(text.font_file().empty());
    EXPECT_FALSE(text.apply(1.0f)) << "built once for a scale";

    // Rasterized at each size, not a bitmap stretched: at 4 the glyphs are
    // twice as tall as at 2, within a pixel; the lines are 13 pixels times
    // the scale.
    ASSERT_TRUE(text.apply(4.0f));
    atlas_pixels();
    const float digit_at_4 = glyph_height('0');
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts[0]->FontSize, 52.0f);
    ASSERT_TRUE(text.apply(2.0f));
    atlas_pixels();
    EXPECT_EQ(text.font_file(), dejavu) << "the first file that opens";
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts[0]->FontSize, 26.0f);
    EXPECT_NEAR(digit_at_4, 2 * glyph_height('0'), 1.0f);
    EXPECT_GT(glyph_height('0'), default_digit * 1.5f);
    EXPECT_EQ(ImGui::GetStyle().ItemSpacing.y, 2 * default_style.ItemSpacing.y);
    EXPECT_EQ(ImGui::GetStyle().WindowPadding.x, 2 * default_style.WindowPadding.x);
    EXPECT_EQ(ImGui::GetStyle().Colors[ImGuiCol_WindowBg].w, default_style.Colors[ImGuiCol_WindowBg].w);
    // Glyphs on whole pixels: a monospace line lays out on whole pixels.
    ui.frame([] {
        ImGui::Begin("w");
        EXPECT_EQ(ImGui::CalcTextSize("0123456789ABCDEF").x, 16 * std::floor(ImGui::CalcTextSize("F").x));
        ImGui::End();
    });

    // And back to 1: the built-in font again.
    ASSERT_TRUE(text.apply(1.0f));
    EXPECT_EQ(atlas_pixels(), default_pixels);
}

TEST(TextScale, WithoutAFontFileTheBuiltInFontIsRasterizedAtTheSizeAndThatIsSaidOnce) {
    HeadlessImGui ui;
    TextScale text({"/nonexistent/font.ttf"});
    testing::internal::CaptureStderr();
    ASSERT_TRUE(text.apply(2.0f));
    ASSERT_TRUE(text.apply(1.5f));
    const std::string err = testing::internal::GetCapturedStderr();
    atlas_pixels();
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts[0]->FontSize, 20.0f);
    EXPECT_TRUE(text.font_file().empty());
    EXPECT_EQ(err, "no TrueType font found for text at 200 %; the built-in font is scaled instead\n");
    ui.frame([] {
        ImGui::Begin("w");
        ImGui::Text("drawn");
        ImGui::End();
    });
}

class TextSizeSetting : public testing::Test {
protected:
    TextSizeSetting() {
        settings.install_settings_handler();
        ui.set_draw([this] { settings.draw(); });
        ui.frames(2);
    }
    // A point on the "Text size" slider, fraction of the way along it: the
    // row below the check box, as wide as the item width set for it.
    ImVec2 slider_at(float fraction) {
        ImGuiWindow* window = ImGui::FindWindowByName("Settings");
        const float frame = ImGui::GetFrameHeight();
        const float top = window->DC.CursorStartPos.y + frame + ImGui::GetStyle().ItemSpacing.y;
        const float left = window->DC.CursorStartPos.x, width = ImGui::GetFontSize() * 7.0f;
        return ImVec2(left + 2 + (width - 4) * fraction, top + frame / 2);
    }

    HeadlessImGui ui;
    Application app;
    SettingsWindow settings{app};
};

TEST_F(TextSizeSetting, TheSliderSetsTheSizeWhenLetGoAndImguiIniKeepsIt) {
    EXPECT_EQ(settings.text_size, 100);
    const ImVec2 right_end = slider_at(1.0f);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = right_end;
    ui.frame();
    io.MouseDown[0] = true;
    ui.frame();
    ui.frame();
    EXPECT_EQ(settings.text_size, 100) << "not while the slider is held";
    io.MouseDown[0] = false;
    ui.frame();
    EXPECT_EQ(settings.text_size, 300);
    EXPECT_GT(GImGui->SettingsDirtyTimer, 0.0f) << "the change is saved";

    const std::string saved = ImGui::SaveIniSettingsToMemory();
    EXPECT_NE(saved.find("[Vedrik][Settings]\nHighlightChanges=1\nTextSize=300\n"), std::string::npos) << saved;

    // The next run reads it back, brought within 75 to 300; a file without
    // the line keeps 100.
    struct Case {
        const char* file;
        int size;
    };
    for (const Case& c : {Case{"[Vedrik][Settings]\nTextSize=150\n", 150}, Case{"[Vedrik][Settings]\nTextSize=10\n", 75},
                          Case{"[Vedrik][Settings]\nTextSize=900\n", 300},
                          Case{"[Vedrik][Settings]\nHighlightChanges=0\n", 100}}) {
        SCOPED_TRACE(c.file);
        HeadlessImGui next_run;
        SettingsWindow next(app);
        next.install_settings_handler();
        ImGui::LoadIniSettingsFromMemory(c.file);
        EXPECT_EQ(next.text_size, c.size);
    }
}

}  // namespace
