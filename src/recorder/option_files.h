// The options with the files they name: configuration files read, the password read, the
// output's folder and the certificate checked, all before anything is opened.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "recorder/options.h"

namespace morvane {

struct LoadedOptions {
    std::optional<RecorderOptions> options;
    std::string mqttPassword;  // the first line of --mqtt-password-file
    std::string error;         // French, for the operator; then exit with status 2
};

// Everything the command line asks for, or why it cannot be done. Writes nothing.
LoadedOptions LoadOptions(const std::vector<std::string>& args);

}  // namespace morvane
