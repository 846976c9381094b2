// Ticks kept beside a bench's time line (other values at a second already stored) or apart
// from it (dates out of bounds, a bench beyond the ids) told in the archive's log: once per
// bench, reason and burst, a burst ending after a quiet while.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "mqtt/event_log.h"
#include "site_db/site_database.h"

namespace morvane::archive {

// The French line for one bench's ticks kept aside by a batch.
std::string AsideText(const site_db::SiteDatabase::AsideTicks& aside);

class AsideLog {
  public:
    static constexpr std::chrono::minutes kQuiet{10};

    explicit AsideLog(EventLog& log) : log_(log) {}
    void Tell(const std::vector<site_db::SiteDatabase::AsideTicks>& aside,
              std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

  private:
    EventLog& log_;
    std::map<std::pair<std::string, site_db::SiteDatabase::Aside>,
             std::chrono::steady_clock::time_point>
        lastSeen_;
};

}  // namespace morvane::archive
