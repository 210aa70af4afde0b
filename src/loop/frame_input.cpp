/*
 * Splits the SDL event stream into frames so that a frame changes each key and mouse button at
 * most once. next hands on first the event held back last frame, then what the poll function
 * gives, and records each change in per-frame arrays that start_frame clears. The first event that
 * would change an input a second time, or text after a key that edits text, is held and closes the
 * frame. apply_mouse_buttons and apply_modifiers then overwrite Dear ImGui's IO with the state
 * left by the events handed on.
 */
#include "loop/frame_input.hpp"

#include <utility>

#include "imgui.h"

FrameInput::FrameInput(Poll poll) : poll_(std::move(poll)) {}

namespace {

// Keys whose press a text field takes after the frame's characters: a
// character typed after one of them in the same frame would be put in first.
bool edits_text(SDL_Scancode scancode) {
    switch (scancode) {
    case SDL_SCANCODE_BACKSPACE:
    case SDL_SCANCODE_DELETE:
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
    case SDL_SCANCODE_ESCAPE:
    case SDL_SCANCODE_TAB:
    case SDL_SCANCODE_LEFT:
    case SDL_SCANCODE_RIGHT:
    case SDL_SCANCODE_UP:
    case SDL_SCANCODE_DOWN:
    case SDL_SCANCODE_HOME:
    case SDL_SCANCODE_END:
    case SDL_SCANCODE_PAGEUP:
    case SDL_SCANCODE_PAGEDOWN:
    case SDL_SCANCODE_INSERT:
        return true;
    default:
        return false;
    }
}

}  // namespace

// Clears only the per-frame flags: key_down_ and button_down_ carry over, and held_ stays, so next
// hands it on first.
void FrameInput::start_frame() {
    frame_closed_ = false;
    text_key_pressed_ = false;
    key_changed_.fill(false);
    button_changed_.fill(false);
    button_pressed_.fill(false);
}

FrameInput::Change FrameInput::change_of(const SDL_Event& event) {
    Change c;
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        // An out-of-range scancode yields no change, so the event is still handed on but never
        // holds the frame back.
        if (event.key.keysym.scancode >= 0 && event.key.keysym.scancode < SDL_NUM_SCANCODES) {
            c = {Change::Input::key, static_cast<int>(event.key.keysym.scancode), event.type == SDL_KEYDOWN};
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        // SDL numbers buttons from 1, so index 0 is never set and buttons 8 and above are not
        // tracked.
        if (event.button.button < button_count) {
            c = {Change::Input::button, event.button.button, event.type == SDL_MOUSEBUTTONDOWN};
        }
        break;
    default:
        break;
    }
    return c;
}

bool& FrameInput::state_of(const Change& c) {
    return c.input == Change::Input::key ? key_down_[static_cast<std::size_t>(c.index)]
                                         : button_down_[static_cast<std::size_t>(c.index)];
}

bool& FrameInput::changed_in_frame(const Change& c) {
    return c.input == Change::Input::key ? key_changed_[static_cast<std::size_t>(c.index)]
                                         : button_changed_[static_cast<std::size_t>(c.index)];
}

bool FrameInput::next(SDL_Event& event) {
    if (frame_closed_) return false;
    if (held_) {
        event = *held_;
        held_.reset();
    } else if (!poll_(event)) {
        return false;
    }
    // A text event changes no key state, so this flag is the only thing that can hold it back.
    if (event.type == SDL_TEXTINPUT && text_key_pressed_) {
        // Dear ImGui's text field takes a frame's characters before its
        // keys: this text, typed after Backspace or Enter, goes after them.
        held_ = event;
        frame_closed_ = true;
        return false;
    }
    const Change c = change_of(event);
    // A key repeat leaves the state as it is and passes freely. Example: A down then A up in one
    // frame; the up finds A already changed and is held for the next frame.
    if (c.input != Change::Input::none && state_of(c) != c.down) {
        if (changed_in_frame(c)) {
            // A second change of this key or button: it and what follows it
            // are the next frame's.
            held_ = event;
            frame_closed_ = true;
            return false;
        }
        changed_in_frame(c) = true;
        state_of(c) = c.down;
        if (c.input == Change::Input::button && c.down) button_pressed_[static_cast<std::size_t>(c.index)] = true;
        if (c.input == Change::Input::key && c.down && edits_text(event.key.keysym.scancode)) text_key_pressed_ = true;
    }
    return true;
}

void FrameInput::apply_mouse_buttons(ImGuiIO& io) const {
    // With nothing held, SDL's own button state matches the events handed on, so the back end's
    // values stand.
    if (!holding()) return;
    const auto down = [&](int sdl_button) {
        const auto b = static_cast<std::size_t>(sdl_button);
        return button_down_[b] || button_pressed_[b];
    };
    io.MouseDown[0] = down(SDL_BUTTON_LEFT);
    io.MouseDown[1] = down(SDL_BUTTON_RIGHT);
    io.MouseDown[2] = down(SDL_BUTTON_MIDDLE);
}

void FrameInput::apply_modifiers(const SDL_Event& event, ImGuiIO& io) {
    if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP) return;
    const Uint16 mod = event.key.keysym.mod;
    io.KeyShift = (mod & KMOD_SHIFT) != 0;
    io.KeyCtrl = (mod & KMOD_CTRL) != 0;
    io.KeyAlt = (mod & KMOD_ALT) != 0;
#ifdef _WIN32
    // On Windows the Super key is always reported as not held.
    io.KeySuper = false;
#else
    io.KeySuper = (mod & KMOD_GUI) != 0;
#endif
}
