// The site's archive in PostgreSQL: the connection, the schema that the programs create and
// upgrade, and the storing and reading of bench ticks. No Qt: libpq only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "site_db/db_failure.h"
#include "site_db/minute_rows.h"

struct pg_conn;

namespace morvane::site_db {

// How long a call waits for the server to say anything before the connection is given up.
inline constexpr std::chrono::milliseconds kAnswerDeadline{30000};

// The version of the schema that this program writes; a database with a newer one is refused.
inline constexpr int kSchemaVersion = 1;

struct BenchTick {
    std::string bench;
    Tick tick;
};

// French: why a connection string cannot be taken ("le mot de passe ne se donne pas dans la
// chaîne de connexion..."), or nothing. A password belongs in ~/.pgpass, a service file or
// PGPASSFILE, never on a command line that every user can read.
std::optional<std::string> ConnectionStringProblem(const std::string& conninfo);
// Where the connection goes, for the log: host (or socket folder), port, database; never the
// password or the whole string.
std::string ConnectionPlace(const std::string& conninfo);

class SiteDatabase {
  public:
    SiteDatabase();
    ~SiteDatabase();
    SiteDatabase(const SiteDatabase&) = delete;
    SiteDatabase& operator=(const SiteDatabase&) = delete;

    // Writing creates or upgrades the schema; reading (the viewer) only checks that the base
    // holds an archive this program understands, and its session refuses to write.
    enum class Access { Write, Read };
    // Connects; the reason in French on failure.
    std::optional<std::string> Open(const std::string& conninfo, Access access = Access::Write);
    void Close();
    bool IsOpen() const;
    // The connection was lost (the server stopped, or a wait was given up): Open again.
    bool Lost() const;
    // The cause of the last failure told (FailureCause::None after a successful Open).
    FailureCause LastCause() const { return lastCause_; }

    // Each wait for the server ends after `deadline` of silence (kAnswerDeadline).
    void SetAnswerDeadline(std::chrono::milliseconds deadline);
    // Each wait ends at once, the connection given up, when `fd` becomes readable (a stop
    // signal's signalfd); -1 for none.
    void SetInterrupt(int fd);
    // Where the server's notices and warnings go, as French lines; unset: standard error.
    void SetNoticeSink(std::function<void(const std::string&)> sink);

    struct Stored {
        std::uint64_t added = 0;  // ticks that were not there yet
        std::string error;        // French; empty when the batch is stored
    };
    // Stores the ticks in one transaction; a tick whose bench and second are already there
    // adds nothing.
    Stored Store(const std::vector<BenchTick>& ticks);

    struct BenchSpan {
        std::string name;
        std::int64_t first = 0;
        std::int64_t last = 0;
    };
    std::optional<std::vector<BenchSpan>> Benches(std::string& error);
    // Ticks of `bench` in seconds [from, to), in time order.
    std::optional<std::vector<Tick>> Ticks(const std::string& bench, std::int64_t from,
                                           std::int64_t to, std::string& error);
    // The hour rollups of `bench` in seconds [from, to): the hour's first second and its stats.
    std::optional<std::vector<std::pair<std::int64_t, ChannelStats>>> Hours(
        const std::string& bench, std::int64_t from, std::int64_t to, std::string& error);

    struct MinuteSummary {
        std::int64_t start = 0;     // the minute's first second
        std::uint64_t present = 0;  // bit s: second s is there
        ChannelStats stats;
    };
    // The minute rollups of `bench` whose minute begins in [from, to), in time order.
    std::optional<std::vector<MinuteSummary>> Minutes(const std::string& bench, std::int64_t from,
                                                      std::int64_t to, std::string& error);
    // The tick of `bench` nearest to `epoch` (the earlier one at equal distance); nothing when
    // the bench has none, or on failure (then `error` is set).
    std::optional<Tick> NearestTick(const std::string& bench, std::int64_t epoch,
                                    std::string& error);

  private:
    std::optional<std::string> EnsureSchema();
    std::optional<std::string> CheckSchema();
    std::optional<std::int16_t> BenchId(const std::string& name, std::string& error);
    std::string Failure(const std::string& what);
    std::string Told(const std::string& what, const std::string& serverText) const;

    struct Connection;
    std::unique_ptr<Connection> connection_;
    std::map<std::string, std::int16_t> benchIds_;
    std::chrono::milliseconds answerDeadline_{kAnswerDeadline};
    int interrupt_ = -1;
    std::function<void(const std::string&)> notices_;
    FailureCause lastCause_ = FailureCause::None;
    std::string role_;  // as libpq was given them, for the advice told
    std::string database_;
};

}  // namespace morvane::site_db
