// The small interfaces through which the core reaches the window: message box and clock.
#pragma once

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
class ClockTexts {
  public:
    virtual ~ClockTexts() = default;
    virtual std::string TimeText() = 0;
    virtual std::string DateText() = 0;
};

}  // namespace morvane
