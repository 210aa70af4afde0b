#include "desktop_text.hpp"

#include <cstring>
#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_impl_opengl2.h"
#include "imgui_internal.h"

#ifndef _WIN32
#include <X11/Xlib.h>
#endif

namespace {

// DejaVu Sans Mono: Debian's fonts-dejavu-core, which the package depends
// on; on Windows the copy beside the program, as the zip ships it.
std::vector<std::string> font_files() {
    std::vector<std::string> files;
#ifdef _WIN32
    if (char* base = SDL_GetBasePath()) {
        files.push_back(std::string(base) + "DejaVuSansMono.ttf");
        SDL_free(base);
    }
#else
    files.push_back("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
#endif
    return files;
}

// The scale a desktop declares for a display: on X11 its Xft.dpi resource,
// what desktops set to scale their text (the server's DPI follows the
// screen's size, not the user's choice); on Windows the monitor's DPI,
// which the program sees because its manifest declares it DPI aware.
float scale_of_display(int display) {
#ifdef _WIN32
    float dpi = 0;
    if (SDL_GetDisplayDPI(display, &dpi, nullptr, nullptr) == 0) return scale_of_dpi(dpi);
    return 1.0f;
#else
    (void)display;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "x11") != 0) return 1.0f;
    Display* x = XOpenDisplay(nullptr);
    if (x == nullptr) return 1.0f;
    const char* resources = XResourceManagerString(x);
    const auto dpi = resources != nullptr ? xft_dpi(resources) : std::nullopt;
    XCloseDisplay(x);
    return dpi ? scale_of_dpi(*dpi) : 1.0f;
#endif
}

}  // namespace

DesktopText::DesktopText(int& text_size)
    : text_size_(text_size), desktop_scale_(scale_of_display(0)), fonts_(font_files()) {}

float DesktopText::window_scale(int base_width, int base_height) const {
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {};
    return ::window_scale(desktop_scale_, base_width, base_height, usable.w, usable.h);
}

bool DesktopText::take(const SDL_Event& event, SDL_Window* window) {
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED) {
        desktop_scale_ = scale_of_display(SDL_GetWindowDisplayIndex(window));
        return false;
    }
    std::optional<ZoomKeys::Step> step;
    if (!keys_.take(event, step)) return false;
    if (step == ZoomKeys::Step::up) text_size_ = text_size::step_up(text_size_);
    else if (step == ZoomKeys::Step::down) text_size_ = text_size::step_down(text_size_);
    else if (step == ZoomKeys::Step::reset) text_size_ = text_size::normal_percent;
    if (step) ImGui::MarkIniSettingsDirty();
    return true;
}

void DesktopText::before_frame() {
    text_size_ = text_size::clamp(text_size_);
    const float scale = desktop_scale_ * static_cast<float>(text_size_) / 100.0f;
    // The renderer makes its font texture anew in its next NewFrame.
    if (fonts_.apply(scale)) ImGui_ImplOpenGL2_DestroyFontsTexture();
}
