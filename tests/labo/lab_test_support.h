// What the lab view's broker tests share: a log that keeps quiet, and the feed's settings for a
// test broker.
#pragma once

#include <string_view>

#include "mqtt/event_log.h"
#include "mqtt/mqtt_settings.h"

namespace morvane::testing {

class QuietLog : public EventLog {
  public:
    void Event(std::string_view) override {}
};

inline MqttSettings LocalBroker(int port) {
    MqttSettings mqtt;
    mqtt.Host = "127.0.0.1";
    mqtt.Port = port;
    mqtt.TopicPrefix = "labo";
    return mqtt;
}

}  // namespace morvane::testing
