// Reading morvane-archive's options and the rules between them.
#include "archive/archive_options.h"

#include <charconv>

#include "common/option_reading.h"
#include "site_db/site_database.h"

namespace morvane::archive {

namespace {

constexpr std::string_view kOwnOptions[] = {
    "db", "journal", "journal-max-mo", "client-id", "import", "bench", "tz", "config", "help"};

bool IsArchiveOption(std::string_view name) {
    for (std::string_view own : kOwnOptions)
        if (name == own)
            return true;
    return IsBrokerOption(name);
}

std::optional<std::string> SetOwn(ArchiveOptions& o, const std::string& name,
                                  const std::string& value) {
    if (name == "db") {
        if (value.empty())
            return InvalidOptionValue("db", value, "chaîne de connexion PostgreSQL");
        if (auto problem = site_db::ConnectionStringProblem(value))
            return "--db : " + *problem;
        o.database = value;
    } else if (name == "journal") {
        if (value.empty())
            return InvalidOptionValue("journal", value, "dossier du journal");
        o.journal = value;
    } else if (name == "journal-max-mo") {
        std::uint64_t megabytes = 0;
        const auto [end, error] =
            std::from_chars(value.data(), value.data() + value.size(), megabytes);
        if (error != std::errc() || end != value.data() + value.size() || megabytes < 1 ||
            megabytes > (1ull << 24))
            return InvalidOptionValue("journal-max-mo", value, "entier de 1 à 16777216");
        o.journalMaxBytes = megabytes << 20;
    } else if (name == "client-id") {
        if (value.empty() || value.size() > 23 * 4)
            return InvalidOptionValue("client-id", value, "identifiant MQTT non vide");
        o.clientId = value;
    } else if (name == "import") {
        if (value.empty())
            return InvalidOptionValue("import", value, "fichier de données");
        o.importFile = value;
    } else if (name == "bench") {
        if (value.empty() || value.size() > 64)
            return InvalidOptionValue("bench", value, "nom du banc, 64 octets au plus");
        o.bench = value;
    } else if (name == "tz") {
        std::string error;
        o.importZone = ParseFileZone(value, error);
        if (!o.importZone)
            return "--tz : " + error;
    }
    return std::nullopt;
}

std::optional<std::string> CheckRules(ArchiveOptions& o) {
    if (o.database.empty())
        return std::string("--db manque : la base PostgreSQL où archiver");
    if (!o.importFile.empty()) {
        if (o.bench.empty())
            return std::string("--import demande --bench NOM (le banc du fichier)");
        if (!o.broker.Host.empty())
            return std::string("--import et --mqtt ne vont pas ensemble");
        return std::nullopt;
    }
    if (o.importZone)
        return std::string("--tz ne sert qu'avec --import (le fuseau du fichier importé)");
    if (!o.bench.empty())
        return std::string("--bench ne sert qu'avec --import");
    if (o.broker.Host.empty())
        return std::string("--mqtt manque : le courtier où lire les mesures (ou --import FICHIER)");
    if (o.broker.Topic.empty())
        return std::string("--topic manque : le préfixe des bancs (PREFIXE/+/mesures)");
    return CheckBrokerOptions(o.broker);
}

}  // namespace

LoadedArchiveOptions LoadArchiveOptions(const std::vector<std::string>& args) {
    const ConfigArguments expanded = ExpandConfigFiles(args, ReadTextFile, IsArchiveOption);
    if (!expanded.error.empty())
        return {std::nullopt, expanded.error};
    ArchiveOptions o;
    OptionOrigins origins;
    for (std::size_t i = 0; i < expanded.args.size(); ++i) {
        const std::string& arg = expanded.args[i];
        const auto split = SplitOption(arg);
        if (!split)
            return {std::nullopt, "argument inattendu « " + arg + " »"};
        const auto& [name, inlineValue] = *split;
        if (!IsArchiveOption(name))
            return {std::nullopt, "option inconnue « --" + name + " »"};
        origins[name] = i < expanded.origins.size() ? expanded.origins[i] : ArgumentOrigin{};
        if (name == "help") {
            o.help = true;
            continue;
        }
        std::string value;
        if (inlineValue) {
            value = *inlineValue;
        } else if (i + 1 < expanded.args.size()) {
            value = expanded.args[++i];
        } else {
            return {std::nullopt, PlacedInFiles("--" + name + " attend une valeur", origins)};
        }
        const auto error =
            IsBrokerOption(name) ? SetBrokerOption(o.broker, name, value) : SetOwn(o, name, value);
        if (error)
            return {std::nullopt, PlacedInFiles(*error, origins)};
    }
    if (o.help)
        return {o, ""};
    if (auto error = CheckRules(o))
        return {std::nullopt, PlacedInFiles(*error, origins)};
    return {o, ""};
}

std::string DefaultJournalFolder(const char* stateDirectory, const char* xdgState,
                                 const char* home) {
    if (stateDirectory != nullptr && *stateDirectory != '\0') {
        std::string first(stateDirectory);
        return first.substr(0, first.find(':')) + "/journal";
    }
    if (xdgState != nullptr && *xdgState == '/')
        return std::string(xdgState) + "/morvane-archive";
    return std::string(home != nullptr ? home : ".") + "/.local/state/morvane-archive";
}

std::string_view ArchiveHelpText() {
    return "Usage : morvane-archive --mqtt HÔTE[:PORT] --topic PRÉFIXE --db CONNEXION [options]\n"
           "        morvane-archive --import FICHIER --bench NOM --db CONNEXION [--tz FUSEAU]\n"
           "Garde dans PostgreSQL chaque mesure des bancs publiée sur PRÉFIXE/+/mesures, une "
           "seule\n"
           "fois, ou importe un fichier de données d'un banc.\n"
           "\n"
           "  --mqtt HÔTE[:PORT]        courtier MQTT (1883, 8883 avec TLS)\n"
           "  --topic PRÉFIXE           préfixe des bancs\n"
           "  --mqtt-user NOM           utilisateur du courtier\n"
           "  --mqtt-password-file F    fichier du mot de passe du courtier (première ligne)\n"
           "  --mqtt-cafile F           autorité de certification : TLS\n"
           "  --db CONNEXION            chaîne de connexion libpq ou URI, sans mot de passe\n"
           "                            (le mot de passe vient de ~/.pgpass ou d'un service)\n"
           "  --journal DOSSIER         journal local des mesures reçues\n"
           "                            (défaut : $STATE_DIRECTORY/journal)\n"
           "  --journal-max-mo N        taille maximale du journal en Mo (défaut 4096)\n"
           "  --client-id ID            identifiant de session MQTT (défaut morvane-archive)\n"
           "  --import FICHIER          importe un fichier de données, puis s'arrête\n"
           "  --bench NOM               le banc du fichier importé\n"
           "  --tz FUSEAU               l'heure du fichier importé quand ce n'est pas celle\n"
           "                            de cette machine : Europe/Paris, ou UTC+01:00 pour\n"
           "                            une horloge restée à l'heure d'hiver\n"
           "  --config FICHIER          options lues dans un fichier (nom = valeur)\n"
           "  --help                    cette aide\n"
           "Code de sortie : 0 arrêt normal, 1 échec, 2 option refusée.\n";
}

}  // namespace morvane::archive
