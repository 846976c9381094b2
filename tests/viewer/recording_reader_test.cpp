// The viewer's reader on real data files: locale forms, date order, bad input, the pyramid's
// columns against every line, gaps, clocks set back, and a file that grows or goes away.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "recording/recording_file.h"
#include "recording/recording_reader.h"
#include "support/recording_files.h"
#include "viewer/time_ticks.h"

namespace morvane::viewer {
namespace {

using morvane::testing::AppendBytes;
using morvane::testing::ClockText;
using morvane::testing::RecordLineText;
using morvane::testing::RecordTicks;
using morvane::testing::TickText;
using morvane::testing::ViewerTempDir;
using morvane::testing::WriteBytes;
namespace fs = std::filesystem;

const ChannelValues kValues{2.5, 0.0, 4.998, 1.237, 3.75, 0.012, -0.5};
const ChannelArray kMillivolts{2500, 0, 4998, 1237, 3750, 12, -500};

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

Recording ReadFile(const fs::path& path, DayOrder preferred = DayOrder::DayMonth,
                   unsigned threads = 0) {
    const std::string bytes = Slurp(path);
    ReadOptions options;
    options.preferredOrder = preferred;
    options.threads = threads;
    return ReadRecording(bytes, options);
}

std::int64_t At(int year, int month, int day, int second) {
    return DaysFromCivil(year, month, day) * 86400 + second;
}

// Every readable line of a recording, read back through its blocks.
std::vector<std::pair<std::int64_t, ChannelArray>> AllLines(const Recording& recording,
                                                            ByteSource& source) {
    std::vector<std::pair<std::int64_t, ChannelArray>> lines;
    if (!recording.blocks.empty()) {
        ReadLinesBack(recording, source, 0, recording.blocks.size() - 1,
                      [&](const LineRead& line) { lines.emplace_back(line.time, *line.values); });
    }
    return lines;
}

struct LocaleForm {
    const char* name;
    std::string first;   // date of the first line
    std::string second;  // date of the second line, a day later
    std::string time;    // written at 14:03:55
    std::string nextTime;
    std::string mark;
};

class LocaleForms : public ::testing::TestWithParam<LocaleForm> {};

TEST_P(LocaleForms, ReadsDatesTimesAndValuesAsTheLocaleWroteThem) {
    const LocaleForm& form = GetParam();
    ViewerTempDir dir;
    const auto path = dir / "mesures.txt";
    // The recorder writes no line whose time text is the last one's: the second day's line
    // comes a second later.
    RecordTicks(path, {{form.first, form.time, kValues}, {form.second, form.nextTime, kValues}},
                form.mark);
    const Recording r = ReadFile(path);
    ASSERT_EQ(r.state, FileState::Readable);
    EXPECT_EQ(r.mark, form.mark);
    EXPECT_EQ(r.lines, 2u);
    EXPECT_EQ(r.badLines, 0u);
    EXPECT_EQ(r.First(), At(2026, 12, 16, 14 * 3600 + 3 * 60 + 55));
    EXPECT_EQ(r.Last(), r.First() + 86401);
    const std::string bytes = Slurp(path);
    MemorySource whole(bytes);
    for (const auto& [time, values] : AllLines(r, whole))
        EXPECT_EQ(values, kMillivolts);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, LocaleForms,
    ::testing::Values(
        LocaleForm{"fr_FR", "16/12/2026", "17/12/2026", "14:03:55", "14:03:56", ","},
        LocaleForm{"en_US", "12/16/26", "12/17/26", "2:03:55 PM", "2:03:56 PM", "."},
        LocaleForm{"de_DE", "16.12.26", "17.12.26", "14:03:55", "14:03:56", ","},
        LocaleForm{"C", "16 Dec 2026", "17 Dec 2026", "14:03:55", "14:03:56", "."},
        LocaleForm{"sv_SE", "2026-12-16", "2026-12-17", "14:03:55", "14:03:56", ","},
        LocaleForm{"fi_FI", "16.12.2026", "17.12.2026", "14.03.55", "14.03.56", ","},
        LocaleForm{"ar_EG", "16/12/2026", "17/12/2026", "2:03:55 pm", "2:03:56 pm", "\u066B"},
        // Written before the data file followed the C library's forms...
        LocaleForm{"fr_CH_Qt", "16.12.26", "17.12.26", "14.03:55 h", "14.03:56 h", ","},
        LocaleForm{"fr_CA_Qt", "2026-12-16", "2026-12-17", "14 h 03 min 55 s", "14 h 03 min 56 s",
                   ","},
        LocaleForm{"en_CA_Qt", "2026-12-16", "2026-12-17", "2:03:55 P.M.", "2:03:56 P.M.", "."},
        // ...and since.
        LocaleForm{"fr_CH", "16.12.26", "17.12.26", "14:03:55", "14:03:56", "."},
        LocaleForm{"fr_CA", "2026-12-16", "2026-12-17", "14:03:55", "14:03:56", ","},
        LocaleForm{"en_CA", "2026-12-16", "2026-12-17", "02:03:55 PM", "02:03:56 PM", "."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TwelveHourClock, MidnightAndNoonAreTwelve) {
    ViewerTempDir dir;
    const auto path = dir / "ampm.txt";
    RecordTicks(path,
                {{"12/16/26", "12:00:05 AM", kValues},
                 {"12/16/26", "12:00:05 PM", kValues},
                 {"12/16/26", "11:59:59 PM", kValues}},
                ".");
    const Recording r = ReadFile(path);
    std::string bytes = Slurp(path);
    MemorySource source(bytes);
    const auto lines = AllLines(r, source);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].first, At(2026, 12, 16, 5));
    EXPECT_EQ(lines[1].first, At(2026, 12, 16, 12 * 3600 + 5));
    EXPECT_EQ(lines[2].first, At(2026, 12, 16, 86399));
}

// Canada's English clock, as Qt wrote it ("A.M.") and as the C library writes it ("AM", hours of
// two digits): midnight and noon are twelve in both.
TEST(TwelveHourClock, CanadianMarksWithAndWithoutPoints) {
    const struct {
        const char* time;
        int second;
    } cases[] = {
        {"12:00:05 A.M.", 5},     {"11:34:07 A.M.", 41647}, {"12:00:05 P.M.", 43205},
        {"11:34:07 P.M.", 84847}, {"12:00:05 AM", 5},       {"09:34:07 AM", 34447},
        {"12:00:05 PM", 43205},   {"09:34:07 PM", 77647},   {"11:59:59 PM", 86399},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        const Recording r = ReadRecording(
            std::string(DataFileHeader()) + RecordLineText("2026-12-16", c.time, kValues, "."), {});
        ASSERT_EQ(r.lines, 1u);
        EXPECT_EQ(r.badLines, 0u);
        EXPECT_EQ(r.First(), At(2026, 12, 16, c.second));
    }
}

// A Swiss file continued by a recorder that writes the C library's forms: the lines before
// ("14.03:55 h", "2,500") and after ("14:03:56", "2.500") follow each other second by second.
TEST(TwoLocales, ASwissFileReadsAcrossTheChangeOfForms) {
    std::string bytes(DataFileHeader());
    for (int s = 0; s < 60; ++s) {
        char qtTime[16];
        std::snprintf(qtTime, sizeof qtTime, "14.%02d:%02d h", s / 60 + 3, s % 60);
        bytes += RecordLineText("16.12.26", qtTime, kValues, ",");
    }
    for (int s = 60; s < 120; ++s)
        bytes += RecordLineText("16.12.26", ClockText(14 * 3600 + 3 * 60 + s), kValues, ".");
    const Recording r = ReadRecording(bytes, {});
    EXPECT_EQ(r.lines, 120u);
    EXPECT_EQ(r.badLines, 0u);
    MemorySource source(bytes);
    const auto lines = AllLines(r, source);
    ASSERT_EQ(lines.size(), 120u);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        EXPECT_EQ(r.FileTime(lines[k].first), At(2026, 12, 16, 14 * 3600 + 3 * 60) + k);
        EXPECT_EQ(lines[k].second, kMillivolts);
    }
}

// Dates whose two small numbers are both 12 or less read either way; one date past the 12th
// anywhere in the file settles the order for all.
struct OrderCase {
    const char* name;
    std::vector<std::string> dates;
    DayOrder preferred;
    DayOrder expected;
    bool fromFile;
    int month;  // of the first date, as read
};

class DateOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(DateOrder, IsWorkedOutOverTheWholeFile) {
    const OrderCase& c = GetParam();
    ViewerTempDir dir;
    const auto path = dir / "ordre.txt";
    std::vector<TickText> ticks;
    for (const auto& date : c.dates)
        ticks.push_back({date, ClockText(36000 + static_cast<int>(ticks.size())), kValues});
    RecordTicks(path, ticks, ",");
    const Recording r = ReadFile(path, c.preferred);
    ASSERT_EQ(r.state, FileState::Readable);
    EXPECT_EQ(r.order, c.expected);
    EXPECT_EQ(r.orderFromFile, c.fromFile);
    const CivilTime first = CivilFromSeconds(r.First());
    EXPECT_EQ(first.month, c.month);
    EXPECT_TRUE(r.timeChanges.empty()) << "dates read in the wrong order go back in time";
}

INSTANTIATE_TEST_SUITE_P(Files, DateOrder,
                         ::testing::Values(OrderCase{"DayFirstShownLate",
                                                     {"01/12/2026", "02/12/2026", "13/12/2026"},
                                                     DayOrder::MonthDay,
                                                     DayOrder::DayMonth,
                                                     true,
                                                     12},
                                           OrderCase{"MonthFirstShownLate",
                                                     {"12/01/26", "12/02/26", "12/13/26"},
                                                     DayOrder::DayMonth,
                                                     DayOrder::MonthDay,
                                                     true,
                                                     12},
                                           OrderCase{"CannotTellTakesThePreferred",
                                                     {"01/12/2026", "01/12/2026"},
                                                     DayOrder::MonthDay,
                                                     DayOrder::MonthDay,
                                                     false,
                                                     1},
                                           OrderCase{"CannotTellDayFirst",
                                                     {"01/12/2026", "01/12/2026"},
                                                     DayOrder::DayMonth,
                                                     DayOrder::DayMonth,
                                                     false,
                                                     12},
                                           // A recording moves on a day at a time.
                                           OrderCase{"NextDaysTellMonthFirst",
                                                     {"3/1/26", "3/2/26", "3/3/26", "3/10/26"},
                                                     DayOrder::DayMonth,
                                                     DayOrder::MonthDay,
                                                     true,
                                                     3},
                                           OrderCase{"NextDaysTellDayFirst",
                                                     {"01/03/2026", "02/03/2026", "10/03/2026"},
                                                     DayOrder::MonthDay,
                                                     DayOrder::DayMonth,
                                                     true,
                                                     3},
                                           OrderCase{"MonthEndTellsDayFirst",
                                                     {"30/11/2026", "01/12/2026", "02/12/2026"},
                                                     DayOrder::MonthDay,
                                                     DayOrder::DayMonth,
                                                     true,
                                                     11},
                                           OrderCase{"NextDaysTellShortYearFirst",
                                                     {"26. 3. 9.", "26. 3. 10.", "26. 3. 11."},
                                                     DayOrder::DayMonth,
                                                     DayOrder::YearMonthDay,
                                                     true,
                                                     3}),
                         [](const auto& info) { return std::string(info.param.name); });

const std::string kHeader(DataFileHeader());
const std::string kLine = RecordLineText("16/12/2026", "14:03:55", kValues, ",");

struct BadInputCase {
    const char* name;
    std::string bytes;
    FileState state;
    std::uint64_t lines;
    std::uint64_t badLines;
    std::uint64_t firstBadLine;
    bool torn;
    bool nul;
};

class BadInput : public ::testing::TestWithParam<BadInputCase> {};

TEST_P(BadInput, IsCountedAndToldWithoutCrash) {
    const BadInputCase& c = GetParam();
    ViewerTempDir dir;
    const auto path = dir / "abime.txt";
    WriteBytes(path, c.bytes);
    RecordingFile file;
    ASSERT_FALSE(file.Open(path.string()));
    const Recording& r = file.Get();
    EXPECT_EQ(r.state, c.state);
    EXPECT_EQ(r.lines, c.lines);
    EXPECT_EQ(r.badLines, c.badLines);
    EXPECT_EQ(r.firstBadLine, c.firstBadLine);
    EXPECT_EQ(r.tornLastLine, c.torn);
    EXPECT_EQ(r.nulBytes, c.nul);
    EXPECT_EQ(EmptyReason(r).empty(), c.state == FileState::Readable);
    std::vector<Column> columns;
    ChannelStats stats;
    ViewColumns(r, file.Source(), r.First(), r.Last() + 1, 100, columns, stats);
    EXPECT_EQ(stats.count, c.lines);
}

std::string WithNul(std::string line) {
    line[line.find("2,500")] = '\0';
    return line;
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadInput,
    ::testing::Values(
        BadInputCase{"ZeroBytes", "", FileState::Empty, 0, 0, 0, false, false},
        BadInputCase{"HeaderAlone", kHeader, FileState::HeaderOnly, 0, 0, 0, false, false},
        BadInputCase{"HeaderBeingWritten", kHeader.substr(0, 30), FileState::HeaderOnly, 0, 0, 0,
                     false, false},
        BadInputCase{"AnotherFile", "date,valeur\n2026-12-16,1.5\n", FileState::NotDataFile, 0, 0,
                     0, false, false},
        BadInputCase{"OneLine", kHeader + kLine, FileState::Readable, 1, 0, 0, false, false},
        BadInputCase{"TornLastLine", kHeader + kLine + kLine.substr(0, 20), FileState::Readable, 1,
                     0, 0, true, false},
        BadInputCase{"WrongFieldCounts",
                     kHeader + kLine + "16/12/2026\t14:03:56\t1,000\r\n" + kLine +
                         kLine.substr(0, kLine.size() - 2) + "\t1,000\r\n" + kLine,
                     FileState::Readable, 3, 2, 10, false, false},
        BadInputCase{
            "UnreadableNumbers",
            kHeader + "16/12/2026\t14:03:55\t2,5\t0,000\t4,998\t1,237\t3,750\t0,012\t5,000\r\n" +
                "16/12/2026\t14:03:55\t2.500\t0,000\t4,998\t1,237\t3,750\t0,012\t5,000\r\n" +
                "16/12/2026\t14:03:55\t1,5E20\t0,000\t4,998\t1,237\t3,750\t0,012\t5,000\r\n" +
                kLine,
            FileState::Readable, 1, 3, 9, false, false},
        BadInputCase{"NulBytes", kHeader + kLine + WithNul(kLine) + kLine, FileState::Readable, 2,
                     1, 10, false, true},
        BadInputCase{"NulBytesOnly", kHeader + std::string(4096, '\0'), FileState::HeaderOnly, 0, 0,
                     0, true, true},
        BadInputCase{"NulInHeader", std::string(64, '\0'), FileState::NotDataFile, 0, 0, 0, false,
                     false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadingNotes, TellTheCountAndTheFirstLine) {
    Recording r;
    r.badLines = 3;
    r.firstBadLine = 12;
    r.tornLastLine = true;
    EXPECT_EQ(ReadingNotes(r),
              "3 lignes illisibles (première : ligne 12) ; dernière ligne incomplète, ignorée");
}

// A month-long file at one line a second would be slow to build here; some hours at one line a
// second, slowly drifting, with one spike, are enough to cross three levels of the pyramid.
constexpr int kSpikeDay = 20'000;
std::string DayWithSpike(int spikeSecond, int spikeChannel, double spike) {
    std::string text = kHeader;
    for (int s = 0; s < kSpikeDay; ++s) {
        ChannelValues v;
        for (int c = 0; c < 7; ++c)
            v[static_cast<std::size_t>(c)] = 1.0 + 0.001 * ((s / 97 + 13 * c) % 50);
        if (s == spikeSecond)
            v[static_cast<std::size_t>(spikeChannel)] = spike;
        text += RecordLineText("16/12/2026", ClockText(s), v, ",");
    }
    return text;
}

struct ViewCase {
    const char* name;
    double from;  // seconds after the first line
    double to;
    int width;
};

class NoSpikeHidden : public ::testing::TestWithParam<ViewCase> {
  protected:
    static void SetUpTestSuite() {
        bytes_ = new std::string(DayWithSpike(12'000, 4, 4.9));
        recording_ = new Recording(ReadRecording(*bytes_));
    }
    static void TearDownTestSuite() {
        delete recording_;
        delete bytes_;
    }
    static std::string* bytes_;
    static Recording* recording_;
};
std::string* NoSpikeHidden::bytes_ = nullptr;
Recording* NoSpikeHidden::recording_ = nullptr;

// Each column's minimum and maximum, worked out from every line, must be what the view gives.
TEST_P(NoSpikeHidden, EveryColumnHoldsTheMinimumAndMaximumOfItsLines) {
    const ViewCase& c = GetParam();
    const Recording& r = *recording_;
    MemorySource source(*bytes_);
    const double from = static_cast<double>(r.First()) + c.from;
    const double to = static_cast<double>(r.First()) + c.to;
    std::vector<Column> columns;
    ChannelStats stats;
    ViewColumns(r, source, from, to, c.width, columns, stats);

    std::vector<Column> expected(static_cast<std::size_t>(c.width));
    ChannelStats expectedStats;
    for (const auto& [time, values] : AllLines(r, source)) {
        const double t = static_cast<double>(time);
        if (t < from || t >= to)
            continue;
        const auto k = static_cast<std::size_t>(std::floor((t - from) * c.width / (to - from)));
        expected[k].has = true;
        expected[k].summary.Add(time, values);
        Summary one;
        one.Add(time, values);
        if (expectedStats.count++ == 0) {
            expectedStats.min = values;
            expectedStats.max = values;
        }
        for (std::size_t ch = 0; ch < kChannels; ++ch) {
            expectedStats.min[ch] = std::min(expectedStats.min[ch], values[ch]);
            expectedStats.max[ch] = std::max(expectedStats.max[ch], values[ch]);
            expectedStats.sum[ch] += values[ch];
        }
    }
    for (std::size_t k = 0; k < columns.size(); ++k) {
        ASSERT_EQ(columns[k].has, expected[k].has) << "column " << k;
        if (!expected[k].has)
            continue;
        EXPECT_EQ(columns[k].summary.min, expected[k].summary.min) << "column " << k;
        EXPECT_EQ(columns[k].summary.max, expected[k].summary.max) << "column " << k;
        EXPECT_EQ(columns[k].summary.lines, expected[k].summary.lines) << "column " << k;
        EXPECT_EQ(columns[k].summary.firstValue, expected[k].summary.firstValue);
        EXPECT_EQ(columns[k].summary.lastValue, expected[k].summary.lastValue);
    }
    EXPECT_EQ(stats.count, expectedStats.count);
    EXPECT_EQ(stats.min, expectedStats.min);
    EXPECT_EQ(stats.max, expectedStats.max);
    EXPECT_EQ(stats.sum, expectedStats.sum);
}

INSTANTIATE_TEST_SUITE_P(Zooms, NoSpikeHidden,
                         ::testing::Values(ViewCase{"WholeNarrow", 0, kSpikeDay, 480},
                                           ViewCase{"WholeOddWidth", 0, kSpikeDay, 1013},
                                           ViewCase{"HourAroundSpike", 10'000, 13'600, 700},
                                           ViewCase{"MinutesAroundSpike", 11'950, 12'070, 900},
                                           ViewCase{"SecondsFewerThanColumns", 11'990.5, 12'010.25,
                                                    640},
                                           ViewCase{"ShiftedByAFraction", 1234.567, 18'000.1, 333},
                                           ViewCase{"BeyondTheEnds", -5000, 30'000, 200}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NoSpikeHidden, OneSpikeInADayShowsInItsColumnAtTheWidestView) {
    MemorySource source(*bytes_);
    const Recording& r = *recording_;
    std::vector<Column> columns;
    ChannelStats stats;
    ViewColumns(r, source, r.First(), r.Last() + 1, 480, columns, stats);
    const auto spikeColumn = static_cast<std::size_t>(12'000.0 * 480 / (r.Last() + 1 - r.First()));
    int columnsAtSpike = 0;
    for (std::size_t k = 0; k < columns.size(); ++k) {
        if (columns[k].summary.max[4] == 4900) {
            ++columnsAtSpike;
            EXPECT_EQ(k, spikeColumn);
        }
    }
    EXPECT_EQ(columnsAtSpike, 1);
    EXPECT_EQ(stats.max[4], 4900);
    EXPECT_EQ(stats.count, static_cast<std::uint64_t>(kSpikeDay));
}

TEST(Chunks, AnyNumberOfThreadsReadsTheSameBlocks) {
    const std::string bytes = DayWithSpike(100, 0, 0.0);
    ReadOptions one;
    one.threads = 1;
    ReadOptions many;
    many.threads = 5;
    const Recording a = ReadRecording(bytes, one);
    const Recording b = ReadRecording(bytes, many);
    ASSERT_EQ(a.blocks.size(), b.blocks.size());
    for (std::size_t i = 0; i < a.blocks.size(); ++i) {
        EXPECT_EQ(a.blocks[i].offset, b.blocks[i].offset);
        EXPECT_EQ(a.blocks[i].lineNumber, b.blocks[i].lineNumber);
        EXPECT_EQ(a.blocks[i].summary.max, b.blocks[i].summary.max);
    }
    EXPECT_EQ(a.levels.size(), b.levels.size());
    EXPECT_EQ(a.lines, static_cast<std::uint64_t>(kSpikeDay));
}

// The blocks' vector keeps its elements as it grows from the heap into mappings of its own
// (from 2 MiB on), and a copy of it holds the same.
TEST(Blocks, AVectorOfBlocksGrowsPastItsOwnMappingsWhole) {
    Blocks blocks;
    constexpr std::uint64_t kBlocks = 3 * (std::size_t{2} << 20) / sizeof(Block);
    for (std::uint64_t b = 0; b < kBlocks; ++b) {
        blocks.emplace_back().offset = b;
        blocks.back().summary.min[6] = static_cast<Millivolts>(b % 5000);
    }
    const auto copy = blocks;
    for (std::uint64_t b = 0; b < kBlocks; ++b) {
        ASSERT_EQ(blocks[b].offset, b);
        ASSERT_EQ(copy[b].summary.min[6], static_cast<Millivolts>(b % 5000));
    }
    Blocks().swap(blocks);
    EXPECT_EQ(copy.size(), kBlocks);
}

// Each block's summary against its own lines read back one by one: full blocks, a block cut
// short by a new date and by a time set back, and values far beyond the board's, negative too,
// whose sums need more than 32 bits, or just beyond what 16 bits hold.
TEST(Blocks, SummariesHoldTheMinimumMaximumAndSumOfTheirLines) {
    std::string text = kHeader;
    for (int s = 0; s < 500; ++s) {
        ChannelValues v;
        for (int c = 0; c < 7; ++c)
            v[static_cast<std::size_t>(c)] = 0.001 * ((s * (c + 3) * 37) % 5000);
        if (s % 61 == 5 || s % 61 == 6)  // twice in a row, in one block mostly
            v[3] = 2'000'000.5;
        if (s % 61 == 40 || s % 61 == 41)
            v[5] = -1'999'999.25;
        if (s % 61 == 20)  // just beyond 16 bits of millivolts, and just within
            v[1] = 32.768;
        if (s % 61 == 21)
            v[2] = -32.769;
        if (s % 61 == 22)
            v[6] = 32.767;
        const int second = s < 300 ? s : s - 20;  // the clock set back once
        text += RecordLineText(s < 150 ? "15/12/2026" : "16/12/2026", ClockText(second), v, ",");
    }
    const Recording r = ReadRecording(text);
    MemorySource source(text);
    ASSERT_EQ(r.lines, 500u);
    for (std::size_t b = 0; b < r.blocks.size(); ++b) {
        Summary expected;
        ReadLinesBack(r, source, b, b,
                      [&](const LineRead& line) { expected.Add(line.time, *line.values); });
        const Summary& got = r.blocks[b].summary;
        ASSERT_EQ(got.lines, expected.lines) << "block " << b;
        EXPECT_EQ(got.first, expected.first) << "block " << b;
        EXPECT_EQ(got.last, expected.last) << "block " << b;
        EXPECT_EQ(got.min, expected.min) << "block " << b;
        EXPECT_EQ(got.max, expected.max) << "block " << b;
        EXPECT_EQ(got.firstValue, expected.firstValue) << "block " << b;
        EXPECT_EQ(got.lastValue, expected.lastValue) << "block " << b;
        EXPECT_EQ(got.sum, expected.sum) << "block " << b;
    }
}

TEST(Gaps, ThePeriodAndTheGapsBetweenLinesAreKept) {
    ViewerTempDir dir;
    const auto path = dir / "trou.txt";
    std::vector<TickText> ticks;
    for (int s = 0; s < 200; s += 10)
        ticks.push_back({"16/12/2026", ClockText(36000 + s), kValues});
    for (int s = 7200; s < 7300; s += 10)  // two hours away
        ticks.push_back({"16/12/2026", ClockText(36000 + s), kValues});
    RecordTicks(path, ticks, ",");
    const Recording r = ReadFile(path);
    EXPECT_EQ(r.period, 10);
    EXPECT_EQ(r.GapAbove(), 20) << "gaps start above twice the period";
    EXPECT_EQ(r.Last() - r.First(), 7290);
}

// A leap second is the last second of its day, not the next day's midnight.
TEST(LeapSecond, StaysInItsDay) {
    ViewerTempDir dir;
    const auto path = dir / "saut.txt";
    RecordTicks(path,
                {{"31/12/2026", "23:59:59", kValues},
                 {"31/12/2026", "23:59:60", kValues},
                 {"31/12/2026", "23:59:60 ", kValues},
                 {"01/01/2027", "00:00:00", kValues}},
                ",");
    const Recording r = ReadFile(path);
    const std::string bytes = Slurp(path);
    MemorySource source(bytes);
    const auto lines = AllLines(r, source);
    ASSERT_EQ(lines.size(), 4u);
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_EQ(r.FileTime(lines[k].first), At(2026, 12, 31, 86399)) << "line " << k;
    EXPECT_EQ(r.FileTime(lines[3].first), At(2027, 1, 1, 0));
}

TEST(ClockSetBack, LinesStayInFileOrderWithAMark) {
    ViewerTempDir dir;
    const auto path = dir / "heure.txt";
    std::vector<TickText> ticks;
    for (int s = 0; s < 5; ++s)  // 02:59:55 .. 02:59:59 summer time
        ticks.push_back({"25/10/2026", ClockText(3 * 3600 - 5 + s), kValues});
    for (int s = 0; s < 5; ++s)  // 02:00:00 .. again, winter time
        ticks.push_back({"25/10/2026", ClockText(2 * 3600 + s), kValues});
    RecordTicks(path, ticks, ",");
    const Recording r = ReadFile(path);
    ASSERT_EQ(r.timeChanges.size(), 1u);
    const std::string bytes = Slurp(path);
    MemorySource source(bytes);
    const auto lines = AllLines(r, source);
    ASSERT_EQ(lines.size(), 10u);
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_GT(lines[i].first, lines[i - 1].first) << "line " << i;
    EXPECT_EQ(r.timeChanges[0].at, lines[5].first);
    EXPECT_EQ(r.FileTime(lines[5].first), At(2026, 10, 25, 2 * 3600));
    EXPECT_EQ(r.FileTime(lines[4].first), At(2026, 10, 25, 3 * 3600 - 1));
}

// Local times read in Paris, as the recorders that wrote these files did.
class ParisTime : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("TZ", "Europe/Paris", 1);
        ::tzset();
    }
    void TearDown() override {
        ::unsetenv("TZ");
        ::tzset();
    }

    // Ticks of one line a second on `date` from `first` (seconds of the day), `count` of them.
    static void AddSeconds(std::vector<TickText>& ticks, const std::string& date, int first,
                           int count) {
        for (int s = first; s < first + count; ++s)
            ticks.push_back({date, ClockText(s), kValues});
    }
    struct Read {
        Recording recording;
        std::string bytes;
        std::vector<std::pair<std::int64_t, ChannelArray>> lines;
    };
    Read ReadTicks(const std::vector<TickText>& ticks) {
        const auto path = dir_ / "heures.txt";
        // The header by the recorder, the lines at once: thousands of them, faster than a disk.
        RecordTicks(path, {}, ",");
        std::string lines;
        for (const TickText& tick : ticks)
            lines += RecordLineText(tick.date, tick.time, tick.values, ",");
        AppendBytes(path, lines);
        Read read{ReadFile(path), Slurp(path), {}};
        MemorySource source(read.bytes);
        read.lines = AllLines(read.recording, source);
        return read;
    }
    ViewerTempDir dir_;
};

// Lines one real second apart, whatever the clock's change of hour between them, lie one second
// apart on the view's line: no blank where nothing is missing, and a mark where the hour changed.
TEST_F(ParisTime, TheChangesOfHourLeaveNoBlankAndAreMarked) {
    struct Case {
        const char* name;
        const char* date;
        int month;
        int day;
        int before;  // the last second of the day before the change
        int after;   // the first after it
        TimeChangeKind kind;
        const char* note;
    };
    const Case cases[] = {
        {"printemps", "29/03/2026", 3, 29, 2 * 3600 - 1, 3 * 3600, TimeChangeKind::HourForward,
         "heure avancée ligne 69 (29/03/2026 03:00:00)"},
        {"automne", "25/10/2026", 10, 25, 3 * 3600 - 1, 2 * 3600, TimeChangeKind::HourBack,
         "heure reculée ligne 69 (25/10/2026 02:00:00)"},
    };
    for (const Case& c : cases) {
        std::vector<TickText> ticks;
        AddSeconds(ticks, c.date, c.before - 59, 60);
        AddSeconds(ticks, c.date, c.after, 60);
        const Read read = ReadTicks(ticks);
        const Recording& r = read.recording;
        ASSERT_EQ(read.lines.size(), 120u) << c.name;
        for (std::size_t i = 1; i < read.lines.size(); ++i)
            ASSERT_EQ(read.lines[i].first - read.lines[i - 1].first, 1) << c.name << " line " << i;
        ASSERT_EQ(r.timeChanges.size(), 1u) << c.name;
        EXPECT_EQ(r.timeChanges[0].kind, c.kind) << c.name;
        EXPECT_EQ(r.timeChanges[0].at, read.lines[60].first) << c.name;
        EXPECT_EQ(r.FileTime(read.lines[60].first), At(2026, c.month, c.day, c.after)) << c.name;
        EXPECT_EQ(r.FileTime(read.lines[59].first), At(2026, c.month, c.day, c.before)) << c.name;
        EXPECT_NE(ReadingNotes(r).find(c.note), std::string::npos) << ReadingNotes(r);
        EXPECT_EQ(ReadingNotes(r).find("avant la précédente"), std::string::npos) << c.name;
    }
}

TEST_F(ParisTime, OnlyTheSecondPassOfTheAutumnHourIsInTheRepeatedHour) {
    std::vector<TickText> ticks;
    AddSeconds(ticks, "25/10/2026", 2 * 3600 + 1800, 1800);  // 02:30:00 .. 02:59:59, summer
    AddSeconds(ticks, "25/10/2026", 2 * 3600, 3600 + 60);    // 02:00:00 .. 03:00:59, winter
    const Read read = ReadTicks(ticks);
    const Recording& r = read.recording;
    ASSERT_EQ(read.lines.size(), 5460u);
    for (std::size_t i = 0; i < read.lines.size(); ++i) {
        const bool secondPass = i >= 1800 && i < 1800 + 3600;
        ASSERT_EQ(r.InRepeatedHour(read.lines[i].first), secondPass) << "line " << i;
    }
}

// Where the zone's clocks jumped an hour and the lines stopped for longer, the blank is the
// time that really passed: a real gap stays a gap.
TEST_F(ParisTime, ARealGapAcrossTheSpringChangeStaysAGap) {
    std::vector<TickText> ticks;
    AddSeconds(ticks, "29/03/2026", 3600, 60);      // 01:00:00 .. 01:00:59
    AddSeconds(ticks, "29/03/2026", 3 * 3600, 60);  // 03:00:00 .. : 1 h 59 min later, less 1 h
    const Read read = ReadTicks(ticks);
    ASSERT_EQ(read.lines.size(), 120u);
    EXPECT_EQ(read.lines[60].first - read.lines[59].first, 3600 - 59);
    EXPECT_EQ(read.recording.FileTime(read.lines[60].first), At(2026, 3, 29, 3 * 3600));
}

// A board computer without a clock battery starts at 1970 until NTP sets its clock: the stretch
// of 1970 lies just after the lines before it, the lines after it on their own dates, so that
// the whole file spans minutes, not 56 years; the notes say how many lines went back, and where.
TEST_F(ParisTime, AStretchDated1970StaysBetweenItsNeighbours) {
    std::vector<TickText> ticks;
    AddSeconds(ticks, "01/03/2026", 36000, 60);  // 10:00:00 .. 10:00:59
    AddSeconds(ticks, "01/01/1970", 0, 30);      // the board restarted without its clock
    AddSeconds(ticks, "01/03/2026", 36120, 60);  // 10:02:00 .. : NTP set it right
    const Read read = ReadTicks(ticks);
    const Recording& r = read.recording;
    ASSERT_EQ(read.lines.size(), 150u);
    for (std::size_t i = 1; i < read.lines.size(); ++i)
        ASSERT_GT(read.lines[i].first, read.lines[i - 1].first) << "line " << i;
    EXPECT_LT(r.Last() - r.First(), 300) << "the whole file spans its real minutes";
    EXPECT_EQ(r.FileTime(read.lines[60].first), At(1970, 1, 1, 0));
    EXPECT_EQ(r.FileTime(read.lines[89].first), At(1970, 1, 1, 29));
    EXPECT_EQ(read.lines[90].first, At(2026, 3, 1, 36120)) << "back on its own dates";
    ASSERT_EQ(r.timeChanges.size(), 2u);
    EXPECT_EQ(r.timeChanges[0].kind, TimeChangeKind::ClockBack);
    EXPECT_EQ(r.timeChanges[1].kind, TimeChangeKind::OwnDates);
    EXPECT_EQ(ReadingNotes(r),
              "30 lignes datées avant la précédente : ligne 69 (01/01/1970 00:00:00, 56 ans "
              "avant la ligne d'avant, 30 lignes)");
}

// The time axis of the whole file: round minutes of each stretch's own clock, 1970's included,
// each tick's label the date of the lines under it.
TEST_F(ParisTime, TicksAreRoundOnEachStretchsOwnClock) {
    std::vector<TickText> ticks;
    AddSeconds(ticks, "01/03/2026", 36000, 600);  // 10:00:00 .. 10:09:59
    AddSeconds(ticks, "01/01/1970", 0, 600);      // 00:00:00 .. 00:09:59 in 1970
    AddSeconds(ticks, "01/03/2026", 37200, 600);  // 10:20:00 .. 10:29:59
    const Read read = ReadTicks(ticks);
    const Recording& r = read.recording;
    const TickPlan plan = PlanTimeTicks(r, static_cast<double>(r.First()),
                                        static_cast<double>(r.Last() + 1), 1000, 96);
    ASSERT_EQ(plan.unit, TickUnit::Minutes);
    std::vector<std::int64_t> labels;
    for (const std::int64_t tick : plan.ticks) {
        ASSERT_EQ(r.FileTime(tick) % plan.step, 0) << "a round time of the lines' own clock";
        labels.push_back(r.FileTime(tick));
    }
    EXPECT_NE(std::find(labels.begin(), labels.end(), At(1970, 1, 1, 300)), labels.end());
    EXPECT_NE(std::find(labels.begin(), labels.end(), At(2026, 3, 1, 37500)), labels.end());
    for (std::size_t k = 1; k < plan.ticks.size(); ++k)
        EXPECT_GE(plan.ticks[k] - plan.ticks[k - 1], plan.step / 2) << "tick " << k;
}

// A clock stepped back hundreds of times: the places are counted and the first named, without
// reading the file again for each at every growth.
TEST_F(ParisTime, ManyStepsBackAreCountedAndTheFirstNamed) {
    std::vector<TickText> ticks;
    for (int k = 0; k < 250; ++k)
        AddSeconds(ticks, "16/12/2026", 36000 + k * 6, 10);  // 10 lines, then 4 s back
    const Read read = ReadTicks(ticks);
    MemorySource source(read.bytes);
    const std::string notes = ReadingNotes(read.recording, &source);
    EXPECT_EQ(notes.rfind("lignes datées avant la précédente en 249 endroits : ligne 19 "
                          "(16/12/2026 10:00:06, 3 s avant la ligne d'avant, 4 lignes)",
                          0),
              0u)
        << notes;
}

// A clock stepped back 30 s: only the lines dated before the one before the step went back.
TEST_F(ParisTime, AStepBackCountsTheLinesItDatesTwice) {
    std::vector<TickText> ticks;
    AddSeconds(ticks, "16/12/2026", 36000, 60);       // 10:00:00 .. 10:00:59
    AddSeconds(ticks, "16/12/2026", 36000 + 30, 90);  // 10:00:30 again, .. 10:01:59
    const Read read = ReadTicks(ticks);
    MemorySource source(read.bytes);
    EXPECT_EQ(ReadingNotes(read.recording, &source),
              "30 lignes datées avant la précédente : ligne 69 (16/12/2026 10:00:30, 29 s avant "
              "la ligne d'avant, 30 lignes)");
    EXPECT_EQ(read.recording.Last() - read.recording.First(), 149);
}

TEST(GrowingFile, NewLinesAreReadAndAChangedFileIsTold) {
    ViewerTempDir dir;
    const auto path = dir / "direct.txt";
    std::vector<TickText> ticks;
    for (int s = 0; s < 100; ++s)
        ticks.push_back({"16/12/2026", ClockText(s), kValues});
    RecordTicks(path, ticks, ",");
    RecordingFile file;
    ASSERT_FALSE(file.Open(path.string()));
    EXPECT_EQ(file.Poll(), FileChange::None);

    std::string more;
    for (int s = 100; s < 300; ++s)
        more += RecordLineText("16/12/2026", ClockText(s), kValues, ",");
    more += "16/12/2026\t00:05:00\tillisible\r\n";
    AppendBytes(path, more + "16/12/2026\t00:05");  // the last line not yet whole
    EXPECT_EQ(file.Poll(), FileChange::Grew);
    EXPECT_EQ(file.Get().lines, 300u);
    EXPECT_EQ(file.Get().badLines, 1u);
    EXPECT_EQ(file.Get().firstBadLine, 8u + 301u);
    EXPECT_TRUE(file.Get().tornLastLine);

    AppendBytes(path, ":01\t1,000\t1,000\t1,000\t1,000\t1,000\t1,000\t9,999\r\n");
    EXPECT_EQ(file.Poll(), FileChange::Grew);
    const Recording& grown = file.Get();
    const Recording fresh = ReadFile(path);
    EXPECT_EQ(grown.lines, 301u);
    EXPECT_FALSE(grown.tornLastLine);
    EXPECT_EQ(grown.badLines, fresh.badLines);
    EXPECT_EQ(grown.Last(), fresh.Last());
    ASSERT_EQ(grown.levels.size(), fresh.levels.size());
    EXPECT_EQ(grown.levels.back()[0].max, fresh.levels.back()[0].max);
    EXPECT_EQ(grown.levels.back()[0].lines, 301u);

    fs::resize_file(path, 2000);
    EXPECT_EQ(file.Poll(), FileChange::Shrunk);
    std::vector<Column> columns;
    ChannelStats stats;
    ViewColumns(file.Get(), file.Source(), grown.First(), grown.Last() + 1, 50, columns, stats);
    EXPECT_LT(stats.count, 301u) << "lines cut from the file are no longer read";
}

TEST(GrowingFile, ReplacedAndRemovedFilesAreTold) {
    ViewerTempDir dir;
    const auto path = dir / "a.txt";
    RecordTicks(path, {{"16/12/2026", "10:00:00", kValues}}, ",");
    RecordingFile replaced;
    ASSERT_FALSE(replaced.Open(path.string()));
    RecordTicks(path, {{"16/12/2026", "10:00:00", kValues}}, ",");  // the old one becomes .BAK
    EXPECT_EQ(replaced.Poll(), FileChange::Replaced);
    EXPECT_EQ(replaced.Poll(), FileChange::None) << "told once";

    RecordingFile removed;
    ASSERT_FALSE(removed.Open(path.string()));
    fs::remove(path);
    EXPECT_EQ(removed.Poll(), FileChange::Gone);
}

TEST(GrowingFile, AHeaderAloneGetsItsFirstLines) {
    ViewerTempDir dir;
    const auto path = dir / "debut.txt";
    RecordTicks(path, {}, ",");
    RecordingFile file;
    ASSERT_FALSE(file.Open(path.string()));
    EXPECT_EQ(file.Get().state, FileState::HeaderOnly);
    AppendBytes(path, kLine);
    EXPECT_EQ(file.Poll(), FileChange::Grew);
    EXPECT_EQ(file.Get().state, FileState::Readable);
    EXPECT_EQ(file.Get().lines, 1u);
}

// A file opened empty, as an en_US machine starts writing it, on a machine that reads dates
// day first: the order preferred holds while one date cannot tell; the first change of date
// decides, and the lines already read are laid again on their true days.
TEST(GrowingFile, AnEmptyFilesOrderOfDatesIsDecidedWhenItsDateChanges) {
    ViewerTempDir dir;
    const auto path = dir / "nouveau.txt";
    WriteBytes(path, "");
    for (const DayOrder preferred : {DayOrder::DayMonth, DayOrder::MonthDay}) {
        SCOPED_TRACE(static_cast<int>(preferred));
        WriteBytes(path, "");
        RecordingFile file;
        ReadOptions options;
        options.preferredOrder = preferred;
        ASSERT_FALSE(file.Open(path.string(), options));
        EXPECT_EQ(file.Get().state, FileState::Empty);

        std::string first(DataFileHeader());
        for (int s = 0; s < 200; ++s)  // 3 March in the writer's order, before midnight
            first += RecordLineText("03/04/2026", ClockText(86400 - 200 + s), kValues, ",");
        AppendBytes(path, first);
        EXPECT_EQ(file.Poll(), FileChange::Grew);
        EXPECT_EQ(file.Get().order, preferred) << "the reading asked for, until the file tells";
        EXPECT_FALSE(file.Get().orderFromFile);

        std::string next;
        for (int s = 0; s < 100; ++s)
            next += RecordLineText("03/05/2026", ClockText(s), kValues, ",");
        AppendBytes(path, next);
        EXPECT_EQ(file.Poll(), FileChange::Grew);
        const Recording& r = file.Get();
        EXPECT_EQ(r.order, DayOrder::MonthDay);
        EXPECT_TRUE(r.orderFromFile);
        EXPECT_EQ(r.First(), At(2026, 3, 4, 86400 - 200));
        EXPECT_EQ(r.Last(), At(2026, 3, 5, 99));
        EXPECT_TRUE(r.timeChanges.empty());
        const Recording fresh = ReadFile(path, preferred);
        ASSERT_EQ(r.levels.size(), fresh.levels.size());
        EXPECT_EQ(r.levels.back()[0].first, fresh.levels.back()[0].first);
        EXPECT_EQ(r.levels.back()[0].last, fresh.levels.back()[0].last);
    }
}

// Followed, a file adds a block at a time; the index grows by doubling its room, so that a new
// block does not copy every block before it.
TEST(GrowingFile, NewBlocksGrowTheIndexInPlace) {
    ViewerTempDir dir;
    const auto path = dir / "suivi.txt";
    std::string text(DataFileHeader());
    for (int s = 0; s < 64 * 100; ++s)
        text += RecordLineText("16/12/2026", ClockText(s), kValues, ",");
    WriteBytes(path, text);
    RecordingFile file;
    ASSERT_FALSE(file.Open(path.string()));
    int second = 64 * 100;
    auto addBlock = [&] {
        std::string more;
        for (std::uint32_t k = 0; k < kBlockLines; ++k)
            more += RecordLineText("16/12/2026", ClockText(second++), kValues, ",");
        AppendBytes(path, more);
        ASSERT_EQ(file.Poll(), FileChange::Grew);
    };
    addBlock();  // may make room
    const Block* const index = file.Get().blocks.data();
    for (int k = 0; k < 50; ++k)
        addBlock();
    EXPECT_EQ(file.Get().blocks.data(), index) << "the blocks were copied to a new index";
    EXPECT_EQ(file.Get().Last(), At(2026, 12, 16, second - 1));
}

TEST(OpenFailures, AreToldInFrench) {
    ViewerTempDir dir;
    RecordingFile file;
    const auto missing = file.Open((dir / "absent.txt").string());
    ASSERT_TRUE(missing);
    EXPECT_NE(missing->find("ne peut pas être ouvert : ce chemin n'existe pas"), std::string::npos)
        << *missing;
    const auto folder = file.Open((dir / ".").string());
    ASSERT_TRUE(folder);
}

// A recording started before the board answered: its first lines leave empty the channels
// not measured yet. Those lines are read, neither bad nor lost, with their channels marked; the
// view's minimum, maximum and mean are of measured values only.
TEST(NotMeasuredYet, EmptyFieldsReadAsNotMeasuredAndStayOutOfTheFigures) {
    ViewerTempDir dir;
    const auto path = dir / "debut.txt";
    std::vector<TickText> ticks;
    for (int s = 0; s < 10; ++s) {
        ChannelValues values;
        values.fill(s < 2 ? 4.9 : 1.5 + 0.1 * s);
        const std::uint8_t answered = s == 0 ? 0 : s == 1 ? 0b101 : 0x7f;
        ticks.push_back({"16/12/2026", ClockText(14 * 3600 + s), values, answered});
    }
    RecordTicks(path, ticks, ",");
    RecordingFile file;
    ASSERT_FALSE(file.Open(path.string()));
    const Recording& r = file.Get();
    EXPECT_EQ(r.lines, 10u);
    EXPECT_EQ(r.badLines, 0u);
    std::vector<std::uint8_t> masks;
    std::vector<ChannelArray> values;
    ReadLinesBack(r, file.Source(), 0, r.blocks.size() - 1, [&](const LineRead& line) {
        masks.push_back(line.measured);
        values.push_back(*line.values);
    });
    ASSERT_EQ(masks.size(), 10u);
    EXPECT_EQ(masks[0], 0);
    EXPECT_EQ(masks[1], 0b101);
    EXPECT_EQ(values[1][0], 4900);
    EXPECT_EQ(values[1][2], 4900);
    EXPECT_EQ(masks[2], 0x7f);
    std::vector<Column> columns;
    ChannelStats stats;
    ViewColumns(r, file.Source(), r.First(), r.Last() + 1, 3, columns, stats);
    EXPECT_EQ(stats.count, 8u);
    EXPECT_EQ(stats.min[0], 1700);
    EXPECT_EQ(stats.max[2], 2400);
    ViewColumns(r, file.Source(), r.First(), r.Last() + 1, 100, columns, stats);
    EXPECT_EQ(stats.count, 8u);
    EXPECT_EQ(stats.max[0], 2400);
}

// A file continued under another locale: its lines with a point read as well as those with a
// comma before them.
TEST(TwoLocales, EachLineIsReadWithItsOwnDecimalMark) {
    ViewerTempDir dir;
    const auto path = dir / "deux.txt";
    std::string bytes = kHeader;
    for (int s = 0; s < 100; ++s)
        bytes += RecordLineText("16/12/2026", ClockText(s), kValues, ",");
    for (int s = 100; s < 200; ++s)
        bytes += RecordLineText("16/12/2026", ClockText(s), kValues, ".");
    WriteBytes(path, bytes);
    RecordingFile file;
    ASSERT_FALSE(file.Open(path.string()));
    const Recording& r = file.Get();
    EXPECT_EQ(r.lines, 200u);
    EXPECT_EQ(r.badLines, 0u);
    const auto lines = AllLines(r, file.Source());
    ASSERT_EQ(lines.size(), 200u);
    for (const auto& [time, values] : lines)
        EXPECT_EQ(values, kMillivolts);
}

// A named pipe would block the opening for ever: it is refused before anything waits on it.
TEST(OpenFailures, ANamedPipeIsRefusedAtOnce) {
    ViewerTempDir dir;
    const auto fifo = dir / "tube.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    RecordingFile file;
    const auto refused = file.Open(fifo.string());
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("n'est pas un fichier ordinaire"), std::string::npos) << *refused;
}

// A file cut short (or copied over) while its first reading runs: what was read is kept, the
// cut is told, and nothing more is followed.
TEST(GrowingFile, AFileCutShortDuringTheFirstReadingKeepsWhatWasRead) {
    ViewerTempDir dir;
    const auto path = dir / "coupe.txt";
    std::string bytes = kHeader;
    constexpr int kLines = 40'000;  // some 2 MB: many pages past the cut
    for (int s = 0; s < kLines; ++s)
        bytes += RecordLineText("16/12/2026", ClockText(s), kValues, ",");
    WriteBytes(path, bytes);
    const auto keep = static_cast<std::uintmax_t>(bytes.size() / 10);
    RecordingFile file;
    ReadOptions options;
    options.mapped = [&] { fs::resize_file(path, keep); };
    ASSERT_FALSE(file.Open(path.string(), options));
    const Recording& r = file.Get();
    EXPECT_TRUE(r.cutWhileRead);
    EXPECT_GT(r.lines, 0u);
    EXPECT_LT(r.lines, static_cast<std::uint64_t>(kLines));
    EXPECT_FALSE(r.nulBytes);
    EXPECT_NE(ReadingNotes(r).find("raccourci pendant la lecture"), std::string::npos);
    EXPECT_EQ(file.Poll(), FileChange::None);
}

TEST(Calendar, DaysAndCivilTimesGoBothWays) {
    for (const std::int64_t t : {std::int64_t{0}, At(2026, 12, 16, 50'635), At(2000, 2, 29, 1),
                                 At(1969, 12, 31, 86399), At(2400, 3, 1, 0)}) {
        const CivilTime c = CivilFromSeconds(t);
        EXPECT_EQ(At(c.year, c.month, c.day, c.hour * 3600 + c.minute * 60 + c.second), t);
    }
}

}  // namespace
}  // namespace morvane::viewer
