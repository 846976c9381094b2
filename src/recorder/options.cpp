// Option rules of the recorder: each option's reading, then the rules between options.
#include "recorder/options.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <map>

#include "acquisition/board_link.h"
#include "common/number_text.h"
#include "common/system_reason.h"
#include "mqtt/measurement_reader.h"
#include "settings/tick_interval.h"

namespace morvane {
namespace {

using Setter = std::optional<std::string> (*)(RecorderOptions&, const std::string&);

struct OptionSpec {
    std::string_view name;  // without the leading dashes
    Setter set;             // nullptr for an option that takes no value
};

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

std::optional<int> ParseInteger(std::string_view text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

// A point or a comma as the decimal mark: a French operator types either.
std::optional<double> ParseDecimal(std::string_view text) {
    if (auto value = ParseNumber(text, "."))
        return value;
    return ParseNumber(text, ",");
}

constexpr auto Invalid = InvalidOptionValue;

std::string BaudList() {
    std::string list;
    for (int rate : StandardBaudRates)
        list += (list.empty() ? "" : ", ") + std::to_string(rate);
    return list;
}

std::optional<std::string> SetPort(RecorderOptions& o, const std::string& value) {
    if (value.empty())
        return Invalid("port", value, "chemin du port série, par exemple /dev/ttyUSB0");
    o.Port = value;
    return std::nullopt;
}

std::optional<std::string> SetBaud(RecorderOptions& o, const std::string& value) {
    const auto rate = ParseInteger(value);
    if (!rate || std::find(StandardBaudRates.begin(), StandardBaudRates.end(), *rate) ==
                     StandardBaudRates.end())
        return Invalid("baud", value, "débits possibles : " + BaudList());
    o.Baud = *rate;
    return std::nullopt;
}

std::optional<std::string> SetDataBits(RecorderOptions& o, const std::string& value) {
    const auto bits = ParseInteger(value);
    if (!bits || *bits < 5 || *bits > 8)
        return Invalid("data-bits", value, "5, 6, 7 ou 8");
    o.DataBits = *bits;
    return std::nullopt;
}

std::optional<std::string> SetParity(RecorderOptions& o, const std::string& value) {
    static constexpr std::array<std::pair<std::string_view, Parity>, 5> names{{
        {"none", Parity::None},
        {"odd", Parity::Odd},
        {"even", Parity::Even},
        {"mark", Parity::Mark},
        {"space", Parity::Space},
    }};
    for (const auto& [name, parity] : names) {
        if (Lower(value) == name) {
            o.Parity = parity;
            return std::nullopt;
        }
    }
    return Invalid("parity", value, "none, odd, even, mark ou space");
}

std::optional<std::string> SetStopBits(RecorderOptions& o, const std::string& value) {
    if (value == "1")
        o.StopBits = StopBits::One;
    else if (value == "1.5" || value == "1,5")
        o.StopBits = StopBits::OneAndHalf;
    else if (value == "2")
        o.StopBits = StopBits::Two;
    else
        return Invalid("stop-bits", value, "1, 1.5 ou 2");
    return std::nullopt;
}

std::optional<std::string> SetFlow(RecorderOptions& o, const std::string& value) {
    const std::string flow = Lower(value);
    if (flow == "none")
        o.Flow = FlowChoice::None;
    else if (flow == "hardware")
        o.Flow = FlowChoice::Hardware;
    else if (flow == "software")
        o.Flow = FlowChoice::Software;
    else
        return Invalid("flow", value, "none, hardware ou software");
    return std::nullopt;
}

std::optional<std::string> SetPeriod(RecorderOptions& o, const std::string& value) {
    const auto period = ParseDecimal(value);
    if (!period)
        return Invalid("period", value, "un nombre de secondes, au moins 1");
    o.PeriodSeconds = *period;
    return std::nullopt;
}

std::optional<std::string> SetVrefPlus(RecorderOptions& o, const std::string& value) {
    const auto volts = ParseDecimal(value);
    if (!volts)
        return Invalid("vref-plus", value, "une tension en volts");
    o.VrefPlus = *volts;
    return std::nullopt;
}

std::optional<std::string> SetVrefMinus(RecorderOptions& o, const std::string& value) {
    const auto volts = ParseDecimal(value);
    if (!volts)
        return Invalid("vref-minus", value, "une tension en volts");
    o.VrefMinus = *volts;
    return std::nullopt;
}

std::optional<std::string> SetOutput(RecorderOptions& o, const std::string& value) {
    if (value.empty())
        return Invalid("output", value, "nom du fichier de données");
    o.OutputPath = value;
    return std::nullopt;
}

// The broker's options are read by the code that every program reaching the broker shares.
template <std::size_t Index>
std::optional<std::string> SetBroker(RecorderOptions& o, const std::string& value) {
    return SetBrokerOption(o.Broker, BrokerOptionNames[Index], value);
}

constexpr std::array<OptionSpec, 17> Options{{
    {"port", SetPort},
    {"baud", SetBaud},
    {"data-bits", SetDataBits},
    {"parity", SetParity},
    {"stop-bits", SetStopBits},
    {"flow", SetFlow},
    {"period", SetPeriod},
    {"vref-plus", SetVrefPlus},
    {"vref-minus", SetVrefMinus},
    {"output", SetOutput},
    {BrokerOptionNames[0], SetBroker<0>},
    {BrokerOptionNames[1], SetBroker<1>},
    {BrokerOptionNames[2], SetBroker<2>},
    {BrokerOptionNames[3], SetBroker<3>},
    {BrokerOptionNames[4], SetBroker<4>},
    {"help", nullptr},
    {"config", nullptr},
}};

const OptionSpec* FindOption(std::string_view name) {
    for (const OptionSpec& spec : Options) {
        if (spec.name == name)
            return &spec;
    }
    return nullptr;
}

std::optional<std::string> CheckPeriod(const RecorderOptions& o, bool given) {
    if (!given)
        return "--period est obligatoire : période d'échantillonnage en secondes, au moins 1";
    if (o.PeriodSeconds < 1)
        return "--period : la période doit être d'au moins 1 seconde";
    if (!FitsTickTimer(o.PeriodSeconds))
        return "--period : la période doit être inférieure à 2147483,648 secondes (environ "
               "24,8 jours)";
    return std::nullopt;
}

// Three bytes of count.
constexpr std::int32_t LargestCount = 0xFFFFFF;

std::optional<std::string> CheckCalibration(const RecorderOptions& o) {
    if (!(o.VrefPlus > o.VrefMinus))
        return "--vref-plus, --vref-minus : V REF+ doit être supérieure à V REF - !";
    if (!std::isfinite(o.VrefPlus - o.VrefMinus))
        return "--vref-plus, --vref-minus : l'écart entre V REF+ et V REF - est trop grand";
    // The smallest and the largest count a reply can carry give the ends of what the readouts,
    // the file and the message show; past 15 digits before the decimal mark a value would turn
    // to an exponent, which the file's and the message's readers do not take.
    for (const double volts : {CountToVolts(0, o.VrefPlus, o.VrefMinus),
                               CountToVolts(LargestCount, o.VrefPlus, o.VrefMinus)}) {
        if (!std::isfinite(volts) || FormatFixed(volts, 3, ".").find('E') != std::string::npos)
            return "--vref-plus, --vref-minus : tensions trop grandes pour s'afficher et "
                   "s'écrire en nombres à trois décimales";
    }
    return std::nullopt;
}

// The topic's last level names the bench to the lab view and the archive: a name they would
// refuse is refused here, before a single tick is published under it.
std::optional<std::string> CheckBenchName(const std::string& topic) {
    if (topic.empty())
        return std::nullopt;
    const std::string_view name = std::string_view(topic).substr(topic.rfind('/') + 1);
    if (auto problem = BenchNameProblem(name))
        return "--topic : le dernier niveau est le nom du banc : " + *problem;
    return std::nullopt;
}

std::optional<std::string> CheckTogether(RecorderOptions& o, bool periodGiven) {
    if (o.Port.empty())
        return "--port est obligatoire : chemin du port série, par exemple /dev/ttyUSB0";
    if (auto error = CheckPeriod(o, periodGiven))
        return error;
    if (auto error = CheckCalibration(o))
        return error;
    if (auto error = CheckBrokerOptions(o.Broker))
        return error;
    return CheckBenchName(o.Broker.Topic);
}

ParsedOptions Failure(std::string message) {
    return {std::nullopt, std::move(message), {}};
}

}  // namespace

bool IsRecorderOption(std::string_view name) {
    const OptionSpec* spec = FindOption(name);
    return spec != nullptr && spec->set != nullptr;
}

ParsedOptions ParseArguments(const std::vector<std::string>& args) {
    return ParseArguments(args, {});
}

ParsedOptions ParseArguments(const std::vector<std::string>& args,
                             const std::vector<ArgumentOrigin>& origins) {
    if (std::find(args.begin(), args.end(), "--help") != args.end()) {
        RecorderOptions help;
        help.Help = true;
        return {help, "", {}};
    }
    RecorderOptions options;
    OptionOrigins where;
    bool periodGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto split = SplitOption(args[i]);
        if (!split)
            return Failure("argument inattendu « " + args[i] + " » (voir --help)");
        const auto& [name, inlineValue] = *split;
        const OptionSpec* spec = FindOption(name);
        if (spec == nullptr || spec->set == nullptr)
            return Failure("option inconnue « --" + name + " » (voir --help)");
        if (i < origins.size())
            where[name] = origins[i];
        std::string value;
        if (inlineValue) {
            value = *inlineValue;
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            return Failure("--" + name + " : valeur manquante");
        }
        if (auto error = spec->set(options, value))
            return Failure(PlacedInFiles(*error, where));
        periodGiven = periodGiven || name == "period";
    }
    if (auto error = CheckTogether(options, periodGiven))
        return Failure(PlacedInFiles(*error, where));
    return {options, "", where};
}

std::string_view HelpText() {
    return R"(Usage : morvane-record --port CHEMIN --period SECONDES [options]

Interroge la carte d'acquisition à sept voies sur un port série, sans écran,
comme la fenêtre de Morvane : une mesure moyenne par voie et par période,
écrite dans le fichier de données (mêmes lignes que la fenêtre) et, au choix,
publiée sur un courtier MQTT. Une voie qui n'a pas encore répondu laisse son
champ vide : aucune valeur n'est inventée.

Port série :
  --port CHEMIN          port de la carte : /dev/ttyUSB0, /dev/ttyS0, COM1...
                         (obligatoire) ; absent au démarrage, il est attendu
  --baud N               débit en bit/s (9600) : 110, 300, 600, 1200, 2400,
                         4800, 9600, 14400, 19200, 38400, 56000, 57600,
                         115200, 128000 ou 256000
  --data-bits N          bits de données, 5 à 8 (8)
  --parity P             parité : none, odd, even, mark ou space (none)
  --stop-bits N          bits de stop : 1, 1.5 ou 2 (1)
  --flow F               contrôle de flux : none, hardware ou software (none)

Mesure et enregistrement :
  --period SECONDES      période d'échantillonnage, au moins 1 seconde
                         (obligatoire) ; un point ou une virgule pour les
                         décimales : 1.5 ou 1,5
  --vref-plus V          tension de référence haute du convertisseur, en
                         volts (5)
  --vref-minus V         tension de référence basse, en volts (0) ;
                         inférieure à --vref-plus
  --output FICHIER       fichier de données ; les lignes s'ajoutent à la suite
                         d'un fichier de données existant, jamais effacé ni
                         renommé ; un autre fichier de ce nom est refusé. Des
                         champs de date (%Y, %m, %d, %H...) dans le nom ouvrent
                         un nouveau fichier à chaque changement du nom :
                         banc1-%Y-%m-%d.txt donne un fichier par jour. Sans
                         --output, rien n'est écrit.

Publication MQTT (facultative) :
  --mqtt HÔTE[:PORT]     courtier MQTT (port 1883, ou 8883 avec --mqtt-cafile) ;
                         une adresse IPv6 s'écrit entre crochets : [::1]:1883
  --topic PRÉFIXE        préfixe des sujets (obligatoire avec --mqtt), par
                         exemple labo/banc1, en UTF-8, sans + ni # ni niveau
                         vide :
                           PRÉFIXE/mesures  une mesure JSON par période (QoS 1)
                           PRÉFIXE/etat     « en ligne », « carte absente »,
                                            « carte muette », « hors ligne »
                                            ou « arrêté » (retenu)
  --mqtt-user NOM        nom d'utilisateur auprès du courtier
  --mqtt-password-file FICHIER
                         fichier dont la première ligne est le mot de passe
                         (avec --mqtt-user) ; le mot de passe n'est jamais sur
                         la ligne de commande ni dans le journal
  --mqtt-cafile FICHIER  certificat PEM de l'autorité du courtier : la
                         connexion passe en TLS

Autres :
  --config FICHIER       lit des options dans FICHIER, une « nom = valeur » par
                         ligne, avec les noms ci-dessus sans les tirets ; les
                         lignes vides ou commençant par # sont ignorées, et un
                         # précédé d'un blanc commence un commentaire. Une
                         option écrite plus loin remplace la précédente.
  --help                 affiche cette aide

Sur un terminal, une ligne d'état se met à jour sur place (port, courtier,
lignes écrites, valeurs C0 à C6) ; ailleurs (un service), de courts messages
vont sur la sortie d'erreur. Une sortie bloquée (Ctrl-S, tube plein) n'arrête
jamais la mesure : ce qui ne peut pas être écrit est laissé de côté et compté.
SIGTERM ou SIGINT arrête l'enregistrement après la ligne en cours ; SIGHUP
(terminal fermé) aussi, avec le code 0 : systemd ne le relance alors pas.
Code de sortie : 0 à l'arrêt normal, 2 pour une option refusée (rien n'est
alors ouvert ni écrit), 1 pour une autre erreur.

Exemple :
  morvane-record --port /dev/ttyUSB0 --period 10 --output banc1.txt \
                 --mqtt courtier.labo --topic labo/banc1
)";
}

PortSettings PortSettingsOf(const RecorderOptions& options) {
    PortSettings settings;
    settings.Port = options.Port;
    const auto rate = std::find(StandardBaudRates.begin(), StandardBaudRates.end(), options.Baud);
    if (rate != StandardBaudRates.end()) {
        settings.BaudRate = static_cast<BaudRate>(rate - StandardBaudRates.begin() + 1);
    } else {
        settings.BaudRate = BaudRate::Custom;
        settings.CustomBaudRate = options.Baud;
    }
    settings.DataBits = options.DataBits;
    settings.Parity = options.Parity;
    settings.StopBits = options.StopBits;
    ApplyFlowChoice(settings, options.Flow);
    return settings;
}

}  // namespace morvane
