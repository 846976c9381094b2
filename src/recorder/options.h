// The recorder's command line and configuration file: what they may say, and what they mean.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "mqtt/broker_options.h"
#include "serial/port_settings.h"

namespace morvane {

struct RecorderOptions {
    std::string Port;  // device path, or a name as the window takes it ("COM1", "ttyUSB0")
    int Baud = 9600;
    int DataBits = 8;
    morvane::Parity Parity = morvane::Parity::None;
    morvane::StopBits StopBits = morvane::StopBits::One;
    FlowChoice Flow = FlowChoice::None;
    double PeriodSeconds = 0;
    double VrefPlus = 5.0;
    double VrefMinus = 0.0;
    std::string OutputPath;  // empty: no data file
    BrokerOptions Broker;    // no host: nothing is published
    bool Help = false;
};

// Either the options or a French message that names the faulty option.
// Where an argument was written.
struct ArgumentOrigin {
    std::string file;  // empty: the command line
    int line = 0;
};
// Where each option (by its name without dashes) was last given.
using OptionOrigins = std::map<std::string, ArgumentOrigin>;

struct ParsedOptions {
    std::optional<RecorderOptions> options;
    std::string error;
    OptionOrigins origins;
};

// `message` led by the files and lines of the options it names ("b.conf, ligne 3 : ..." or
// "b.conf, lignes 3 et 4 : ..."); unchanged for options from the command line.
std::string PlacedInFiles(const std::string& message, const OptionOrigins& origins);

// Reads the arguments that follow the program's name, with every `--config FILE` already
// replaced by its file's options (ExpandConfigFiles). Checks every rule that needs no file:
// a later option overrides an earlier one. `--help` anywhere wins over everything else.
ParsedOptions ParseArguments(const std::vector<std::string>& args);
// The same, with where each argument comes from ("FILE, ligne N", or empty for the command
// line), so that a refused value names the file and the line it was written on.
ParsedOptions ParseArguments(const std::vector<std::string>& args,
                             const std::vector<ArgumentOrigin>& origins);

// The options of a configuration file as arguments: one `name = value` a line, the option's
// long name without its dashes; blank lines and lines starting with '#' are skipped, and a
// '#' after a blank ends the line's value (a trailing comment). A
// message naming `fileName` and the line when a line is not of that form.
struct ConfigArguments {
    std::vector<std::string> args;
    std::string error;
    std::vector<ArgumentOrigin> origins;  // one per argument
};
ConfigArguments ArgumentsFromConfig(std::string_view text, std::string_view fileName);

// Replaces each `--config FILE` (or `--config=FILE`) by the options that FILE holds, read
// with `readFile` (nullopt when it cannot be read). A configuration file cannot name another.
using FileReader = std::function<std::optional<std::string>(const std::string& path)>;
ConfigArguments ExpandConfigFiles(const std::vector<std::string>& args, const FileReader& readFile);

// Splits "--name=value" or "--name"; nullopt for an argument that is no option.
std::optional<std::pair<std::string, std::optional<std::string>>> SplitOption(
    const std::string& arg);

// The `--help` text: every option, its default, and an example.
std::string_view HelpText();

// The serial line's settings that the options ask for.
PortSettings PortSettingsOf(const RecorderOptions& options);

}  // namespace morvane
