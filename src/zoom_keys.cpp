/*
 * Sorts SDL events into zoom steps: take() tracks Ctrl from every key event, claims Ctrl-held zoom
 * keys (unless Alt is held too) along with the text they type, and turns a wheel turn made with
 * Ctrl held into a step up or down.
 */
#include "zoom_keys.hpp"

namespace {

std::optional<ZoomKeys::Step> step_of(SDL_Keycode key) {
    switch (key) {
    case SDLK_EQUALS:
    case SDLK_PLUS:
    case SDLK_KP_PLUS:
        return ZoomKeys::Step::up;
    case SDLK_MINUS:
    case SDLK_KP_MINUS:
        return ZoomKeys::Step::down;
    case SDLK_0:
    case SDLK_KP_0:
        return ZoomKeys::Step::reset;
    default:
        return std::nullopt;
    }
}

}  // namespace

bool ZoomKeys::take(const SDL_Event& event, std::optional<Step>& step) {
    step.reset();
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const Uint16 mod = event.key.keysym.mod;
        ctrl_ = (mod & KMOD_CTRL) != 0;
        // Ctrl with Alt is AltGr on many layouts: a character, not a zoom.
        const auto zoom = step_of(event.key.keysym.sym);
        const bool taken = zoom && ctrl_ && (mod & KMOD_ALT) == 0;
        // Only a press or repeat marks the following text input as the zoom's; any other key event
        // clears the mark.
        zoom_typing_ = taken && event.type == SDL_KEYDOWN;
        if (taken && event.type == SDL_KEYDOWN) step = zoom;
        return taken;
    }
    case SDL_TEXTINPUT:
        return zoom_typing_;
    case SDL_MOUSEWHEEL:
        // Ctrl here is as the last key event left it, and a zero vertical turn gives no step.
        if (!ctrl_ || event.wheel.y == 0) return false;
        // A flipped wheel inverts y: y = 1 unflipped gives up, y = 1 flipped gives down.
        step = (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) == (event.wheel.y > 0) ? Step::down : Step::up;
        return true;
    default:
        return false;
    }
}
