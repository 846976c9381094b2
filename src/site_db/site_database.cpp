// The archive's connection, schema and batches, over libpq.
#include "site_db/site_database.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <set>

#include "site_db/db_failure.h"
#include "site_db/site_schema.h"

namespace morvane::site_db {

namespace {

constexpr std::chrono::milliseconds kConnectDeadline{10000};

// Two archives (or an archive and an import) starting together create the schema once; two
// batches of the same bench are merged one after the other.
constexpr const char* kSchemaLock = "SELECT pg_advisory_lock(1836019310, 0)";
constexpr const char* kSchemaUnlock = "SELECT pg_advisory_unlock(1836019310, 0)";
constexpr const char* kBenchLock = "SELECT pg_advisory_xact_lock(1836019310, $1::integer)";

struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

bool Succeeded(const Result& result) {
    const ExecStatusType status = PQresultStatus(result.get());
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_COPY_IN;
}

std::string Trimmed(std::string text) {
    return OneLine(std::move(text));
}

// libpq quotes the piece of the string it could not read, and that piece may be a password
// ("invalid percent-encoded token: "%zzsecret""): the quoted parts never reach a message.
std::string WithoutQuotedParts(const std::string& text) {
    std::string kept;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"') {
            if (!quoted)
                kept += "\"…\"";
            quoted = !quoted;
        } else if (!quoted) {
            kept += c;
        }
    }
    return kept;
}

std::string Cell(const Result& result, int row, int column) {
    return PQgetvalue(result.get(), row, column);
}

template <typename Int>
std::string JoinedArray(const std::vector<Int>& values) {
    std::string text = "{";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            text += ',';
        text += std::to_string(values[i]);
    }
    return text + "}";
}

// The (bench, minute or hour) keys of `rows` as the two arrays that unnest($1, $2) takes.
template <typename Rows>
std::vector<std::string> KeyArrays(const Rows& rows) {
    std::vector<std::int16_t> benches;
    std::vector<std::int32_t> slots;
    for (const auto& [key, unused] : rows) {
        benches.push_back(key.first);
        slots.push_back(key.second);
    }
    return {JoinedArray(benches), JoinedArray(slots)};
}

struct ConninfoOptions {
    PQconninfoOption* options = nullptr;
    explicit ConninfoOptions(const std::string& conninfo) {
        char* error = nullptr;
        options = PQconninfoParse(conninfo.c_str(), &error);
        PQfreemem(error);
    }
    ~ConninfoOptions() { PQconninfoFree(options); }
    std::string Value(const std::string& keyword) const {
        for (PQconninfoOption* option = options; option != nullptr && option->keyword != nullptr;
             ++option)
            if (keyword == option->keyword && option->val != nullptr)
                return option->val;
        return {};
    }
};

std::int64_t FirstSecond(std::int32_t minute, std::uint64_t present) {
    return std::int64_t{minute} * 60 + std::countr_zero(present);
}

std::int64_t LastSecond(std::int32_t minute, std::uint64_t present) {
    return std::int64_t{minute} * 60 + 63 - std::countl_zero(present);
}

struct HourRow {
    std::int32_t ticks = 0;
    ChannelStats stats;
};

// COPY's text form: a backslash is its escape.
std::string MinuteCopyLine(const MinuteRow& row, const ChannelStats& stats) {
    return std::to_string(row.bench) + '\t' + std::to_string(row.minute) + '\t' +
           std::to_string(row.present) + '\t' + MvArrayText(row) + "\t\\" +
           ByteaText(row.measured.data(), row.measured.size()) + '\t' + IntArrayText(stats.n) +
           '\t' + IntArrayText(stats.lo) + '\t' + IntArrayText(stats.hi) + '\t' +
           IntArrayText(stats.sum) + '\n';
}

std::string HourCopyLine(std::int16_t bench, std::int32_t hour, const HourRow& row) {
    return std::to_string(bench) + '\t' + std::to_string(hour) + '\t' + std::to_string(row.ticks) +
           '\t' + IntArrayText(row.stats.n) + '\t' + IntArrayText(row.stats.lo) + '\t' +
           IntArrayText(row.stats.hi) + '\t' + IntArrayText(row.stats.sum) + '\n';
}

}  // namespace

namespace {

// A value that libpq, or the server it is handed to, could read as a connection string of its
// own: a dbname such as "postgresql://u:secret@h/db" carries a password the outer string hides.
bool ReadsAsConnectionString(const std::string& value) {
    return value.starts_with("postgresql://") || value.starts_with("postgres://") ||
           value.find('=') != std::string::npos;
}

std::optional<std::string> StringProblem(const std::string& conninfo, int depth) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    if (options == nullptr) {
        std::string reason = error != nullptr ? WithoutQuotedParts(Trimmed(error)) : "illisible";
        PQfreemem(error);
        return "chaîne de connexion refusée : " + reason;
    }
    PQconninfoFree(options);
    ConninfoOptions parsed(conninfo);
    if (!parsed.Value("password").empty())
        return "le mot de passe ne se donne pas dans la chaîne de connexion (visible de tous) : "
               "mettez-le dans ~/.pgpass, un fichier de service ou PGPASSFILE";
    if (const std::string db = parsed.Value("dbname"); ReadsAsConnectionString(db)) {
        if (depth > 0)
            return std::string("chaîne de connexion refusée : dbname tient une autre chaîne");
        if (auto problem = StringProblem(db, depth + 1))
            return problem;
    }
    return std::nullopt;
}

std::string PlaceOf(const std::string& conninfo, int depth) {
    ConninfoOptions parsed(conninfo);
    if (parsed.options == nullptr)
        return "chaîne illisible";
    std::string host = parsed.Value("host");
    if (host.empty())
        host = parsed.Value("hostaddr");
    std::string place = host.empty() ? "serveur local" : host;
    if (const std::string port = parsed.Value("port"); !port.empty())
        place += ":" + port;
    // Never printed whole: it may be a string of its own, with a password in it.
    if (const std::string db = parsed.Value("dbname"); ReadsAsConnectionString(db))
        place += depth == 0 ? ", base donnée sous forme de chaîne (" + PlaceOf(db, 1) + ")" : "";
    else if (!db.empty())
        place += ", base " + db;
    if (const std::string service = parsed.Value("service"); !service.empty())
        place += ", service " + service;
    return place;
}

}  // namespace

std::optional<std::string> ConnectionStringProblem(const std::string& conninfo) {
    return StringProblem(conninfo, 0);
}

std::string ConnectionPlace(const std::string& conninfo) {
    return PlaceOf(conninfo, 0);
}

// Every call waits on the server with a deadline, and gives up at once when the interrupt
// (the archive's stop signal) is readable: a path to the server frozen without being closed (a
// proxy, a firewall dropping packets) never holds the program. libpq's own calls block without
// a limit, so the connection runs in non-blocking mode and the waiting is done here.
struct SiteDatabase::Connection {
    PGconn* conn = nullptr;
    std::chrono::milliseconds deadline{kAnswerDeadline};
    int interrupt = -1;
    std::string gaveUp;  // French, once a wait was abandoned: the connection is then unusable
    // The last failed statement's SQLSTATE and its server's text, on one line.
    std::string failedState;
    std::string failedText;
    ~Connection() { PQfinish(conn); }

    Result Exec(const char* sql) {
        Forget();
        if (!Usable() || PQsendQuery(conn, sql) != 1)
            return Failed();
        return Collect();
    }
    Result Exec(const char* sql, const std::vector<std::string>& params) {
        std::vector<const char*> values;
        for (const std::string& param : params)
            values.push_back(param.c_str());
        Forget();
        if (!Usable() || PQsendQueryParams(conn, sql, static_cast<int>(values.size()), nullptr,
                                           values.data(), nullptr, nullptr, 0) != 1)
            return Failed();
        return Collect();
    }
    bool Copy(const char* sql, const std::string& lines) {
        Result start = Exec(sql);
        if (PQresultStatus(start.get()) != PGRES_COPY_IN)
            return false;
        const bool sent = PQputCopyData(conn, lines.data(), static_cast<int>(lines.size())) == 1;
        if (PQputCopyEnd(conn, sent ? nullptr : "envoi interrompu") != 1)
            return false;
        bool ok = sent;
        while (true) {
            if (!WaitAnswer())
                return false;
            Result result{PQgetResult(conn)};
            if (!result)
                break;
            ok = ok && Note(result);
        }
        return ok;
    }

    // Waits for the connection's start, each step within `connectDeadline` (libpq's own
    // connect_timeout only bounds its blocking calls); false with `gaveUp` set, or with
    // libpq's own reason.
    bool Connect(std::chrono::milliseconds connectDeadline) {
        if (conn == nullptr || PQstatus(conn) == CONNECTION_BAD)
            return false;
        const auto answers = deadline;
        deadline = std::min(deadline, connectDeadline);
        PostgresPollingStatusType state = PGRES_POLLING_WRITING;
        while (state != PGRES_POLLING_OK && state != PGRES_POLLING_FAILED) {
            if (!WaitSocket(state == PGRES_POLLING_READING ? POLLIN : POLLOUT))
                break;
            state = PQconnectPoll(conn);
        }
        deadline = answers;
        return state == PGRES_POLLING_OK && PQsetnonblocking(conn, 1) == 0;
    }

  private:
    bool Usable() const { return gaveUp.empty() && conn != nullptr; }
    // Each statement's failure is its own, not an earlier one's.
    void Forget() {
        failedState.clear();
        failedText.clear();
    }

    Result Failed() {
        failedState.clear();
        failedText = gaveUp.empty() ? Trimmed(PQerrorMessage(conn)) : gaveUp;
        return nullptr;
    }

    // Keeps what a failed result says; true when it did not fail.
    bool Note(const Result& result) {
        const ExecStatusType status = PQresultStatus(result.get());
        if (status != PGRES_FATAL_ERROR && status != PGRES_NONFATAL_ERROR &&
            status != PGRES_BAD_RESPONSE)
            return true;
        const char* state = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
        const char* severity = PQresultErrorField(result.get(), PG_DIAG_SEVERITY);
        const char* primary = PQresultErrorField(result.get(), PG_DIAG_MESSAGE_PRIMARY);
        failedState = state != nullptr ? state : "";
        // The primary text alone: the statement's "LINE 1: ..." and its caret say nothing to
        // a manager.
        failedText = primary != nullptr
                         ? std::string(severity != nullptr ? severity : "ERROR") + ": " + primary
                         : Trimmed(PQresultErrorMessage(result.get()));
        return false;
    }

    // The results of the statement sent, the last one kept (as PQexec does); a COPY's start is
    // given at once. Null when the wait was abandoned.
    Result Collect() {
        Result last;
        while (true) {
            if (!WaitAnswer())
                return nullptr;
            Result result{PQgetResult(conn)};
            if (!result)
                return last;
            const ExecStatusType status = PQresultStatus(result.get());
            Note(result);
            last = std::move(result);
            if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH)
                return last;
        }
    }

    // Until what was sent has left and a whole result has come; the deadline counts the
    // server's silence, so a long answer that keeps coming is never cut.
    bool WaitAnswer() {
        while (true) {
            const int flushed = PQflush(conn);
            if (flushed < 0)
                return true;  // the failure is in the connection: PQgetResult tells it
            if (flushed == 0 && PQisBusy(conn) == 0)
                return true;
            if (!WaitSocket(POLLIN | (flushed == 1 ? POLLOUT : 0)))
                return false;
            if (PQconsumeInput(conn) == 0)
                return true;
        }
    }

    bool WaitSocket(short events) {
        pollfd fds[2] = {{PQsocket(conn), events, 0}, {interrupt, POLLIN, 0}};
        const int count = interrupt >= 0 ? 2 : 1;
        while (true) {
            const int ready = ::poll(fds, count, static_cast<int>(deadline.count()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready > 0 && count == 2 && fds[1].revents != 0)
                return GiveUp("attente de la base abandonnée pour l'arrêt");
            if (ready > 0)
                return true;
            if (ready == 0)
                return GiveUp("la base ne répond plus depuis " +
                              std::to_string(deadline.count() / 1000) + " s");
            return GiveUp("attente de la base impossible");
        }
    }

    bool GiveUp(const std::string& why) {
        gaveUp = why;
        failedState.clear();
        failedText = why;
        return false;
    }
};

SiteDatabase::SiteDatabase() = default;
SiteDatabase::~SiteDatabase() = default;

std::string SiteDatabase::Failure(const std::string& what) {
    if (!connection_) {
        lastCause_ = FailureCause::ServerAway;
        return "base de données : " + what;
    }
    const bool lost = !connection_->gaveUp.empty() || PQstatus(connection_->conn) != CONNECTION_OK;
    std::string text = connection_->failedText;
    if (text.empty() || lost)
        text = connection_->gaveUp.empty() ? Trimmed(PQerrorMessage(connection_->conn))
                                           : connection_->gaveUp;
    lastCause_ = lost ? FailureCause::ServerAway : CauseOfSqlState(connection_->failedState);
    return Told(what, text);
}

// "base de données : WHAT : CAUSE AND WHAT TO DO (SERVER'S TEXT)".
std::string SiteDatabase::Told(const std::string& what, const std::string& serverText) const {
    std::string told = "base de données : " + what;
    if (const std::string cause = CauseText(lastCause_, role_, database_); !cause.empty())
        told += " : " + cause;
    return told + (serverText.empty() ? "" : " (" + serverText + ")");
}

namespace {

// libpq's notices (a server's "WARNING: terminating connection...") go to the archive's log
// rather than to standard error, undated and in English.
void PassNotice(void* sink, const char* message) {
    auto* tell = static_cast<std::function<void(const std::string&)>*>(sink);
    if (*tell)
        (*tell)("base de données : message du serveur (" + Trimmed(message) + ")");
    else
        std::fputs(message, stderr);
}

}  // namespace

std::optional<std::string> SiteDatabase::Open(const std::string& conninfo, Access access) {
    Close();
    // A server that does not answer is given up after ten seconds unless the string says
    // otherwise: the keywords after the expanded string override it, those before do not.
    // Keepalives and a TCP user timeout find a peer gone without a word; the deadline of each
    // wait (Connection) covers a peer that still takes bytes but never answers.
    const char* keywords[] = {"connect_timeout",
                              "fallback_application_name",
                              "keepalives",
                              "keepalives_idle",
                              "keepalives_interval",
                              "keepalives_count",
                              "tcp_user_timeout",
                              "dbname",
                              nullptr};
    const char* values[] = {"10",    "morvane",        "1",    "10", "5", "3",
                            "30000", conninfo.c_str(), nullptr};
    connection_ = std::make_unique<Connection>();
    connection_->deadline = answerDeadline_;
    connection_->interrupt = interrupt_;
    connection_->conn = PQconnectStartParams(keywords, values, 1);
    if (connection_->conn != nullptr) {
        PQsetNoticeProcessor(connection_->conn, PassNotice, &notices_);
        role_ = PQuser(connection_->conn) != nullptr ? PQuser(connection_->conn) : "";
        database_ = PQdb(connection_->conn) != nullptr ? PQdb(connection_->conn) : "";
    }
    if (!connection_->Connect(kConnectDeadline)) {
        const std::string text = connection_->conn == nullptr ? "mémoire insuffisante"
                                 : connection_->gaveUp.empty()
                                     ? Trimmed(PQerrorMessage(connection_->conn))
                                     : connection_->gaveUp;
        lastCause_ =
            connection_->gaveUp.empty() ? CauseOfConnectFailure(text) : FailureCause::ServerAway;
        const std::string failure = Told("connexion impossible", text);
        Close();
        return failure;
    }
    if (auto problem = access == Access::Write ? EnsureSchema() : CheckSchema()) {
        Close();
        return problem;
    }
    lastCause_ = FailureCause::None;
    return std::nullopt;
}

void SiteDatabase::Close() {
    connection_.reset();
    benchIds_.clear();
    schemaVersion_ = 0;
}

bool SiteDatabase::IsOpen() const {
    return connection_ != nullptr;
}

bool SiteDatabase::Lost() const {
    return connection_ != nullptr &&
           (PQstatus(connection_->conn) != CONNECTION_OK || !connection_->gaveUp.empty());
}

void SiteDatabase::SetAnswerDeadline(std::chrono::milliseconds deadline) {
    answerDeadline_ = deadline;
    if (connection_)
        connection_->deadline = deadline;
}

void SiteDatabase::SetInterrupt(int fd) {
    interrupt_ = fd;
    if (connection_)
        connection_->interrupt = fd;
}

void SiteDatabase::SetNoticeSink(std::function<void(const std::string&)> sink) {
    notices_ = std::move(sink);
}

std::optional<int> SiteDatabase::ReadSchemaVersion(std::string& error) {
    Result table = connection_->Exec("SELECT to_regclass('morvane_schema_version') IS NOT NULL");
    if (!Succeeded(table) || PQntuples(table.get()) != 1) {
        error = Failure("version du schéma illisible");
        return std::nullopt;
    }
    if (Cell(table, 0, 0) != "t")
        return 0;
    Result version =
        connection_->Exec("SELECT coalesce(max(version), 0) FROM morvane_schema_version");
    if (!Succeeded(version) || PQntuples(version.get()) != 1) {
        error = Failure("version du schéma illisible");
        return std::nullopt;
    }
    return std::stoi(Cell(version, 0, 0));
}

namespace {

std::string NewerSchema(int found) {
    return "base de données : schéma de l'archive en version " + std::to_string(found) +
           ", plus récente que celle de ce programme (" + std::to_string(kSchemaVersion) + ")";
}

}  // namespace

// The schema is created or upgraded only when it is missing or older: a role that may only
// read and write the archive's tables runs the archive once the schema is there.
std::optional<std::string> SiteDatabase::EnsureSchema() {
    std::string error;
    auto found = ReadSchemaVersion(error);
    if (!found)
        return error;
    if (*found > kSchemaVersion)
        return NewerSchema(*found);
    if (*found < kSchemaVersion) {
        // Two archives (or an archive and an import) starting together upgrade it once.
        if (!Succeeded(connection_->Exec(kSchemaLock)))
            return Failure("verrou du schéma refusé");
        auto problem = UpgradeSchema(*found);
        connection_->Exec(kSchemaUnlock);
        if (problem)
            return problem;
    } else {
        // The readers' role made after the schema gets its rights at the owner's next start;
        // should that fail, the archive stores all the same.
        connection_->Exec(kReaderGrants);
    }
    schemaVersion_ = kSchemaVersion;
    if (!Succeeded(connection_->Exec(kSessionTables)))
        return Failure("tables de travail impossibles à créer");
    return std::nullopt;
}

std::optional<std::string> SiteDatabase::UpgradeSchema(int from) {
    std::string error;
    auto found = ReadSchemaVersion(error);
    if (!found)
        return error;
    if (*found > kSchemaVersion)
        return NewerSchema(*found);
    if (*found == kSchemaVersion)
        return std::nullopt;  // the other one did it meanwhile
    from = *found;
    std::string steps = "BEGIN; SET LOCAL client_min_messages = warning;";
    if (from == 0)
        steps += std::string(kSchemaVersionTable) + kSchemaVersion1;
    if (from < 2)
        steps += kSchemaUpgradeTo2;
    steps += std::string(kReaderGrants) + "INSERT INTO morvane_schema_version VALUES (" +
             std::to_string(kSchemaVersion) + "); COMMIT;";
    if (!Succeeded(connection_->Exec(steps.c_str()))) {
        std::string failure = Failure(from == 0 ? "création du schéma impossible"
                                                : "mise à niveau du schéma impossible");
        connection_->Exec("ROLLBACK");
        return failure;
    }
    return std::nullopt;
}

std::optional<std::string> SiteDatabase::CheckSchema() {
    if (!Succeeded(connection_->Exec("SET default_transaction_read_only = on")))
        return Failure("session en lecture seule refusée");
    Result version = connection_->Exec(
        "SELECT coalesce(max(version), 0) FROM morvane_schema_version "
        "WHERE to_regclass('morvane_minutes') IS NOT NULL");
    if (!Succeeded(version) || PQntuples(version.get()) != 1 || Cell(version, 0, 0) == "0") {
        // The base answered, but holds no archive (or one half created).
        const char* state = PQresultErrorField(version.get(), PG_DIAG_SQLSTATE);
        const bool noTable = state != nullptr && std::string(state) == "42P01";
        if (PQresultStatus(version.get()) == PGRES_FATAL_ERROR && !noTable)
            return Failure("version du schéma illisible");
        return std::string("base de données : elle ne contient pas d'archive Morvane");
    }
    const int found = std::stoi(Cell(version, 0, 0));
    if (found > kSchemaVersion)
        return NewerSchema(found);
    schemaVersion_ = found;
    return std::nullopt;
}

namespace {

// Bench names are created under a lock of their own, one writer after the other: the second
// finds the names the first made instead of colliding with them.
constexpr const char* kNamesLock = "SELECT pg_advisory_xact_lock(1836019311, 0)";
constexpr const char* kSequenceExhausted = "2200H";

bool StateIs(const Result& result, const char* state) {
    const char* found = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
    return found != nullptr && std::string(found) == state;
}

// PostgreSQL's text form of a text array: every element quoted.
std::string TextArray(const std::vector<std::string>& values) {
    std::string text = "{";
    for (std::size_t i = 0; i < values.size(); ++i) {
        text += i > 0 ? ",\"" : "\"";
        for (const char c : values[i]) {
            if (c == '"' || c == '\\')
                text += '\\';
            text += c;
        }
        text += '"';
    }
    return text + "}";
}

// A tick's seven values as an integer array's text, NULL for a channel never measured.
std::string TickValuesText(const Tick& tick) {
    std::string text = "{";
    for (int c = 0; c < kChannels; ++c) {
        if (c > 0)
            text += ',';
        text += (tick.known >> c & 1) != 0 ? std::to_string(tick.mv[c]) : "NULL";
    }
    return text + "}";
}

std::optional<Tick> TickFromTexts(std::int64_t epoch, std::string_view mv,
                                  std::string_view measured) {
    const auto values = ParseIntArray(mv);
    int flags = 0;
    const auto [end, error] =
        std::from_chars(measured.data(), measured.data() + measured.size(), flags);
    if (!values || values->size() != kChannels || error != std::errc())
        return std::nullopt;
    Tick tick;
    tick.epoch = epoch;
    tick.known = 0;
    for (int c = 0; c < kChannels; ++c) {
        const auto& value = (*values)[c];
        if (!value)
            continue;
        if (*value < INT32_MIN || *value > INT32_MAX)
            return std::nullopt;
        tick.mv[c] = static_cast<std::int32_t>(*value);
        tick.known |= static_cast<std::uint8_t>(1 << c);
    }
    tick.measured = static_cast<std::uint8_t>(flags) & tick.known;
    return tick;
}

struct ApartReason {
    SiteDatabase::Aside why;
    const char* text;  // as morvane_apart.reason keeps it
};
constexpr ApartReason kApartReasons[] = {
    {SiteDatabase::Aside::BeforeEarliest, "datée d'avant 2000"},
    {SiteDatabase::Aside::AheadOfClock, "datée de plus de cinq minutes en avance sur l'archive"},
    {SiteDatabase::Aside::TooManyBenches, "banc au-delà du nombre de bancs que l'archive numérote"},
};

const char* ApartText(SiteDatabase::Aside why) {
    for (const ApartReason& reason : kApartReasons)
        if (reason.why == why)
            return reason.text;
    return "";
}

SiteDatabase::Aside ApartOf(const std::string& text) {
    for (const ApartReason& reason : kApartReasons)
        if (text == reason.text)
            return reason.why;
    return SiteDatabase::Aside::AheadOfClock;
}

void CountAside(std::vector<SiteDatabase::AsideTicks>& aside, const std::string& bench,
                SiteDatabase::Aside why, std::int64_t epoch) {
    for (auto& entry : aside)
        if (entry.bench == bench && entry.why == why) {
            ++entry.count;
            return;
        }
    aside.push_back({bench, why, epoch, 1});
}

}  // namespace

bool SiteDatabase::FindBenchIds(const std::set<std::string>& names, std::string& error) {
    std::vector<std::string> unknown;
    for (const std::string& name : names)
        if (!benchIds_.contains(name))
            unknown.push_back(name);
    if (unknown.empty())
        return true;
    // Looked up first: a name already there takes no value from the sequence.
    Result known = connection_->Exec(
        "SELECT name, id FROM morvane_benches WHERE name = ANY ($1::text[])", {TextArray(unknown)});
    if (!Succeeded(known)) {
        error = Failure("lecture des bancs impossible");
        return false;
    }
    for (int i = 0; i < PQntuples(known.get()); ++i)
        benchIds_[Cell(known, i, 0)] = static_cast<std::int16_t>(std::stoi(Cell(known, i, 1)));
    std::erase_if(unknown, [&](const std::string& name) { return benchIds_.contains(name); });
    if (unknown.empty())
        return true;
    if (!Succeeded(connection_->Exec("BEGIN")) || !Succeeded(connection_->Exec(kNamesLock))) {
        error = Failure("verrou des bancs refusé");
        connection_->Exec("ROLLBACK");
        return false;
    }
    if (!CreateBenches(unknown, error)) {
        connection_->Exec("ROLLBACK");
        for (const std::string& name : unknown)
            benchIds_.erase(name);
        return false;
    }
    if (!Succeeded(connection_->Exec("COMMIT"))) {
        error = Failure("enregistrement des bancs refusé");
        for (const std::string& name : unknown)
            benchIds_.erase(name);
        return false;
    }
    return true;
}

// Inside the names' lock: the names that another writer made meanwhile are found, the others
// inserted. When the sequence has reached the id's largest value, a new name takes the first
// id that no bench uses; a name beyond every id is left out.
bool SiteDatabase::CreateBenches(const std::vector<std::string>& names, std::string& error) {
    auto read = [&](const Result& result) {
        for (int i = 0; i < PQntuples(result.get()); ++i)
            benchIds_[Cell(result, i, 0)] =
                static_cast<std::int16_t>(std::stoi(Cell(result, i, 1)));
    };
    Result made = connection_->Exec(
        "SELECT name, id FROM morvane_benches WHERE name = ANY ($1::text[])", {TextArray(names)});
    if (!Succeeded(made)) {
        error = Failure("lecture des bancs impossible");
        return false;
    }
    read(made);
    std::vector<std::string> missing;
    for (const std::string& name : names)
        if (!benchIds_.contains(name))
            missing.push_back(name);
    if (missing.empty())
        return true;
    connection_->Exec("SAVEPOINT morvane_names");
    Result added = connection_->Exec(
        "INSERT INTO morvane_benches (name) SELECT unnest($1::text[]) RETURNING name, id",
        {TextArray(missing)});
    if (Succeeded(added)) {
        read(added);
        return true;
    }
    if (!StateIs(added, kSequenceExhausted)) {
        error = Failure("banc impossible à enregistrer");
        return false;
    }
    connection_->Exec("ROLLBACK TO SAVEPOINT morvane_names");
    for (const std::string& name : missing) {
        Result one = connection_->Exec(
            "INSERT INTO morvane_benches (id, name) SELECT free.id, $1 FROM (SELECT "
            "generate_series(1, 32767) UNION ALL SELECT generate_series(-1, -32768, -1)) AS "
            "free (id) WHERE NOT EXISTS (SELECT FROM morvane_benches b WHERE b.id = free.id) "
            "LIMIT 1 RETURNING name, id",
            {name});
        if (!Succeeded(one)) {
            error = Failure("banc impossible à enregistrer");
            return false;
        }
        if (PQntuples(one.get()) == 0)
            break;  // every id is taken: this name and the next are left out
        read(one);
    }
    return true;
}

SiteDatabase::Stored SiteDatabase::Store(const std::vector<BenchTick>& ticks) {
    return Store(ticks, static_cast<std::int64_t>(std::time(nullptr)));
}

// A batch on its way: the minute rows it changes with their statistics, the hours' deltas, the
// ticks kept beside the time line or apart from it.
struct SiteDatabase::Batch {
    using Key = std::pair<std::int16_t, std::int32_t>;
    struct Minute {
        MinuteRow row;
        ChannelStats stats;
        bool changed = false;
    };
    struct Candidate {
        std::int16_t bench = 0;
        const BenchTick* tick = nullptr;
    };
    std::map<Key, std::vector<const BenchTick*>> byMinute;
    std::map<Key, Minute> minutes;
    std::map<Key, HourRow> hourDeltas;
    std::vector<Candidate> candidates;  // other values at a second already there
    std::vector<std::pair<std::int16_t, Tick>> collisions;
    std::vector<std::pair<const BenchTick*, Aside>> apart;
    Stored stored;

    void Count(std::int16_t bench, const Tick& tick, bool collision) {
        Minute& minute = minutes[{bench, MinuteOf(tick.epoch)}];
        minute.stats.Add(tick);
        minute.changed = true;
        HourRow& delta = hourDeltas[{bench, HourOf(tick.epoch)}];
        ++delta.ticks;
        delta.stats.Add(tick);
        ++(collision ? stored.collided : stored.added);
    }
};

bool SiteDatabase::MergeCollisions(Batch& batch, std::string& error) {
    if (batch.candidates.empty())
        return true;
    std::vector<std::int16_t> benches;
    std::vector<std::int64_t> seconds;
    for (const auto& candidate : batch.candidates) {
        benches.push_back(candidate.bench);
        seconds.push_back(candidate.tick->tick.epoch);
    }
    Result known = connection_->Exec(
        "SELECT bench, epoch, arrival, mv, measured FROM morvane_collisions WHERE (bench, epoch) "
        "IN (SELECT * FROM unnest($1::smallint[], $2::bigint[]))",
        {JoinedArray(benches), JoinedArray(seconds)});
    if (!Succeeded(known)) {
        error = Failure("lecture des mesures en collision impossible");
        return false;
    }
    std::map<std::pair<std::int16_t, std::int64_t>, std::vector<Tick>> there;
    for (int i = 0; i < PQntuples(known.get()); ++i) {
        const auto bench = static_cast<std::int16_t>(std::stoi(Cell(known, i, 0)));
        auto tick =
            TickFromTexts(std::stoll(Cell(known, i, 1)), Cell(known, i, 3), Cell(known, i, 4));
        if (!tick) {
            error = "base de données : mesure en collision illisible";
            return false;
        }
        tick->arrival = std::stoi(Cell(known, i, 2));
        there[{bench, tick->epoch}].push_back(*tick);
    }
    for (const auto& candidate : batch.candidates) {
        const Tick& tick = candidate.tick->tick;
        auto& others = there[{candidate.bench, tick.epoch}];
        if (std::any_of(others.begin(), others.end(),
                        [&](const Tick& other) { return SameReading(other, tick); }))
            continue;
        Tick kept = tick;
        kept.measured &= kept.known;
        kept.arrival = 1;
        for (const Tick& other : others)
            kept.arrival = std::max(kept.arrival, other.arrival + 1);
        others.push_back(kept);
        batch.collisions.emplace_back(candidate.bench, kept);
        batch.Count(candidate.bench, kept, true);
        CountAside(batch.stored.aside, candidate.tick->bench, Aside::Collision, tick.epoch);
    }
    if (batch.collisions.empty())
        return true;
    std::vector<std::int16_t> ids;
    std::vector<std::int64_t> epochs;
    std::vector<std::int32_t> arrivals;
    std::vector<std::int32_t> measured;
    std::vector<std::string> values;
    for (const auto& [bench, tick] : batch.collisions) {
        ids.push_back(bench);
        epochs.push_back(tick.epoch);
        arrivals.push_back(tick.arrival);
        measured.push_back(tick.measured);
        values.push_back(TickValuesText(tick));
    }
    if (!Succeeded(connection_->Exec(
            "INSERT INTO morvane_collisions (bench, epoch, arrival, mv, measured) SELECT b, e, a, "
            "m::integer[], s FROM unnest($1::smallint[], $2::bigint[], $3::integer[], "
            "$4::text[], $5::smallint[]) AS t (b, e, a, m, s)",
            {JoinedArray(ids), JoinedArray(epochs), JoinedArray(arrivals), TextArray(values),
             JoinedArray(measured)}))) {
        error = Failure("écriture des mesures en collision impossible");
        return false;
    }
    return true;
}

SiteDatabase::Stored SiteDatabase::Store(const std::vector<BenchTick>& ticks, std::int64_t now) {
    Batch batch;
    Stored& stored = batch.stored;
    if (!connection_) {
        stored.error = "base de données : non connectée";
        return stored;
    }
    if (ticks.empty())
        return stored;
    std::set<std::string> names;
    std::vector<const BenchTick*> dated;
    for (const BenchTick& tick : ticks) {
        if (tick.tick.epoch < kEarliestEpoch) {
            batch.apart.emplace_back(&tick, Aside::BeforeEarliest);
        } else if (tick.tick.epoch > now + kAheadAllowed) {
            batch.apart.emplace_back(&tick, Aside::AheadOfClock);
        } else {
            names.insert(tick.bench);
            dated.push_back(&tick);
        }
    }
    // Bench ids first, outside the batch's transaction: a name once stored stays.
    if (!FindBenchIds(names, stored.error))
        return stored;
    for (const BenchTick* tick : dated) {
        if (const auto id = benchIds_.find(tick->bench); id != benchIds_.end())
            batch.byMinute[{id->second, MinuteOf(tick->tick.epoch)}].push_back(tick);
        else
            batch.apart.emplace_back(tick, Aside::TooManyBenches);
    }
    auto fail = [&](const std::string& what) {
        Stored failed;
        failed.error = what.starts_with("base de données") ? what : Failure(what);
        if (connection_ && !Lost())
            connection_->Exec("ROLLBACK");
        return failed;
    };
    if (!Succeeded(connection_->Exec("BEGIN")))
        return fail("transaction refusée");
    std::set<std::int16_t> benches;
    for (const auto& [key, unused] : batch.byMinute)
        benches.insert(key.first);
    for (std::int16_t bench : benches)
        if (!Succeeded(connection_->Exec(kBenchLock, {std::to_string(bench)})))
            return fail("verrou du banc refusé");

    // The rows already there, merged with the batch.
    if (!batch.byMinute.empty()) {
        Result existing = connection_->Exec(
            "SELECT bench, minute, present, mv, measured, n, lo, hi, total FROM morvane_minutes "
            "WHERE (bench, minute) IN (SELECT * FROM unnest($1::smallint[], $2::integer[]))",
            KeyArrays(batch.byMinute));
        if (!Succeeded(existing))
            return fail("lecture des minutes impossible");
        for (int i = 0; i < PQntuples(existing.get()); ++i) {
            const auto bench = static_cast<std::int16_t>(std::stoi(Cell(existing, i, 0)));
            const auto minute = static_cast<std::int32_t>(std::stol(Cell(existing, i, 1)));
            auto row = RowFromTexts(bench, minute, Cell(existing, i, 2), Cell(existing, i, 3),
                                    Cell(existing, i, 4));
            auto stats = StatsFromTexts(Cell(existing, i, 5), Cell(existing, i, 6),
                                        Cell(existing, i, 7), Cell(existing, i, 8));
            if (!row || !stats)
                return fail("base de données : minute illisible dans la base (banc " +
                            std::to_string(bench) + ")");
            batch.minutes[{bench, minute}] = {*row, *stats, false};
        }
    }
    for (const auto& [key, minuteTicks] : batch.byMinute) {
        auto [place, isNew] = batch.minutes.try_emplace(key);
        MinuteRow& row = place->second.row;
        if (isNew) {
            row.bench = key.first;
            row.minute = key.second;
        }
        for (const BenchTick* tick : minuteTicks) {
            if (row.Put(tick->tick))
                batch.Count(key.first, tick->tick, false);
            else if (!SameReading(row.At(SlotOf(tick->tick.epoch)), tick->tick))
                batch.candidates.push_back({key.first, tick});
        }
    }
    std::string error;
    if (!MergeCollisions(batch, error))
        return fail(error);
    std::string minuteLines;
    for (const auto& [key, minute] : batch.minutes)
        if (minute.changed)
            minuteLines += MinuteCopyLine(minute.row, minute.stats);
    if (!minuteLines.empty()) {
        if (!connection_->Copy("COPY morvane_minutes_in FROM STDIN", minuteLines))
            return fail("envoi des minutes impossible");
        if (!Succeeded(connection_->Exec(
                "INSERT INTO morvane_minutes SELECT * FROM morvane_minutes_in ON CONFLICT (bench, "
                "minute) DO UPDATE SET present = excluded.present, mv = excluded.mv, measured = "
                "excluded.measured, n = excluded.n, lo = excluded.lo, hi = excluded.hi, total = "
                "excluded.total")))
            return fail("écriture des minutes impossible");
    }
    if (!batch.hourDeltas.empty()) {
        auto& hourDeltas = batch.hourDeltas;
        Result known = connection_->Exec(
            "SELECT bench, hour, ticks, n, lo, hi, total FROM morvane_hours WHERE (bench, hour) "
            "IN (SELECT * FROM unnest($1::smallint[], $2::integer[]))",
            KeyArrays(hourDeltas));
        if (!Succeeded(known))
            return fail("lecture des heures impossible");
        for (int i = 0; i < PQntuples(known.get()); ++i) {
            const auto bench = static_cast<std::int16_t>(std::stoi(Cell(known, i, 0)));
            const auto hour = static_cast<std::int32_t>(std::stol(Cell(known, i, 1)));
            auto stats = StatsFromTexts(Cell(known, i, 3), Cell(known, i, 4), Cell(known, i, 5),
                                        Cell(known, i, 6));
            if (!stats)
                return fail("heure illisible dans la base");
            HourRow& delta = hourDeltas[{bench, hour}];
            delta.ticks += std::stoi(Cell(known, i, 2));
            delta.stats.Add(*stats);
        }
        std::string hourLines;
        for (const auto& [key, row] : hourDeltas)
            hourLines += HourCopyLine(key.first, key.second, row);
        if (!connection_->Copy("COPY morvane_hours_in FROM STDIN", hourLines) ||
            !Succeeded(connection_->Exec(
                "INSERT INTO morvane_hours SELECT * FROM morvane_hours_in ON CONFLICT (bench, "
                "hour) DO UPDATE SET ticks = excluded.ticks, n = excluded.n, lo = excluded.lo, "
                "hi = excluded.hi, total = excluded.total")))
            return fail("écriture des heures impossible");
    }
    if (!StoreApart(batch, error))
        return fail(error);
    if (!Succeeded(connection_->Exec("COMMIT")))
        return fail("validation refusée");
    return stored;
}

// Ticks out of every time line go to morvane_apart, each once: a batch read again from the
// journal adds nothing there either.
bool SiteDatabase::StoreApart(Batch& batch, std::string& error) {
    if (batch.apart.empty())
        return true;
    std::vector<std::string> benches;
    std::vector<std::int64_t> epochs;
    std::vector<std::string> values;
    std::vector<std::int32_t> measured;
    std::vector<std::string> reasons;
    for (const auto& [tick, why] : batch.apart) {
        benches.push_back(tick->bench);
        epochs.push_back(tick->tick.epoch);
        values.push_back(TickValuesText(tick->tick));
        measured.push_back(tick->tick.measured & tick->tick.known & 0x7f);
        reasons.emplace_back(ApartText(why));
    }
    Result added = connection_->Exec(
        "INSERT INTO morvane_apart (bench, epoch, mv, measured, reason) SELECT b, e, "
        "m::integer[], s, r FROM unnest($1::text[], $2::bigint[], $3::text[], $4::smallint[], "
        "$5::text[]) AS t (b, e, m, s, r) ON CONFLICT DO NOTHING RETURNING bench, epoch, reason",
        {TextArray(benches), JoinedArray(epochs), TextArray(values), JoinedArray(measured),
         TextArray(reasons)});
    if (!Succeeded(added)) {
        error = Failure("écriture des mesures mises à part impossible");
        return false;
    }
    for (int i = 0; i < PQntuples(added.get()); ++i) {
        ++batch.stored.apart;
        CountAside(batch.stored.aside, Cell(added, i, 0), ApartOf(Cell(added, i, 2)),
                   std::stoll(Cell(added, i, 1)));
    }
    return true;
}

std::optional<std::vector<SiteDatabase::BenchSpan>> SiteDatabase::Benches(std::string& error) {
    if (!connection_) {
        error = "base de données : non connectée";
        return std::nullopt;
    }
    Result result = connection_->Exec(
        "SELECT b.name, f.minute, f.present, l.minute, l.present FROM morvane_benches b "
        "JOIN LATERAL (SELECT minute, present FROM morvane_minutes WHERE bench = b.id ORDER BY "
        "minute LIMIT 1) f ON true JOIN LATERAL (SELECT minute, present FROM morvane_minutes "
        "WHERE bench = b.id ORDER BY minute DESC LIMIT 1) l ON true ORDER BY b.name");
    if (!Succeeded(result)) {
        error = Failure("liste des bancs illisible");
        return std::nullopt;
    }
    std::vector<BenchSpan> spans;
    for (int i = 0; i < PQntuples(result.get()); ++i) {
        BenchSpan span;
        span.name = Cell(result, i, 0);
        span.first = FirstSecond(std::stoi(Cell(result, i, 1)), std::stoull(Cell(result, i, 2)));
        span.last = LastSecond(std::stoi(Cell(result, i, 3)), std::stoull(Cell(result, i, 4)));
        spans.push_back(span);
    }
    return spans;
}

namespace {

// Each tick of the minute rows (minute, present, mv, measured) that `result` holds, in order;
// false, with `error` set, at a row that cannot be read.
template <typename Each>
bool ForEachStoredTick(const Result& result, std::string& error, Each&& each) {
    for (int i = 0; i < PQntuples(result.get()); ++i) {
        auto row = RowFromTexts(0, std::stoi(Cell(result, i, 0)), Cell(result, i, 1),
                                Cell(result, i, 2), Cell(result, i, 3));
        if (!row) {
            error = "base de données : minute illisible";
            return false;
        }
        for (int slot = 0; slot < kSlots; ++slot) {
            if (row->Has(slot))
                each(row->At(slot));
        }
    }
    return true;
}

}  // namespace

std::optional<std::vector<Tick>> SiteDatabase::Ticks(const std::string& bench, std::int64_t from,
                                                     std::int64_t to, std::string& error) {
    if (!connection_) {
        error = "base de données : non connectée";
        return std::nullopt;
    }
    Result result = connection_->Exec(
        "SELECT m.minute, m.present, m.mv, m.measured FROM morvane_minutes m JOIN morvane_benches "
        "b ON b.id = m.bench WHERE b.name = $1 AND m.minute >= $2 AND m.minute <= $3 ORDER BY "
        "m.minute",
        {bench, std::to_string(MinuteOf(from)), std::to_string(MinuteOf(to))});
    if (!Succeeded(result)) {
        error = Failure("lecture des mesures impossible");
        return std::nullopt;
    }
    std::vector<Tick> ticks;
    const bool read = ForEachStoredTick(result, error, [&](const Tick& tick) {
        if (tick.epoch >= from && tick.epoch < to)
            ticks.push_back(tick);
    });
    if (!read)
        return std::nullopt;
    if (schemaVersion_ < 2)
        return ticks;
    auto collisions = Collisions(bench, from, to, error);
    if (!collisions)
        return std::nullopt;
    if (collisions->empty())
        return ticks;
    // Each colliding tick right after its second's own, in its order of arrival.
    std::vector<Tick> merged;
    merged.reserve(ticks.size() + collisions->size());
    auto other = collisions->begin();
    for (const Tick& tick : ticks) {
        while (other != collisions->end() && other->epoch < tick.epoch)
            merged.push_back(*other++);
        merged.push_back(tick);
        while (other != collisions->end() && other->epoch == tick.epoch)
            merged.push_back(*other++);
    }
    merged.insert(merged.end(), other, collisions->end());
    return merged;
}

std::optional<std::vector<Tick>> SiteDatabase::Collisions(const std::string& bench,
                                                          std::int64_t from, std::int64_t to,
                                                          std::string& error) {
    Result result = connection_->Exec(
        "SELECT c.epoch, c.arrival, c.mv, c.measured FROM morvane_collisions c JOIN "
        "morvane_benches b ON b.id = c.bench WHERE b.name = $1 AND c.epoch >= $2 AND c.epoch < "
        "$3 ORDER BY c.epoch, c.arrival",
        {bench, std::to_string(from), std::to_string(to)});
    if (!Succeeded(result)) {
        error = Failure("lecture des mesures en collision impossible");
        return std::nullopt;
    }
    std::vector<Tick> ticks;
    for (int i = 0; i < PQntuples(result.get()); ++i) {
        auto tick =
            TickFromTexts(std::stoll(Cell(result, i, 0)), Cell(result, i, 2), Cell(result, i, 3));
        if (!tick) {
            error = "base de données : mesure en collision illisible";
            return std::nullopt;
        }
        tick->arrival = std::stoi(Cell(result, i, 1));
        ticks.push_back(*tick);
    }
    return ticks;
}

std::optional<std::vector<std::pair<std::int64_t, ChannelStats>>> SiteDatabase::Hours(
    const std::string& bench, std::int64_t from, std::int64_t to, std::string& error) {
    if (!connection_) {
        error = "base de données : non connectée";
        return std::nullopt;
    }
    Result result = connection_->Exec(
        "SELECT h.hour, h.n, h.lo, h.hi, h.total FROM morvane_hours h JOIN morvane_benches b ON "
        "b.id = h.bench WHERE b.name = $1 AND h.hour >= $2 AND h.hour < $3 ORDER BY h.hour",
        {bench, std::to_string(HourOf(from)), std::to_string(HourOf(to - 1) + 1)});
    if (!Succeeded(result)) {
        error = Failure("lecture des heures impossible");
        return std::nullopt;
    }
    std::vector<std::pair<std::int64_t, ChannelStats>> hours;
    for (int i = 0; i < PQntuples(result.get()); ++i) {
        auto stats = StatsFromTexts(Cell(result, i, 1), Cell(result, i, 2), Cell(result, i, 3),
                                    Cell(result, i, 4));
        if (!stats) {
            error = "base de données : heure illisible";
            return std::nullopt;
        }
        hours.emplace_back(std::int64_t{std::stoi(Cell(result, i, 0))} * 3600, *stats);
    }
    return hours;
}

std::optional<std::vector<SiteDatabase::MinuteSummary>> SiteDatabase::Minutes(
    const std::string& bench, std::int64_t from, std::int64_t to, std::string& error) {
    if (!connection_) {
        error = "base de données : non connectée";
        return std::nullopt;
    }
    Result result = connection_->Exec(
        "SELECT m.minute, m.present, m.n, m.lo, m.hi, m.total FROM morvane_minutes m JOIN "
        "morvane_benches b ON b.id = m.bench WHERE b.name = $1 AND m.minute >= $2 AND m.minute "
        "< $3 ORDER BY m.minute",
        {bench, std::to_string(MinuteOf(from + 59)), std::to_string(MinuteOf(to + 59))});
    if (!Succeeded(result)) {
        error = Failure("lecture des minutes impossible");
        return std::nullopt;
    }
    std::vector<MinuteSummary> minutes;
    minutes.reserve(static_cast<std::size_t>(PQntuples(result.get())));
    for (int i = 0; i < PQntuples(result.get()); ++i) {
        auto stats = StatsFromTexts(Cell(result, i, 2), Cell(result, i, 3), Cell(result, i, 4),
                                    Cell(result, i, 5));
        if (!stats) {
            error = "base de données : minute illisible";
            return std::nullopt;
        }
        minutes.push_back({std::int64_t{std::stoi(Cell(result, i, 0))} * 60,
                           std::stoull(Cell(result, i, 1)), *stats});
    }
    return minutes;
}

std::optional<Tick> SiteDatabase::NearestTick(const std::string& bench, std::int64_t epoch,
                                              std::string& error) {
    if (!connection_) {
        error = "base de données : non connectée";
        return std::nullopt;
    }
    // The minute rows at or before the tick's minute and after it: the nearest tick is in one.
    Result result = connection_->Exec(
        "(SELECT m.minute, m.present, m.mv, m.measured FROM morvane_minutes m JOIN "
        "morvane_benches b ON b.id = m.bench WHERE b.name = $1 AND m.minute <= $2 ORDER BY "
        "m.minute DESC LIMIT 1) UNION ALL (SELECT m.minute, m.present, m.mv, m.measured FROM "
        "morvane_minutes m JOIN morvane_benches b ON b.id = m.bench WHERE b.name = $1 AND "
        "m.minute > $2 ORDER BY m.minute LIMIT 1)",
        {bench, std::to_string(MinuteOf(epoch))});
    if (!Succeeded(result)) {
        error = Failure("lecture des mesures impossible");
        return std::nullopt;
    }
    std::optional<Tick> best;
    const auto distance = [epoch](const Tick& t) {
        return t.epoch > epoch ? t.epoch - epoch : epoch - t.epoch;
    };
    const bool read = ForEachStoredTick(result, error, [&](const Tick& tick) {
        if (!best || distance(tick) < distance(*best))
            best = tick;
    });
    if (!read)
        return std::nullopt;
    return best;
}

}  // namespace morvane::site_db
