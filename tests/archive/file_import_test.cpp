// Importing data files into the archive: each locale's form whole, twice adds nothing, a hole
// filled without touching the seconds already there.
#include "archive/file_import.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <fstream>

#include "support/paris_archive.h"
#include "support/recording_files.h"

namespace morvane::archive {
namespace {

using testing::RecordTicks;
using testing::TickText;
using testing::ViewerTempDir;

constexpr std::int64_t kFirst = 1205484087;  // 2008-03-14 09:41:27 in Paris (UTC+1)

class FileImportTest : public testing::ParisArchiveTest {
  protected:
    ImportOutcome Import(const std::string& path, const std::string& bench = "banc") {
        return ImportFile(path, bench, db_, nullptr);
    }
    std::vector<site_db::Tick> Stored(const std::string& bench = "banc") {
        std::string error;
        auto ticks = db_.Ticks(bench, kFirst - 86400, kFirst + 86400, error);
        EXPECT_TRUE(ticks) << error;
        return ticks ? *ticks : std::vector<site_db::Tick>{};
    }

    ViewerTempDir dir_;
};

std::vector<TickText> TenSeconds(const std::string& date,
                                 const std::function<std::string(int)>& time) {
    std::vector<TickText> ticks;
    for (int s = 0; s < 10; ++s) {
        TickText tick{date, time(27 + s), {}};
        for (int c = 0; c < 7; ++c)
            tick.values[c] = (s * 100 + c) / 1000.0;
        ticks.push_back(tick);
    }
    ticks.front().answered = 0b0000011;  // started before channels 2 to 6 answered
    return ticks;
}

TEST_F(FileImportTest, EachLocaleFormImportsWholeAtTheSameSeconds) {
    struct Form {
        const char* bench;
        const char* date;
        std::function<std::string(int)> time;
        const char* mark;
    };
    const Form forms[] = {
        {"fr", "14/03/2008", [](int s) { return "09:41:" + std::to_string(s); }, ","},
        {"en_US", "3/14/2008", [](int s) { return "9:41:" + std::to_string(s) + " AM"; }, "."},
        {"C", "14 Mar 2008", [](int s) { return "09:41:" + std::to_string(s); }, "."},
        {"de", "14.03.2008", [](int s) { return "09:41:" + std::to_string(s); }, ","},
    };
    for (const Form& form : forms) {
        const std::string path = (dir_ / (std::string(form.bench) + ".txt")).string();
        RecordTicks(path, TenSeconds(form.date, form.time), form.mark);
        const ImportOutcome outcome = Import(path, form.bench);
        EXPECT_EQ(outcome.error, "") << form.bench;
        EXPECT_EQ(outcome.lines, 10u) << form.bench;
        EXPECT_EQ(outcome.added, 10u) << form.bench;
        const auto ticks = Stored(form.bench);
        ASSERT_EQ(ticks.size(), 10u) << form.bench;
        EXPECT_EQ(ticks.front().epoch, kFirst) << form.bench;
        EXPECT_EQ(ticks.back().epoch, kFirst + 9) << form.bench;
        EXPECT_EQ(ticks.back().mv[6], 906) << form.bench;
        EXPECT_EQ(ticks.back().measured, 0x7f);
        EXPECT_EQ(ticks.front().known, 0b0000011) << form.bench;
        EXPECT_EQ(ticks.front().mv[1], 1) << form.bench;
    }
}

TEST_F(FileImportTest, ImportingTwiceAddsNothingAndAHoleIsFilledOnly) {
    // The broker brought seconds 0 to 3 and 7, with values of their own.
    std::vector<site_db::BenchTick> fromBroker;
    for (int s : {0, 1, 2, 3, 7}) {
        site_db::BenchTick tick{"banc", {}};
        tick.tick.epoch = kFirst + s;
        tick.tick.mv.fill(4000 + s);
        tick.tick.measured = 0x0f;
        fromBroker.push_back(tick);
    }
    ASSERT_EQ(db_.Store(fromBroker).added, 5u);
    const std::string path = (dir_ / "mesures.txt").string();
    RecordTicks(path, TenSeconds("14/03/2008", [](int s) { return "09:41:" + std::to_string(s); }),
                ",");
    EXPECT_EQ(Import(path).added, 5u);
    const ImportOutcome again = Import(path);
    EXPECT_EQ(again.error, "");
    EXPECT_EQ(again.lines, 10u);
    EXPECT_EQ(again.added, 0u);
    const auto ticks = Stored();
    ASSERT_EQ(ticks.size(), 10u);
    EXPECT_EQ(ticks[7].mv[0], 4007) << "a second already there keeps its values";
    EXPECT_EQ(ticks[7].measured, 0x0f);
    EXPECT_EQ(ticks[5].mv[0], 500);
}

// At the autumn change the recorder writes 02:00 to 02:59 twice, summer time then winter time:
// both passes are seconds of their own, none taken for the other.
TEST_F(FileImportTest, TheHourGivenTwiceInAutumnImportsBothPasses) {
    constexpr std::int64_t kSummerLast = 1792889999;  // 2026-10-25 02:59:59 CEST
    std::vector<TickText> ticks;
    for (const char* time : {"02:59:58", "02:59:59", "02:00:00", "02:00:01"})
        ticks.push_back({"25/10/2026", time, {}});
    const std::string path = (dir_ / "automne.txt").string();
    RecordTicks(path, ticks, ",");
    const ImportOutcome outcome = Import(path);
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.added, 4u);
    std::string error;
    const auto stored = db_.Ticks("banc", kSummerLast - 10, kSummerLast + 10, error);
    ASSERT_TRUE(stored) << error;
    ASSERT_EQ(stored->size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ((*stored)[i].epoch, kSummerLast - 1 + static_cast<std::int64_t>(i)) << i;
}

TEST_F(FileImportTest, ATornLastLineIsTold) {
    const std::string path = (dir_ / "coupe.txt").string();
    RecordTicks(path, TenSeconds("14/03/2008", [](int s) { return "09:41:" + std::to_string(s); }),
                ",");
    { std::ofstream(path, std::ios::app) << "14/03/2008\t09:41:37\t0,1"; }
    const ImportOutcome outcome = Import(path);
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.added, 10u);
    EXPECT_NE(outcome.notes.find("dernière ligne incomplète"), std::string::npos) << outcome.notes;
}

TEST_F(FileImportTest, AFileThatIsNoDataFileIsRefused) {
    const std::string path = (dir_ / "autre.txt").string();
    testing::WriteBytes(path, "bonjour\r\n");
    EXPECT_NE(Import(path).error, "");
    EXPECT_NE(Import((dir_ / "absent.txt").string()).error, "");
}

}  // namespace
}  // namespace morvane::archive
