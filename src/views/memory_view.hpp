#pragma once
// The mirror of one of the simulator's memories: 256 cells shown as bytes in
// a hex memory editor window. "load" and "write" events of the matching
// component are applied by handle_message. An edit in the editor (typed or
// pasted) changes the mirror and, while send_edits is set, goes to the
// simulator as one "write" command per cell it touched, in the register
// edit's form: {"address": cell, "value": the cell's whole value}. Every byte
// that an event gave a new value is highlighted in the editor until its fade
// ends; a byte the user typed is not, but is outlined instead for as long as
// no event has written its cell since.
//
// Main thread only: the frame driver calls draw once per frame and
// handle_message for every envelope whose origin is this memory. The editor
// reads and writes memory in place, during draw, on the same thread; the
// commands go out on app->hub.bus at the end of draw.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "include/imgui_memory_editor.hpp"
#include "messaging/application.hpp"
#include "messaging/message.hpp"
#include "views/change_marks.hpp"
#include "views/history.hpp"

class HistoryWindow;
class Watches;

// Cell is std::uint32_t for the instruction memory (word k at editor
// addresses 4k to 4k+3, in the host's byte order) and std::uint8_t for the
// data memory.
template <class Cell>
class MemoryView {
public:
    static constexpr std::size_t cell_count = 256;

    // Cell 0 takes initial_value, the others 0; name is the window title.
    MemoryView(Cell initial_value, std::string name);
    MemoryView(const MemoryView&) = delete;
    MemoryView& operator=(const MemoryView&) = delete;

    // The editor's window over the whole mirror, base address 0.
    void draw();

    // Applies a "load" or "write" event whole, or refuses it whole with one
    // line on standard error; other sub-types are ignored. Marks each byte
    // whose value it changed, and ends the edited mark of every byte of the
    // cells it wrote.
    void handle_message(const Message& message);

    // What the user's own edits of a byte left: none once an event has
    // written its cell since (or it was never edited); panel_only when the
    // last edit was not sent; sent when it went out as a command.
    enum class Edit : std::uint8_t { none, panel_only, sent };
    // The tooltip of an edited byte.
    static const char* edit_note(Edit edit);
    // The outline of an edited byte: a green, apart from the change's dark
    // orange fill, the selection's blue and the editor's white range and
    // preview boxes, and bright enough against all of them and the window's
    // dark background for the 3:1 contrast that a mark needs.
    static inline const ImVec4 edit_outline{0.31f, 0.86f, 0.47f, 1.0f};
    static ImU32 edit_color();

    std::string name;
    std::array<Cell, cell_count> memory{};
    MemoryEditor editor;
    // One mark per byte as the editor shows them (a word's four bytes apart).
    ChangeMarks changes{sizeof(memory)};
    // Not owned; none: nothing is recorded and the view is always live.
    // Applied events and the user's edits are recorded in its record; while
    // it shows the past, the editor shows that moment, read-only, under its
    // banner.
    HistoryWindow* history = nullptr;
    // Not owned; none: no watches. Every cell an applied event writes is
    // reported there while it checks.
    Watches* watches = nullptr;
    // Not owned; none: edits are never sent. Edits go out on its bus while
    // send_edits is set (the "Settings" switch, copied by the frame driver).
    Application* app = nullptr;
    bool send_edits = false;

    static constexpr MirrorId mirror_id =
        sizeof(Cell) == 4 ? MirrorId::instruction_memory : MirrorId::data_memory;

private:
    bool showing_past() const;
    // Sends a "write" command of each cell edited in this draw.
    void send_edited_cells();

    std::array<Edit, cell_count * sizeof(Cell)> edits_{};
    // Cells the user edited in this draw, in the order edited, each once in a row.
    std::vector<std::size_t> edited_cells_;
    // The moment shown while showing the past, as the editor's bytes.
    std::array<Cell, cell_count> past_{};
};

using InstructionMemoryView = MemoryView<std::uint32_t>;
using DataMemoryView = MemoryView<std::uint8_t>;

extern template class MemoryView<std::uint32_t>;
extern template class MemoryView<std::uint8_t>;
