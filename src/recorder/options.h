// The recorder's command line and configuration file: what they may say, and what they mean.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/option_reading.h"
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
struct ParsedOptions {
    std::optional<RecorderOptions> options;
    std::string error;
    OptionOrigins origins;
};

// Reads the arguments that follow the program's name, with every `--config FILE` already
// replaced by its file's options (ExpandConfigFiles). Checks every rule that needs no file:
// a later option overrides an earlier one. `--help` anywhere wins over everything else.
ParsedOptions ParseArguments(const std::vector<std::string>& args);
// The same, with where each argument comes from ("FILE, ligne N", or empty for the command
// line), so that a refused value names the file and the line it was written on.
ParsedOptions ParseArguments(const std::vector<std::string>& args,
                             const std::vector<ArgumentOrigin>& origins);

// Whether `name` (without dashes) is one of the recorder's options; for configuration files.
bool IsRecorderOption(std::string_view name);

// The `--help` text: every option, its default, and an example.
std::string_view HelpText();

// The serial line's settings that the options ask for.
PortSettings PortSettingsOf(const RecorderOptions& options);

}  // namespace morvane
