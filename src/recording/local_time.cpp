// Local wall-clock times and moments, through the C library's zone rules.
#include "recording/local_time.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "recording/recording_line.h"

namespace morvane::viewer {

namespace {

// The moment of `civil` read with the summer-time flag `isdst`; nothing when the zone has no
// such reading of it (mktime then moves the time by the difference).
std::optional<std::int64_t> LocalMoment(const CivilTime& civil, int isdst) {
    std::tm local{};
    // std::tm counts years from 1900 and months from 0: March 2024 is 124 and 2.
    local.tm_year = civil.year - 1900;
    local.tm_mon = civil.month - 1;
    local.tm_mday = civil.day;
    local.tm_hour = civil.hour;
    local.tm_min = civil.minute;
    local.tm_sec = civil.second;
    local.tm_isdst = isdst;
    const auto moment = static_cast<std::int64_t>(std::mktime(&local));
    // mktime rewrites `local` to the time it settled on, so a changed flag, hour or minute shows
    // that the asked reading does not exist. With -1 there is nothing to contradict, and a value
    // always comes back.
    if (isdst >= 0 &&
        (local.tm_isdst != isdst || local.tm_hour != civil.hour || local.tm_min != civil.minute))
        return std::nullopt;
    return moment;
}

}  // namespace

void LocalMoments::Read(std::int64_t minute) {
    // Lines of the same minute reuse the readings already made.
    if (minute == minute_)
        return;
    const CivilTime civil = CivilFromSeconds(minute);
    summer_ = LocalMoment(civil, 1).value_or(kNone);
    winter_ = LocalMoment(civil, 0).value_or(kNone);
    // Dereferenced without a test because LocalMoment refuses only when the flag is 0 or 1.
    usual_ = *LocalMoment(civil, -1);
    minute_ = minute;
}

bool LocalMoments::Exists(std::int64_t wallSeconds) {
    // C++ remainders keep the sign: for -1 the plain remainder is -1, this gives 59, and the
    // minute starts at -60 as it should.
    const std::int64_t second = ((wallSeconds % 60) + 60) % 60;
    Read(wallSeconds - second);
    return summer_ != kNone || winter_ != kNone;
}

std::int64_t LocalMoments::EpochOf(std::int64_t wallSeconds, std::int64_t previous) {
    const std::int64_t second = ((wallSeconds % 60) + 60) % 60;
    Read(wallSeconds - second);
    // Two different readings mean a repeated hour. With offsets of +2 h and +1 h, 02:30 is 00:30
    // or 01:30 UTC; after a previous line at 00:45 UTC the first no longer fits and the second is
    // taken.
    if (summer_ != kNone && winter_ != kNone && summer_ != winter_) {
        const std::int64_t first = std::min(summer_, winter_) + second;
        return first > previous ? first : std::max(summer_, winter_) + second;
    }
    return usual_ + second;
}

std::int64_t EpochOfLocal(std::int64_t wallSeconds, std::int64_t previous) {
    return LocalMoments().EpochOf(wallSeconds, previous);
}

std::int64_t WallOfEpoch(std::int64_t epoch) {
    const auto t = static_cast<std::time_t>(epoch);
    std::tm local{};
    ::localtime_r(&t, &local);
    // tm_gmtoff is in seconds east of UTC, 7200 for UTC+02:00.
    return epoch + local.tm_gmtoff;
}

std::string RepeatedHourPass(std::int64_t wall, std::int64_t instant) {
    LocalMoments moments;
    // The lowest `previous` lets the first pass through and the highest rules it out, so the two
    // calls give both passes, or the same moment twice outside a repeated hour.
    const std::int64_t first = moments.EpochOf(wall, std::numeric_limits<std::int64_t>::min());
    const std::int64_t second = moments.EpochOf(wall, std::numeric_limits<std::int64_t>::max());
    if (first == second || (instant != first && instant != second))
        return {};
    // An offset of -12600 prints as UTC-03:30: the sign is written apart, hence the absolute
    // values.
    const std::int64_t offset = wall - instant;
    char text[40];
    std::snprintf(text, sizeof text, "%s passage, UTC%c%02lld:%02lld",
                  instant == first ? "1er" : "2e", offset < 0 ? '-' : '+',
                  static_cast<long long>(std::llabs(offset) / 3600),
                  static_cast<long long>(std::llabs(offset) % 3600 / 60));
    return text;
}

}  // namespace morvane::viewer
