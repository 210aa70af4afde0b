#pragma once
// The size the panel draws its text and widgets at: the desktop's scale (what
// a desktop at 200 % declares) times the user's zoom, "Text size" in the
// "Settings" window, from 75 % to 300 %.
//
// At a scale of exactly 1 the panel draws with Dear ImGui's built-in 13-pixel
// font and its default sizes, as it always has. At any other scale it draws
// with a TrueType monospace font rasterized at 13 pixels times the scale,
// never a bitmap stretched, and every size of the style scaled with it.
//
// Main thread only; the font atlas may only change between frames.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Percentages of the zoom; the steps are what Ctrl+= and Ctrl+- go through.
namespace text_size {
constexpr int min_percent = 75;
constexpr int max_percent = 300;
constexpr int normal_percent = 100;
constexpr int steps[] = {75, 90, 100, 110, 125, 150, 175, 200, 250, 300};

// A percentage brought into 75 to 300.
int clamp(int percent);
// The next step above or below a percentage (one between steps goes to the
// nearest step that way), kept within 75 to 300.
int step_up(int percent);
int step_down(int percent);
}  // namespace text_size

// The DPI of the X resource Xft.dpi in the text of an X server's resource
// database (XResourceManagerString), or none when it holds no usable value.
std::optional<double> xft_dpi(std::string_view resources);

// The desktop's scale from its DPI, 96 being 100 %: from 1 (a lower DPI is
// taken as 100 %) to 4.
float scale_of_dpi(double dpi);

// The size of a window of the given size at a scale, as large as fits the
// usable area of the display it opens on (both in pixels) and never smaller
// than at scale 1: the factor that gives it.
float window_scale(float scale, int base_width, int base_height, int usable_width, int usable_height);

// The fonts and the style of the current Dear ImGui context at one scale.
class TextScale {
public:
    // The pixel height of the built-in font, which every scale multiplies.
    static constexpr float base_font_pixels = 13.0f;

    // font_files: the TrueType font to use at scales other than 1, in order
    // of preference; the first that opens is used.
    explicit TextScale(std::vector<std::string> font_files);

    // Builds the fonts and sets the style for the scale, unless they are
    // built for it already. Returns true when it built them: the renderer's
    // font texture must then be made anew. With no font file to be found the
    // built-in font is rasterized at the scale instead, and that is reported
    // once on standard error.
    bool apply(float scale);

    // The TrueType font in use; empty while the built-in font is.
    const std::string& font_file() const { return font_file_; }

private:
    std::vector<std::string> font_files_;
    float scale_ = 0.0f;
    std::string font_file_;
    bool reported_missing_ = false;
};
