// The window's message boxes as tests see them: what was shown, and what runs while a box
// would be open.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "widgets_shared/messages.h"

namespace morvane::testing {

class StandInMessages : public Messages {
  public:
    std::vector<std::pair<std::string, std::string>> shown;  // text, caption
    std::vector<std::string> errors;
    // Runs as a modal box would wait, with the event loop going on.
    std::function<void()> whileShowing;

    void Show(const std::string& text, const std::string& caption) override {
        shown.emplace_back(text, caption);
        if (whileShowing)
            whileShowing();
    }
    void ShowError(const std::string& message) override { errors.push_back(message); }
};

}  // namespace morvane::testing
