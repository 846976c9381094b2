// A test's own MQTT client: subscribes on a test broker and keeps every message it receives.
// Driven by Pump(), so that a test decides when it reads, beside Qt's event loop.
#pragma once

#include <mosquitto.h>

#include <chrono>
#include <string>
#include <vector>

namespace morvane::testing {

struct ReceivedMessage {
    std::string topic;
    std::string payload;
    bool retained = false;
};

class MqttSubscriber {
  public:
    // Connects to 127.0.0.1:`port` and subscribes to `filter` at QoS 1; Ready() tells whether
    // the broker took the subscription within a few seconds.
    MqttSubscriber(int port, const std::string& filter, const std::string& user = "",
                   const std::string& password = "") {
        mosquitto_lib_init();
        client_ = mosquitto_new(nullptr, true, this);
        mosquitto_message_callback_set(client_, OnMessage);
        mosquitto_subscribe_callback_set(client_, OnSubscribe);
        if (!user.empty())
            mosquitto_username_pw_set(client_, user.c_str(), password.c_str());
        if (mosquitto_connect(client_, "127.0.0.1", port, 60) != MOSQ_ERR_SUCCESS)
            return;
        mosquitto_subscribe(client_, nullptr, filter.c_str(), 1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!subscribed_ && std::chrono::steady_clock::now() < deadline)
            mosquitto_loop(client_, 50, 1);
    }

    ~MqttSubscriber() {
        mosquitto_disconnect(client_);
        mosquitto_destroy(client_);
    }

    MqttSubscriber(const MqttSubscriber&) = delete;
    MqttSubscriber& operator=(const MqttSubscriber&) = delete;

    bool Ready() const { return subscribed_; }
    // Reads what the broker has sent, without waiting.
    void Pump() { mosquitto_loop(client_, 0, 1); }

    const std::vector<ReceivedMessage>& Messages() const { return messages_; }
    std::vector<ReceivedMessage> On(const std::string& topic) const {
        std::vector<ReceivedMessage> found;
        for (const ReceivedMessage& message : messages_) {
            if (message.topic == topic)
                found.push_back(message);
        }
        return found;
    }

  private:
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
        const auto* bytes = static_cast<const char*>(message->payload);
        static_cast<MqttSubscriber*>(self)->messages_.push_back(
            {message->topic, std::string(bytes, bytes + message->payloadlen), message->retain});
    }
    static void OnSubscribe(mosquitto*, void* self, int, int, const int*) {
        static_cast<MqttSubscriber*>(self)->subscribed_ = true;
    }

    mosquitto* client_ = nullptr;
    bool subscribed_ = false;
    std::vector<ReceivedMessage> messages_;
};

}  // namespace morvane::testing
