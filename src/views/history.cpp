/*
 * Keeps entries and cell changes in two rings indexed by sequence number modulo the capacity.
 * begin closes the previous entry and opens one, change appends cells to it and to present_, and
 * the next begin may checkpoint present_. When a ring is full the oldest entry is folded into
 * base_, so moment rebuilds any held entry from base_ or a checkpoint by replaying forward.
 */
#include "views/history.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

// The rings grow by doubling, never past the capacity.
template <class T>
void push_ring(std::vector<T>& ring, std::size_t capacity, std::uint64_t sequence, const T& item) {
    // Below the capacity the ring holds every item pushed so far, so push_back lands at index
    // sequence; once full, the slot sequence % capacity holds item sequence - capacity, which the
    // caller has dropped already.
    if (ring.size() < capacity) {
        // 64 first, then doubling, the last step reserving exactly the capacity: with 1024, 64,
        // 128, ..., 1024.
        if (ring.size() == ring.capacity()) ring.reserve(std::min(capacity, std::max<std::size_t>(64, 2 * ring.size())));
        ring.push_back(item);
    } else {
        ring[sequence % capacity] = item;
    }
}

// Hex digits a cell of the mirror is written with.
int value_digits(MirrorId mirror) { return mirror == MirrorId::instruction_memory ? 8 : 2; }

}  // namespace

std::uint32_t Mirrors::get(MirrorId mirror, std::size_t cell) const {
    switch (mirror) {
    case MirrorId::register_file: return registers[cell];
    case MirrorId::instruction_memory: return instruction_memory[cell];
    case MirrorId::data_memory: return data_memory[cell];
    case MirrorId::none: break;
    }
    return 0;
}

void Mirrors::set(MirrorId mirror, std::size_t cell, std::uint32_t value) {
    switch (mirror) {
    // These cells are bytes: the value keeps its low 8 bits, 0x1FF being stored as 0xFF.
    case MirrorId::register_file: registers[cell] = static_cast<std::uint8_t>(value); break;
    case MirrorId::instruction_memory: instruction_memory[cell] = value; break;
    case MirrorId::data_memory: data_memory[cell] = static_cast<std::uint8_t>(value); break;
    case MirrorId::none: break;
    }
}

std::size_t mirror_cells(MirrorId mirror) {
    switch (mirror) {
    case MirrorId::register_file: return 16;
    case MirrorId::instruction_memory:
    case MirrorId::data_memory: return 256;
    case MirrorId::none: break;
    }
    return 0;
}

const char* mirror_name(MirrorId mirror) {
    switch (mirror) {
    case MirrorId::register_file: return "register_file";
    case MirrorId::instruction_memory: return "instruction_memory";
    case MirrorId::data_memory: return "data_memory";
    case MirrorId::none: break;
    }
    return "";
}

History::History(const Mirrors& start, std::size_t capacity)
    : capacity_(std::max(capacity, min_capacity)), base_(start), present_(start) {}

// Runs from the next begin, when the newest entry can take no more cells, so a checkpoint saved
// here is present_ complete after entry last().
void History::close_entry() {
    if (!open_entry_) return;
    open_entry_ = false;
    const HistoryEntry& newest = entry(last());
    // A marker counts as one, so a run of markers still reaches a checkpoint and bounds what
    // moment replays.
    since_checkpoint_ += std::max<std::size_t>(1, newest.change_count);
    if (since_checkpoint_ >= checkpoint_every) {
        checkpoints_.push_back({last(), present_});
        since_checkpoint_ = 0;
    }
}

void History::begin(EntryKind kind, MirrorId mirror, std::uint16_t detail) {
    if (!enabled) return;
    close_entry();
    // Drops first so the slot next_entry_ % capacity_ is free: with capacity 1024, 0-based entry
    // 1024 takes slot 0 once entry 0 is folded into the base.
    if (next_entry_ - first_entry_ == capacity_) drop_oldest();
    push_ring(entries_, capacity_, next_entry_, HistoryEntry{now_us_, next_change_, 0, kind, mirror, detail});
    ++next_entry_;
    open_entry_ = true;
}

void History::change(std::size_t cell, std::uint32_t old_value, std::uint32_t new_value) {
    if (!enabled || !open_entry_) return;
    HistoryEntry& newest = entries_[(next_entry_ - 1) % capacity_];
    // No entry is larger than the smallest record; the views' largest is 256.
    if (newest.change_count >= min_capacity) return;
    if (next_change_ - first_change_ == capacity_) {
        // The open entry itself is never dropped: it holds fewer changes
        // than the ring.
        while (next_change_ - first_change_ + 1 > capacity_) drop_oldest();
    }
    push_ring(changes_, capacity_, next_change_,
              CellChange{static_cast<std::uint16_t>(cell), old_value, new_value});
    ++next_change_;
    ++newest.change_count;
    present_.set(newest.mirror, cell, new_value);
}

void History::drop_oldest() {
    const HistoryEntry& oldest = entries_[first_entry_ % capacity_];
    apply(base_, oldest);
    first_change_ = oldest.first_change + oldest.change_count;
    // Folding into base_ keeps moment(first() - 1) right. After dropping entry 1, first_entry_ is
    // 1 and the checkpoint after entry 1, now equal to base_, is popped with any older.
    ++first_entry_;
    // The base now stands after entry first_entry_ (counted from 1).
    while (!checkpoints_.empty() && checkpoints_.front().after <= first_entry_) checkpoints_.pop_front();
}

void History::apply(Mirrors& mirrors, const HistoryEntry& e) const {
    for (std::uint64_t s = e.first_change; s < e.first_change + e.change_count; ++s) {
        const CellChange& c = change_at(s);
        mirrors.set(e.mirror, c.cell, c.new_value);
    }
}

// Numbers start at 1, so n lives in slot (n - 1) % capacity_; n must be held.
const HistoryEntry& History::entry(std::uint64_t number) const { return entries_[(number - 1) % capacity_]; }

std::vector<CellChange> History::changes(std::uint64_t number) const {
    std::vector<CellChange> out;
    const HistoryEntry& e = entry(number);
    out.reserve(e.change_count);
    for (std::uint64_t s = e.first_change; s < e.first_change + e.change_count; ++s) out.push_back(change_at(s));
    return out;
}

Mirrors History::moment(std::uint64_t number) const {
    number = std::clamp<std::uint64_t>(number, first_entry_, next_entry_);
    // The last checkpoint at or before the moment.
    const auto after = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), number,
                                        [](std::uint64_t n, const Checkpoint& c) { return n < c.after; });
    // upper_bound finds the first checkpoint after number and the one before it is the start: with
    // checkpoints after 2048 and 3100, moment(3000) copies the one after 2048 and replays entries
    // 2049 to 3000; with none at or before number it is base_ from first_entry_.
    Mirrors mirrors = after == checkpoints_.begin() ? base_ : std::prev(after)->mirrors;
    const std::uint64_t from = after == checkpoints_.begin() ? first_entry_ : std::prev(after)->after;
    for (std::uint64_t n = from + 1; n <= number; ++n) apply(mirrors, entry(n));
    return mirrors;
}

std::optional<std::uint64_t> History::next_step(std::uint64_t number) const {
    for (std::uint64_t n = std::max(number + 1, first()); n <= last(); ++n)
        if (entry(n).kind == EntryKind::step_sent) return n;
    return std::nullopt;
}

std::optional<std::uint64_t> History::previous_step(std::uint64_t number) const {
    // Decrementing before each test visits number - 1 down to first(); numbers past the record
    // start at last(), and first() itself finds nothing.
    for (std::uint64_t n = std::min(number, last() + 1); n-- > first();)
        if (entry(n).kind == EntryKind::step_sent) return n;
    return std::nullopt;
}

std::vector<CellValue> History::cell_values(MirrorId mirror, std::size_t cell, std::size_t limit) const {
    std::vector<CellValue> out;
    // Newest to oldest until limit values; entries of other mirrors and markers are skipped, and
    // an empty record, last() being first() - 1, runs none.
    for (std::uint64_t n = last(); n >= first() && out.size() < limit; --n) {
        const HistoryEntry& e = entry(n);
        if (e.mirror != mirror) continue;
        // The last change of the cell in the entry is the value it left.
        for (std::uint64_t s = e.first_change + e.change_count; s-- > e.first_change;) {
            if (change_at(s).cell == cell) {
                out.push_back({n, change_at(s).new_value});
                break;
            }
        }
    }
    // Entry 0 carries the base's value, which cause reads as before the record.
    if (out.size() < limit && mirror != MirrorId::none) out.push_back({0, base_.get(mirror, cell)});
    return out;
}

std::string History::describe(std::uint64_t number) const {
    const HistoryEntry& e = entry(number);
    char text[128];
    switch (e.kind) {
    case EntryKind::step_sent: return "Step sent";
    case EntryKind::init_im_sent: return "Init IM sent";
    case EntryKind::init_reg_sent: return "Init REG sent";
    case EntryKind::ping_test_sent: return "run test " + std::to_string(e.detail) + " sent";
    case EntryKind::load_event:
    case EntryKind::write_event:
    case EntryKind::user_edit: break;
    }
    const char* what = e.kind == EntryKind::load_event ? "load" : e.kind == EntryKind::write_event ? "write" : "edit";
    const int digits = value_digits(e.mirror);
    if (e.change_count == 0) {
        std::snprintf(text, sizeof text, "%s %s, no cells", mirror_name(e.mirror), what);
    } else if (e.change_count == 1) {
        const CellChange& c = change_at(e.first_change);
        std::snprintf(text, sizeof text, "%s %s [%02X] %0*X -> %0*X%s", mirror_name(e.mirror), what, c.cell, digits,
                      c.old_value, digits, c.new_value, e.kind == EntryKind::user_edit && e.detail == 1 ? ", write sent" : "");
    } else {
        // The range is the first and last cell in recorded order: a load of cells 0 to 3 gives
        // [00..03], 4 cells.
        const CellChange& a = change_at(e.first_change);
        const CellChange& b = change_at(e.first_change + e.change_count - 1);
        std::snprintf(text, sizeof text, "%s %s [%02X..%02X], %u cells", mirror_name(e.mirror), what, a.cell, b.cell,
                      e.change_count);
    }
    return text;
}

std::string History::cause(std::uint64_t number) const {
    if (number == 0) return "before the record";
    const HistoryEntry& e = entry(number);
    const std::string origin = std::string("QZ3_MK.") + mirror_name(e.mirror);
    switch (e.kind) {
    case EntryKind::load_event: return "load from " + origin;
    case EntryKind::write_event: return "event write from " + origin;
    case EntryKind::user_edit: return "the user";
    default: return describe(number);
    }
}

std::string History::format_time(std::int64_t time_us) {
    // Whole seconds go through the local calendar and milliseconds are split off: 1'234'567 µs
    // gives second 1 and .234.
    const std::time_t seconds = static_cast<std::time_t>(time_us / 1'000'000);
    std::tm local{};
#ifdef _WIN32
    // The C library's localtime keeps its result per thread on Windows.
    if (const std::tm* at = std::localtime(&seconds)) local = *at;
#else
    localtime_r(&seconds, &local);
#endif
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>((time_us / 1000) % 1000));
    return text;
}

std::string History::time_text(std::uint64_t number) const { return format_time(entry(number).time_us); }

// Rings count by capacity, as reserved slots are allocated; each checkpoint's size includes its
// Mirrors arrays.
std::size_t History::memory_bytes() const {
    return entries_.capacity() * sizeof(HistoryEntry) + changes_.capacity() * sizeof(CellChange) +
           checkpoints_.size() * sizeof(Checkpoint);
}
