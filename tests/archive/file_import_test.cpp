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
        // Swiss, Canadian French and Canadian English files as Qt's forms wrote them, then as
        // the C library's forms write them now.
        {"fr_CH_qt", "14.03.08", [](int s) { return "09.41:" + std::to_string(s) + " h"; }, ","},
        {"fr_CH", "14.03.08", [](int s) { return "09:41:" + std::to_string(s); }, "."},
        {"fr_CA_qt", "2008-03-14", [](int s) { return "09 h 41 min " + std::to_string(s) + " s"; },
         ","},
        {"fr_CA", "2008-03-14", [](int s) { return "09:41:" + std::to_string(s); }, ","},
        {"en_CA_qt", "2008-03-14", [](int s) { return "9:41:" + std::to_string(s) + " A.M."; },
         "."},
        {"en_CA", "2008-03-14", [](int s) { return "09:41:" + std::to_string(s) + " AM"; }, "."},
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
    const ImportOutcome first = Import(path);
    EXPECT_EQ(first.added, 5u);
    // The file's other values for the broker's seconds are kept beside them.
    EXPECT_EQ(first.collided, 5u);
    const ImportOutcome again = Import(path);
    EXPECT_EQ(again.error, "");
    EXPECT_EQ(again.lines, 10u);
    EXPECT_EQ(again.added, 0u);
    EXPECT_EQ(again.collided, 0u);
    std::vector<site_db::Tick> timeLine, beside;
    for (const site_db::Tick& tick : Stored())
        (tick.arrival == 0 ? timeLine : beside).push_back(tick);
    ASSERT_EQ(timeLine.size(), 10u);
    EXPECT_EQ(timeLine[7].mv[0], 4007) << "a second already there keeps its values";
    EXPECT_EQ(timeLine[7].measured, 0x0f);
    EXPECT_EQ(timeLine[5].mv[0], 500);
    ASSERT_EQ(beside.size(), 5u);
    EXPECT_EQ(beside[4].epoch, kFirst + 7);
    EXPECT_EQ(beside[4].mv[0], 700);
}

// The same tick read from the file as the broker brought it is no other tick, though the file
// cannot tell a held value from a measured one.
TEST_F(FileImportTest, AFileOverlappingTheBrokersTicksAddsOnlyTheMissingOnes) {
    const std::string path = (dir_ / "mesures.txt").string();
    const auto lines = TenSeconds("14/03/2008", [](int s) { return "09:41:" + std::to_string(s); });
    RecordTicks(path, lines, ",");
    std::vector<site_db::BenchTick> fromBroker;
    for (int s : {0, 1, 2, 3, 7}) {
        site_db::BenchTick tick{"banc", {}};
        tick.tick.epoch = kFirst + s;
        tick.tick.known = lines[static_cast<std::size_t>(s)].answered;
        for (int c = 0; c < 7; ++c)
            tick.tick.mv[c] = (tick.tick.known >> c & 1) != 0 ? s * 100 + c : 0;
        tick.tick.measured = tick.tick.known & 0x55;  // some held
        fromBroker.push_back(tick);
    }
    ASSERT_EQ(db_.Store(fromBroker).added, 5u);
    const ImportOutcome imported = Import(path);
    EXPECT_EQ(imported.error, "");
    EXPECT_EQ(imported.added, 5u);
    EXPECT_EQ(imported.collided, 0u);
    EXPECT_EQ(Stored().size(), 10u);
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

// A recorder whose clock kept winter time through 29/03/2026 wrote 02:00 to 02:59, an hour that
// does not exist in Paris: moved an hour on, those lines would take the seconds of the 03:xx
// ones. The file is refused whole, the line named; named as UTC+01:00, it goes in whole.
TEST_F(FileImportTest, AnHourThatDoesNotExistRefusesTheFileUnlessItsZoneIsNamed) {
    constexpr std::int64_t kWinterFirst = 1774745999;  // 2026-03-29 01:59:59 at UTC+01:00
    std::vector<TickText> ticks;
    for (const char* time : {"01:59:59", "02:00:00", "02:00:01", "02:59:59", "03:00:00"})
        ticks.push_back({"29/03/2026", time, {}});
    const std::string path = (dir_ / "hiver.txt").string();
    RecordTicks(path, ticks, ",");
    auto stored = [&] {
        std::string error;
        const auto found = db_.Ticks("banc", kWinterFirst - 86400, kWinterFirst + 86400, error);
        EXPECT_TRUE(found) << error;
        return found ? *found : std::vector<site_db::Tick>{};
    };

    const ImportOutcome refused = Import(path);
    EXPECT_NE(refused.error.find("ligne 10 : 29/03/2026 02:00:00 n'existe pas à l'heure "
                                 "Europe/Paris (TZ)"),
              std::string::npos)
        << refused.error;
    EXPECT_NE(refused.error.find("et 2 autres lignes"), std::string::npos) << refused.error;
    EXPECT_NE(refused.error.find("--tz"), std::string::npos) << refused.error;
    EXPECT_EQ(refused.added, 0u);
    EXPECT_TRUE(stored().empty()) << "nothing of the file is stored";

    std::string error;
    const auto winter = ParseFileZone("UTC+01:00", error);
    ASSERT_TRUE(winter) << error;
    const ImportOutcome whole = ImportFile(path, "banc", db_, nullptr, winter);
    EXPECT_EQ(whole.error, "");
    EXPECT_EQ(whole.lines, 5u);
    EXPECT_EQ(whole.added, 5u);
    const auto inArchive = stored();
    ASSERT_EQ(inArchive.size(), 5u);
    const std::int64_t expected[] = {0, 1, 2, 3600, 3601};
    for (std::size_t i = 0; i < inArchive.size(); ++i)
        EXPECT_EQ(inArchive[i].epoch, kWinterFirst + expected[i]) << i;
}

// A file written in Paris imported on a machine that runs in UTC: --tz Europe/Paris reads it as
// its recorder did, both passes of the autumn hour included, and gives the machine its zone back.
TEST_F(FileImportTest, AFileOfAnotherZoneIsReadInTheZoneNamed) {
    constexpr std::int64_t kSummerLast = 1792889999;  // 2026-10-25 02:59:59 CEST
    std::vector<TickText> ticks;
    for (const char* time : {"02:59:58", "02:59:59", "02:00:00", "02:00:01"})
        ticks.push_back({"25/10/2026", time, {}});
    const std::string path = (dir_ / "paris.txt").string();
    RecordTicks(path, ticks, ",");
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    std::string error;
    const auto paris = ParseFileZone("Europe/Paris", error);
    ASSERT_TRUE(paris) << error;
    const ImportOutcome outcome = ImportFile(path, "banc", db_, nullptr, paris);
    EXPECT_STREQ(::getenv("TZ"), "UTC");
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.added, 4u);
    const auto stored = db_.Ticks("banc", kSummerLast - 10, kSummerLast + 10, error);
    ASSERT_TRUE(stored) << error;
    ASSERT_EQ(stored->size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ((*stored)[i].epoch, kSummerLast - 1 + static_cast<std::int64_t>(i)) << i;
}

TEST(ImportSummaryText, GroupsThousandsAndTellsATornLastLine) {
    ImportOutcome outcome;
    outcome.lines = 31536000;
    outcome.added = 1200;
    outcome.tornLastLine = true;
    const std::string summary = ImportSummary("an.txt", "salle-3", outcome);
    EXPECT_NE(summary.find("31\u202f536\u202f000 lignes lues, 1\u202f200 ajoutées au banc salle-3"),
              std::string::npos)
        << summary;
    EXPECT_NE(summary.find("dernière ligne incomplète ignorée"), std::string::npos) << summary;
}

TEST_F(FileImportTest, ATornLastLineIsTold) {
    const std::string path = (dir_ / "coupe.txt").string();
    RecordTicks(path, TenSeconds("14/03/2008", [](int s) { return "09:41:" + std::to_string(s); }),
                ",");
    { std::ofstream(path, std::ios::app) << "14/03/2008\t09:41:37\t0,1"; }
    const ImportOutcome outcome = Import(path);
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.added, 10u);
    EXPECT_TRUE(outcome.tornLastLine);
}

TEST_F(FileImportTest, AFileThatIsNoDataFileIsRefused) {
    const std::string path = (dir_ / "autre.txt").string();
    testing::WriteBytes(path, "bonjour\r\n");
    EXPECT_NE(Import(path).error, "");
    EXPECT_NE(Import((dir_ / "absent.txt").string()).error, "");
}

}  // namespace
}  // namespace morvane::archive
