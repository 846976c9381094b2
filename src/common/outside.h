// The small interfaces through which the core reaches the window: message box and clock.
#pragma once

#include <chrono>
#include <string>

namespace morvane {

// The application's modal message box: a text, a caption, one OK button, no icon.
// Events (timers, serial receive) keep being handled while it is open.
class MessageBox {
  public:
    virtual ~MessageBox() = default;
    virtual void Show(const std::string& text, const std::string& caption) = 0;
};

// The clock's texts in the operating locale: long time (hh:mm:ss, no zone) and short date.
// One reading of the clock: the moment and its texts, all from the same instant.
struct ClockReading {
    std::chrono::system_clock::time_point Time;
    std::string TimeText;
    std::string DateText;
};

class ClockTexts {
  public:
    virtual ~ClockTexts() = default;
    virtual std::string TimeText() = 0;
    virtual std::string DateText() = 0;
    // A clock that can read the moment once overrides this; fixed texts need not.
    virtual ClockReading Read() {
        return {std::chrono::system_clock::now(), TimeText(), DateText()};
    }
};

}  // namespace morvane
