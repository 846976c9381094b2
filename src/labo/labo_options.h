// morvane-labo's command line: the broker options the recorder takes, and `--config FILE`.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "labo/model/alarm_book.h"
#include "mqtt/broker_options.h"

namespace morvane {

struct LaboOptions {
    BrokerOptions Broker;
    bool Help = false;
    // The benches the site follows (`--bancs`): names, or patterns where '*' stands for any
    // characters. Empty: every bench on the prefix.
    std::vector<std::string> Benches;
    std::string AlarmCommand;  // a program's full path, run on each new alarm; empty: none
    // How long a bench stays silent, offline or without its board before its alarm.
    std::int64_t StateAlarmSeconds = DefaultStateAlarmSeconds;
    std::string AlarmHistory;  // the history file; empty: the user's default
};

struct LoadedLaboOptions {
    std::optional<LaboOptions> options;
    std::string mqttPassword;  // the first line of --mqtt-password-file
    std::string error;         // French; the program then exits with status 2
};

// Everything the arguments (after the program's name) ask for, with the files they name read
// and checked, or why not. Connects to nothing.
LoadedLaboOptions LoadLaboOptions(const std::vector<std::string>& args);

std::string_view LaboHelpText();

}  // namespace morvane
