#pragma once
// Watches on cells of the mirrors: "Stop when this changes" and "Stop when
// this equals..." a value, set from a register's or a byte's context menu
// (for the instruction memory, the byte's word) and listed in the "Main"
// window, which stops a run of steps when an event meets one.
//
// A watch is met by an applied event that writes its cell: "changes" when
// the event gives the cell another value than it held, "equals" when the
// cell holds the value after the event (written again with it included).
// The views report every cell an event writes (written) while checking is
// on, which the frame driver keeps on while a run goes; the first watch met
// waits in met() until taken.
//
// Main thread only: the views report while the frame driver applies events
// (in a frame, or between frames while a run sends its steps); the menus and
// the list draw in the frame.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "views/history.hpp"

struct Watch {
    MirrorId mirror;
    std::size_t cell;
    bool equals;          // false: met when the cell changes
    std::uint32_t value;  // for equals
    int base;             // the view's base the value is shown in: 2, 8, 10 or 16

    bool operator==(const Watch&) const = default;
};

// A watch met, by the write of its cell from old_value to new_value.
struct WatchMet {
    Watch watch;
    std::uint32_t old_value;
    std::uint32_t new_value;
};

class Watches {
public:
    // Text typed for "equals", terminator included: 32 binary digits.
    static constexpr std::size_t value_capacity = 40;

    // Adds a watch unless the same is listed; true when added.
    bool add(const Watch& watch);
    void remove(std::size_t index);
    const std::vector<Watch>& list() const { return list_; }

    // Events meet watches while on.
    void set_checking(bool on);
    // An event is about to be applied to mirror: whether its writes need
    // reporting (checking is on and a watch is on one of its cells).
    bool watching(MirrorId mirror) const {
        return checking_ && watched_[static_cast<std::size_t>(mirror)] > 0;
    }
    // The event being applied writes new_value into cell, which held
    // old_value.
    void written(MirrorId mirror, std::size_t cell, std::uint32_t old_value, std::uint32_t new_value);
    // The first watch met since the last take, if any; taking clears it.
    std::optional<WatchMet> take_met();

    // "REG 3 changes", "data_memory [20] equals 05", "REG 3 equals 101 (BIN)".
    static std::string describe(const Watch& watch);
    // A value of the watch's cell in its base: registers in the view's base,
    // data bytes as two hex digits, instruction words as eight.
    static std::string value_text(const Watch& watch, std::uint32_t value);
    // Reads a value typed in base (2, 8, 10 or 16; white space around it
    // allowed) that fits max; none, with the reason in *reason, otherwise.
    static std::optional<std::uint32_t> parse_value(const char* text, int base, std::uint32_t max,
                                                    std::string* reason = nullptr);

    // In a cell's context menu, while it is open: the two items, and after
    // "Stop when this equals..." the field for its value (Enter adds the
    // watch and closes the menu). opened: the menu opened in this frame.
    void menu_items(MirrorId mirror, std::size_t cell, int base, bool opened);
    // In the "Main" window: the watches, each with its remove button.
    void draw_list();

private:
    std::vector<Watch> list_;
    std::array<int, 4> watched_{};  // watches on each mirror
    bool checking_ = false;
    std::optional<WatchMet> met_;
    // The menu's "equals" field.
    bool entering_ = false;
    bool focus_field_ = false;
    std::array<char, value_capacity> typed_{};
    std::string refusal_;
};
