#pragma once
// The panel's text at the desktop's scale and the user's zoom: reads the
// desktop's scale at start (Xft.dpi on X11, the monitor's DPI on Windows),
// sizes the window and the first layout by it, takes the zoom's keys out of
// the input and builds the fonts before each frame (text_scale.hpp).
//
// Main thread only. Set up after SDL's video and before the window.

#include <SDL.h>

#include "zoom_keys.hpp"
#include "text_scale.hpp"

class DesktopText {
public:
    // text_size: the zoom in percent, kept by the "Settings" window; the
    // zoom keys change it, and each frame's fonts follow it.
    explicit DesktopText(int& text_size);

    // How much larger than at scale 1 the window and the first layout open:
    // the desktop's scale, as far as the display's usable area allows.
    float window_scale(int base_width, int base_height) const;

    // An event for the zoom (a zoom key, Ctrl with the wheel), or a move of
    // the window to another display, whose scale is then taken. True when
    // the event must not be handed to Dear ImGui.
    bool take(const SDL_Event& event, SDL_Window* window);

    // Before each frame, outside it: fonts and style at the desktop's scale
    // times the zoom, built again only when that changed.
    void before_frame();

private:
    int& text_size_;
    float desktop_scale_ = 1.0f; // the desktop's scale, 1 at 96 DPI
    ZoomKeys keys_;
    TextScale fonts_;
};
