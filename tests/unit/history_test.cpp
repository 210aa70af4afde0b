// The record of changes: any moment it holds equals the mirrors replayed
// from the start of the stream up to that entry, before and after the
// oldest entries are dropped; the cell values, Step markers and texts that
// the "History" window shows.

#include "views/history.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

struct Recorded {
    EntryKind kind;
    MirrorId mirror;
    std::vector<std::pair<std::size_t, std::uint32_t>> cells;  // cell, new value
};

// A random stream as the views record it: loads of runs of cells, writes
// and edits of one cell, markers between them; old values from the replay.
class Stream {
public:
    explicit Stream(unsigned seed) : random_(seed) {}

    Recorded next() {
        Recorded r;
        const int pick = static_cast<int>(random_() % 10);
        if (pick == 0) {
            r.kind = random_() % 2 ? EntryKind::step_sent : EntryKind::ping_test_sent;
            r.mirror = MirrorId::none;
            return r;
        }
        r.mirror = static_cast<MirrorId>(random_() % 3);
        const std::size_t cells = mirror_cells(r.mirror);
        std::size_t first = random_() % cells, count = 1;
        if (pick <= 2) {
            r.kind = EntryKind::load_event;
            count = random_() % (cells - first + 1);  // empty loads too
        } else {
            r.kind = pick <= 7 ? EntryKind::write_event : EntryKind::user_edit;
        }
        const std::uint32_t mask = r.mirror == MirrorId::instruction_memory ? 0xFFFFFFFFu : 0xFFu;
        for (std::size_t k = 0; k < count; ++k) r.cells.push_back({first + k, static_cast<std::uint32_t>(random_()) & mask});
        return r;
    }

private:
    std::mt19937 random_;
};

// Records a stream into the history and keeps the replayed mirrors after
// every entry (index 0: before the first).
std::vector<Mirrors> record(History& history, Stream& stream, int entries) {
    std::vector<Mirrors> replayed{Mirrors{}};
    for (int i = 0; i < entries; ++i) {
        const Recorded r = stream.next();
        Mirrors now = replayed.back();
        history.begin(r.kind, r.mirror);
        for (const auto& [cell, value] : r.cells) {
            history.change(cell, now.get(r.mirror, cell), value);
            now.set(r.mirror, cell, value);
        }
        replayed.push_back(now);
    }
    return replayed;
}

TEST(History, EveryMomentHeldEqualsTheReplayFromTheStart) {
    struct Case {
        unsigned seed;
        std::size_t capacity;
        int entries;
    };
    // Held whole; dropped by the entries' bound (markers and one-cell
    // writes); dropped by the cells' bound (long loads).
    for (const Case c : {Case{1, 100000, 6000}, Case{2, 1024, 9000}, Case{3, 1500, 20000}}) {
        SCOPED_TRACE(c.seed);
        History history(Mirrors{}, c.capacity);
        Stream stream(c.seed);
        const std::vector<Mirrors> replayed = record(history, stream, c.entries);

        ASSERT_EQ(history.last(), static_cast<std::uint64_t>(c.entries));
        EXPECT_LE(history.last() - history.first() + 1, c.capacity);
        if (c.capacity < 100000) {
            EXPECT_GT(history.first(), 1u) << "the oldest are dropped";
        }
        // The base, every entry held, and a moment outside is clamped.
        for (std::uint64_t n = history.first() - 1; n <= history.last(); ++n)
            ASSERT_EQ(history.moment(n), replayed[n]) << "entry " << n;
        EXPECT_EQ(history.moment(0), replayed[history.first() - 1]);
        EXPECT_EQ(history.moment(history.last() + 5), replayed.back());
    }
}

TEST(History, OldValuesCellValuesAndStepMarkers) {
    History history;
    history.begin(EntryKind::load_event, MirrorId::data_memory);  // 1
    history.change(5, 0, 0x3D);
    history.change(6, 0, 0x01);
    history.begin(EntryKind::step_sent);  // 2
    history.begin(EntryKind::write_event, MirrorId::data_memory);  // 3
    history.change(5, 0x3D, 0x41);
    history.begin(EntryKind::write_event, MirrorId::register_file);  // 4
    history.change(5, 0, 0x07);
    history.begin(EntryKind::step_sent);  // 5
    history.begin(EntryKind::user_edit, MirrorId::data_memory);  // 6
    history.change(5, 0x41, 0x99);

    const std::vector<CellValue> values = history.cell_values(MirrorId::data_memory, 5, 10);
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0].entry, 6u);
    EXPECT_EQ(values[0].value, 0x99u);
    EXPECT_EQ(values[1].entry, 3u);
    EXPECT_EQ(values[2].entry, 1u);
    EXPECT_EQ(values[3].entry, 0u) << "the value before the record";
    EXPECT_EQ(history.cell_values(MirrorId::data_memory, 5, 2).size(), 2u);

    EXPECT_EQ(history.next_step(0), 2u);
    EXPECT_EQ(history.next_step(2), 5u);
    EXPECT_EQ(history.next_step(5), std::nullopt);
    EXPECT_EQ(history.previous_step(7), 5u);
    EXPECT_EQ(history.previous_step(5), 2u);
    EXPECT_EQ(history.previous_step(2), std::nullopt);

    EXPECT_EQ(history.describe(3), "data_memory write [05] 3D -> 41");
    EXPECT_EQ(history.describe(1), "data_memory load [05..06], 2 cells");
    EXPECT_EQ(history.describe(2), "Step sent");
    EXPECT_EQ(history.cause(3), "event write from QZ3_MK.data_memory");
    EXPECT_EQ(history.cause(1), "load from QZ3_MK.data_memory");
    EXPECT_EQ(history.cause(6), "the user");
}

TEST(History, OffRecordsNothingAndAFullRecordStaysWithinItsBound) {
    History history(Mirrors{}, 2048);
    history.enabled = false;
    history.begin(EntryKind::write_event, MirrorId::data_memory);
    history.change(1, 0, 2);
    EXPECT_TRUE(history.empty());

    history.enabled = true;
    for (int i = 0; i < 10000; ++i) {
        history.begin(EntryKind::write_event, MirrorId::instruction_memory);
        history.change(static_cast<std::size_t>(i % 256), 0, static_cast<std::uint32_t>(i));
    }
    EXPECT_EQ(history.last() - history.first() + 1, 2048u);
    EXPECT_EQ(history.moment(history.last()).instruction_memory[9999 % 256], 9999u);
    // The rings never grow past the capacity.
    EXPECT_LE(history.memory_bytes(),
              2048 * (sizeof(HistoryEntry) + sizeof(CellChange)) + 8 * sizeof(Mirrors) + 4096);
}

}  // namespace
