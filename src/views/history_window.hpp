#pragma once
// The "History" window over the record of changes (history.hpp), and the
// moment the views show: live (the mirrors as they are) or an entry chosen
// in the window, the views then showing the mirrors as they were right after
// it, read-only, under a banner with "Back to live".
//
// Choosing: a click on an entry, the slider, Left and Right (one entry),
// PageUp and PageDown (the previous and next Step marker), End and "Back to
// live" (the present). Events keep arriving meanwhile: they change the live
// mirrors and the record, not the moment shown.
//
// Main thread only: the frame driver calls update before the views draw and
// draw after them; the views call the banner, the cell menu and the input
// refusal while they draw their windows.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "views/history.hpp"

class Watches;

class HistoryWindow {
public:
    // Most values a cell's menu lists.
    static constexpr std::size_t cell_menu_limit = 64;

    explicit HistoryWindow(History& record_) : record(record_) {}
    HistoryWindow(const HistoryWindow&) = delete;
    HistoryWindow& operator=(const HistoryWindow&) = delete;

    // At the top of a frame: a chosen entry that the record has dropped
    // since gives way to the oldest it holds.
    void update();
    // The window titled "History".
    void draw();

    bool showing_past() const { return chosen_.has_value(); }
    std::optional<std::uint64_t> chosen() const { return chosen_; }
    // Shows the mirrors right after entry (clamped to the entries held);
    // nothing while the record is empty.
    void choose(std::uint64_t entry);
    void back_to_live() { chosen_.reset(); }

    // While showing the past: the mirrors shown, and whether the chosen
    // entry changed a cell (a word, for the instruction memory).
    const Mirrors& shown() const { return shown_; }
    bool highlighted(MirrorId mirror, std::size_t cell) const;

    // "as of 12:03:04.123, entry 5 of 1024"; empty while live.
    std::string banner_text() const;
    // In the window being drawn: the banner line with its "Back to live"
    // button, while showing the past.
    void draw_banner();
    // In the window being drawn, while showing the past: typing or a paste
    // into it this frame is refused with one line on standard error.
    void refuse_input(const std::string& view_name);
    // In the window being drawn: the popup listing a cell's values, newest
    // first, each with its time and cause; choosing one shows its moment.
    // open_cell: the cell right-clicked this frame, if any. With watches,
    // the menu begins with their items, a value typed in base (the view's).
    void cell_menu(MirrorId mirror, std::optional<std::size_t> open_cell, int base = 16);

    History& record;
    // Not owned; none: the cell menu lists values only.
    Watches* watches = nullptr;

private:
    std::optional<std::uint64_t> chosen_;
    Mirrors shown_;
    std::bitset<256> changed_[3];
    bool scroll_to_chosen_ = false;
    std::uint64_t last_seen_ = 0;  // the newest entry at the previous draw
    MirrorId menu_mirror_ = MirrorId::none;
    std::size_t menu_cell_ = 0;
    int menu_base_ = 16;
    std::vector<CellValue> menu_values_;
};
