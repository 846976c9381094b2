// The archive's connection to a real PostgreSQL cluster: a frozen path given up after its
// deadline or at once on a stop, each cause of failure told in French with what to do and the
// server's text after it, the server's notices handed over, the passwords hidden in strings.
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>

#include "site_db/site_database.h"
#include "support/freezing_proxy.h"
#include "support/postgres_cluster.h"

namespace morvane::site_db {
namespace {

using testing::FreezingProxy;
using testing::PostgresCluster;

constexpr std::int64_t kMarch14 = 1205487687;  // 2008-03-14 09:41:27 UTC

BenchTick At(const std::string& bench, std::int64_t epoch) {
    BenchTick tick{bench, {}};
    tick.tick.epoch = epoch;
    tick.tick.known = 0x7f;
    tick.tick.measured = 0x7f;
    return tick;
}

bool Holds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class SiteConnectionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (PostgresCluster::RunningAsRoot())
            GTEST_SKIP() << PostgresCluster::kRootReason;
        cluster_ = std::make_unique<PostgresCluster>();
        ASSERT_TRUE(cluster_->Initialised());
        ASSERT_TRUE(cluster_->Start());
    }
    std::string Through(const FreezingProxy& proxy, const std::string& db = "postgres") const {
        return "host=127.0.0.1 port=" + std::to_string(proxy.Port()) + " dbname=" + db +
               " user=morvane";
    }
    std::string Socket() const {
        return cluster_->Folder() + "/.s.PGSQL." + std::to_string(cluster_->Port());
    }

    std::unique_ptr<PostgresCluster> cluster_;
};

TEST_F(SiteConnectionTest, AFrozenPathIsGivenUpAfterItsDeadlineAndTheNextOpenWorks) {
    FreezingProxy proxy(Socket());
    ASSERT_TRUE(proxy.Listening());
    SiteDatabase db;
    db.SetAnswerDeadline(std::chrono::seconds(2));
    ASSERT_FALSE(db.Open(Through(proxy)));
    ASSERT_EQ(db.Store({At("banc", kMarch14)}).added, 1u);

    proxy.Freeze(true);
    const auto stored = db.Store({At("banc", kMarch14 + 1)});
    EXPECT_EQ(stored.added, 0u);
    EXPECT_TRUE(Holds(stored.error, "ne répond plus depuis 2 s")) << stored.error;
    EXPECT_TRUE(Holds(stored.error, "injoignable ou arrêté")) << stored.error;
    EXPECT_TRUE(db.Lost());
    EXPECT_EQ(db.LastCause(), FailureCause::ServerAway);
    // A new connection through the frozen path is given up as well.
    const auto refused = db.Open(Through(proxy));
    ASSERT_TRUE(refused);
    EXPECT_TRUE(Holds(*refused, "ne répond plus")) << *refused;

    proxy.Freeze(false);
    const auto problem = db.Open(Through(proxy));
    ASSERT_FALSE(problem) << *problem;
    EXPECT_EQ(db.Store({At("banc", kMarch14 + 1)}).added, 1u);
}

TEST_F(SiteConnectionTest, AWaitEndsAtOnceWhenTheStopComes) {
    FreezingProxy proxy(Socket());
    SiteDatabase db;
    const int stop = ::eventfd(0, EFD_CLOEXEC);
    db.SetInterrupt(stop);
    ASSERT_FALSE(db.Open(Through(proxy)));
    proxy.Freeze(true);
    const std::uint64_t one = 1;
    ASSERT_EQ(::write(stop, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    // Without the interrupt this waits the whole deadline (30 s) and says so.
    const auto stored = db.Store({At("banc", kMarch14)});
    EXPECT_TRUE(Holds(stored.error, "abandonnée pour l'arrêt")) << stored.error;
    EXPECT_TRUE(db.Lost());
    ::close(stop);
}

struct CauseCase {
    std::string conninfoDb;  // the database named
    std::string role;
    FailureCause cause;
    std::string told;
};

TEST_F(SiteConnectionTest, EachCauseIsToldInFrenchWithWhatToDoAndTheServersText) {
    ASSERT_TRUE(cluster_->Psql("CREATE ROLE sansdroit LOGIN"));
    ASSERT_TRUE(cluster_->Psql("CREATE DATABASE prete"));
    const std::vector<CauseCase> cases{
        {"absente", "morvane", FailureCause::NoDatabase, "la base « absente » n'existe pas"},
        {"postgres", "inconnu", FailureCause::NoRole, "le rôle « inconnu » n'existe pas"},
        // PostgreSQL 15 gives no one but the owner CREATE on schema public.
        {"prete", "sansdroit", FailureCause::NoRight, "n'a pas les droits voulus"},
    };
    for (const CauseCase& c : cases) {
        SiteDatabase db;
        const std::string conninfo = "host=" + cluster_->Folder() +
                                     " port=" + std::to_string(cluster_->Port()) +
                                     " dbname=" + c.conninfoDb + " user=" + c.role;
        const auto problem = db.Open(conninfo);
        ASSERT_TRUE(problem) << c.role;
        EXPECT_EQ(db.LastCause(), c.cause) << *problem;
        EXPECT_TRUE(Holds(*problem, c.told)) << *problem;
        // The server's own text comes after, on the same line, without the statement's place.
        EXPECT_TRUE(Holds(*problem, " (")) << *problem;
        EXPECT_FALSE(Holds(*problem, "\n")) << *problem;
        EXPECT_FALSE(Holds(*problem, "LINE 1")) << *problem;
    }
    cluster_->Stop();
    SiteDatabase db;
    const auto away = db.Open(cluster_->ConnInfo());
    ASSERT_TRUE(away);
    EXPECT_EQ(db.LastCause(), FailureCause::ServerAway) << *away;
    EXPECT_TRUE(Holds(*away, "vérifiez qu'il tourne")) << *away;
}

TEST_F(SiteConnectionTest, TheServersWarningsAreHandedToTheLog) {
    SiteDatabase db;
    std::vector<std::string> told;
    db.SetNoticeSink([&](const std::string& line) { told.push_back(line); });
    ASSERT_FALSE(db.Open(cluster_->ConnInfo()));
    ASSERT_TRUE(cluster_->Psql(
        "CREATE FUNCTION prevenir() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE WARNING "
        "'attention du serveur'; RETURN NEW; END $$; CREATE TRIGGER prevenir BEFORE INSERT ON "
        "morvane_minutes FOR EACH ROW EXECUTE FUNCTION prevenir()"));
    EXPECT_EQ(db.Store({At("banc", kMarch14)}).added, 1u);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "base de données : message du serveur (WARNING: attention du serveur)");
}

TEST(ConnectionString, APasswordInANestedStringIsRefusedAndNeverPrinted) {
    for (const char* text :
         {"dbname=postgresql://u:secret@h/db", "host=h dbname='postgres://u:secret@h/db'",
          "dbname='host=h password=secret'"}) {
        EXPECT_TRUE(ConnectionStringProblem(text)) << text;
        EXPECT_FALSE(Holds(ConnectionPlace(text), "secret")) << ConnectionPlace(text);
    }
    EXPECT_FALSE(ConnectionStringProblem("dbname=postgresql://archive@db.example/site"));
    EXPECT_EQ(ConnectionPlace("dbname=postgresql://archive@db.example:5433/site"),
              "serveur local, base donnée sous forme de chaîne (db.example:5433, base site)");
}

TEST(FailureCauses, ServerTextsInEnglishAndFrenchAreSorted) {
    const std::vector<std::pair<std::string, FailureCause>> cases{
        {"FATAL:  database \"morvane\" does not exist", FailureCause::NoDatabase},
        {"FATAL:  la base de données « morvane » n'existe pas", FailureCause::NoDatabase},
        {"FATAL:  role \"archive\" does not exist", FailureCause::NoRole},
        {"FATAL:  le rôle « archive » n'existe pas", FailureCause::NoRole},
        {"FATAL:  password authentication failed for user \"archive\"", FailureCause::RoleRefused},
        {"FATAL:  Peer authentication failed for user \"archive\"", FailureCause::RoleRefused},
        {"FATAL:  no pg_hba.conf entry for host \"10.0.0.2\"", FailureCause::RoleRefused},
        {"fe_sendauth: no password supplied", FailureCause::RoleRefused},
        {"FATAL:  permission denied for database \"morvane\"", FailureCause::NoRight},
        {"FATAL:  the database system is starting up", FailureCause::ServerAway},
        {"connection to server at \"127.0.0.1\", port 5432 failed: Connection refused",
         FailureCause::ServerAway},
        {"FATAL:  sorry, too many clients already", FailureCause::Other},
    };
    for (const auto& [text, cause] : cases)
        EXPECT_EQ(CauseOfConnectFailure(text), cause) << text;
    EXPECT_EQ(CauseOfSqlState("42501"), FailureCause::NoRight);
    EXPECT_EQ(CauseOfSqlState("53100"), FailureCause::DiskFull);
    EXPECT_EQ(CauseOfSqlState("57P01"), FailureCause::ServerAway);
    EXPECT_EQ(CauseOfSqlState("23505"), FailureCause::Other);
}

}  // namespace
}  // namespace morvane::site_db
