// morvane-archive as a process against what stopped it or cost ticks: a frozen path to the
// database, a journal smaller than its segments, messages it will never store among good
// ticks, and a database that is not ready, each cause told once.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "archive/journal_records.h"
#include "archive_fixture.h"
#include "support/freezing_proxy.h"

namespace morvane::archive {
namespace {

using testing::ArchiveProcess;
using testing::FreezingProxy;
using testing::TestPublisher;
using testing::TickJson;
using testing::WaitFor;
namespace fs = std::filesystem;

constexpr std::int64_t kStart = 1797400000;  // 2026-12-15

class ArchiveFaultsTest : public testing::ArchiveFixture {
  protected:
    void SetUp() override { StartServers("morvane-archive-faults"); }

    std::unique_ptr<ArchiveProcess> Archive(const std::string& db,
                                            std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--mqtt",    "127.0.0.1:" + std::to_string(broker_->Port()),
                                      "--topic",   "site",
                                      "--db",      db,
                                      "--journal", folder_ + "/journal"};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<ArchiveProcess>(args, folder_ + "/archive.log");
    }
    void Publish(const std::string& topic, std::int64_t from, int count) {
        TestPublisher publisher(broker_->Port());
        ASSERT_TRUE(publisher.Connected());
        for (int i = 0; i < count; ++i)
            publisher.Publish(topic, TickJson(from + i));
        ASSERT_TRUE(publisher.Flush());
    }
    int Stored(const std::string& bench) {
        std::string out;
        if (!cluster_->Psql("SELECT count(*) FROM morvane_ticks WHERE banc = '" + bench + "'",
                            &out))
            return -1;
        return std::atoi(out.c_str());
    }
    // Resident memory of a process, in kB.
    static long ResidentKb(pid_t pid) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.starts_with("VmRSS:"))
                return std::atol(line.c_str() + 6);
        return -1;
    }
    int ServerLogCount(const std::string& text) {
        std::ifstream in(cluster_->Folder() + "/server.log");
        const std::string log((std::istreambuf_iterator<char>(in)), {});
        int count = 0;
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++count;
        return count;
    }
};

TEST_F(ArchiveFaultsTest, AFrozenPathToTheDatabaseHoldsNeitherTheTicksNorTheStopNorMemory) {
    // The archive's allocator keeps little freed memory aside, so that what it holds shows.
    std::string asan = std::getenv("ASAN_OPTIONS") != nullptr ? std::getenv("ASAN_OPTIONS") : "";
    ::setenv("ASAN_OPTIONS", (asan + (asan.empty() ? "" : ":") + "quarantine_size_mb=1").c_str(),
             1);
    FreezingProxy proxy(cluster_->Folder() + "/.s.PGSQL." + std::to_string(cluster_->Port()));
    ASSERT_TRUE(proxy.Listening());
    const std::string viaProxy =
        "host=127.0.0.1 port=" + std::to_string(proxy.Port()) + " dbname=postgres user=morvane";
    archive_ = Archive(viaProxy);
    ASSERT_TRUE(archive_->Start());
    ASSERT_TRUE(WaitSubscribed(kStart - 1000)) << archive_->Log();
    Publish("site/banc-1/mesures", kStart, 50);
    ASSERT_TRUE(WaitFor([&] { return Stored("banc-1") == 50; })) << archive_->Log();

    proxy.Freeze(true);
    Publish("site/banc-1/mesures", kStart + 50, 50);
    // Told as any outage, once its deadline has passed.
    ASSERT_TRUE(WaitFor([&] { return archive_->Count("ne répond plus") > 0; }, 120))
        << archive_->Log();
    EXPECT_EQ(archive_->Count("attendent dans le journal"), 1) << archive_->Log();
    const long before = ResidentKb(archive_->Pid());
    constexpr int kFlood = 60000;  // about 20 MB of messages
    Publish("site/banc-2/mesures", kStart, kFlood);
    ASSERT_TRUE(WaitFor([&] { return Journaled() >= 50u + kFlood; }, 120)) << archive_->Log();
    const long after = ResidentKb(archive_->Pid());
    EXPECT_LT(after - before, 12 * 1024) << before << " kB, then " << after << " kB";

    // Still frozen: the stop is answered.
    ::kill(archive_->Pid(), SIGTERM);
    EXPECT_EQ(archive_->WaitUpTo(30), 0) << archive_->Log();

    proxy.Freeze(false);
    archive_ = Archive(viaProxy);
    ASSERT_TRUE(archive_->Start());
    ASSERT_TRUE(WaitFor([&] { return Stored("banc-1") == 100 && Stored("banc-2") == kFlood; }, 180))
        << archive_->Log();
    EXPECT_EQ(archive_->Kill(SIGTERM), 0);
    EXPECT_EQ(Journaled(), 0u);
    ::setenv("ASAN_OPTIONS", asan.c_str(), 1);
}

// A journal far smaller than what waits at the broker: the space of stored ticks comes back as
// they are stored, and messages it will never store, even one larger than the journal, are
// acknowledged, told once per topic and counted, without holding anything back.
TEST_F(ArchiveFaultsTest, ASmallJournalDrainsAndMessagesNeverStoredHoldNothingBack) {
    archive_ = Archive(cluster_->ConnInfo(), {"--journal-max-mo", "1"});
    ASSERT_TRUE(archive_->Start());
    ASSERT_TRUE(WaitSubscribed(kStart - 1000)) << archive_->Log();
    archive_->Kill(SIGKILL);  // the broker keeps the session's messages meanwhile

    constexpr int kWaiting = 20000;  // about 7 MB: seven times the journal
    {
        TestPublisher publisher(broker_->Port());
        ASSERT_TRUE(publisher.Connected());
        for (int i = 0; i < kWaiting; ++i) {
            publisher.Publish("site/banc-1/mesures", TickJson(kStart + i));
            if (i == 100 || i == 5000)
                publisher.Publish("site/banc-1/mesures", std::string(2 << 20, '{'));
            if (i == 200 || i == 6000)
                publisher.Publish("site/" + std::string(65, 'b') + "/mesures", TickJson(kStart));
            if (i == 300)
                publisher.Publish(
                    "site/banc\xc2\xa0"
                    "1/mesures",
                    TickJson(kStart));
            if (i == 400)
                publisher.Publish("site/banc-1/mesures", "pas du JSON");
        }
        ASSERT_TRUE(publisher.Flush());
    }
    archive_ = Archive(cluster_->ConnInfo(), {"--journal-max-mo", "1"});
    ASSERT_TRUE(archive_->Start());
    ASSERT_TRUE(WaitFor([&] { return Stored("banc-1") == kWaiting; }, 180)) << archive_->Log();
    EXPECT_EQ(archive_->Kill(SIGTERM), 0);
    const std::string log = archive_->Log();
    EXPECT_EQ(archive_->Count("message refusé sur « site/banc-1/mesures » : message de 2097152 "
                              "octets"),
              1)
        << log;
    EXPECT_EQ(archive_->Count("message refusé sur « site/banc-1/mesures »"), 1)
        << "told once per topic: " << log;
    EXPECT_EQ(archive_->Count("nom de banc de 65 octets (64 au plus)"), 1) << log;
    EXPECT_EQ(archive_->Count("(U+00A0)"), 1) << log;
    EXPECT_EQ(archive_->Count("6 messages refusés"), 1) << log;
    EXPECT_EQ(Journaled(), 0u);
}

// Started before its database is ready: each cause told once as it changes, in French with
// what to do, however many attempts the server logs.
TEST_F(ArchiveFaultsTest, EachCauseOfNotReachingTheDatabaseIsToldOnceAsItChanges) {
    ASSERT_TRUE(cluster_->Psql("CREATE ROLE archiviste LOGIN"));
    // The session at the broker first, so that it keeps the ticks for the archive.
    archive_ = Archive(cluster_->ConnInfo());
    ASSERT_TRUE(archive_->Start());
    ASSERT_TRUE(WaitSubscribed(kStart - 1000)) << archive_->Log();
    archive_->Kill(SIGTERM);
    fs::remove(folder_ + "/archive.log");
    archive_ = Archive("host=" + cluster_->Folder() + " port=" + std::to_string(cluster_->Port()) +
                       " dbname=morvane user=archiviste");
    ASSERT_TRUE(archive_->Start());
    Publish("site/banc-1/mesures", kStart, 10);
    ASSERT_TRUE(WaitFor([&] { return ServerLogCount("\"morvane\" does not exist") >= 3; }, 60));
    EXPECT_EQ(archive_->Count("la base « morvane » n'existe pas : créez-la"), 1) << archive_->Log();
    EXPECT_EQ(archive_->Count("jamais atteinte depuis le démarrage : connexion impossible"), 1)
        << archive_->Log();

    // PostgreSQL 15 gives no one but the owner CREATE on schema public.
    ASSERT_TRUE(cluster_->Psql("CREATE DATABASE morvane"));
    ASSERT_TRUE(WaitFor([&] { return ServerLogCount("permission denied") >= 3; }, 60));
    EXPECT_EQ(archive_->Count("la cause change"), 1) << archive_->Log();
    EXPECT_EQ(archive_->Count("n'a pas les droits voulus"), 1) << archive_->Log();
    EXPECT_EQ(archive_->Count("LINE 1"), 0) << archive_->Log();

    ASSERT_TRUE(cluster_->Psql("ALTER DATABASE morvane OWNER TO archiviste"));
    ASSERT_TRUE(WaitFor([&] { return archive_->Count("base de données connectée") == 1; }, 60))
        << archive_->Log();
    // The ticks kept meanwhile went in.
    std::string out;
    ASSERT_TRUE(WaitFor([&] {
        return cluster_->Psql("SELECT count(*) FROM morvane_ticks", &out, "morvane") && out == "10";
    }));
    EXPECT_EQ(archive_->Kill(SIGTERM), 0);
}

}  // namespace
}  // namespace morvane::archive
