// The recorder's topics and states on top of the MQTT client.
#include "recorder/measurement_publisher.h"

#include <string_view>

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
    board_ = StateDeviceAbsent;
    PublishState();
}

void MeasurementPublisher::DeviceBack() {
    board_ = StateOnline;
    PublishState();
}

void MeasurementPublisher::BoardSilent() {
    board_ = StateBoardSilent;
    PublishState();
}

void MeasurementPublisher::BoardAnswers() {
    board_ = StateOnline;
    PublishState();
}

void MeasurementPublisher::ClockPlausible(bool plausible) {
    clockWrong_ = !plausible;
    PublishState();
}

void MeasurementPublisher::PublishState() {
    const bool boardAnswers = std::string_view(board_) == StateOnline;
    client_.SetStateOnConnect(Topic(StateTopic),
                              boardAnswers && clockWrong_ ? StateClockWrong : board_);
}

void MeasurementPublisher::Stop(std::chrono::milliseconds grace) {
    client_.SetStateOnConnect(Topic(StateTopic), StateStopped);
    client_.Stop(grace);
}

}  // namespace morvane
