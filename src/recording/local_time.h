// A data file's local wall-clock times and the moments they stand for, in the process's time zone
// (TZ), as the recorder that wrote them saw them.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace morvane::viewer {

// Seconds since 1970 UTC of a local wall-clock time given as seconds since 1970-01-01 00:00. In
// the hour that a clock set back in autumn gives twice, the first pass (summer time) unless its
// moment would not come after `previous`, the moment of the line before it in the file.
std::int64_t EpochOfLocal(std::int64_t wallSeconds,
                          std::int64_t previous = std::numeric_limits<std::int64_t>::min());

// EpochOfLocal for the lines of a file one after the other: the zone's rules are asked once a
// minute of wall time (each asking costs some mktime calls), since clocks change only between
// minutes.
class LocalMoments {
  public:
    std::int64_t EpochOf(std::int64_t wallSeconds,
                         std::int64_t previous = std::numeric_limits<std::int64_t>::min());
    // False for a wall time that the zone skips (the hour its clocks are put forward over).
    bool Exists(std::int64_t wallSeconds);

  private:
    void Read(std::int64_t minute);

    static constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();
    std::int64_t minute_ = kNone;  // the wall minute the readings below are of
    std::int64_t summer_ = kNone;  // its moment read as summer time, or kNone
    std::int64_t winter_ = kNone;  // as winter time, or kNone
    std::int64_t usual_ = 0;       // as the C library reads it when not told
};

// The local wall-clock time of a moment, as seconds since 1970-01-01 00:00.
std::int64_t WallOfEpoch(std::int64_t epoch);

// In an hour that the zone's clocks give twice, which pass the moment `instant`, read as the wall
// time `wall`, is in: "1er passage, UTC+02:00" or "2e passage, UTC+01:00"; empty elsewhere, and
// for a wall time that is not the instant's in either pass.
std::string RepeatedHourPass(std::int64_t wall, std::int64_t instant);

}  // namespace morvane::viewer
