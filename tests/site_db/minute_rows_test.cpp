// The minute row's merging, statistics and the texts exchanged with PostgreSQL.
#include "site_db/minute_rows.h"

#include <gtest/gtest.h>

namespace morvane::site_db {
namespace {

Tick MakeTick(std::int64_t epoch, std::int32_t first, std::uint8_t measured = 0x7f,
              std::uint8_t known = 0x7f) {
    Tick tick;
    tick.epoch = epoch;
    for (int c = 0; c < kChannels; ++c)
        tick.mv[c] = first + c;
    tick.measured = measured;
    tick.known = known;
    return tick;
}

TEST(MinuteRow, KeepsTheFirstTickOfEachSecond) {
    MinuteRow row;
    row.minute = MinuteOf(120);
    EXPECT_TRUE(row.Put(MakeTick(125, 1000)));
    EXPECT_FALSE(row.Put(MakeTick(125, 2000)));
    EXPECT_TRUE(row.Put(MakeTick(179, -3)));
    EXPECT_EQ(row.At(5).mv[0], 1000);
    EXPECT_EQ(row.At(59).mv[6], 3);
    EXPECT_EQ(row.present, (std::uint64_t{1} << 5) | (std::uint64_t{1} << 59));
}

TEST(MinuteRow, StatisticsSkipValuesNeverMeasured) {
    MinuteRow row;
    row.Put(MakeTick(0, 100));
    row.Put(MakeTick(1, 300, 0x00, 0x7e));  // channel 0 never measured, the rest held
    const ChannelStats stats = row.Stats();
    EXPECT_EQ(stats.n[0], 1);
    EXPECT_EQ(stats.sum[0], 100);
    EXPECT_EQ(stats.n[1], 2);
    EXPECT_EQ(stats.lo[1], 101);
    EXPECT_EQ(stats.hi[1], 301);
    EXPECT_EQ(row.At(1).measured, 0);
}

TEST(MinuteRow, TimesBefore1970FallInTheirOwnMinute) {
    EXPECT_EQ(MinuteOf(-1), -1);
    EXPECT_EQ(SlotOf(-1), 59);
    EXPECT_EQ(MinuteOf(-60), -1);
    EXPECT_EQ(SlotOf(-60), 0);
    EXPECT_EQ(HourOf(-1), -1);
}

TEST(MinuteRow, TextsReadBackAsWritten) {
    MinuteRow row;
    row.bench = 3;
    row.minute = 29000000;
    row.Put(MakeTick(29000000LL * 60 + 7, -32768, 0x15));
    row.Put(MakeTick(29000000LL * 60 + 8, 1999999, 0x7f, 0x3f));
    const auto back = RowFromTexts(3, 29000000, std::to_string(row.present), MvArrayText(row),
                                   ByteaText(row.measured.data(), row.measured.size()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->present, row.present);
    EXPECT_EQ(back->mv, row.mv);
    EXPECT_EQ(back->known[7], 0x7f);
    EXPECT_EQ(back->known[8], 0x3f);
    EXPECT_EQ(back->measured, row.measured);
}

TEST(ParseIntArray, ReadsOnlyArraysOfIntegers) {
    struct Case {
        const char* text;
        bool readable;
        std::size_t size;
    };
    const Case cases[] = {
        {"{}", true, 0},
        {"{1}", true, 1},
        {"{1,-2,NULL}", true, 3},
        {"{1,,2}", false, 0},
        {"{1,2", false, 0},
        {"1,2}", false, 0},
        {"{a}", false, 0},
        {"{1 }", false, 0},
        {"{,}", false, 0},
        {"", false, 0},
        {"{99999999999999999999}", false, 0},
    };
    for (const Case& c : cases) {
        const auto values = ParseIntArray(c.text);
        EXPECT_EQ(values.has_value(), c.readable) << c.text;
        if (values) {
            EXPECT_EQ(values->size(), c.size) << c.text;
        }
    }
}

TEST(RowFromTexts, RefusesRowsOfAnotherShape) {
    MinuteRow row;
    const std::string mv = MvArrayText(row);
    const std::string measured = ByteaText(row.measured.data(), row.measured.size());
    EXPECT_TRUE(RowFromTexts(1, 1, "0", mv, measured));
    EXPECT_FALSE(RowFromTexts(1, 1, "-1", mv, measured));
    EXPECT_FALSE(RowFromTexts(1, 1, "1152921504606846976", mv, measured));  // bit 60
    EXPECT_FALSE(RowFromTexts(1, 1, "0", "{1,2}", measured));
    EXPECT_FALSE(RowFromTexts(1, 1, "0", mv, "\\x00"));
    EXPECT_FALSE(RowFromTexts(1, 1, "0", mv, "00"));
    EXPECT_FALSE(RowFromTexts(1, 1, "0", mv, "\\xzz" + measured.substr(4)));
}

}  // namespace
}  // namespace morvane::site_db
