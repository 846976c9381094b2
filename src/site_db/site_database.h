// The site's archive in PostgreSQL: the connection, the schema that the programs create and
// upgrade, and the storing and reading of bench ticks. No Qt: libpq only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "site_db/db_failure.h"
#include "site_db/minute_rows.h"

struct pg_conn;

namespace morvane::site_db {

// How long a call waits for the server to say anything before the connection is given up.
inline constexpr std::chrono::milliseconds kAnswerDeadline{30000};

// The version of the schema that this program writes; a database with a newer one is refused.
// Version 2 keeps colliding ticks beside the time line and far-dated ones apart.
inline constexpr int kSchemaVersion = 2;

// A tick dated before 2000 (no recorder's data is older: a clock that lost its date) or more
// than five minutes ahead of the archive's clock (the lab view's rule for a clock gone wrong)
// is kept apart, out of its bench's time line. Every date the schema's minutes (int32) cannot
// hold is far past that.
inline constexpr std::int64_t kEarliestEpoch = 946684800;  // 2000-01-01 00:00:00 UTC
inline constexpr std::int64_t kAheadAllowed = 300;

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

    // Why ticks were kept out of the time line or beside it.
    enum class Aside { Collision, BeforeEarliest, AheadOfClock, TooManyBenches };
    // The ticks of one bench kept aside by one batch: the first one's second and how many.
    struct AsideTicks {
        std::string bench;
        Aside why = Aside::Collision;
        std::int64_t first = 0;
        std::uint64_t count = 0;
    };
    struct Stored {
        std::uint64_t added = 0;        // ticks that were not there yet, in their bench's time line
        std::uint64_t collided = 0;     // other values at a second already there, kept beside it
        std::uint64_t apart = 0;        // kept out of the time lines (date, bench beyond the ids)
        std::vector<AsideTicks> aside;  // what the last two counts hold, per bench and reason
        std::string error;              // French; empty when the batch is stored
    };
    // Stores the ticks in one transaction, judging their dates by `now` (seconds since 1970,
    // the archive's clock). A tick whose bench, second and values are already there adds
    // nothing; one with other values at a stored second is kept beside it, numbered in its
    // order of arrival; a tick whose date is out of bounds is kept apart.
    Stored Store(const std::vector<BenchTick>& ticks, std::int64_t now);
    Stored Store(const std::vector<BenchTick>& ticks);

    struct BenchSpan {
        std::string name;
        std::int64_t first = 0;
        std::int64_t last = 0;
    };
    std::optional<std::vector<BenchSpan>> Benches(std::string& error);
    // Ticks of `bench` in seconds [from, to), in time order; at a second with colliding ticks,
    // the time line's own first, then the others in their order of arrival.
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

    // The schema's version found at Open.
    int SchemaVersion() const { return schemaVersion_; }

  private:
    struct Connection;
    struct Batch;

    std::optional<std::string> EnsureSchema();
    std::optional<std::string> CheckSchema();
    std::optional<int> ReadSchemaVersion(std::string& error);
    std::optional<std::string> UpgradeSchema(int from);
    // Finds the ids of `names` in the cache or the base, creating those still missing; a name
    // the ids cannot number any more is left out. False, `error` set, on failure.
    bool FindBenchIds(const std::set<std::string>& names, std::string& error);
    bool CreateBenches(const std::vector<std::string>& names, std::string& error);
    bool MergeCollisions(Batch& batch, std::string& error);
    bool StoreApart(Batch& batch, std::string& error);
    std::optional<std::vector<Tick>> Collisions(const std::string& bench, std::int64_t from,
                                                std::int64_t to, std::string& error);
    std::string Failure(const std::string& what);
    std::string Told(const std::string& what, const std::string& serverText) const;

    std::unique_ptr<Connection> connection_;
    std::map<std::string, std::int16_t> benchIds_;
    int schemaVersion_ = 0;
    std::chrono::milliseconds answerDeadline_{kAnswerDeadline};
    int interrupt_ = -1;
    std::function<void(const std::string&)> notices_;
    FailureCause lastCause_ = FailureCause::None;
    std::string role_;  // as libpq was given them, for the advice told
    std::string database_;
};

}  // namespace morvane::site_db
