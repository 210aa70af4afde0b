#pragma once
// The record of every change the mirrors took: each applied event (its cells
// with their old and new values), each edit the user made, and each command
// the panel sent, as markers without cells. It holds at most `capacity`
// entries and `capacity` cell changes; past either, the oldest entries are
// dropped. From the record it gives back the mirrors as they were right
// after any entry it still holds.
//
// Reconstruction: the record keeps the mirrors as they were before its
// oldest entry (the base), and a copy of them (a checkpoint) after the entry
// that completes every checkpoint_every changes. A moment is the nearest
// checkpoint at or before it with at most checkpoint_every changes replayed
// on top, whatever the size of the record.
//
// Recording an event is a few stores per cell and allocates nothing once the
// record has grown to its capacity (the rings grow as they fill, so an empty
// record costs nothing).
//
// Main thread only: the views and the control window record while the frame
// driver runs them; the "History" window reads.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

enum class MirrorId : std::uint8_t { register_file, instruction_memory, data_memory, none };

// The three mirrors' cells.
struct Mirrors {
    std::array<std::uint8_t, 16> registers{};
    std::array<std::uint32_t, 256> instruction_memory{};
    std::array<std::uint8_t, 256> data_memory{};

    std::uint32_t get(MirrorId mirror, std::size_t cell) const;
    void set(MirrorId mirror, std::size_t cell, std::uint32_t value);
    bool operator==(const Mirrors&) const = default;
};

// The cell count of a mirror; 0 for none.
std::size_t mirror_cells(MirrorId mirror);
// "register_file", "instruction_memory", "data_memory"; "" for none.
const char* mirror_name(MirrorId mirror);

// What an entry is.
enum class EntryKind : std::uint8_t {
    load_event,      // a "load" event applied to a mirror
    write_event,     // a "write" event applied to a mirror
    user_edit,       // the user set a register or a byte
    step_sent,       // markers: the command the panel sent
    init_im_sent,
    init_reg_sent,
    ping_test_sent,  // detail: the payload size
};

// One cell's change in an entry.
struct CellChange {
    std::uint16_t cell;
    std::uint32_t old_value;
    std::uint32_t new_value;
};

struct HistoryEntry {
    std::int64_t time_us;          // system clock, microseconds since its epoch
    std::uint64_t first_change;    // the sequence number of its first cell change
    std::uint32_t change_count;
    EntryKind kind;
    MirrorId mirror;               // none for the markers
    std::uint16_t detail;          // a ping test's payload; for a register edit, 1: its write was sent
};

// A value a cell had, and what set it.
struct CellValue {
    std::uint64_t entry;  // 0: the value it had before the oldest entry held
    std::uint32_t value;
};

class History {
public:
    using Time = std::chrono::system_clock::time_point;
    static constexpr std::size_t default_capacity = 1'000'000;
    static constexpr std::size_t min_capacity = 1024;  // above the largest event (256 cells)
    static constexpr std::size_t checkpoint_every = 1024;  // changes, a marker counting as one

    // start: the mirrors before the first entry. capacity: at least min_capacity.
    explicit History(const Mirrors& start = {}, std::size_t capacity = default_capacity);
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    // Off: nothing is recorded (what is held stays).
    bool enabled = true;

    // The time the entries begun from now on carry.
    void set_time(Time now) { now_us_ = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count(); }

    // Starts an entry; its cells follow with change().
    void begin(EntryKind kind, MirrorId mirror = MirrorId::none, std::uint16_t detail = 0);
    // A cell of the entry begun last took new_value in place of old_value.
    void change(std::size_t cell, std::uint32_t old_value, std::uint32_t new_value);

    // Entries are numbered from 1 in the order recorded, and keep their
    // numbers when older ones are dropped. first() to last() are held;
    // an empty record has last() == first() - 1.
    std::uint64_t first() const { return first_entry_ + 1; }
    std::uint64_t last() const { return next_entry_; }
    bool empty() const { return next_entry_ == first_entry_; }
    bool holds(std::uint64_t entry) const { return entry >= first() && entry <= last(); }

    const HistoryEntry& entry(std::uint64_t number) const;
    // The cell changes of a held entry, in the order recorded.
    std::vector<CellChange> changes(std::uint64_t number) const;

    // The mirrors right after entry `number` (first() - 1: before the oldest
    // held, the base; last(): the present as recorded). number is clamped
    // to that range.
    Mirrors moment(std::uint64_t number) const;

    // The nearest Step marker after `number` (or before it), if any is held.
    std::optional<std::uint64_t> next_step(std::uint64_t number) const;
    std::optional<std::uint64_t> previous_step(std::uint64_t number) const;

    // The values a cell had, newest first, at most `limit` of them; the last
    // item is the value before the oldest held entry when fewer were found.
    std::vector<CellValue> cell_values(MirrorId mirror, std::size_t cell, std::size_t limit) const;

    // A short text for an entry: "data_memory write [05] 3D -> 41",
    // "instruction_memory load [00..03], 4 cells", "Step sent".
    std::string describe(std::uint64_t number) const;
    // What set a cell in the entry: "event QZ3_MK.data_memory write",
    // "load from QZ3_MK.register_file", "the user".
    std::string cause(std::uint64_t number) const;
    // The entry's time as local "12:03:04.123".
    std::string time_text(std::uint64_t number) const;
    static std::string format_time(std::int64_t time_us);

    // Bytes held by the record's storage.
    std::size_t memory_bytes() const;

private:
    struct Checkpoint {
        std::uint64_t after;  // entry number
        Mirrors mirrors;
    };

    const CellChange& change_at(std::uint64_t sequence) const { return changes_[sequence % capacity_]; }
    void apply(Mirrors& mirrors, const HistoryEntry& entry) const;
    void drop_oldest();
    void close_entry();

    std::size_t capacity_;
    std::vector<HistoryEntry> entries_;  // entry k (0-based) at k % capacity
    std::vector<CellChange> changes_;    // change s at s % capacity
    std::uint64_t first_entry_ = 0;      // 0-based numbers: [first_entry_, next_entry_)
    std::uint64_t next_entry_ = 0;
    std::uint64_t first_change_ = 0;     // [first_change_, next_change_)
    std::uint64_t next_change_ = 0;
    Mirrors base_;                       // before the oldest held entry
    Mirrors present_;                    // after the newest
    std::deque<Checkpoint> checkpoints_;
    std::size_t since_checkpoint_ = 0;
    bool open_entry_ = false;            // the newest entry may still take cells
    std::int64_t now_us_ = 0;
};
