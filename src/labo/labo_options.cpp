// The lab view's options: the shared broker options and configuration files, and the benches
// the site follows.
#include "labo/labo_options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "common/option_reading.h"
#include "mqtt/broker_options.h"

namespace morvane {
namespace {

LoadedLaboOptions Refused(std::string message) {
    return {std::nullopt, "", std::move(message)};
}

constexpr std::string_view BenchesOption = "bancs";
constexpr std::string_view AlarmCommandOption = "alarm-command";
constexpr std::string_view StateAlarmDelayOption = "state-alarm-delay";
constexpr std::string_view AlarmHistoryOption = "alarm-history";
constexpr std::int64_t MaxStateAlarmSeconds = 86400;

bool IsLaboOption(std::string_view name) {
    return IsBrokerOption(name) || name == BenchesOption || name == AlarmCommandOption ||
           name == StateAlarmDelayOption || name == AlarmHistoryOption;
}

// Whole seconds, 0 to a day.
std::optional<std::string> ReadStateAlarmDelay(const std::string& text, std::int64_t& seconds) {
    std::int64_t value = 0;
    const bool digits = !text.empty() && text.size() <= 6 &&
                        text.find_first_not_of("0123456789") == std::string::npos;
    if (digits)
        value = std::stoll(text);
    if (!digits || value > MaxStateAlarmSeconds)
        return "--state-alarm-delay : « " + text +
               " » n'est pas un nombre entier de secondes de 0 à 86400";
    seconds = value;
    return std::nullopt;
}

// Run by path, never looked up nor given to a shell: the full path of an executable file.
std::optional<std::string> CheckAlarmCommand(const std::string& path) {
    struct stat info {};
    if (path.empty() || path.front() != '/' || ::stat(path.c_str(), &info) != 0 ||
        !S_ISREG(info.st_mode) || ::access(path.c_str(), X_OK) != 0)
        return "--alarm-command : « " + path +
               " » n'est pas le chemin complet d'un programme exécutable";
    return std::nullopt;
}

std::string Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// "banc1, banc2, salle-b-*": names or patterns, separated by commas; each given once more adds
// to the list.
std::optional<std::string> AddBenches(std::vector<std::string>& benches, std::string_view list) {
    std::size_t from = 0;
    while (from <= list.size()) {
        const std::size_t comma = std::min(list.find(',', from), list.size());
        const std::string name = Trimmed(list.substr(from, comma - from));
        if (name.empty())
            return "--bancs : nom de banc vide dans « " + std::string(list) + " »";
        if (name.find_first_of("/+#") != std::string::npos)
            return "--bancs : « " + name + " » ne peut contenir ni « / », ni « + », ni « # »";
        benches.push_back(name);
        from = comma + 1;
    }
    return std::nullopt;
}

}  // namespace

LoadedLaboOptions LoadLaboOptions(const std::vector<std::string>& given) {
    if (std::find(given.begin(), given.end(), "--help") != given.end())
        return {LaboOptions{{}, true, {}, {}, DefaultStateAlarmSeconds, {}}, "", ""};
    const ConfigArguments expanded = ExpandConfigFiles(given, ReadTextFile, IsLaboOption);
    if (!expanded.error.empty())
        return Refused(expanded.error);
    const std::vector<std::string>& args = expanded.args;
    LaboOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto split = SplitOption(args[i]);
        if (!split)
            return Refused("argument inattendu « " + args[i] + " » (voir --help)");
        const auto& [name, given] = *split;
        if (!IsLaboOption(name))
            return Refused("option inconnue « --" + name + " » (voir --help)");
        std::string value;
        if (given)
            value = *given;
        else if (i + 1 < args.size())
            value = args[++i];
        else
            return Refused("--" + name + " : valeur manquante");
        if (name == BenchesOption) {
            if (auto error = AddBenches(options.Benches, value))
                return Refused(*error);
        } else if (name == AlarmCommandOption) {
            if (auto error = CheckAlarmCommand(value))
                return Refused(*error);
            options.AlarmCommand = value;
        } else if (name == StateAlarmDelayOption) {
            if (auto error = ReadStateAlarmDelay(value, options.StateAlarmSeconds))
                return Refused(*error);
        } else if (name == AlarmHistoryOption) {
            if (value.empty() || value.front() != '/')
                return Refused("--alarm-history : « " + value + " » n'est pas un chemin complet");
            options.AlarmHistory = value;
        } else if (auto error = SetBrokerOption(options.Broker, name, value)) {
            return Refused(*error);
        }
    }
    if (options.Broker.Host.empty())
        return Refused("--mqtt est obligatoire : adresse du courtier, par exemple courtier.labo");
    // The lab view reads every bench under one prefix: its example is a prefix, not a bench.
    if (options.Broker.Topic.empty())
        return Refused("--mqtt demande --topic : préfixe commun des bancs, par exemple labo");
    if (auto error = CheckBrokerOptions(options.Broker))
        return Refused(*error);
    BrokerFiles files = LoadBrokerFiles(options.Broker);
    if (!files.error.empty())
        return Refused(files.error);
    return {options, std::move(files.password), ""};
}

std::string_view LaboHelpText() {
    return "Usage : morvane-labo --mqtt HOTE[:PORT] --topic PREFIXE [options]\n"
           "Affiche chaque banc que morvane-record publie sous PREFIXE/NOM sur le courtier MQTT.\n"
           "\n"
           "  --mqtt HOTE[:PORT]         courtier MQTT (port 1883, ou 8883 avec --mqtt-cafile)\n"
           "  --topic PREFIXE            préfixe commun des bancs : PREFIXE/+/mesures et\n"
           "                             PREFIXE/+/etat sont lus\n"
           "  --mqtt-user NOM            nom d'utilisateur auprès du courtier\n"
           "  --mqtt-password-file FICHIER  mot de passe : première ligne du fichier\n"
           "  --mqtt-cafile FICHIER      TLS, certificat du courtier vérifié par cette autorité\n"
           "  --bancs LISTE              bancs suivis, séparés par des virgules ; « * » vaut\n"
           "                             n'importe quels caractères (salle-b-*) ; les autres\n"
           "                             sont refusés. Par défaut : tous les bancs du préfixe\n"
           "  --alarm-command PROGRAMME  programme (chemin complet) lancé à chaque nouvelle\n"
           "                             alarme, avec pour arguments : banc, canal, valeur,\n"
           "                             seuil (en volts) et heure (ISO 8601) ; pour l'état d'un\n"
           "                             banc : banc, « etat », l'état, le délai (en secondes)\n"
           "                             et l'heure où l'état a commencé\n"
           "  --state-alarm-delay SECONDES  un banc muet, hors ligne, sans carte (« carte\n"
           "                             absente », « carte muette ») ou dont l'horloge est en\n"
           "                             avance donne une alarme après ce délai (60 par défaut)\n"
           "  --alarm-history FICHIER    historique des alarmes (levée, acquittement, fin) ; par\n"
           "                             défaut ~/.local/state/morvane/labo-alarmes.tsv\n"
           "  --config FICHIER           options lues dans un fichier, une « nom = valeur » par\n"
           "                             ligne\n"
           "  --help                     ce texte\n"
           "\n"
           "Exemple : morvane-labo --mqtt courtier.labo --topic labo\n";
}

}  // namespace morvane
