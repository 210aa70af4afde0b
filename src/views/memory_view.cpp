/*
 * Keeps a 256-cell mirror of one simulator memory and wires a hex editor to it. The constructor
 * installs callbacks that highlight changed bytes, outline bytes the user typed and record each
 * typed byte. draw points the editor at either the live mirror or a copy of the moment the history
 * shows. Each byte typed during draw queues its cell in edited_cells_, and send_edited_cells, run
 * at the end of draw, turns each queued cell into one write command and empties the queue.
 * handle_message applies load and write events; edits_ and changes are indexed by byte, not by
 * cell.
 */
#include "views/memory_view.hpp"

#include <bit>

#include "messaging/console.hpp"
#include "messaging/mirror_event.hpp"
#include "messaging/wire_names.hpp"
#include "views/history_window.hpp"
#include "views/watches.hpp"

namespace {

// The shift that brings byte b of a cell in memory (host order) to the low
// eight bits of its value.
template <class Cell>
constexpr std::size_t host_byte_shift(std::size_t b) {
    // On a little-endian host byte 0 is the low byte, so for a uint32_t cell b=1 gives shift 8. On
    // a big-endian host byte 0 holds the high bits, so b=0 gives 8*(4-1-0)=24. For a one-byte cell
    // the shift is always 0.
    return 8 * (std::endian::native == std::endian::little ? b : sizeof(Cell) - 1 - b);
}

}  // namespace

template <class Cell>
MemoryView<Cell>::MemoryView(Cell initial_value, std::string name_) : name(std::move(name_)) {
    memory[0] = initial_value;
    // The past shows the chosen entry's cells at full strength.
    editor.highlight_fn = [this](const ImU8*, std::size_t offset) {
        // Offsets are byte offsets and dividing by sizeof(Cell) gives the cell, so in the
        // instruction memory offset 9 is cell 2. In the live view a byte stays highlighted while
        // its change level is above zero.
        return showing_past() ? history->highlighted(mirror_id, offset / sizeof(Cell)) : changes.level(offset) > 0;
    };
    editor.highlight_color_fn = [this](const ImU8*, std::size_t offset) {
        return showing_past() ? ImGui::ColorConvertFloat4ToU32(ChangeMarks::color) : changes.packed_color(offset);
    };
    // A byte the user typed is the user's own change: it shows none, and is
    // outlined until the simulator writes its cell.
    editor.write_fn = [this](ImU8* bytes, std::size_t offset, ImU8 value) {
        const std::size_t cell = offset / sizeof(Cell);
        // When bytes is memory's own storage, before must be read ahead of the store; after the
        // store memory[cell] already holds the new value that change records.
        const Cell before = memory[cell];
        const bool sending = send_edits && app != nullptr;
        bytes[offset] = value;
        // Drops the byte's change mark, so a typed byte shows no change.
        changes.forget(offset);
        edits_[offset] = sending ? Edit::sent : Edit::panel_only;
        // Only a repeat in a row is skipped. Typing two bytes of word 3 queues 3 once, but editing
        // 3, then 5, then 3 again queues 3, 5, 3, and cell 3 is sent twice.
        if (sending && (edited_cells_.empty() || edited_cells_.back() != cell)) edited_cells_.push_back(cell);
        if (history != nullptr) {
            // The last argument is 1 only when this edit also goes out as a command.
            history->record.begin(EntryKind::user_edit, mirror_id, sending ? 1 : 0);
            history->record.change(cell, before, memory[cell]);
        }
    };
    // The past shows what the cells held then, not today's edits.
    editor.outline_fn = [this](const ImU8*, std::size_t offset) {
        return edits_[offset] != Edit::none && !showing_past();
    };
    editor.outline_color = edit_color();
    editor.cell_hover_fn = [this](std::size_t offset) {
        // In the live view, hovering a byte the user edited shows edit_note's text for its state.
        if (edits_[offset] != Edit::none && !showing_past()) ImGui::SetTooltip("%s", edit_note(edits_[offset]));
    };
}

template <class Cell>
ImU32 MemoryView<Cell>::edit_color() {
    return ImGui::ColorConvertFloat4ToU32(edit_outline);
}

template <class Cell>
const char* MemoryView<Cell>::edit_note(Edit edit) {
    switch (edit) {
        case Edit::panel_only:
            return "Edited here, in the panel only: the simulator was not told, and its next write of this "
                   "cell replaces it";
        case Edit::sent:
            return "Edited here and sent to the simulator as a \"write\"; its event for this cell has not "
                   "come yet";
        case Edit::none: break;
    }
    // Edit::none, and any value outside the enum, gets an empty note; the hover callback never
    // asks for none.
    return "";
}

template <class Cell>
bool MemoryView<Cell>::showing_past() const {
    return history != nullptr && history->showing_past();
}

template <class Cell>
void MemoryView<Cell>::draw() {
    ImU8* bytes = reinterpret_cast<ImU8*>(memory.data());
    // Reset every frame, so that leaving the past gives back an editable view without a banner.
    editor.read_only = false;
    editor.banner_fn = nullptr;
    if (showing_past()) {
        const Mirrors& shown = history->shown();
        // Four-byte cells are the instruction memory. Copying into past_ gives the editor storage
        // for this frame without touching the live mirror.
        if constexpr (sizeof(Cell) == 4) past_ = shown.instruction_memory;
        else past_ = shown.data_memory;
        bytes = reinterpret_cast<ImU8*>(past_.data());
        editor.read_only = true;
        editor.banner_fn = [this] {
            history->draw_banner();
            history->refuse_input(name);
        };
    }
    if (history != nullptr) {
        // An offset of MemoryEditor::none becomes nullopt; any other byte offset becomes its cell
        // index.
        editor.cell_menu_fn = [this](std::size_t offset) {
            history->cell_menu(mirror_id, offset == MemoryEditor::none ? std::nullopt
                                                                       : std::optional(offset / sizeof(Cell)));
        };
    }
    editor.draw_window(name.c_str(), bytes, sizeof(memory), 0);
    // Runs after the editor has drawn, so every cell that write_fn queued in this frame is already
    // in the list.
    send_edited_cells();
}

template <class Cell>
void MemoryView<Cell>::send_edited_cells() {
    if (app == nullptr) {
        // The queue is still emptied, so cells queued now are never sent by a later draw.
        edited_cells_.clear();
        return;
    }
    const std::string destination(sizeof(Cell) == 4 ? wire::instruction_memory : wire::data_memory);
    for (const std::size_t cell : edited_cells_) {
        Message data = Message::object();
        data[wire::key_address] = cell;
        // The whole cell is read from the live mirror after all of this frame's edits, so two
        // bytes typed into one word go out as that word's final value.
        data[wire::key_value] = static_cast<std::uint32_t>(memory[cell]);
        console_err().write(compact_text(data) + "\n");
        app->hub.bus.send(MessageKind::command, std::string(wire::sub_write), data, name, destination);
    }
    edited_cells_.clear();
}

template <class Cell>
void MemoryView<Cell>::handle_message(const Message& message) {
    // Events are read against memory_mirror; this assertion ties that mirror's cell count to this
    // array's size.
    static_assert(memory_mirror.cell_count == cell_count);
    const MirrorEvent event = read_mirror_event(message, memory_mirror);
    if (event.refused()) return report_refused_event(name, event);
    // Only load and write events are recorded; other sub-types open no entry.
    History* record = history != nullptr && event.kind != MirrorEvent::Kind::other ? &history->record : nullptr;
    if (record != nullptr) {
        record->begin(event.kind == MirrorEvent::Kind::load ? EntryKind::load_event : EntryKind::write_event,
                      mirror_id);
    }
    // Decided once per event, not once per cell.
    Watches* watching = watches != nullptr && watches->watching(mirror_id) ? watches : nullptr;
    for (std::size_t k = 0; k < event.values.size(); ++k) {
        const std::size_t cell = event.first + k;
        const Cell value = static_cast<Cell>(event.values[k]);
        // The simulator wrote the cell: what it holds is the simulator's again.
        for (std::size_t b = 0; b < sizeof(Cell); ++b) edits_[cell * sizeof(Cell) + b] = Edit::none;
        // The record and the watches get the old value before the store, even when the new value
        // equals it, so a write of the same value still reaches both.
        if (record != nullptr) record->change(cell, memory[cell], value);
        if (watching != nullptr) watching->written(mirror_id, cell, memory[cell], value);
        // An unchanged value leaves no change mark.
        if (value == memory[cell]) continue;
        // The bytes of the cell as the editor shows them, in the host's order.
        for (std::size_t b = 0; b < sizeof(Cell); ++b) {
            const unsigned shift = static_cast<unsigned>(host_byte_shift<Cell>(b));
            // Example: a word going from 0x00001200 to 0x00341200 on a little-endian host differs
            // only under shift 16, so only byte 2 of the cell (editor offset 4*cell+2) is marked.
            if (((value ^ memory[cell]) >> shift) & 0xFFu) changes.mark(cell * sizeof(Cell) + b);
        }
        memory[cell] = value;
    }
}

// Explicit instantiations for the two cell types that the header declares extern.
template class MemoryView<std::uint32_t>;
template class MemoryView<std::uint8_t>;
