// The broker's messages into the lab window: the shared MQTT client subscribed to the benches'
// topics, its batches handed to the window, its connection shown in the window's status.
#pragma once

#include <QObject>
#include <memory>
#include <string>

#include "mqtt/event_log.h"
#include "mqtt/mqtt_client.h"
#include "mqtt/mqtt_settings.h"

namespace morvane {

class LabWindow;

class LabFeed final : public QObject {
    Q_OBJECT
  public:
    // Subscribes to PREFIX/+/mesures and PREFIX/+/etat (the settings' prefix); publishes nothing.
    LabFeed(MqttSettings settings, EventLog& log, LabWindow& window);
    // False, reason logged, when the client cannot be set up (the TLS authority refused).
    bool Start() { return client_.Start(); }
    MqttClient& Client() { return client_; }

    // The broker's messages are read in batches at most this often.
    static constexpr int ReadPauseMs = 25;

  private:
    MqttClient client_;
    LabWindow& window_;
};

}  // namespace morvane
