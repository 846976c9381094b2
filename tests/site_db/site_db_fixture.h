// A PostgreSQL cluster of the test's own with the archive's schema made by a writing session;
// skipped as root, where initdb refuses to run.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "site_db/site_database.h"
#include "support/postgres_cluster.h"

namespace morvane::site_db {

class SiteDatabaseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (testing::PostgresCluster::RunningAsRoot())
            GTEST_SKIP() << testing::PostgresCluster::kRootReason;
        cluster_ = std::make_unique<testing::PostgresCluster>();
        ASSERT_TRUE(cluster_->Initialised());
        ASSERT_TRUE(cluster_->Start());
        const auto problem = db_.Open(cluster_->ConnInfo());
        ASSERT_FALSE(problem) << *problem;
    }

    std::string Sql(const std::string& sql) {
        std::string out;
        EXPECT_TRUE(cluster_->Psql(sql, &out)) << sql;
        return out;
    }
    std::string SqlIn(const std::string& conninfo, const std::string& sql) {
        std::string out;
        EXPECT_TRUE(cluster_->PsqlIn(conninfo, sql, &out)) << sql;
        return out;
    }
    // The connection string of another role (libpq takes the last user given).
    std::string ConnInfoAs(const std::string& role, const std::string& db = "postgres") const {
        return cluster_->ConnInfo(db) + " user=" + role;
    }

    std::unique_ptr<testing::PostgresCluster> cluster_;
    SiteDatabase db_;
};

inline BenchTick At(const std::string& bench, std::int64_t epoch, std::int32_t mv0) {
    BenchTick tick{bench, {}};
    tick.tick.epoch = epoch;
    for (int c = 0; c < kChannels; ++c)
        tick.tick.mv[c] = mv0 + c;
    tick.tick.measured = 0x7f;
    return tick;
}

inline constexpr std::int64_t kMarch14 = 1205487687;  // 2008-03-14 09:41:27 UTC

}  // namespace morvane::site_db
