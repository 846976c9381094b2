// Where the programs' parts report what happened: a short French sentence per event.
#pragma once

#include <string_view>

namespace morvane {

class EventLog {
  public:
    virtual ~EventLog() = default;
    virtual void Event(std::string_view text) = 0;
};

}  // namespace morvane
