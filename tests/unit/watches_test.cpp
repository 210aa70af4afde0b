// Watches on cells: which written values meet them, the texts that name
// them, and the reading of a value typed in a view's base.

#include "views/watches.hpp"

#include <gtest/gtest.h>

namespace {

// Tests a Watches collection in which each watch names one cell of a mirror and either fires on
// any change of that cell or on a write of its target value. Tests drive add, set_checking,
// written and take_met in that order, because written only records a met watch while checking is
// on. take_met hands out the first met watch and clears it. The static describe and parse_value
// are checked against tables of inputs and the texts they must produce.
const Watch reg3_changes{MirrorId::register_file, 3, false, 0, 10};
// Fires when data memory cell 0x20 is written with 5; its base of 16 is why describe shows the
// value as 05.
const Watch data20_equals5{MirrorId::data_memory, 0x20, true, 5, 16};

// One write into a Watches holding a single watch, and whether that write should meet it; name
// becomes the test name through the lambda given to the suite.
struct WriteCase {
    const char* name;
    Watch watch;
    MirrorId mirror;
    std::size_t cell;
    std::uint32_t old_value, new_value;
    bool met;
};

class WatchMeets : public testing::TestWithParam<WriteCase> {};

TEST_P(WatchMeets, OnlyAWriteOfItsCellThatFits) {
    const WriteCase& c = GetParam();
    Watches watches;
    watches.add(c.watch);
    watches.set_checking(true);
    EXPECT_TRUE(watches.watching(c.watch.mirror));
    watches.written(c.mirror, c.cell, c.old_value, c.new_value);
    const auto met = watches.take_met();
    // ASSERT rather than EXPECT, so met is never dereferenced when it is absent.
    ASSERT_EQ(met.has_value(), c.met);
    if (met) {
        EXPECT_EQ(met->watch, c.watch);
        EXPECT_EQ(met->old_value, c.old_value);
        EXPECT_EQ(met->new_value, c.new_value);
        EXPECT_FALSE(watches.take_met()) << "taking clears it";
    }
}

// A change watch needs the old and new values to differ (1 to 2 fires, 2 to 2 does not), while an
// equals watch fires whenever 5 is written, even over an old 5.
INSTANTIATE_TEST_SUITE_P(
    Writes, WatchMeets,
    testing::Values(WriteCase{"ChangedValue", reg3_changes, MirrorId::register_file, 3, 1, 2, true},
                    WriteCase{"SameValueIsNoChange", reg3_changes, MirrorId::register_file, 3, 2, 2, false},
                    WriteCase{"OtherRegister", reg3_changes, MirrorId::register_file, 4, 1, 2, false},
                    WriteCase{"SameCellOfAnotherMirror", reg3_changes, MirrorId::data_memory, 3, 1, 2, false},
                    WriteCase{"BecomesTheValue", data20_equals5, MirrorId::data_memory, 0x20, 4, 5, true},
                    WriteCase{"WrittenAgainWithTheValue", data20_equals5, MirrorId::data_memory, 0x20, 5, 5, true},
                    WriteCase{"OtherValue", data20_equals5, MirrorId::data_memory, 0x20, 5, 6, false}),
    [](const testing::TestParamInfo<WriteCase>& case_info) { return std::string(case_info.param.name); });

// Before set_checking(true), watching reports false and a write is not recorded.
TEST(Watches, NothingIsMetWhileNotChecking) {
    Watches watches;
    watches.add(reg3_changes);
    EXPECT_FALSE(watches.watching(MirrorId::register_file));
    watches.written(MirrorId::register_file, 3, 1, 2);
    EXPECT_FALSE(watches.take_met());

    watches.set_checking(true);
    EXPECT_FALSE(watches.watching(MirrorId::data_memory)) << "no watch on it";
    watches.written(MirrorId::register_file, 3, 1, 2);
    // Turning checking off drops the watch met at the write above, so take_met finds nothing.
    watches.set_checking(false);
    EXPECT_FALSE(watches.take_met()) << "a met watch is dropped when checking ends";
}

// Cell 4 is written first, so its watch is the one kept; the later write that meets reg3_changes
// does not replace it.
TEST(Watches, TheFirstMetWinsUntilTaken) {
    Watches watches;
    const Watch reg4_changes{MirrorId::register_file, 4, false, 0, 10};
    watches.add(reg3_changes);
    watches.add(reg4_changes);
    watches.set_checking(true);
    watches.written(MirrorId::register_file, 4, 0, 1);
    watches.written(MirrorId::register_file, 3, 0, 1);
    EXPECT_EQ(watches.take_met()->watch, reg4_changes);
}

// add returns false for a duplicate, and remove takes an index into list order, so 0 is
// reg3_changes.
TEST(Watches, AddingTwiceListsOnceAndRemovingStopsWatching) {
    Watches watches;
    EXPECT_TRUE(watches.add(reg3_changes));
    EXPECT_FALSE(watches.add(reg3_changes));
    EXPECT_TRUE(watches.add(data20_equals5));
    ASSERT_EQ(watches.list().size(), 2u);
    watches.set_checking(true);
    watches.remove(0);
    EXPECT_FALSE(watches.watching(MirrorId::register_file));
    EXPECT_TRUE(watches.watching(MirrorId::data_memory));
    watches.remove(5);  // none such: nothing happens
    EXPECT_EQ(watches.list().size(), 1u);
}

// Registers print as REG and a decimal number, with the value in the watch's base plus a BIN or
// HEX tag. Memory cells print a hex address in brackets and a zero-padded value: two digits for
// data memory here, eight for instruction memory.
TEST(Watches, Describe) {
    const struct {
        Watch watch;
        const char* text;
    } cases[] = {
        {reg3_changes, "REG 3 changes"},
        {Watch{MirrorId::register_file, 3, true, 5, 2}, "REG 3 equals 101 (BIN)"},
        {Watch{MirrorId::register_file, 15, true, 255, 16}, "REG 15 equals ff (HEX)"},
        {data20_equals5, "data_memory [20] equals 05"},
        {Watch{MirrorId::instruction_memory, 3, true, 0x00011002, 16}, "instruction_memory [03] equals 00011002"},
        {Watch{MirrorId::instruction_memory, 0xFF, false, 0, 16}, "instruction_memory [FF] changes"},
    };
    for (const auto& c : cases) EXPECT_EQ(Watches::describe(c.watch), c.text);
}

// Surrounding spaces are trimmed and hex digits may be either case. "377" in base 8 is 3*64 + 7*8
// + 7 = 255, which fits max. The 23-digit number is reported as above max, like "256", and a sign
// counts as having no digit.
TEST(Watches, ParseValue) {
    const struct {
        const char* text;
        int base;
        std::uint32_t max;
        std::optional<std::uint32_t> value;
        const char* reason;
    } cases[] = {
        {"1f", 16, 255, 0x1F, ""},
        {" FF ", 16, 255, 0xFF, ""},
        {"101", 2, 255, 5, ""},
        {"377", 8, 255, 255, ""},
        {"255", 10, 255, 255, ""},
        {"ffffffff", 16, 0xFFFFFFFF, 0xFFFFFFFF, ""},
        {"256", 10, 255, std::nullopt, "the number is above 255"},
        {"100000000", 16, 0xFFFFFFFF, std::nullopt, "the number is above 4294967295"},
        {"99999999999999999999999", 10, 255, std::nullopt, "the number is above 255"},
        {"102", 2, 255, std::nullopt, "characters after the number"},
        {"", 16, 255, std::nullopt, "no digit of HEX"},
        {"-1", 10, 255, std::nullopt, "no digit of DEC"},
        {"g", 16, 255, std::nullopt, "no digit of HEX"},
    };
    for (const auto& c : cases) {
        // Starts empty, so an expected empty reason shows that a successful parse writes no text
        // into it.
        std::string reason;
        EXPECT_EQ(Watches::parse_value(c.text, c.base, c.max, &reason), c.value) << c.text;
        EXPECT_EQ(reason, c.reason) << c.text;
    }
}

}  // namespace
