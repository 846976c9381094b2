// What the MQTT client needs to reach its broker.
#pragma once

#include <string>

namespace morvane {

struct MqttSettings {
    std::string Host;
    int Port = 1883;
    std::string TopicPrefix;  // messages go to PREFIX/mesures, the state to PREFIX/etat
    std::string User;         // empty: no user name
    std::string Password;     // read from the password file; never logged
    std::string CaFile;       // empty: plain TCP; else TLS checked against this authority
};

}  // namespace morvane
