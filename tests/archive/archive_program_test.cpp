// morvane-archive as a process between a real mosquitto and a real PostgreSQL cluster: every
// acknowledged tick stored once through a killed archive, a stopped database and a restarted
// broker; the options it refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "archive/journal_records.h"
#include "archive_fixture.h"
#include "site_db/site_database.h"
#include "support/recording_files.h"

namespace morvane::archive {
namespace {

using testing::TestPublisher;
using testing::TickJson;
using testing::WaitFor;
namespace fs = std::filesystem;

constexpr std::int64_t kStart = 1797400000;  // 2026-12-15

class ArchiveProgramTest : public testing::ArchiveFixture {
  protected:
    void SetUp() override { StartServers("morvane-archive-test"); }

    void Publish(const std::string& bench, std::int64_t from, int count) {
        TestPublisher publisher(broker_->Port());
        ASSERT_TRUE(publisher.Connected());
        for (int i = 0; i < count; ++i)
            publisher.Publish("site/" + bench + "/mesures", TickJson(from + i));
        ASSERT_TRUE(publisher.Flush());
    }
    int StoredTicks() {
        std::string out;
        if (!cluster_->Psql("SELECT count(*) FROM morvane_ticks WHERE banc <> 'sonde'", &out))
            return -1;
        return std::atoi(out.c_str());
    }
    // Every tick published, each exactly once, with its values.
    void ExpectEveryTickOnce(const std::map<std::string, std::pair<std::int64_t, int>>& spans) {
        for (const auto& [bench, span] : spans) {
            std::string out;
            ASSERT_TRUE(cluster_->Psql(
                "SELECT extract(epoch FROM heure)::bigint, canal0, canal6, mesure3, mesure0 FROM "
                "morvane_ticks WHERE banc = '" +
                    bench + "' ORDER BY heure",
                &out));
            std::string expected;
            for (int i = 0; i < span.second; ++i) {
                const std::int64_t epoch = span.first + i;
                char line[96];
                const int mv0 = testing::TestMillivolts(epoch, 0);
                const int mv6 = testing::TestMillivolts(epoch, 6);
                std::snprintf(line, sizeof line, "%s%lld|%d.%03d|%d.%03d|f|t",
                              expected.empty() ? "" : "\n", static_cast<long long>(epoch),
                              mv0 / 1000, mv0 % 1000, mv6 / 1000, mv6 % 1000);
                expected += line;
            }
            EXPECT_EQ(out, expected) << bench;
        }
    }
};

TEST_F(ArchiveProgramTest, EveryAcknowledgedTickIsStoredOnceThroughCrashesAndOutages) {
    archive_ = NewArchive();
    ASSERT_TRUE(archive_->Start());
    // Subscribed once it is connected: from then on the broker keeps its session.
    ASSERT_TRUE(WaitSubscribed(kStart - 1000)) << archive_->Log();
    Publish("banc-1", kStart, 30);
    Publish("banc-2", kStart, 30);
    Publish("banc-1", kStart + 10, 10);  // delivered twice
    ASSERT_TRUE(WaitFor([&] { return StoredTicks() == 60; })) << archive_->Log();

    // Killed: the broker keeps what comes meanwhile for the archive's session.
    archive_->Kill(SIGKILL);
    Publish("banc-1", kStart + 30, 20);
    archive_ = NewArchive();
    ASSERT_TRUE(archive_->Start());
    ASSERT_TRUE(WaitFor([&] { return StoredTicks() == 80; })) << archive_->Log();

    // The database away: the ticks are acknowledged once in the journal, and the archive is
    // killed before the database comes back; only its journal holds them then.
    cluster_->Stop();
    Publish("banc-2", kStart + 30, 20);
    ASSERT_TRUE(WaitFor([&] { return Journaled() >= 20; })) << archive_->Log();
    Publish("banc-2", kStart + 50, 5);
    ASSERT_TRUE(WaitFor([&] { return Journaled() >= 25; })) << archive_->Log();
    ASSERT_TRUE(WaitFor([&] { return archive_->Count("attendent dans le journal") > 0; }));
    archive_->Kill(SIGKILL);
    EXPECT_EQ(archive_->Count("attendent dans le journal"), 1) << archive_->Log();
    ASSERT_TRUE(cluster_->Start());
    archive_ = NewArchive();
    ASSERT_TRUE(archive_->Start());
    ASSERT_TRUE(WaitFor([&] { return StoredTicks() == 105; })) << archive_->Log();

    // The database stopped and started under a running archive: told once each way.
    cluster_->Stop();
    Publish("banc-1", kStart + 50, 10);
    ASSERT_TRUE(WaitFor([&] { return archive_->Count("attendent dans le journal") == 2; }))
        << archive_->Log();
    ASSERT_TRUE(cluster_->Start());
    ASSERT_TRUE(WaitFor([&] { return StoredTicks() == 115; })) << archive_->Log();
    EXPECT_EQ(archive_->Count("base de données de retour"), 1) << archive_->Log();
    EXPECT_EQ(archive_->Count("attendent dans le journal"), 2) << archive_->Log();

    // The broker restarted: the archive comes back to its session.
    broker_->Stop();
    ASSERT_TRUE(broker_->Start());
    Publish("banc-1", kStart + 60, 10);
    Publish("banc-2", kStart + 55, 15);
    ASSERT_TRUE(WaitFor([&] { return StoredTicks() == 140; })) << archive_->Log();

    EXPECT_EQ(archive_->Kill(SIGTERM), 0) << archive_->Log();
    ExpectEveryTickOnce({{"banc-1", {kStart, 70}}, {"banc-2", {kStart, 70}}});
    // Everything stored, the journal keeps nothing more.
    EXPECT_EQ(Journaled(), 0u);
}

TEST_F(ArchiveProgramTest, StrangersOnTheBrokerAreNotStored) {
    archive_ = NewArchive();
    ASSERT_TRUE(archive_->Start());
    ASSERT_TRUE(WaitSubscribed(kStart - 1000)) << archive_->Log();
    {
        TestPublisher publisher(broker_->Port());
        ASSERT_TRUE(publisher.Connected());
        publisher.Publish("site/banc-1/mesures", "pas du JSON");
        publisher.Publish("site/banc-1/mesures", "{\"heure\":\"x\"}");
        publisher.Publish("site/banc-1/etat", "en ligne");
        publisher.Publish("site/banc-1/mesures", TickJson(kStart));
        ASSERT_TRUE(publisher.Flush());
    }
    ASSERT_TRUE(WaitFor([&] { return StoredTicks() == 1; })) << archive_->Log();
    EXPECT_EQ(archive_->Kill(SIGTERM), 0);
    EXPECT_TRUE(WaitFor([&] { return Journaled() == 0; }));
}

// The tick of `epoch` with the values of the next second: what a recorder whose clock went back
// publishes for a second already stored.
std::string OtherTickJson(std::int64_t epoch) {
    const std::string mine = TickJson(epoch);
    const std::string next = TickJson(epoch + 1);
    return mine.substr(0, mine.find("\"canaux\"")) + next.substr(next.find("\"canaux\""));
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A recorder's clock stepped back 20 s: the seconds it publishes again with other values are
// kept beside the first ones and told once; a board without a date and one far ahead are kept
// apart and told once each.
TEST_F(ArchiveProgramTest, CollidingAndFarDatedTicksAreKeptAndToldOnce) {
    archive_ = NewArchive();
    ASSERT_TRUE(archive_->Start());
    ASSERT_TRUE(WaitSubscribed(kStart - 1000)) << archive_->Log();
    Publish("banc-1", kStart, 30);
    ASSERT_TRUE(WaitFor([&] { return StoredTicks() == 30; })) << archive_->Log();
    {
        TestPublisher publisher(broker_->Port());
        ASSERT_TRUE(publisher.Connected());
        for (std::int64_t epoch = kStart + 10; epoch < kStart + 40; ++epoch)
            publisher.Publish("site/banc-1/mesures", OtherTickJson(epoch));
        for (const std::int64_t far : {std::int64_t{5}, std::int64_t{86400 * 3},
                                       std::time(nullptr) + 86400, std::int64_t{253402300799}})
            publisher.Publish("site/banc-2/mesures", TickJson(far));
        ASSERT_TRUE(publisher.Flush());
    }
    ASSERT_TRUE(WaitFor([&] { return StoredTicks() == 60; })) << archive_->Log();
    std::string out;
    ASSERT_TRUE(WaitFor([&] {
        return cluster_->Psql("SELECT count(*) FROM morvane_ticks_apart", &out) && out == "4";
    })) << archive_->Log();
    ASSERT_TRUE(
        cluster_->Psql("SELECT count(*), min(arrivee), max(arrivee) FROM morvane_ticks "
                       "WHERE banc = 'banc-1' AND arrivee > 0",
                       &out));
    EXPECT_EQ(out, "20|1|1");
    EXPECT_EQ(archive_->Kill(SIGTERM), 0);
    const std::string log = archive_->Log();
    EXPECT_EQ(Occurrences(log, "banc « banc-1 »"), 1u) << log;
    EXPECT_EQ(Occurrences(log, "aux valeurs différentes pour des secondes déjà enregistrées"), 1u)
        << log;
    EXPECT_EQ(Occurrences(log, "datées d'avant 2000"), 1u) << log;
    EXPECT_EQ(Occurrences(log, "en avance sur l'horloge de l'archive"), 1u) << log;
}

// Once the schema is there, the archive and an import run as a role that may only read and
// write the archive's tables: no right to create anything.
TEST_F(ArchiveProgramTest, TheArchiveAndAnImportNeedNoRightToCreate) {
    {
        site_db::SiteDatabase owner;
        ASSERT_FALSE(owner.Open(cluster_->ConnInfo()));
    }
    ASSERT_TRUE(cluster_->Psql(
        "CREATE ROLE ecrivain LOGIN; GRANT SELECT, INSERT, UPDATE ON morvane_schema_version, "
        "morvane_benches, morvane_minutes, morvane_hours, morvane_collisions, morvane_apart TO "
        "ecrivain; GRANT USAGE ON SEQUENCE morvane_benches_id_seq TO ecrivain"));
    const std::string asWriter = cluster_->ConnInfo() + " user=ecrivain";
    archive_ = std::make_unique<testing::ArchiveProcess>(
        std::vector<std::string>{"--mqtt", "127.0.0.1:" + std::to_string(broker_->Port()),
                                 "--topic", "site", "--db", asWriter, "--journal",
                                 folder_ + "/journal"},
        folder_ + "/archive.log");
    ASSERT_TRUE(archive_->Start());
    ASSERT_TRUE(WaitSubscribed(kStart - 1000)) << archive_->Log();
    Publish("banc-1", kStart, 10);
    ASSERT_TRUE(WaitFor([&] { return StoredTicks() == 10; })) << archive_->Log();
    EXPECT_EQ(archive_->Kill(SIGTERM), 0);

    const std::string file = folder_ + "/mesures.txt";
    std::string text(DataFileHeader());
    for (int s = 0; s < 5; ++s)
        text += testing::RecordLineText("16/12/2026", testing::ClockText(3600 + s),
                                        ChannelValues{1, 2, 3, 4, 5, 6, 0.5}, ",");
    testing::WriteBytes(file, text);
    testing::ArchiveProcess import({"--import", file, "--bench", "importé", "--db", asWriter},
                                   folder_ + "/import.log");
    ASSERT_TRUE(import.Start());
    EXPECT_EQ(import.Wait(), 0) << import.Log();
    EXPECT_NE(import.Log().find("5 ajoutées"), std::string::npos) << import.Log();
}

}  // namespace
}  // namespace morvane::archive
