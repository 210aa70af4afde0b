#include "first_layout.hpp"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "imgui.h"

// The "Main" window and "Settings" on the left, the register file beside
// them, "History" under them, the instruction and data memories stacked on
// the right.
const char* const first_layout_ini =
    "[Window][Main]\n"
    "Pos=10,30\n"
    "Size=200,380\n"
    "Collapsed=0\n"
    "\n"
    "[Window][register_file]\n"
    "Pos=220,30\n"
    "Size=300,470\n"
    "Collapsed=0\n"
    "\n"
    "[Window][instruction_memory]\n"
    "Pos=530,30\n"
    "Size=600,330\n"
    "Collapsed=0\n"
    "\n"
    "[Window][data_memory]\n"
    "Pos=530,370\n"
    "Size=600,330\n"
    "Collapsed=0\n"
    "\n"
    "[Window][Settings]\n"
    "Pos=10,420\n"
    "Size=200,114\n"
    "Collapsed=0\n"
    "\n"
    "[Window][History]\n"
    "Pos=10,540\n"
    "Size=510,170\n"
    "Collapsed=0\n"
    "\n";

std::string scaled_first_layout(float scale) {
    std::istringstream in(first_layout_ini);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        int x = 0, y = 0;
        char name[8] = {};
        if (std::sscanf(line.c_str(), "%4[PosSize]=%d,%d", name, &x, &y) == 3) {
            const auto scaled = [scale](int v) { return static_cast<int>(std::lround(static_cast<float>(v) * scale)); };
            line = std::string(name) + "=" + std::to_string(scaled(x)) + "," + std::to_string(scaled(y));
        }
        out += line + "\n";
    }
    return out;
}

void load_first_layout_unless_saved(float scale) {
    const char* saved = ImGui::GetIO().IniFilename;
    if (saved == nullptr) return;
    // A file that opens is Dear ImGui's to read, even an empty one: read now,
    // so that the panel's own settings in it hold from the first frame on.
    if (std::FILE* file = std::fopen(saved, "rb")) {
        std::fclose(file);
        ImGui::LoadIniSettingsFromDisk(saved);
        return;
    }
    ImGui::LoadIniSettingsFromMemory(scaled_first_layout(scale).c_str());
}
