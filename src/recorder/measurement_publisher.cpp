// The recorder's topics and states on top of the MQTT client.
#include "recorder/measurement_publisher.h"

#include "mqtt/measurement_message.h"

namespace morvane {
namespace {

constexpr int QoS = 1;

}  // namespace

MeasurementPublisher::MeasurementPublisher(MqttSettings settings, EventLog& log,
                                           std::size_t queueBound)
    : prefix_(settings.TopicPrefix), client_(std::move(settings), log) {
    client_.SetOutgoingBound(queueBound);
    client_.SetWill(Topic(StateTopic), StateOffline, QoS, true);
    client_.SetStateOnConnect(Topic(StateTopic), StateOnline);
}

bool MeasurementPublisher::Start() {
    return client_.Start();
}

void MeasurementPublisher::OnTick(const TickReport& report) {
    client_.Publish(Topic(MeasurementsTopic), MeasurementJson(report), QoS, false);
}

void MeasurementPublisher::DeviceAbsent() {
    client_.SetStateOnConnect(Topic(StateTopic), StateDeviceAbsent);
}

void MeasurementPublisher::DeviceBack() {
    client_.SetStateOnConnect(Topic(StateTopic), StateOnline);
}

void MeasurementPublisher::BoardSilent() {
    client_.SetStateOnConnect(Topic(StateTopic), StateBoardSilent);
}

void MeasurementPublisher::BoardAnswers() {
    client_.SetStateOnConnect(Topic(StateTopic), StateOnline);
}

void MeasurementPublisher::Stop(std::chrono::milliseconds grace) {
    client_.SetStateOnConnect(Topic(StateTopic), StateStopped);
    client_.Stop(grace);
}

}  // namespace morvane
