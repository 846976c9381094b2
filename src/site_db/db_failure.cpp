// Sorting the database's failures into causes, and telling each.
#include "site_db/db_failure.h"

#include <algorithm>
#include <array>
#include <utility>

namespace morvane::site_db {

namespace {

bool Holds(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The server's FATAL texts met at connection, in its English and its French (a server set to
// lc_messages = 'fr_FR…'), and libpq's own where the client's locale is French.
struct Pattern {
    std::string_view text;
    FailureCause cause;
};
constexpr std::array kConnectPatterns{
    Pattern{"password authentication failed", FailureCause::RoleRefused},
    Pattern{"authentication failed", FailureCause::RoleRefused},
    Pattern{"authentification", FailureCause::RoleRefused},
    Pattern{"no pg_hba.conf entry", FailureCause::RoleRefused},
    Pattern{"aucune entrée dans pg_hba.conf", FailureCause::RoleRefused},
    Pattern{"no password supplied", FailureCause::RoleRefused},
    Pattern{"aucun mot de passe", FailureCause::RoleRefused},
    Pattern{"permission denied for database", FailureCause::NoRight},
    Pattern{"droit refusé pour la base", FailureCause::NoRight},
    Pattern{"is read-only", FailureCause::ReadOnly},
    Pattern{"starting up", FailureCause::ServerAway},
    Pattern{"shutting down", FailureCause::ServerAway},
    Pattern{"se lance", FailureCause::ServerAway},
    Pattern{"s'arrête", FailureCause::ServerAway},
};

}  // namespace

FailureCause CauseOfConnectFailure(std::string_view message) {
    if (Holds(message, "does not exist") || Holds(message, "n'existe pas")) {
        if (Holds(message, "database") || Holds(message, "base de données"))
            return FailureCause::NoDatabase;
        if (Holds(message, "role") || Holds(message, "rôle"))
            return FailureCause::NoRole;
    }
    for (const Pattern& pattern : kConnectPatterns)
        if (Holds(message, pattern.text))
            return pattern.cause;
    // A server that answered with a refusal of its own is there; anything else (refused,
    // unreachable, no socket, timed out, closed) is a server away.
    if (Holds(message, "FATAL"))
        return FailureCause::Other;
    return FailureCause::ServerAway;
}

FailureCause CauseOfSqlState(std::string_view state) {
    if (state.empty() || state.starts_with("08") || state.starts_with("57P"))
        return FailureCause::ServerAway;
    if (state == "42501")
        return FailureCause::NoRight;
    if (state == "3D000")
        return FailureCause::NoDatabase;
    if (state == "28000" || state == "28P01")
        return FailureCause::RoleRefused;
    if (state == "53100")
        return FailureCause::DiskFull;
    if (state == "25006")
        return FailureCause::ReadOnly;
    return FailureCause::Other;
}

std::string CauseText(FailureCause cause, const std::string& role, const std::string& database) {
    const std::string who = role.empty() ? "de l'archive" : "« " + role + " »";
    const std::string base = database.empty() ? "de l'archive" : "« " + database + " »";
    switch (cause) {
        case FailureCause::ServerAway:
            return "serveur PostgreSQL injoignable ou arrêté : vérifiez qu'il tourne et "
                   "l'adresse donnée à --db";
        case FailureCause::NoDatabase:
            return "la base " + base +
                   " n'existe pas : créez-la au nom du rôle de l'archive (createdb -O " +
                   (role.empty() ? "ROLE" : role) + " " + (database.empty() ? "BASE" : database) +
                   ", sous l'utilisateur postgres)";
        case FailureCause::NoRole:
            return "le rôle " + who + " n'existe pas sur le serveur : créez-le (createuser " +
                   (role.empty() ? "ROLE" : role) + ", sous l'utilisateur postgres)";
        case FailureCause::RoleRefused:
            return "le serveur refuse le rôle " + who +
                   " : voyez pg_hba.conf sur le serveur, et le mot de passe dans ~/.pgpass ou "
                   "PGPASSFILE";
        case FailureCause::NoRight:
            return "le rôle " + who +
                   " n'a pas les droits voulus sur l'archive : qu'il possède la base, ou "
                   "donnez-lui les droits que nomme le README";
        case FailureCause::DiskFull:
            return "le disque du serveur PostgreSQL est plein : libérez de la place";
        case FailureCause::ReadOnly:
            return "le serveur n'accepte que la lecture (un serveur de secours ?) : donnez à "
                   "--db le serveur principal";
        case FailureCause::None:
        case FailureCause::Other:
            break;
    }
    return {};
}

std::string OneLine(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\n' || c == '\t'; }, ' ');
    // Runs of spaces left by libpq's indentation ("FATAL:  ...") shrink to one.
    text.erase(
        std::unique(text.begin(), text.end(), [](char a, char b) { return a == ' ' && b == ' '; }),
        text.end());
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    while (!text.empty() && text.front() == ' ')
        text.erase(text.begin());
    return text;
}

}  // namespace morvane::site_db
