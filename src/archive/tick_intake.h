// A message from the broker as a row for the archive: the bench from the topic, the tick from
// the recorder's JSON. Plain C++, shared by the archive and its fuzz target.
#pragma once

#include <optional>
#include <string_view>

#include "site_db/site_database.h"

namespace morvane::archive {

// A tick of PREFIX/NAME/mesures; nothing for the state topic, another topic, a payload that is
// no tick, or a value beyond what the archive holds (±2,147,483 V).
std::optional<site_db::BenchTick> TickFromMessage(std::string_view topic, std::string_view payload,
                                                  std::string_view prefix);

}  // namespace morvane::archive
