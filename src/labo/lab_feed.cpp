// One batch of messages at a time: the client wakes the window once for many messages.
#include "labo/lab_feed.h"

#include "labo/lab_window.h"
#include "mqtt/measurement_message.h"

namespace morvane {

LabFeed::LabFeed(MqttSettings settings, EventLog& log, LabWindow& window)
    : client_(settings, log), window_(window) {
    const std::string& prefix = settings.TopicPrefix;
    // QoS 0: a live view needs no acknowledgement per message, and the broker then never
    // holds the view's messages back behind an in-flight window (nor drops them past its queue).
    client_.Subscribe({prefix + "/+" + MeasurementsTopic, prefix + "/+" + StateTopic}, 0);
    // The network thread reads the broker's messages in batches, a pause apart: benches that
    // publish at scattered moments then wake the window a few dozen times a second, not once per
    // message.
    client_.SetReadPause(std::chrono::milliseconds(ReadPauseMs));
    connect(&client_, &MqttClient::MessagesWaiting, &window, [this] {
        for (const MqttMessage& message : client_.TakeMessages())
            window_.Receive(message.Topic, message.Payload, message.Retained);
    });
    connect(&client_, &MqttClient::ConnectionChanged, &window,
            [this](bool connected, const QString& reason) {
                window_.SetBrokerState(connected, reason);
            });
}

}  // namespace morvane
