// The archive's log: one French line per event on standard error, dated unless systemd's
// journal dates it.
#pragma once

#include <cstdio>
#include <string_view>

#include "mqtt/event_log.h"

namespace morvane::archive {

class ArchiveLog final : public EventLog {
  public:
    explicit ArchiveLog(std::FILE* out);
    void Event(std::string_view text) override;

  private:
    std::FILE* out_;
    bool dated_;
};

}  // namespace morvane::archive
