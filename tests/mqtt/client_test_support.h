// What the MQTT client's tests share: a log that keeps its lines, and the owner's event loop
// run until a condition holds.
#pragma once

#include <QCoreApplication>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "mqtt/event_log.h"
#include "support/mqtt_subscriber.h"

namespace morvane::testing {

class CollectedLog : public EventLog {
  public:
    std::vector<std::string> lines;
    void Event(std::string_view text) override {
        lines.emplace_back(text);
        if (std::getenv("MORVANE_TEST_VERBOSE") != nullptr)
            std::fprintf(stderr, "log: %s\n", lines.back().c_str());
    }
    int Count(std::string_view part) const {
        int count = 0;
        for (const std::string& line : lines)
            count += line.find(part) != std::string::npos;
        return count;
    }
};

inline void EnsureCoreApplication() {
    static int argc = 1;
    static char name[] = "mqtt_tests";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr)
        new QCoreApplication(argc, argv);
}

// Runs the owner's event loop (where the client's news arrive) until `done`, reading the
// subscribers between turns.
inline bool RunUntil(const std::function<bool()>& done,
                     std::vector<MqttSubscriber*> subscribers = {}, int timeoutMs = 30000) {
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        for (MqttSubscriber* subscriber : subscribers)
            subscriber->Pump();
        if (done())
            return true;
        QTest::qWait(20);
    }
    return done();
}

}  // namespace morvane::testing
