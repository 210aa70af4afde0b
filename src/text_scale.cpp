/*
 * Derives the UI scale from the X resource Xft.dpi and the usable screen, then rebuilds Dear
 * ImGui's font atlas and style for it. A scale of 1 uses the built-in font and the classic style.
 * Any other scale first tries each configured TrueType file at base_font_pixels × scale. If none
 * loads, it scales the built-in font instead, and it reports this only once.
 */
#include "text_scale.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>

#include "imgui.h"
#include "messaging/console.hpp"

namespace text_size {

int clamp(int percent) { return std::clamp(percent, min_percent, max_percent); }

int step_up(int percent) {
    for (int step : steps) {
        // Returns the first entry of steps that is greater than percent, or max_percent when there
        // is none.
        if (step > percent) return step;
    }
    return max_percent;
}

int step_down(int percent) {
    for (auto it = std::rbegin(steps); it != std::rend(steps); ++it) {
        // Walks steps from the end and returns the last entry below percent, or min_percent.
        if (*it < percent) return *it;
    }
    return min_percent;
}

}  // namespace text_size

std::optional<double> xft_dpi(std::string_view resources) {
    constexpr std::string_view name = "Xft.dpi:";
    while (!resources.empty()) {
        const auto end = resources.find('\n');
        std::string_view line = resources.substr(0, end);
        resources = end == std::string_view::npos ? std::string_view() : resources.substr(end + 1);
        // Only a line that begins exactly with "Xft.dpi:" counts. The first such line decides,
        // even when its value is bad.
        if (line.substr(0, name.size()) != name) continue;
        line.remove_prefix(name.size());
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        double dpi = 0;
        const auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), dpi);
        // "Xft.dpi:\t192" yields 192, while "Xft.dpi: abc", "0" or a negative number yields none.
        if (ec != std::errc() || ptr == line.data() || !std::isfinite(dpi) || dpi <= 0) return std::nullopt;
        return dpi;
    }
    return std::nullopt;
}

float scale_of_dpi(double dpi) {
    if (!(dpi > 0)) return 1.0f;
    // 192 dpi gives 2.0, 72 dpi is raised to 1.0, and 500 dpi is capped at 4.0.
    return static_cast<float>(std::clamp(dpi / 96.0, 1.0, 4.0));
}

float window_scale(float scale, int base_width, int base_height, int usable_width, int usable_height) {
    float fit = scale;
    if (usable_width > 0 && usable_height > 0) {
        // For example, scale 2 with a base of 800×600 and a usable area of 1280×1000 gives a fit
        // of min(1.6, 1.67), so the result is 1.6. The result is never below 1.
        fit = std::min(static_cast<float>(usable_width) / static_cast<float>(base_width),
                       static_cast<float>(usable_height) / static_cast<float>(base_height));
    }
    return std::max(1.0f, std::min(scale, fit));
}

TextScale::TextScale(std::vector<std::string> font_files) : font_files_(std::move(font_files)) {}

bool TextScale::apply(float scale) {
    // The same scale rebuilds nothing and returns false. The check is an exact float comparison.
    if (scale == scale_) return false;
    scale_ = scale;
    ImFontAtlas& fonts = *ImGui::GetIO().Fonts;
    fonts.Clear();
    font_file_.clear();

    ImGuiStyle style;
    ImGui::StyleColorsClassic(&style);
    // At scale 1 the built-in font keeps its own size, and the style stays unscaled.
    if (scale == 1.0f) {
        fonts.AddFontDefault();
        ImGui::GetStyle() = style;
        return true;
    }
    style.ScaleAllSizes(scale);
    ImGui::GetStyle() = style;

    const float pixels = std::round(base_font_pixels * scale);
    for (const std::string& file : font_files_) {
        std::ifstream in(file, std::ios::binary);
        // Unreadable or empty files are skipped. The first file the atlas accepts wins, and its
        // path is kept in font_file_.
        if (!in) continue;
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.empty()) continue;
        // The atlas owns the copy and frees it.
        void* data = IM_ALLOC(bytes.size());
        std::copy(bytes.begin(), bytes.end(), static_cast<char*>(data));
        ImFontConfig config;
        // Each glyph on whole pixels, rasterized once: sharp, not smoothed
        // for positions between pixels.
        config.PixelSnapH = true;
        config.OversampleH = 1;
        config.OversampleV = 1;
        if (fonts.AddFontFromMemoryTTF(data, static_cast<int>(bytes.size()), pixels, &config) != nullptr) {
            font_file_ = file;
            return true;
        }
    }
    // The missing font is reported only once per TextScale, even when the scale changes again.
    if (!reported_missing_) {
        reported_missing_ = true;
        console_err().write("no TrueType font found for text at " + std::to_string(std::lround(scale * 100.0f)) +
                            " %; the built-in font is scaled instead\n");
    }
    ImFontConfig config;
    config.SizePixels = pixels;
    // The built-in font is drawn at the scaled pixel size. The call still returns true because the
    // atlas was rebuilt.
    fonts.AddFontDefault(&config);
    return true;
}
