// The lab view's options: the shared broker options and configuration files, nothing more.
#include "labo/labo_options.h"

#include <algorithm>

#include "common/option_reading.h"
#include "mqtt/broker_options.h"

namespace morvane {
namespace {

LoadedLaboOptions Refused(std::string message) {
    return {std::nullopt, "", std::move(message)};
}

}  // namespace

LoadedLaboOptions LoadLaboOptions(const std::vector<std::string>& given) {
    if (std::find(given.begin(), given.end(), "--help") != given.end())
        return {LaboOptions{{}, true}, "", ""};
    const ConfigArguments expanded = ExpandConfigFiles(given, ReadTextFile, IsBrokerOption);
    if (!expanded.error.empty())
        return Refused(expanded.error);
    const std::vector<std::string>& args = expanded.args;
    LaboOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto split = SplitOption(args[i]);
        if (!split)
            return Refused("argument inattendu « " + args[i] + " » (voir --help)");
        const auto& [name, given] = *split;
        if (!IsBrokerOption(name))
            return Refused("option inconnue « --" + name + " » (voir --help)");
        std::string value;
        if (given)
            value = *given;
        else if (i + 1 < args.size())
            value = args[++i];
        else
            return Refused("--" + name + " : valeur manquante");
        if (auto error = SetBrokerOption(options.Broker, name, value))
            return Refused(*error);
    }
    if (options.Broker.Host.empty())
        return Refused("--mqtt est obligatoire : adresse du courtier, par exemple courtier.labo");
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
           "  --config FICHIER           options lues dans un fichier, une « nom = valeur » par\n"
           "                             ligne\n"
           "  --help                     ce texte\n"
           "\n"
           "Exemple : morvane-labo --mqtt courtier.labo --topic labo\n";
}

}  // namespace morvane
