// The seven readouts shown as held while the device is away, until each channel answers again.
#pragma once

#include <QLineEdit>
#include <QPalette>
#include <array>

#include "common/constants.h"

namespace morvane {

// A held readout keeps its last value, greyed, and says so to a screen reader through its
// accessible description: it is a value from before the loss, not a current one.
class HeldReadouts {
  public:
    explicit HeldReadouts(const std::array<QLineEdit*, ChannelCount>& readouts)
        : readouts_(readouts) {}

    // The device went away: every readout is held.
    void HoldAll();
    // Channel `channel` answered: its readout is current again.
    void Answered(int channel);
    // The port is closed: nothing is waited for any more.
    void ReleaseAll();
    bool Held(int channel) const { return held_[static_cast<std::size_t>(channel)]; }

    static const char* const Description;

  private:
    void Release(std::size_t channel);

    const std::array<QLineEdit*, ChannelCount>& readouts_;
    std::array<bool, ChannelCount> held_{};
    std::array<QPalette, ChannelCount> normal_{};
};

}  // namespace morvane
