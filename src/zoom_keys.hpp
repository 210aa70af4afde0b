#pragma once
// The zoom's keys, taken out of the input before Dear ImGui sees it:
// Ctrl+= and Ctrl++ step the text size up, Ctrl+- steps it down, Ctrl+0
// returns it to the desktop's scale (the keypad's +, - and 0 too), and the
// wheel turned with Ctrl held steps it up or down. None of them reaches a
// field being edited: the key events, their repeats and releases, and the
// text a zoom key types are all taken here.
//
// Main thread only.

#include <optional>

#include <SDL.h>

class ZoomKeys {
public:
    enum class Step { up, down, reset };

    // True when the event is the zoom's and must not be handed on; a key
    // press, a repeat or a wheel turn also gives its step.
    bool take(const SDL_Event& event, std::optional<Step>& step);

private:
    bool ctrl_ = false;        // Ctrl as the last key event left it
    bool zoom_typing_ = false; // text from here to the next key event is a zoom key's
};
