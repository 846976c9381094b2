// The wall clock watched from a program's event loop: each of its steps, and a clock that cannot
// be right, told in French.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <optional>

#include "common/clock_steps.h"

namespace morvane {

class ClockWatch final : public QObject {
    Q_OBJECT
  public:
    explicit ClockWatch(QObject* parent = nullptr);

    // For a program without a beat of its own to call Check() from.
    void CheckEvery(std::chrono::milliseconds interval);
    // Reads both clocks and tells what changed since the last check. The first check tells a
    // clock that cannot be right at once.
    void Check();
    bool Plausible() const { return plausible_; }

    // How often a clock that cannot be right is told again while it lasts.
    static constexpr std::chrono::hours ImplausibleReminder{1};

  signals:
    // A step of a second or more: "horloge avancée de 1,6 s (de … à …)".
    void Stepped(qint64 stepMs, const QString& text);
    // The clock cannot be right (at the first check, then every ImplausibleReminder while it
    // lasts), or has become plausible.
    void PlausibilityTold(bool plausible, const QString& text);

  private:
    QTimer timer_;
    ClockStepDetector steps_;
    bool checked_ = false;
    bool plausible_ = true;
    std::int64_t implausibleToldMs_ = 0;  // monotonic
};

// "horloge avancée de 1 h 00 min 00 s (de 18/12/2026 14:03:25 à 18/12/2026 15:03:25)".
QString ClockStepText(std::int64_t stepMs, std::int64_t nowMs);
// What is told of a clock at `nowMs` that cannot be right, and of one that has become plausible.
QString ImplausibleClockText(std::int64_t nowMs);
QString PlausibleAgainText(std::int64_t nowMs);

}  // namespace morvane
