// What the archive's process tests share: a temporary folder, a PostgreSQL cluster and a
// mosquitto that keeps sessions across its own restart (as a site's broker does), and the
// archive started between them; skipped as root, where initdb refuses to run.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "archive/journal_records.h"
#include "support/archive_support.h"
#include "support/mosquitto_broker.h"
#include "support/postgres_cluster.h"

namespace morvane::testing {

class ArchiveFixture : public ::testing::Test {
  protected:
    // Call first from SetUp; `name` is the temporary folder's prefix.
    void StartServers(const std::string& name) {
        if (PostgresCluster::RunningAsRoot())
            GTEST_SKIP() << PostgresCluster::kRootReason;
        std::string pattern = "/tmp/" + name + "-XXXXXX";
        folder_ = ::mkdtemp(pattern.data());
        cluster_ = std::make_unique<PostgresCluster>();
        ASSERT_TRUE(cluster_->Initialised());
        ASSERT_TRUE(cluster_->Start());
        MosquittoBroker::Options options;
        options.settings = {"persistence true", "persistence_location " + folder_ + "/",
                            "max_queued_messages 100000"};
        broker_ = std::make_unique<MosquittoBroker>(options);
        ASSERT_TRUE(broker_->Start());
    }
    void TearDown() override {
        archive_.reset();
        broker_.reset();
        cluster_.reset();
        std::error_code ignored;
        if (!folder_.empty())
            std::filesystem::remove_all(folder_, ignored);
    }

    std::unique_ptr<ArchiveProcess> NewArchive() {
        return std::make_unique<ArchiveProcess>(
            std::vector<std::string>{"--mqtt", "127.0.0.1:" + std::to_string(broker_->Port()),
                                     "--topic", "site", "--db", cluster_->ConnInfo(), "--journal",
                                     folder_ + "/journal"},
            folder_ + "/archive.log");
    }
    // Until a probe tick of bench "sonde" goes through: the archive is then subscribed.
    bool WaitSubscribed(std::int64_t probe) {
        return WaitFor([&] {
            TestPublisher publisher(broker_->Port());
            publisher.Publish("site/sonde/mesures", TickJson(probe));
            publisher.Flush();
            std::string out;
            return cluster_->Psql("SELECT count(*) FROM morvane_ticks WHERE banc = 'sonde'",
                                  &out) &&
                   out == "1";
        });
    }
    // The tick messages that the archive's journal holds.
    std::size_t Journaled() const {
        std::size_t count = 0;
        std::error_code ignored;
        for (const auto& entry :
             std::filesystem::directory_iterator(folder_ + "/journal", ignored)) {
            if (entry.path().extension() != ".mj")
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), {});
            count += archive::ParseJournal(bytes).records.size();
        }
        return count;
    }

    std::string folder_;
    std::unique_ptr<PostgresCluster> cluster_;
    std::unique_ptr<MosquittoBroker> broker_;
    std::unique_ptr<ArchiveProcess> archive_;
};

}  // namespace morvane::testing
