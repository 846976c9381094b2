// The archive's schema against a real PostgreSQL cluster: bench ids taken only for new names
// through restarts and outages, the upgrade from version 1, a site beyond every id, two
// writers making the same benches, the least rights a writer needs and the readers' role.
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "site_db/site_db_fixture.h"
#include "site_db/site_schema.h"

namespace morvane::site_db {
namespace {

std::vector<BenchTick> OneTickPerBench(int benches, std::int64_t epoch) {
    std::vector<BenchTick> ticks;
    for (int b = 0; b < benches; ++b)
        ticks.push_back(At("banc-" + std::to_string(b), epoch, b));
    return ticks;
}

TEST_F(SiteDatabaseTest, IdsAreTakenOnlyForNewNamesThroughRestartsAndOutages) {
    constexpr int kBenches = 2000;
    const auto ticks = OneTickPerBench(kBenches, kMarch14);
    ASSERT_EQ(db_.Store(ticks).added, std::uint64_t{kBenches});
    // Once each name took a value at every reconnection: 17 restarts stopped such a site. Each
    // session here looks every name up again (the same ticks, delivered again).
    for (int restart = 1; restart <= 17; ++restart) {
        if (restart % 4 == 0) {
            // An outage: the server stops under the open session, which opens again after it
            // with its names forgotten.
            cluster_->Stop();
            EXPECT_NE(db_.Store(ticks).error, "");
            ASSERT_TRUE(cluster_->Start());
            ASSERT_FALSE(db_.Open(cluster_->ConnInfo()));
            ASSERT_EQ(db_.Store(ticks).error, "");
        }
        SiteDatabase archive;
        ASSERT_FALSE(archive.Open(cluster_->ConnInfo()));
        const auto stored = archive.Store(ticks);
        ASSERT_EQ(stored.error, "") << restart;
        ASSERT_EQ(stored.added, 0u) << restart;
    }
    ASSERT_EQ(db_.Store({At("nouveau", kMarch14, 1)}).added, 1u);
    EXPECT_EQ(Sql("SELECT count(*), max(id) FROM morvane_benches"), "2001|2001");
    EXPECT_EQ(Sql("SELECT last_value FROM morvane_benches_id_seq"), "2001");
}

// A version 1 database made by the archive before: its sequence run far by names looked up
// with an insert, or run out.
TEST_F(SiteDatabaseTest, TheUpgradeMendsASequenceRunFarAndKeepsTheTicks) {
    const struct {
        const char* sequence;  // setval's arguments
        const char* highest;   // the highest bench id in use
        const char* next;      // the id the next new bench gets
    } cases[] = {
        {"31000, true", "40", "41"},
        {"32767, true", "32767", "1"},
    };
    for (const auto& c : cases) {
        db_.Close();
        Sql("DROP DATABASE IF EXISTS v1");
        Sql("CREATE DATABASE v1");
        const std::string v1 = cluster_->ConnInfo("v1");
        // A version 1 schema, as the archive made it.
        ASSERT_TRUE(cluster_->PsqlIn(v1, std::string(kSchemaVersionTable) + kSchemaVersion1 +
                                             "INSERT INTO morvane_schema_version VALUES (1);"
                                             "INSERT INTO morvane_benches (id, name) VALUES (" +
                                             c.highest + ", 'ancien');" +
                                             "SELECT setval('morvane_benches_id_seq', " +
                                             c.sequence + ");"));
        ASSERT_FALSE(db_.Open(v1));
        EXPECT_EQ(db_.SchemaVersion(), 2);
        ASSERT_EQ(db_.Store({At("ancien", kMarch14, 1), At("nouveau", kMarch14, 2)}).added, 2u);
        EXPECT_EQ(SqlIn(v1, "SELECT id FROM morvane_benches WHERE name = 'nouveau'"), c.next)
            << c.sequence;
        EXPECT_EQ(SqlIn(v1, "SELECT max(version) FROM morvane_schema_version"), "2");
    }
}

// Every id of the smallint taken (65,535 names, thirty times the largest site): a new bench's
// ticks are kept apart and told, the others go on.
TEST_F(SiteDatabaseTest, ANewBenchBeyondEveryIdIsKeptApartAndTheOthersGoOn) {
    ASSERT_EQ(db_.Store({At("ancien", kMarch14, 1)}).added, 1u);
    Sql("INSERT INTO morvane_benches (id, name) SELECT i, 'b' || i FROM generate_series(-32768, "
        "32767) i WHERE i NOT IN (0, 1)");
    Sql("SELECT setval('morvane_benches_id_seq', 32767, true)");
    const auto stored = db_.Store({At("ancien", kMarch14 + 1, 1), At("de trop", kMarch14, 2)});
    ASSERT_EQ(stored.error, "");
    EXPECT_EQ(stored.added, 1u);
    EXPECT_EQ(stored.apart, 1u);
    ASSERT_EQ(stored.aside.size(), 1u);
    EXPECT_EQ(stored.aside[0].why, SiteDatabase::Aside::TooManyBenches);
    EXPECT_EQ(Sql("SELECT banc, canal0 FROM morvane_ticks_apart"), "de trop|0.002");
    // An id set free is taken again.
    Sql("DELETE FROM morvane_benches WHERE id = -5");
    SiteDatabase again;
    ASSERT_FALSE(again.Open(cluster_->ConnInfo()));
    EXPECT_EQ(again.Store({At("de trop", kMarch14 + 1, 2)}).added, 1u);
    EXPECT_EQ(Sql("SELECT id FROM morvane_benches WHERE name = 'de trop'"), "-5");
}

// Two writers (two imports, or an import and the archive) making the same new benches at once
// both succeed, each bench once.
TEST_F(SiteDatabaseTest, TwoWritersMakingTheSameNewBenchesBothSucceed) {
    SiteDatabase other;
    ASSERT_FALSE(other.Open(cluster_->ConnInfo()));
    for (int round = 0; round < 30; ++round) {
        std::vector<BenchTick> ticks;
        for (int b = 0; b < 20; ++b) {
            // Appended piece by piece: GCC 12's release build takes "r" + ... for an
            // overlapping copy (-Wrestrict).
            std::string name(1, 'r');
            name.append(std::to_string(round)).append(1, '-').append(std::to_string(b));
            ticks.push_back(At(name, kMarch14 + round, b));
        }
        std::latch start(2);
        SiteDatabase::Stored first, second;
        std::thread one([&] {
            start.arrive_and_wait();
            first = db_.Store(ticks);
        });
        std::thread two([&] {
            start.arrive_and_wait();
            second = other.Store(ticks);
        });
        one.join();
        two.join();
        ASSERT_EQ(first.error, "") << round;
        ASSERT_EQ(second.error, "") << round;
        EXPECT_EQ(first.added + second.added, 20u) << round;
    }
    EXPECT_EQ(Sql("SELECT count(*), max(id) FROM morvane_benches"), "600|600");
}

// Once the schema is there, a role with SELECT, INSERT and UPDATE on the tables and USAGE on
// the sequence writes (new benches, collisions, far dates) without CREATE anywhere.
TEST_F(SiteDatabaseTest, AWriterNeedsNoRightToCreate) {
    Sql("CREATE ROLE ecrivain LOGIN;"
        "GRANT SELECT, INSERT, UPDATE ON morvane_schema_version, morvane_benches, "
        "morvane_minutes, morvane_hours, morvane_collisions, morvane_apart TO ecrivain;"
        "GRANT USAGE ON SEQUENCE morvane_benches_id_seq TO ecrivain");
    ASSERT_EQ(Sql("SELECT has_schema_privilege('ecrivain', 'public', 'CREATE'), "
                  "has_database_privilege('ecrivain', 'postgres', 'CREATE')"),
              "f|f");
    SiteDatabase writer;
    const auto problem = writer.Open(ConnInfoAs("ecrivain"));
    ASSERT_FALSE(problem) << *problem;
    const auto stored = writer.Store({At("neuf", kMarch14, 1), At("neuf", kMarch14, 2),
                                      At("neuf", 10, 3), At("neuf", kMarch14 + 1, 4)});
    EXPECT_EQ(stored.error, "");
    EXPECT_EQ(stored.added, 2u);
    EXPECT_EQ(stored.collided, 1u);
    EXPECT_EQ(stored.apart, 1u);
    EXPECT_EQ(writer.Store({At("neuf", kMarch14 + 2, 4)}).added, 1u);
    // A database still in version 1 is refused plainly: upgrading it needs its owner.
    Sql("DELETE FROM morvane_schema_version; INSERT INTO morvane_schema_version VALUES (1)");
    SiteDatabase old;
    const auto refused = old.Open(ConnInfoAs("ecrivain"));
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("mise à niveau du schéma impossible"), std::string::npos) << *refused;
}

// The schema grants reading to morvane_lecteur, so that granting that role is all a reader
// needs; a role made after the schema gets its rights at the owner's next start.
TEST_F(SiteDatabaseTest, AMemberOfTheReadersRoleReadsAndWritesNothing) {
    ASSERT_EQ(db_.Store({At("banc", kMarch14, 1), At("banc", kMarch14, 2)}).added, 1u);
    auto readAs = [&](const std::string& role) {
        SiteDatabase reader;
        const auto problem = reader.Open(ConnInfoAs(role), SiteDatabase::Access::Read);
        EXPECT_FALSE(problem) << *problem;
        std::string error;
        const auto benches = reader.Benches(error);
        EXPECT_TRUE(benches) << error;
        const auto ticks = reader.Ticks("banc", kMarch14, kMarch14 + 1, error);
        EXPECT_TRUE(ticks) << error;
        EXPECT_NE(reader.Store({At("banc", kMarch14 + 5, 1)}).error, "");
        return ticks ? ticks->size() : 0u;
    };
    Sql("CREATE ROLE alice LOGIN; GRANT morvane_lecteur TO alice");
    EXPECT_EQ(readAs("alice"), 2u);
    EXPECT_EQ(SqlIn(ConnInfoAs("alice"), "SELECT count(*) FROM morvane_ticks"), "2");
    EXPECT_FALSE(cluster_->PsqlIn(ConnInfoAs("alice"), "DELETE FROM morvane_minutes"));
    EXPECT_EQ(Sql("SELECT rolcanlogin FROM pg_roles WHERE rolname = 'morvane_lecteur'"), "f");

    Sql("DROP OWNED BY morvane_lecteur; DROP ROLE morvane_lecteur; "
        "CREATE ROLE morvane_lecteur NOLOGIN; GRANT morvane_lecteur TO alice");
    SiteDatabase owner;
    ASSERT_FALSE(owner.Open(cluster_->ConnInfo()));
    EXPECT_EQ(readAs("alice"), 2u);
}

}  // namespace
}  // namespace morvane::site_db
