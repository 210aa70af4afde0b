// The zoom's keys: which events are the zoom's (and so never reach Dear
// ImGui, nor a field being edited), and the step each gives.

#include "zoom_keys.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Step = ZoomKeys::Step;

SDL_Event key(Uint32 type, SDL_Keycode sym, Uint16 mod, bool repeat = false) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}
SDL_Event down(SDL_Keycode sym, Uint16 mod = KMOD_LCTRL, bool repeat = false) { return key(SDL_KEYDOWN, sym, mod, repeat); }
SDL_Event up(SDL_Keycode sym, Uint16 mod = KMOD_LCTRL) { return key(SDL_KEYUP, sym, mod); }
SDL_Event text(const char* t) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, t, sizeof e.text.text - 1);
    return e;
}
SDL_Event wheel(int y, Uint32 direction = SDL_MOUSEWHEEL_NORMAL) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = y;
    e.wheel.direction = direction;
    return e;
}

struct Expect {
    SDL_Event event;
    bool taken;
    std::optional<Step> step;
};

struct Case {
    const char* name;
    std::vector<Expect> events;
};

class ZoomKeysCase : public testing::TestWithParam<Case> {};

TEST_P(ZoomKeysCase, TakesTheZoomsEventsAndGivesTheirSteps) {
    ZoomKeys keys;
    int i = 0;
    for (const Expect& e : GetParam().events) {
        std::optional<Step> step;
        EXPECT_EQ(keys.take(e.event, step), e.taken) << "event " << i;
        EXPECT_EQ(step, e.step) << "event " << i;
        ++i;
    }
}

constexpr Uint16 ctrl = KMOD_LCTRL;
constexpr Uint16 ctrl_shift = KMOD_LCTRL | KMOD_LSHIFT;

INSTANTIATE_TEST_SUITE_P(
    Events, ZoomKeysCase,
    testing::Values(
        // Ctrl down, =, its text, its repeat and its text, = up, Ctrl up.
        Case{"ctrl_equals_held",
             {{down(SDLK_LCTRL), false, {}},
              {down(SDLK_EQUALS), true, Step::up},
              {text("="), true, {}},
              {down(SDLK_EQUALS, ctrl, true), true, Step::up},
              {text("="), true, {}},
              {up(SDLK_EQUALS), true, {}},
              {up(SDLK_LCTRL, 0), false, {}}}},
        Case{"ctrl_plus_minus_zero_and_the_keypad",
             {{down(SDLK_PLUS, ctrl_shift), true, Step::up},
              {down(SDLK_KP_PLUS), true, Step::up},
              {down(SDLK_MINUS), true, Step::down},
              {down(SDLK_KP_MINUS), true, Step::down},
              {down(SDLK_0), true, Step::reset},
              {down(SDLK_KP_0), true, Step::reset}}},
        // Typed into a field: the same keys without Ctrl, with AltGr (Ctrl
        // and Alt), and other Ctrl chords are not the zoom's; their text goes on.
        Case{"not_the_zooms",
             {{down(SDLK_EQUALS, 0), false, {}},
              {text("="), false, {}},
              {down(SDLK_0, KMOD_LSHIFT), false, {}},
              {text("0"), false, {}},
              {down(SDLK_0, KMOD_RALT | KMOD_LCTRL), false, {}},
              {text("}"), false, {}},
              {down(SDLK_v), false, {}},
              {down(SDLK_1), false, {}},
              {text("1"), false, {}}}},
        // The text after a zoom key is taken only up to the next key event.
        Case{"text_after_the_next_key_goes_on",
             {{down(SDLK_MINUS), true, Step::down},
              {up(SDLK_MINUS, 0), false, {}},
              {text("a"), false, {}}}},
        // The wheel with Ctrl held zooms (either direction setting); without, it scrolls.
        Case{"wheel",
             {{wheel(1), false, {}},
              {down(SDLK_RCTRL, KMOD_RCTRL), false, {}},
              {wheel(1), true, Step::up},
              {wheel(-2), true, Step::down},
              {wheel(1, SDL_MOUSEWHEEL_FLIPPED), true, Step::down},
              {wheel(0), false, {}},
              {up(SDLK_RCTRL, 0), false, {}},
              {wheel(-1), false, {}}}}),
    [](const testing::TestParamInfo<Case>& c) { return std::string(c.param.name); });

}  // namespace
