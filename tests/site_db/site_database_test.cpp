// The archive's database against a real PostgreSQL cluster of the test's own: schema creation
// and upgrade, batches stored once, the view for SQL users and the rollups.
#include "site_db/site_database.h"

#include <gtest/gtest.h>

#include "site_db/site_db_fixture.h"

namespace morvane::site_db {
namespace {

TEST_F(SiteDatabaseTest, CreatesTheSchemaOnceAndRefusesANewerOne) {
    EXPECT_EQ(Sql("SELECT version FROM morvane_schema_version"), "2");
    SiteDatabase second;
    EXPECT_FALSE(second.Open(cluster_->ConnInfo()));
    EXPECT_EQ(Sql("SELECT count(*) FROM morvane_schema_version"), "1");
    Sql("INSERT INTO morvane_schema_version VALUES (3)");
    SiteDatabase third;
    const auto problem = third.Open(cluster_->ConnInfo());
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find("version 3"), std::string::npos) << *problem;
}

TEST_F(SiteDatabaseTest, ATickDeliveredTwiceIsStoredOnce) {
    const std::vector<BenchTick> batch{At("banc-1", kMarch14, 2500), At("banc-1", kMarch14 + 1, 10),
                                       At("banc-2", kMarch14, 7)};
    EXPECT_EQ(db_.Store(batch).added, 3u);
    const auto again = db_.Store(batch);
    EXPECT_EQ(again.error, "");
    EXPECT_EQ(again.added, 0u);
    // A later tick with other values at the same second does not replace the first one.
    EXPECT_EQ(db_.Store({At("banc-1", kMarch14, 4000)}).added, 0u);
    EXPECT_EQ(Sql("SELECT count(*) FROM morvane_ticks WHERE arrivee = 0"), "3");
    EXPECT_EQ(Sql("SELECT canal0 FROM morvane_ticks WHERE banc = 'banc-1' AND heure = "
                  "'2008-03-14 09:41:27+00' AND arrivee = 0"),
              "2.500");
}

// A recorder whose clock went back publishes other values for seconds already stored: each is
// kept beside the time line in its order of arrival, once, and read back after its second's own.
TEST_F(SiteDatabaseTest, OtherValuesAtAStoredSecondAreKeptBesideItOnce) {
    const BenchTick first = At("banc", kMarch14, 100);
    const BenchTick second = At("banc", kMarch14, 200);
    BenchTick third = At("banc", kMarch14, 100);
    third.tick.known = 0x7e;  // channel 0 never measured: another reading
    BenchTick held = first;
    held.tick.measured = 0x7e;  // the same values, one held: the data file's tick again
    ASSERT_EQ(db_.Store({first, At("banc", kMarch14 + 1, 5)}).added, 2u);
    const struct {
        std::vector<BenchTick> batch;
        std::uint64_t added, collided;
    } steps[] = {
        {{first}, 0, 0},          // delivered twice
        {{second}, 0, 1},         // other values
        {{second, first}, 0, 0},  // both again
        {{third, third}, 0, 1},   // another reading, twice in one batch
        {{held}, 0, 0},
        {{At("banc", kMarch14 + 2, 9), At("banc", kMarch14 + 2, 10)}, 1, 1},
    };
    for (const auto& step : steps) {
        const auto stored = db_.Store(step.batch);
        ASSERT_EQ(stored.error, "");
        EXPECT_EQ(stored.added, step.added);
        EXPECT_EQ(stored.collided, step.collided);
        if (step.collided > 0) {
            ASSERT_EQ(stored.aside.size(), 1u);
            EXPECT_EQ(stored.aside[0].bench, "banc");
            EXPECT_EQ(stored.aside[0].why, SiteDatabase::Aside::Collision);
            EXPECT_EQ(stored.aside[0].count, step.collided);
        }
    }
    EXPECT_EQ(Sql("SELECT to_char(heure AT TIME ZONE 'UTC', 'SS'), arrivee, canal0, mesure0 FROM "
                  "morvane_ticks ORDER BY heure, arrivee"),
              "27|0|0.100|t\n27|1|0.200|t\n27|2||f\n28|0|0.005|t\n29|0|0.009|t\n29|1|"
              "0.010|t");
    // The minute's and the hour's statistics count every tick kept.
    EXPECT_EQ(Sql("SELECT valeurs, min, max FROM morvane_minute_stats WHERE canal = 0"),
              "5|0.005|0.200");
    EXPECT_EQ(Sql("SELECT ticks, n[1] FROM morvane_hours"), "6|5");
    std::string error;
    const auto ticks = db_.Ticks("banc", kMarch14, kMarch14 + 3, error);
    ASSERT_TRUE(ticks) << error;
    std::vector<std::pair<std::int64_t, std::int32_t>> read;
    for (const Tick& tick : *ticks)
        read.emplace_back(tick.epoch - kMarch14, tick.arrival);
    const std::vector<std::pair<std::int64_t, std::int32_t>> expected{{0, 0}, {0, 1}, {0, 2},
                                                                      {1, 0}, {2, 0}, {2, 1}};
    EXPECT_EQ(read, expected);
    EXPECT_EQ((*ticks)[1].mv[0], 200);
    EXPECT_EQ((*ticks)[2].known, 0x7e);
}

// Dates before 2000, more than five minutes ahead of the archive's clock, or beyond what the
// minutes can hold (year 6053 and after) stay out of the time line, kept apart once each.
TEST_F(SiteDatabaseTest, FarDatesAreKeptApartOnce) {
    const std::int64_t now = 1797456600;  // 2026-12-16 21:30:00 UTC
    const struct {
        std::int64_t epoch;
        bool apart;
        SiteDatabase::Aside why;
    } cases[] = {
        {946684799, true, SiteDatabase::Aside::BeforeEarliest},  // 1999-12-31 23:59:59
        {-1, true, SiteDatabase::Aside::BeforeEarliest},
        {946684800, false, {}},
        {now + 300, false, {}},
        {now + 301, true, SiteDatabase::Aside::AheadOfClock},
        {128849018880, true, SiteDatabase::Aside::AheadOfClock},  // minute 2^31: year 6053
        {253402300799, true, SiteDatabase::Aside::AheadOfClock},  // 9999-12-31 23:59:59
        {INT64_MAX, true, SiteDatabase::Aside::AheadOfClock},
    };
    for (const auto& c : cases) {
        const auto stored = db_.Store({At("banc", c.epoch, 42)}, now);
        ASSERT_EQ(stored.error, "") << c.epoch;
        EXPECT_EQ(stored.added, c.apart ? 0u : 1u) << c.epoch;
        EXPECT_EQ(stored.apart, c.apart ? 1u : 0u) << c.epoch;
        if (c.apart) {
            ASSERT_EQ(stored.aside.size(), 1u);
            EXPECT_EQ(stored.aside[0].why, c.why) << c.epoch;
            EXPECT_EQ(stored.aside[0].first, c.epoch);
            // Read again from the journal: nothing more.
            EXPECT_EQ(db_.Store({At("banc", c.epoch, 42)}, now).apart, 0u) << c.epoch;
        }
    }
    EXPECT_EQ(Sql("SELECT count(*) FROM morvane_ticks"), "2");
    EXPECT_EQ(Sql("SELECT count(*) FROM morvane_ticks_apart"), "6");
    EXPECT_EQ(Sql("SELECT heure AT TIME ZONE 'UTC', canal0, raison FROM morvane_ticks_apart "
                  "WHERE secondes = 253402300799"),
              "9999-12-31 23:59:59|0.042|datée de plus de cinq minutes en avance sur l'archive");
    EXPECT_EQ(Sql("SELECT heure IS NULL, secondes FROM morvane_ticks_apart ORDER BY secondes "
                  "DESC LIMIT 1"),
              "t|9223372036854775807");
    // A batch mixing them stores the good ticks as ever.
    const auto mixed = db_.Store({At("banc", now - 10, 1), At("banc", now + 3600, 2)}, now);
    EXPECT_EQ(mixed.added, 1u);
    EXPECT_EQ(mixed.apart, 1u);
}

TEST_F(SiteDatabaseTest, TheViewGivesVoltsAndWhetherEachValueWasMeasured) {
    BenchTick tick = At("banc", kMarch14, -1250);
    tick.tick.measured = 0x7e;  // channel 0 held
    tick.tick.known = 0x7d;     // channel 1 never measured
    ASSERT_EQ(db_.Store({tick}).added, 1u);
    EXPECT_EQ(Sql("SELECT banc, heure AT TIME ZONE 'UTC', canal0, canal1, canal6, mesure0, "
                  "mesure1, mesure2 FROM morvane_ticks"),
              "banc|2008-03-14 09:41:27|-1.250||-1.244|f|f|t");
}

TEST_F(SiteDatabaseTest, RollupsFollowEveryBatch) {
    std::vector<BenchTick> first;
    for (int s = 0; s < 90; ++s)
        first.push_back(At("banc", 3600 * 400000LL + s, s));
    ASSERT_EQ(db_.Store(first).added, 90u);
    ASSERT_EQ(db_.Store({At("banc", 3600 * 400000LL + 3599, 1000)}).added, 1u);
    EXPECT_EQ(Sql("SELECT valeurs, min, max, moyenne FROM morvane_minute_stats WHERE canal = 0 "
                  "ORDER BY debut"),
              "60|0.000|0.059|0.030\n30|0.060|0.089|0.075\n1|1.000|1.000|1.000");
    EXPECT_EQ(Sql("SELECT valeurs, min, max, moyenne FROM morvane_hour_stats WHERE canal = 1"),
              "91|0.001|1.001|0.056");
    EXPECT_EQ(Sql("SELECT ticks FROM morvane_hours"), "91");
    // Storing the same again leaves the rollups as they are.
    ASSERT_EQ(db_.Store(first).added, 0u);
    EXPECT_EQ(Sql("SELECT ticks, n[1] FROM morvane_hours"), "91|91");
}

TEST_F(SiteDatabaseTest, ReadsBenchesTicksAndHoursBack) {
    std::vector<BenchTick> batch;
    for (int s = 0; s < 5; ++s)
        batch.push_back(At("banc", kMarch14 + s * 30, s));
    ASSERT_EQ(db_.Store(batch).added, 5u);
    std::string error;
    const auto benches = db_.Benches(error);
    ASSERT_TRUE(benches) << error;
    ASSERT_EQ(benches->size(), 1u);
    EXPECT_EQ((*benches)[0].first, kMarch14);
    EXPECT_EQ((*benches)[0].last, kMarch14 + 120);
    const auto ticks = db_.Ticks("banc", kMarch14 + 30, kMarch14 + 120, error);
    ASSERT_TRUE(ticks) << error;
    ASSERT_EQ(ticks->size(), 3u);
    EXPECT_EQ((*ticks)[2].epoch, kMarch14 + 90);
    EXPECT_EQ((*ticks)[2].mv[0], 3);
    const auto hours = db_.Hours("banc", kMarch14 - 7200, kMarch14 + 7200, error);
    ASSERT_TRUE(hours) << error;
    ASSERT_EQ(hours->size(), 1u);
    EXPECT_EQ(hours->front().second.n[0], 5);
}

TEST_F(SiteDatabaseTest, ReadsMinuteRollupsAndTheNearestTick) {
    std::vector<BenchTick> batch;
    for (int s = 0; s < 5; ++s)
        batch.push_back(At("banc", kMarch14 + s * 200, s));
    ASSERT_EQ(db_.Store(batch).added, 5u);
    std::string error;
    // kMarch14 is second 27 of its minute: the minute that begins before it is left out.
    const auto minutes = db_.Minutes("banc", kMarch14, kMarch14 + 601, error);
    ASSERT_TRUE(minutes) << error;
    ASSERT_EQ(minutes->size(), 3u);
    EXPECT_EQ(minutes->front().start, kMarch14 - 27 + 180);
    EXPECT_EQ(minutes->front().present, std::uint64_t{1} << 47);
    EXPECT_EQ(minutes->front().stats.lo[0], 1);
    const struct {
        std::int64_t asked;
        std::int64_t found;
    } cases[] = {{kMarch14 - 100000, kMarch14},    {kMarch14 + 99, kMarch14},
                 {kMarch14 + 101, kMarch14 + 200}, {kMarch14 + 100, kMarch14},
                 {kMarch14 + 790, kMarch14 + 800}, {kMarch14 + 900000, kMarch14 + 800}};
    for (const auto& c : cases) {
        const auto tick = db_.NearestTick("banc", c.asked, error);
        ASSERT_TRUE(tick) << c.asked;
        EXPECT_EQ(tick->epoch, c.found) << c.asked;
    }
    EXPECT_FALSE(db_.NearestTick("autre", kMarch14, error));
}

TEST_F(SiteDatabaseTest, AReaderNeitherCreatesTheSchemaNorWrites) {
    SiteDatabase reader;
    ASSERT_FALSE(reader.Open(cluster_->ConnInfo(), SiteDatabase::Access::Read));
    EXPECT_NE(reader.Store({At("banc", kMarch14, 1)}).error, "");
    Sql("CREATE DATABASE vide");
    const auto problem = reader.Open(cluster_->ConnInfo("vide"), SiteDatabase::Access::Read);
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find("pas d'archive Morvane"), std::string::npos) << *problem;
    // Nothing was created by the first try.
    EXPECT_TRUE(reader.Open(cluster_->ConnInfo("vide"), SiteDatabase::Access::Read));
    EXPECT_EQ(Sql("SELECT count(*) FROM morvane_benches"), "0");
}

TEST_F(SiteDatabaseTest, ALostServerIsToldAndTheBatchNotTakenForStored) {
    cluster_->Stop();
    const auto stored = db_.Store({At("banc", kMarch14, 1)});
    EXPECT_NE(stored.error, "");
    EXPECT_EQ(stored.added, 0u);
    EXPECT_TRUE(db_.Lost() || !db_.IsOpen());
    ASSERT_TRUE(cluster_->Start());
    ASSERT_FALSE(db_.Open(cluster_->ConnInfo()));
    EXPECT_EQ(db_.Store({At("banc", kMarch14, 1)}).added, 1u);
}

TEST(ConnectionString, APasswordInItIsRefused) {
    EXPECT_FALSE(ConnectionStringProblem("host=/tmp dbname=archive"));
    EXPECT_FALSE(ConnectionStringProblem("postgresql://archive@db.example/site"));
    EXPECT_TRUE(ConnectionStringProblem("host=/tmp password=secret"));
    EXPECT_TRUE(ConnectionStringProblem("postgresql://archive:secret@db.example/site"));
    EXPECT_TRUE(ConnectionStringProblem("host='unterminated"));
    // libpq quotes what it could not read; a password there never reaches the message.
    for (const char* text : {"postgresql://archive:%zzsecret@db.example/site",
                             "postgresql://archive@db.example/site?password=%zzsecret"}) {
        const auto problem = ConnectionStringProblem(text);
        ASSERT_TRUE(problem) << text;
        EXPECT_EQ(problem->find("secret"), std::string::npos) << *problem;
    }
    EXPECT_EQ(ConnectionPlace("host=db.example port=5433 dbname=site"),
              "db.example:5433, base site");
}

}  // namespace
}  // namespace morvane::site_db
