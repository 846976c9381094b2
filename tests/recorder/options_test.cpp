// The recorder's options: each rule as a row, the configuration file, and the files checked.
#include "recorder/options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "recorder/option_files.h"
#include "settings/tick_interval.h"
#include "support/mosquitto_broker.h"

namespace morvane {
namespace {

const std::vector<std::string> Minimal{"--port", "/dev/ttyUSB0", "--period", "1"};

std::vector<std::string> With(std::vector<std::string> extra) {
    std::vector<std::string> args = Minimal;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

struct Refused {
    std::vector<std::string> args;
    std::string messagePart;
};

class RefusedOptions : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedOptions, NameTheFaultyOption) {
    const ParsedOptions parsed = ParseArguments(GetParam().args);
    EXPECT_FALSE(parsed.options.has_value());
    EXPECT_NE(parsed.error.find(GetParam().messagePart), std::string::npos) << parsed.error;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedOptions,
    ::testing::Values(
        Refused{{"--period", "1"}, "--port est obligatoire"},
        Refused{{"--port", "/dev/ttyUSB0"}, "--period est obligatoire"},
        Refused{{"--port", "/dev/ttyUSB0", "--period"}, "--period : valeur manquante"},
        Refused{{"--port", "/dev/ttyUSB0", "--period", "0"}, "au moins 1 seconde"},
        Refused{{"--port", "/dev/ttyUSB0", "--period", "0.999"}, "au moins 1 seconde"},
        Refused{{"--port", "/dev/ttyUSB0", "--period", "-5"}, "au moins 1 seconde"},
        Refused{{"--port", "/dev/ttyUSB0", "--period", "2147483.648"}, "inférieure à"},
        Refused{{"--port", "/dev/ttyUSB0", "--period", "1.5s"}, "--period : valeur non valide"},
        Refused{{"--port", "/dev/ttyUSB0", "--period", "inf"}, "--period : valeur non valide"},
        Refused{With({"--baud", "1234"}), "--baud : valeur non valide « 1234 »"},
        Refused{With({"--baud", "9600x"}), "--baud"},
        Refused{With({"--data-bits", "9"}), "--data-bits"},
        Refused{With({"--data-bits", "4"}), "--data-bits"},
        Refused{With({"--parity", "impaire"}), "--parity"},
        Refused{With({"--stop-bits", "3"}), "--stop-bits"},
        Refused{With({"--flow", "custom"}), "--flow"},
        Refused{With({"--vref-plus", "2", "--vref-minus", "2"}), "V REF+ doit être supérieure"},
        Refused{With({"--vref-plus", "1", "--vref-minus", "3"}), "V REF+ doit être supérieure"},
        Refused{With({"--vref-plus", "1e308", "--vref-minus", "-1e308"}), "trop grand"},
        // Values the readouts, the file and the message could only write with an exponent.
        Refused{With({"--vref-plus", "1e60"}), "trop grandes"},
        Refused{With({"--vref-minus", "-1e15"}), "trop grandes"},
        Refused{With({"--vref-plus", "2e13"}), "trop grandes"},  // the largest count is 64 x
        Refused{With({"--mqtt", "h", "--topic", "labo//banc1"}), "niveau vide"},
        Refused{With({"--mqtt", "h", "--topic", "/labo/banc1"}), "niveau vide"},
        Refused{With({"--mqtt", "h", "--topic", "labo/banc\xff"}), "UTF-8"},
        Refused{With({"--mqtt", "h", "--topic", "labo/\xed\xa0\x80"}), "UTF-8"},  // surrogate
        Refused{With({"--mqtt", "h", "--topic", "labo/\xc3"}), "UTF-8"},  // cut in a character
        Refused{With({"--mqtt", "h", "--topic", "labo/\x01"}), "UTF-8"},
        // The last level is the bench's name, under the lab view's and the archive's own rule.
        Refused{With({"--mqtt", "h", "--topic", "labo/" + std::string(65, 'a')}), "65 octets"},
        Refused{With({"--mqtt", "h", "--topic",
                      "labo/banc\xc2\xa0"
                      "1"}),
                "U+00A0"},
        Refused{With({"--mqtt", "h", "--topic", "labo/banc\xe2\x80\x8b"}), "U+200B"},
        Refused{With({"--mqtt", "h", "--topic", "labo/banc 1 "}), "espace"},
        Refused{With({"--mqtt", "h", "--topic", std::string(65001, 'a')}), "UTF-8"},
        Refused{With({"--vref-plus", "cinq"}), "--vref-plus"},
        Refused{With({"--output", ""}), "--output"},
        Refused{With({"--mqtt", "courtier"}), "--mqtt demande --topic"},
        Refused{With({"--topic", "labo/banc1"}), "--topic demande --mqtt"},
        Refused{With({"--mqtt", "courtier:0", "--topic", "t"}), "--mqtt : valeur non valide"},
        Refused{With({"--mqtt", "courtier:65536", "--topic", "t"}), "--mqtt"},
        Refused{With({"--mqtt", "courtier:", "--topic", "t"}), "--mqtt"},
        Refused{With({"--mqtt", "::1", "--topic", "t"}), "--mqtt"},
        Refused{With({"--mqtt", "[::1", "--topic", "t"}), "--mqtt"},
        Refused{With({"--mqtt", "h", "--topic", "labo/+/x"}), "--topic"},
        Refused{With({"--mqtt", "h", "--topic", "labo/#"}), "--topic"},
        Refused{With({"--mqtt", "h", "--topic", "/"}), "--topic"},
        Refused{With({"--mqtt-user", "banc"}), "demandent --mqtt"},
        Refused{With({"--mqtt-cafile", "ca.pem"}), "demandent --mqtt"},
        Refused{With({"--mqtt", "h", "--topic", "t", "--mqtt-password-file", "p"}),
                "--mqtt-password-file demande --mqtt-user"},
        Refused{With({"--password", "secret"}), "option inconnue « --password »"},
        Refused{With({"--config", "x.conf"}), "option inconnue « --config »"},
        Refused{With({"stray"}), "argument inattendu « stray »"},
        Refused{With({"-p", "x"}), "argument inattendu « -p »"}));

TEST(Options, DefaultsAreTheWindowsSerialSettingsAndCalibration) {
    const ParsedOptions parsed = ParseArguments(Minimal);
    ASSERT_TRUE(parsed.options) << parsed.error;
    const RecorderOptions& o = *parsed.options;
    EXPECT_EQ(o.Port, "/dev/ttyUSB0");
    EXPECT_EQ(o.PeriodSeconds, 1.0);
    EXPECT_EQ(o.VrefPlus, 5.0);
    EXPECT_EQ(o.VrefMinus, 0.0);
    EXPECT_TRUE(o.OutputPath.empty());
    EXPECT_TRUE(o.Broker.Host.empty());

    const PortSettings window;
    const PortSettings settings = PortSettingsOf(o);
    EXPECT_EQ(settings.Port, "/dev/ttyUSB0");
    EXPECT_EQ(settings.BaudRate, window.BaudRate);
    EXPECT_EQ(settings.DataBits, window.DataBits);
    EXPECT_EQ(settings.Parity, window.Parity);
    EXPECT_EQ(settings.StopBits, window.StopBits);
    EXPECT_EQ(FlowChoiceOf(settings), FlowChoice::None);
    EXPECT_EQ(settings.ControlDTR, window.ControlDTR);
}

TEST(Options, EveryValueIsRead) {
    const ParsedOptions parsed = ParseArguments(
        {"--port=COM3",     "--baud",        "115200",        "--data-bits", "7",
         "--parity",        "Even",          "--stop-bits",   "1,5",         "--flow",
         "hardware",        "--period",      "7,5",           "--vref-plus", "4.096",
         "--vref-minus=-1", "--output",      "/tmp/banc.txt", "--mqtt",      "[fd00::7]:1884",
         "--topic",         "labo/banc1/",   "--mqtt-user",   "banc1",       "--mqtt-password-file",
         "/etc/p",          "--mqtt-cafile", "/etc/ca.pem"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    const RecorderOptions& o = *parsed.options;
    EXPECT_EQ(o.PeriodSeconds, 7.5);
    EXPECT_EQ(TickIntervalOf(o.PeriodSeconds), 7500);
    EXPECT_EQ(o.VrefPlus, 4.096);
    EXPECT_EQ(o.VrefMinus, -1.0);
    EXPECT_EQ(o.OutputPath, "/tmp/banc.txt");
    EXPECT_EQ(o.Broker.Host, "fd00::7");
    EXPECT_EQ(o.Broker.Port, 1884);
    EXPECT_EQ(o.Broker.Topic, "labo/banc1");
    EXPECT_EQ(o.Broker.User, "banc1");
    EXPECT_EQ(o.Broker.PasswordFile, "/etc/p");
    EXPECT_EQ(o.Broker.CaFile, "/etc/ca.pem");

    const PortSettings settings = PortSettingsOf(o);
    EXPECT_EQ(settings.Port, "COM3");
    EXPECT_EQ(BaudRateValue(settings), 115200);
    EXPECT_EQ(settings.DataBits, 7);
    EXPECT_EQ(settings.Parity, Parity::Even);
    EXPECT_EQ(settings.StopBits, StopBits::OneAndHalf);
    EXPECT_EQ(FlowChoiceOf(settings), FlowChoice::Hardware);
}

TEST(Options, LargeReferencesThatStillShowAndTopicsInAnyScriptAreTaken) {
    for (const auto& extra : std::vector<std::vector<std::string>>{
             {"--vref-plus", "1e12"},
             {"--vref-plus", "-1e12", "--vref-minus", "-2e12"},
             {"--mqtt", "h", "--topic", "labo/serre n°2/température/温度"},
             {"--mqtt", "h", "--topic", "labo/" + std::string(64, 'a')},
         }) {
        const ParsedOptions parsed = ParseArguments(With(extra));
        EXPECT_TRUE(parsed.options) << parsed.error;
    }
}

TEST(Options, BrokerPortDefaultsToTheTlsPortWithAnAuthority) {
    auto plain = ParseArguments(With({"--mqtt", "h", "--topic", "t"}));
    auto tls = ParseArguments(With({"--mqtt", "h", "--topic", "t", "--mqtt-cafile", "ca"}));
    ASSERT_TRUE(plain.options && tls.options);
    EXPECT_EQ(plain.options->Broker.Port, 1883);
    EXPECT_EQ(tls.options->Broker.Port, 8883);
}

TEST(Options, PeriodBoundsAreTheWindows) {
    for (const char* accepted : {"1", "2147483.647"}) {
        const auto parsed = ParseArguments({"--port", "p", "--period", accepted});
        EXPECT_TRUE(parsed.options) << accepted << ": " << parsed.error;
    }
    EXPECT_EQ(TickIntervalOf(1.0006), 1000);  // truncated, as the window's tick interval
}

TEST(Options, LaterOptionWinsAndHelpWinsOverErrors) {
    const auto parsed = ParseArguments(With({"--period", "2"}));
    ASSERT_TRUE(parsed.options);
    EXPECT_EQ(parsed.options->PeriodSeconds, 2.0);
    const auto help = ParseArguments({"--baud", "1", "--help"});
    ASSERT_TRUE(help.options);
    EXPECT_TRUE(help.options->Help);
}

TEST(Options, HelpNamesEveryOption) {
    for (const char* option :
         {"--port", "--baud", "--data-bits", "--parity", "--stop-bits", "--flow", "--period",
          "--vref-plus", "--vref-minus", "--output", "--mqtt ", "--topic", "--mqtt-user",
          "--mqtt-password-file", "--mqtt-cafile", "--config", "--help"})
        EXPECT_NE(HelpText().find(option), std::string_view::npos) << option;
}

// A terminal of 80 columns shows every line of the help whole.
TEST(Options, HelpLinesFitEightyColumns) {
    std::string_view help = HelpText();
    while (!help.empty()) {
        const auto end = help.find('\n');
        const std::string_view line = help.substr(0, end);
        std::size_t columns = 0;
        for (const char c : line)
            columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;  // UTF-8 lead bytes
        EXPECT_LE(columns, 80u) << line;
        help.remove_prefix(end == std::string_view::npos ? help.size() : end + 1);
    }
}

TEST(ConfigFile, LinesBecomeOptionsInPlace) {
    const std::map<std::string, std::string> files{{"/etc/morvane/banc1.conf",
                                                    "# banc 1, salle froide\n"
                                                    "port = /dev/ttyUSB0\r\n"
                                                    "\n"
                                                    "  period=10  \n"
                                                    "output = /var/lib/morvane/banc 1.txt\n"}};
    const FileReader read = [&](const std::string& path) -> std::optional<std::string> {
        const auto found = files.find(path);
        return found == files.end() ? std::nullopt : std::optional(found->second);
    };
    const ConfigArguments expanded = ExpandConfigFiles(
        {"--config", "/etc/morvane/banc1.conf", "--period", "20"}, read, IsRecorderOption);
    ASSERT_EQ(expanded.error, "");
    EXPECT_EQ(expanded.args,
              (std::vector<std::string>{"--port", "/dev/ttyUSB0", "--period", "10", "--output",
                                        "/var/lib/morvane/banc 1.txt", "--period", "20"}));
    const auto parsed = ParseArguments(expanded.args);
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->PeriodSeconds, 20.0);

    EXPECT_NE(ExpandConfigFiles({"--config=/absent.conf"}, read, IsRecorderOption)
                  .error.find("« /absent.conf »"),
              std::string::npos);
}

TEST(ConfigFile, BadLinesAreNamedByFileAndNumber) {
    struct Case {
        const char* text;
        const char* error;
    };
    for (const Case& c : {
             Case{"port = /dev/ttyS1\nperiode = 3\n", "b.conf, ligne 2 : option inconnue"},
             Case{"port /dev/ttyS1\n", "b.conf, ligne 1 : « nom = valeur » attendu"},
             Case{"config = autre.conf\n", "b.conf, ligne 1 : option inconnue « config »"},
             Case{"help = oui\n", "b.conf, ligne 1 : option inconnue « help »"},
         }) {
        EXPECT_EQ(ArgumentsFromConfig(c.text, "b.conf", IsRecorderOption).error.rfind(c.error, 0),
                  0u)
            << c.text << " -> " << ArgumentsFromConfig(c.text, "b.conf", IsRecorderOption).error;
    }
}

class OptionFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/morvane-options-XXXXXX";
        folder_ = ::mkdtemp(pattern);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = folder_ + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    std::string Fifo(const std::string& name) {
        const std::string path = folder_ + "/" + name;
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        return path;
    }
    std::string folder_;
};

TEST_F(OptionFiles, PasswordIsTheFirstLineOfItsFile) {
    const std::string password = Write("banc1.password", "s3cret pass\r\nsecond line\n");
    const std::string config = Write("banc1.conf",
                                     "port = /dev/ttyUSB0\nperiod = 1\nmqtt = 127.0.0.1\n"
                                     "topic = labo/banc1\nmqtt-user = banc1\n"
                                     "mqtt-password-file = " +
                                         password + "\noutput = " + folder_ + "/data.txt\n");
    const LoadedOptions loaded = LoadOptions({"--config", config});
    ASSERT_TRUE(loaded.options) << loaded.error;
    EXPECT_EQ(loaded.mqttPassword, "s3cret pass");
    const MqttSettings mqtt = MqttSettingsOf(loaded.options->Broker, loaded.mqttPassword);
    EXPECT_EQ(mqtt.Host, "127.0.0.1");
    EXPECT_EQ(mqtt.Port, 1883);
    EXPECT_EQ(mqtt.TopicPrefix, "labo/banc1");
    EXPECT_EQ(mqtt.User, "banc1");
    EXPECT_EQ(mqtt.Password, "s3cret pass");
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/data.txt")) << "nothing is written yet";
}

TEST_F(OptionFiles, FilesThatCannotServeAreRefusedBeforeAnythingIsOpened) {
    const std::string empty = Write("empty.password", "\n");
    struct Case {
        std::vector<std::string> extra;
        std::string error;
    };
    const std::string key = Write("key.pem",
                                  "-----BEGIN PRIVATE KEY-----\nMC4CAQAwBQYDK2VwBCIEIA==\n"
                                  "-----END PRIVATE KEY-----\n");
    const std::vector<Case> cases{
        {{"--mqtt", "h", "--topic", "t", "--mqtt-cafile", Write("empty.pem", "")},
         "ne contient aucun certificat"},
        {{"--mqtt", "h", "--topic", "t", "--mqtt-cafile", Write("text.pem", "pas un certificat\n")},
         "ne contient aucun certificat"},
        {{"--mqtt", "h", "--topic", "t", "--mqtt-cafile", key}, "ne contient aucun certificat"},
        {{"--mqtt", "h", "--topic", "t", "--mqtt-cafile",
          Write("torn.pem", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n")},
         "ne contient aucun certificat"},
        {{"--output", folder_ + "/absent/data.txt"}, "n'existe pas"},
        {{"--output", folder_}, "est un dossier"},
        {{"--mqtt", "h", "--topic", "t", "--mqtt-cafile", folder_ + "/absent.pem"},
         "--mqtt-cafile : impossible de lire"},
        {{"--mqtt", "h", "--topic", "t", "--mqtt-user", "u", "--mqtt-password-file",
          folder_ + "/absent"},
         "--mqtt-password-file : impossible de lire"},
        {{"--mqtt", "h", "--topic", "t", "--mqtt-user", "u", "--mqtt-password-file", empty},
         "est vide"},
        {{"--config", folder_ + "/absent.conf"},
         "--config : impossible de lire « " + folder_ + "/absent.conf » : ce chemin n'existe pas"},
        {{"--output", folder_ + "/data-%Y/x.txt"}, "ne sont permis que dans le nom du fichier"},
        // A named pipe with nobody writing into it would hold the start for ever; a folder is
        // named as one; a NUL byte would cut a value short.
        {{"--config", Fifo("pipe.conf")}, "n'est pas un fichier ordinaire"},
        {{"--mqtt", "h", "--topic", "t", "--mqtt-cafile", Fifo("pipe.pem")},
         "n'est pas un fichier ordinaire"},
        {{"--mqtt", "h", "--topic", "t", "--mqtt-user", "u", "--mqtt-password-file",
          Fifo("pipe.password")},
         "n'est pas un fichier ordinaire"},
        {{"--config", folder_},
         "--config : impossible de lire « " + folder_ + " » : c'est un dossier"},
        {{"--config", Write("nul.conf", std::string("port = /dev/ttyUSB0\0x\n", 22))}, "octet nul"},
    };
    for (const Case& c : cases) {
        const LoadedOptions loaded = LoadOptions(With(c.extra));
        EXPECT_FALSE(loaded.options);
        EXPECT_NE(loaded.error.find(c.error), std::string::npos) << loaded.error;
    }
}

TEST_F(OptionFiles, AnAuthorityFileWithACertificateIsTaken) {
    const testing::MosquittoBroker tls(testing::MosquittoBroker::Options{{}, true});  // not started
    const LoadedOptions loaded =
        LoadOptions(With({"--mqtt", "h", "--topic", "t", "--mqtt-cafile", tls.CaFile()}));
    EXPECT_TRUE(loaded.options) << loaded.error;
}

TEST_F(OptionFiles, PasswordFileThatOthersMayReadIsTakenWithAWarning) {
    const std::string password = Write("banc1.password", "s3cret\n");
    BrokerOptions broker;
    broker.PasswordFile = password;
    for (const auto& [mode, warned] : std::vector<std::pair<std::filesystem::perms, bool>>{
             {std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, false},
             {std::filesystem::perms::owner_read | std::filesystem::perms::group_read, false},
             {std::filesystem::perms::owner_read | std::filesystem::perms::others_read, true},
         }) {
        std::filesystem::permissions(password, mode);
        const auto warning = PasswordFileWarning(broker);
        EXPECT_EQ(warning.has_value(), warned) << static_cast<int>(mode);
        if (warning) {
            EXPECT_NE(warning->find(password), std::string::npos);
            EXPECT_EQ(warning->find("s3cret"), std::string::npos);
        }
    }
}

TEST(ConfigFile, TrailingCommentsEndTheValue) {
    struct Case {
        const char* line;
        const char* value;
    };
    for (const Case& c : {
             Case{"port = /dev/ttyUSB0   # l'adaptateur du banc\n", "/dev/ttyUSB0"},
             Case{"port = /dev/ttyUSB0\t# tabulation\n", "/dev/ttyUSB0"},
             Case{"port = /data/banc#2 # le # collé reste\n", "/data/banc#2"},
             Case{"port = /dev/ttyUSB0 #\n", "/dev/ttyUSB0"},
         }) {
        const ConfigArguments parsed = ArgumentsFromConfig(c.line, "b.conf", IsRecorderOption);
        ASSERT_EQ(parsed.error, "") << c.line;
        EXPECT_EQ(parsed.args, (std::vector<std::string>{"--port", c.value})) << c.line;
    }
}

// A refused value read from a file names the file and the line it was written on, the rules
// between two options the lines of both.
TEST_F(OptionFiles, RefusedValuesFromAFileNameTheFileAndTheLine) {
    struct Case {
        std::string text;
        std::string error;
    };
    const std::vector<Case> cases{
        {"port = /dev/ttyUSB0\nperiod = 0,5 # trop court\n", "b.conf, ligne 2 : --period : "},
        {"port = /dev/ttyUSB0\nperiod = vite\n", "b.conf, ligne 2 : --period : valeur non valide"},
        {"port = /dev/ttyUSB0\n\nperiod = 1\nbaud = 9601\n", "b.conf, ligne 4 : --baud : "},
        {"port = /dev/ttyUSB0\nperiod = 1\nvref-plus = 1\nvref-minus = 2\n",
         "b.conf, lignes 3 et 4 : --vref-plus, --vref-minus : "},
        {"port = /dev/ttyUSB0\nperiod = 1\nmqtt = courtier\n",
         "b.conf, ligne 3 : --mqtt demande --topic"},
        {"port = /dev/ttyUSB0\nperiod = 1\noutput = /absent/data.txt\n",
         "b.conf, ligne 3 : --output : le dossier « /absent » n'existe pas"},
    };
    for (const Case& c : cases) {
        const std::string config = Write("b.conf", c.text);
        const LoadedOptions loaded = LoadOptions({"--config", config});
        EXPECT_EQ(loaded.error.rfind(folder_ + "/" + c.error, 0), 0u) << loaded.error;
    }
    // The same value on the command line has no file to name.
    const LoadedOptions typed = LoadOptions({"--port", "/dev/ttyUSB0", "--period", "0,5"});
    EXPECT_EQ(typed.error.rfind("--period : ", 0), 0u) << typed.error;
}

// A file of another kind at the output's name is someone else's: refused, left as it was.
TEST_F(OptionFiles, AnOutputThatIsNotADataFileIsRefused) {
    const std::string other = Write("notes.txt", "courses : pain, lait\n");
    const LoadedOptions loaded = LoadOptions(With({"--output", other}));
    EXPECT_FALSE(loaded.options);
    EXPECT_NE(loaded.error.find("n'est pas un fichier de données de Morvane"), std::string::npos)
        << loaded.error;
    std::ifstream in(other);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "courses : pain, lait\n");
}

}  // namespace
}  // namespace morvane
