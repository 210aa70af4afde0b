#pragma once
// The windows' first layout: where they open when the working directory
// holds no imgui.ini, side by side in the 1280 x 720 window (in a window that
// many times larger at a desktop's scale, each position and size scaled by
// it). Once Dear ImGui
// has written imgui.ini (at exit, or soon after a window moves), that file
// is read instead, so the user's own layout is kept.

#include <string>

// The layout, in Dear ImGui's settings format.
extern const char* const first_layout_ini;

// The layout with every position and size multiplied by scale, rounded.
std::string scaled_first_layout(float scale);

// Gives the current Dear ImGui context the first layout, at a scale, when
// its settings file (io.IniFilename) cannot be read; reads the file when it
// can. Main thread; after the context's creation and its settings handlers,
// before its first frame, which would otherwise read the file.
void load_first_layout_unless_saved(float scale = 1.0f);
