// A message from the broker as a row for the archive: the bench from the topic, the tick from
// the recorder's JSON. Plain C++, shared by the archive and its fuzz target.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "site_db/site_database.h"

namespace morvane::archive {

// A tick of PREFIX/NAME/mesures; nothing for the state topic, another topic, a payload that is
// no tick, or a value beyond what the archive holds (±2,147,483 V). `refusal`, when given, says
// in French why a message that is no state was refused.
std::optional<site_db::BenchTick> TickFromMessage(std::string_view topic, std::string_view payload,
                                                  std::string_view prefix,
                                                  std::string* refusal = nullptr);

// Whether the archive could ever store this message: a tick topic of a bench whose name passes
// the rule, with a payload no larger than a tick. Cheap (no JSON read), for the network thread:
// what can never be stored is not journaled. `refusal` as above; a state message is not
// storable and not refused.
bool MayBeStored(std::string_view topic, std::size_t payloadBytes, std::string_view prefix,
                 std::string& refusal);

// A topic fit for a log line: control characters shown as \xNN, cut past 120 bytes.
std::string PrintableTopic(std::string_view topic);

}  // namespace morvane::archive
