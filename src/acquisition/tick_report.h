// What one sample tick measured, for whoever follows the acquisition beyond the window.
#pragma once

#include <array>
#include <chrono>

#include "common/constants.h"

namespace morvane {

struct TickReport {
    std::chrono::system_clock::time_point Time;
    // The seven values the tick stored in History.
    std::array<double, ChannelCount> Volts{};
    // True where the value is the mean of replies received in that period, false where the
    // previous column's value was held.
    std::array<bool, ChannelCount> Measured{};
    // True where the channel has not answered once since the port was opened: `Volts` there is
    // only the initial fill, and is published as no value.
    std::array<bool, ChannelCount> NeverMeasured{};
};

// Told once per sample tick while the device is there, after the record line was written.
class TickObserver {
  public:
    virtual ~TickObserver() = default;
    virtual void OnTick(const TickReport& report) = 0;
};

}  // namespace morvane
