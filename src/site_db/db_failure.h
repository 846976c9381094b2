// Why the database could not be reached or used, sorted into the few causes a lab manager can
// act on, each told in French with what to do; the server's own text follows it.
#pragma once

#include <string>
#include <string_view>

namespace morvane::site_db {

enum class FailureCause {
    None,
    ServerAway,   // no server at the address, or one that stopped or does not answer
    NoDatabase,   // the server is there, the base named is not
    NoRole,       // the role does not exist
    RoleRefused,  // authentication failed, or pg_hba.conf has no line for the role
    NoRight,      // the role may not create the archive's tables or use them
    DiskFull,     // the server's disk is full
    ReadOnly,     // a standby, or a base set read-only
    Other,
};

// The cause of a failed connection, from libpq's message (English, or French from a server
// whose messages are in French).
FailureCause CauseOfConnectFailure(std::string_view message);
// The cause of a failed statement, from its SQLSTATE.
FailureCause CauseOfSqlState(std::string_view sqlState);

// "le rôle « archive » n'existe pas : créez-le ..." for `role` and `database` as given to
// libpq; empty for None and Other.
std::string CauseText(FailureCause cause, const std::string& role, const std::string& database);

// libpq's messages run over several lines; the log keeps one line per event.
std::string OneLine(std::string text);

}  // namespace morvane::site_db
