// A fixture for tests that read and write the site archive: a PostgreSQL cluster of its own, a
// database session open on it, and local times read in Paris (the recorders' zone in these
// tests); skipped as root, where initdb refuses to run.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <memory>

#include "site_db/site_database.h"
#include "support/postgres_cluster.h"

namespace morvane::testing {

class ParisArchiveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (PostgresCluster::RunningAsRoot())
            GTEST_SKIP() << PostgresCluster::kRootReason;
        ::setenv("TZ", "Europe/Paris", 1);
        ::tzset();
        cluster_ = std::make_unique<PostgresCluster>();
        ASSERT_TRUE(cluster_->Initialised());
        ASSERT_TRUE(cluster_->Start());
        const auto problem = db_.Open(cluster_->ConnInfo());
        ASSERT_FALSE(problem) << *problem;
    }
    void TearDown() override {
        ::unsetenv("TZ");
        ::tzset();
    }

    std::unique_ptr<PostgresCluster> cluster_;
    site_db::SiteDatabase db_;
};

}  // namespace morvane::testing
