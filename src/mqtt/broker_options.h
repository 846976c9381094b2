// The broker options that every program reaching the MQTT broker takes, their reading and checks.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mqtt/mqtt_settings.h"

namespace morvane {

inline constexpr int DefaultMqttPort = 1883;
inline constexpr int DefaultMqttTlsPort = 8883;

struct BrokerOptions {
    std::string Host;   // empty: no broker
    int Port = 0;       // 0 until CheckBrokerOptions chooses the default
    std::string Topic;  // no trailing '/'
    std::string User;
    std::string PasswordFile;
    std::string CaFile;  // empty: no TLS
};

// The whole file, or nullopt when it cannot be read.
std::optional<std::string> ReadTextFile(const std::string& path);

// "--OPTION : valeur non valide « VALUE » (EXPECTED)", the one form of a refused value.
std::string InvalidOptionValue(std::string_view option, std::string_view value,
                               std::string_view expected);

// The long names (without dashes) that SetBrokerOption takes, for --help and option tables.
inline constexpr std::string_view BrokerOptionNames[] = {"mqtt", "topic", "mqtt-user",
                                                         "mqtt-password-file", "mqtt-cafile"};
bool IsBrokerOption(std::string_view name);

// Reads one broker option; a French message naming the option when the value is refused.
std::optional<std::string> SetBrokerOption(BrokerOptions& options, std::string_view name,
                                           const std::string& value);

// The rules between the broker options, once all are read; chooses the default port.
std::optional<std::string> CheckBrokerOptions(BrokerOptions& options);

// What the broker options' files hold, read before anything connects.
struct BrokerFiles {
    std::string password;               // the first line of the password file
    std::vector<std::string> warnings;  // French, for the log: the files are used all the same
    std::string error;                  // French: the files cannot be used
};
BrokerFiles LoadBrokerFiles(const BrokerOptions& options);

// The client's settings for the options (which name a broker) and the password read.
MqttSettings MqttSettingsOf(const BrokerOptions& options, std::string password);

}  // namespace morvane
