// The log lines of ticks kept aside.
#include "archive/aside_log.h"

#include <ctime>

namespace morvane::archive {

namespace {

using Aside = site_db::SiteDatabase::Aside;

// UTC, as the tick gives it: a date far out still reads (or its seconds when no calendar does).
std::string DateText(std::int64_t epoch) {
    const auto seconds = static_cast<std::time_t>(epoch);
    std::tm utc{};
    char text[64];
    if (::gmtime_r(&seconds, &utc) == nullptr ||
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc) == 0)
        return std::to_string(epoch) + " s depuis 1970";
    return text;
}

// The count of the batch that opens the burst; the burst's later ones are not told again.
std::string Count(std::uint64_t count) {
    return "des mesures (" + std::to_string(count) + " dans ce premier lot)";
}

}  // namespace

std::string AsideText(const site_db::SiteDatabase::AsideTicks& aside) {
    const std::string bench = "banc « " + aside.bench + " » : ";
    const std::string first = DateText(aside.first);
    switch (aside.why) {
        case Aside::Collision:
            return bench + Count(aside.count) +
                   " aux valeurs différentes pour des secondes déjà enregistrées (dès " + first +
                   " ; horloge du banc reculée ?), gardées à côté des premières";
        case Aside::BeforeEarliest:
            return bench + Count(aside.count) + " datées d'avant 2000 (dès " + first +
                   " ; horloge du banc sans date ?), mises à part (morvane_ticks_apart)";
        case Aside::AheadOfClock:
            return bench + Count(aside.count) +
                   " datées de plus de cinq minutes en avance sur l'horloge de l'archive (dès " +
                   first + "), mises à part (morvane_ticks_apart)";
        case Aside::TooManyBenches:
            return bench +
                   "l'archive numérote déjà autant de bancs qu'elle peut (65 535) ; ses mesures "
                   "sont "
                   "mises à part (morvane_ticks_apart)";
    }
    return bench;
}

void AsideLog::Tell(const std::vector<site_db::SiteDatabase::AsideTicks>& aside,
                    std::chrono::steady_clock::time_point now) {
    for (const auto& entry : aside) {
        auto [seen, isNew] = lastSeen_.try_emplace({entry.bench, entry.why}, now);
        if (isNew || now - seen->second >= kQuiet)
            log_.Event(AsideText(entry));
        seen->second = now;
    }
    // Bursts long over are forgotten, so that the map stays as small as the benches at fault.
    std::erase_if(lastSeen_, [&](const auto& entry) { return now - entry.second >= kQuiet; });
}

}  // namespace morvane::archive
