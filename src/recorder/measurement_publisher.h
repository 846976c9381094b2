// The recorder's publication: each sample tick as JSON on PREFIX/mesures, and the recorder's
// state, retained, on PREFIX/etat, through the shared MQTT client.
#pragma once

#include <QObject>
#include <chrono>

#include "acquisition/tick_report.h"
#include "mqtt/measurement_message.h"
#include "mqtt/mqtt_client.h"

namespace morvane {

class MeasurementPublisher : public TickObserver {
  public:
    MeasurementPublisher(MqttSettings settings, EventLog& log,
                         std::size_t queueBound = MqttClient::DefaultOutgoingBound);

    // False, with the reason logged, when the client cannot be set up.
    bool Start();
    // Queues the tick's message; never blocks. Ticks after Stop() are ignored.
    void OnTick(const TickReport& report) override;
    // The board is away, or back: the retained state says so.
    void DeviceAbsent();
    void DeviceBack();
    // The board is there but no channel answers, or answers again.
    void BoardSilent();
    void BoardAnswers();
    // The wall clock cannot be right, or has become plausible. A board away or silent is told
    // first: its state says more of the ticks than the clock does.
    void ClockPlausible(bool plausible);
    // Publishes what is queued and the retained "arrêté", then the client's Stopped().
    void Stop(std::chrono::milliseconds grace = MqttClient::DefaultStopGrace);

    MqttClient& Client() { return client_; }

  private:
    std::string Topic(const char* suffix) const { return prefix_ + suffix; }
    void PublishState();

    std::string prefix_;
    const char* board_ = StateOnline;
    bool clockWrong_ = false;
    MqttClient client_;
};

}  // namespace morvane
