// A bench of the archive drawn like a data file: its rollups or ticks put in pixel columns, its
// exact statistics, the tick under the cursor and its lines for a CSV.
#include "viewer/archive_bench.h"

#include <QDate>
#include <QTime>
#include <algorithm>
#include <bit>
#include <cmath>

#include "qtcore_shared/locale_texts.h"
#include "viewer/view_export.h"

namespace morvane::viewer {
namespace {

constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 86400;
// A column spanning at most two minutes is drawn from the ticks themselves (a day on a wide
// window: some 130,000 ticks); a wider one from the minute rollups, and one spanning an hour or
// more from the hour rollups (a year: 8,760 rows).
constexpr double kTickSecondsPerColumn = 120;

std::int64_t FloorTo(std::int64_t t, std::int64_t unit) {
    return t >= 0 ? t / unit * unit : -((-t + unit - 1) / unit) * unit;
}

std::int64_t CeilTo(std::int64_t t, std::int64_t unit) {
    return -FloorTo(-t, unit);
}

std::array<std::int32_t, site_db::kChannels> Means(const site_db::ChannelStats& stats) {
    std::array<std::int32_t, site_db::kChannels> means{};
    for (int c = 0; c < site_db::kChannels; ++c)
        if (stats.n[c] > 0)
            means[c] = static_cast<std::int32_t>(stats.sum[c] / stats.n[c]);
    return means;
}

}  // namespace

// The columns of a view being filled with pieces: a tick, a minute or an hour.
class ColumnFiller {
  public:
    ColumnFiller(ViewData& data, const ViewState& state, int width)
        : data_(data), from_(state.from), span_(state.to - state.from), width_(width) {
        data_.columns.assign(static_cast<std::size_t>(width), {});
        data_.known.assign(static_cast<std::size_t>(width), 0);
    }

    void Add(std::int64_t firstWall, std::int64_t lastWall, const site_db::ChannelStats& stats,
             const std::array<std::int32_t, kChannels>& firstValues,
             const std::array<std::int32_t, kChannels>& lastValues) {
        const double at = std::max(static_cast<double>(firstWall), std::ceil(from_));
        const double k = std::floor((at - from_) / span_ * width_);
        if (!(k >= 0 && k < width_))
            return;
        const auto index = static_cast<std::size_t>(k);
        Column& column = data_.columns[index];
        std::uint8_t& known = data_.known[index];
        Summary& s = column.summary;
        if (!column.has) {
            column.has = true;
            s.first = firstWall;
            s.last = lastWall;
        }
        s.first = std::min(s.first, firstWall);
        s.last = std::max(s.last, lastWall);
        s.lines += static_cast<std::uint64_t>(*std::max_element(stats.n.begin(), stats.n.end()));
        for (std::size_t c = 0; c < kChannels; ++c) {
            if (stats.n[c] == 0)
                continue;
            const auto bit = static_cast<std::uint8_t>(1u << c);
            if ((known & bit) == 0) {
                s.min[c] = stats.lo[c];
                s.max[c] = stats.hi[c];
                s.firstValue[c] = firstValues[c];
                known |= bit;
            } else {
                s.min[c] = std::min(s.min[c], stats.lo[c]);
                s.max[c] = std::max(s.max[c], stats.hi[c]);
            }
            s.lastValue[c] = lastValues[c];
            s.sum[c] += stats.sum[c];
        }
    }

  private:
    ViewData& data_;
    double from_;
    double span_;
    int width_;
};

namespace {

void PutStats(ViewData& data, const site_db::ChannelStats& stats) {
    data.stats = {};
    for (std::size_t c = 0; c < kChannels; ++c) {
        data.counts[c] = static_cast<std::uint64_t>(stats.n[c]);
        data.stats.count = std::max(data.stats.count, data.counts[c]);
        data.stats.min[c] = stats.lo[c];
        data.stats.max[c] = stats.hi[c];
        data.stats.sum[c] = stats.sum[c];
    }
}

}  // namespace

std::optional<std::vector<site_db::SiteDatabase::BenchSpan>> ArchiveBenches(
    const std::string& conninfo, std::string& error) {
    if (auto problem = site_db::ConnectionStringProblem(conninfo)) {
        error = *problem;
        return std::nullopt;
    }
    site_db::SiteDatabase db;
    if (auto problem = db.Open(conninfo, site_db::SiteDatabase::Access::Read)) {
        error = *problem;
        return std::nullopt;
    }
    return db.Benches(error);
}

std::unique_ptr<ArchiveBench> ArchiveBench::Open(const std::string& conninfo,
                                                 const std::string& bench, ArchiveFailure& failure,
                                                 std::string& error) {
    failure = ArchiveFailure::Database;
    if (auto problem = site_db::ConnectionStringProblem(conninfo)) {
        error = *problem;
        return nullptr;
    }
    std::unique_ptr<ArchiveBench> opened(new ArchiveBench);
    if (auto problem = opened->db_.Open(conninfo, site_db::SiteDatabase::Access::Read)) {
        error = *problem;
        return nullptr;
    }
    const auto spans = opened->db_.Benches(error);
    if (!spans)
        return nullptr;
    const auto found = std::find_if(spans->begin(), spans->end(),
                                    [&](const auto& span) { return span.name == bench; });
    if (found == spans->end()) {
        failure = ArchiveFailure::UnknownBench;
        error = "le banc « " + bench + " » n'a aucune mesure dans l'archive";
        if (!spans->empty()) {
            error += " (bancs présents :";
            for (std::size_t i = 0; i < spans->size() && i < 20; ++i)
                error += (i == 0 ? " " : ", ") + (*spans)[i].name;
            error += spans->size() > 20 ? "…)" : ")";
        }
        return nullptr;
    }
    failure = ArchiveFailure::None;
    opened->name_ = bench;
    opened->first_ = WallOfEpoch(found->first);
    opened->last_ = WallOfEpoch(found->last);
    opened->timeLine_.state = FileState::Readable;
    opened->timeLine_.period = 1;
    return opened;
}

bool ArchiveBench::Fail(const std::string& error) {
    lastError_ = error;
    return false;
}

bool ArchiveBench::ForEachTick(
    std::int64_t wallFrom, std::int64_t wallTo,
    const std::function<void(std::int64_t wall, const site_db::Tick&)>& each, std::string& error) {
    if (wallFrom >= wallTo)
        return true;
    // The clock's offset from UTC may change inside the range (summer time): the seconds read
    // cover both offsets, and each tick is kept by its wall time.
    const std::int64_t offsetFrom = wallFrom - EpochOfLocal(wallFrom);
    const std::int64_t offsetTo = wallTo - EpochOfLocal(wallTo);
    const std::int64_t from = wallFrom - std::max(offsetFrom, offsetTo);
    const std::int64_t to = wallTo - std::min(offsetFrom, offsetTo);
    for (std::int64_t day = from; day < to; day += kDay) {
        const auto ticks = db_.Ticks(name_, day, std::min(day + kDay, to), error);
        if (!ticks)
            return false;
        for (const site_db::Tick& tick : *ticks) {
            const std::int64_t wall = WallOfEpoch(tick.epoch);
            if (wall >= wallFrom && wall < wallTo)
                each(wall, tick);
        }
    }
    return true;
}

bool ArchiveBench::AddTickStats(std::int64_t from, std::int64_t to, site_db::ChannelStats& stats) {
    if (from >= to)
        return true;
    std::string error;
    const auto ticks = db_.Ticks(name_, from, to, error);
    if (!ticks)
        return Fail(error);
    for (const site_db::Tick& tick : *ticks)
        stats.Add(tick);
    return true;
}

bool ArchiveBench::AddMinuteStats(std::int64_t from, std::int64_t to,
                                  site_db::ChannelStats& stats) {
    const std::int64_t first = CeilTo(from, kMinute);
    const std::int64_t last = FloorTo(to, kMinute);
    if (first >= last)
        return AddTickStats(from, to, stats);
    std::string error;
    const auto minutes = db_.Minutes(name_, first, last, error);
    if (!minutes)
        return Fail(error);
    for (const auto& minute : *minutes)
        stats.Add(minute.stats);
    return AddTickStats(from, first, stats) && AddTickStats(last, to, stats);
}

bool ArchiveBench::AddRollups(std::int64_t from, std::int64_t to, std::int64_t unit,
                              ColumnFiller& columns, site_db::ChannelStats& stats) {
    // The rows that lie wholly in the range count into its statistics as they are; the range's
    // ragged edges are counted from the level below, so that the statistics stay exact.
    const std::int64_t whole = CeilTo(from, unit);
    const std::int64_t wholeEnd = FloorTo(to, unit);
    auto add = [&](std::int64_t start, std::int64_t first, std::int64_t last,
                   const site_db::ChannelStats& rollup) {
        if (start >= whole && start + unit <= wholeEnd)
            stats.Add(rollup);
        const auto means = Means(rollup);
        columns.Add(WallOfEpoch(first), WallOfEpoch(last), rollup, means, means);
    };
    std::string error;
    if (unit == kHour) {
        const auto hours = db_.Hours(name_, FloorTo(from, kHour), to, error);
        if (!hours)
            return Fail(error);
        for (const auto& [start, rollup] : *hours)
            add(start, start, start + kHour - 1, rollup);
    } else {
        const auto minutes = db_.Minutes(name_, FloorTo(from, kMinute), to, error);
        if (!minutes)
            return Fail(error);
        for (const auto& minute : *minutes)
            add(minute.start, minute.start + std::countr_zero(minute.present),
                minute.start + 63 - std::countl_zero(minute.present), minute.stats);
    }
    auto edge = [&](std::int64_t edgeFrom, std::int64_t edgeTo) {
        return unit == kHour ? AddMinuteStats(edgeFrom, edgeTo, stats)
                             : AddTickStats(edgeFrom, edgeTo, stats);
    };
    if (whole >= wholeEnd)
        return edge(from, to);
    return edge(from, whole) && edge(wholeEnd, to);
}

ViewData ArchiveBench::Compute(const ViewState& state, int plotWidth) {
    ViewData data;
    if (plotWidth <= 0 || !(state.to > state.from)) {
        FitVolts(data, state);
        return data;
    }
    ColumnFiller columns(data, state, plotWidth);
    const auto wallFrom = static_cast<std::int64_t>(std::ceil(state.from));
    const auto wallTo = static_cast<std::int64_t>(std::ceil(state.to));
    const double secondsPerColumn = (state.to - state.from) / plotWidth;
    site_db::ChannelStats total;
    std::string error;
    bool read = true;
    if (secondsPerColumn <= kTickSecondsPerColumn) {
        read = ForEachTick(
            wallFrom, wallTo,
            [&](std::int64_t wall, const site_db::Tick& tick) {
                site_db::ChannelStats one;
                one.Add(tick);
                total.Add(one);
                columns.Add(wall, wall, one, tick.mv, tick.mv);
            },
            error);
        if (!read)
            Fail(error);
    } else {
        read = AddRollups(EpochOfLocal(wallFrom), EpochOfLocal(wallTo),
                          secondsPerColumn >= kHour ? kHour : kMinute, columns, total);
    }
    if (read) {
        lastError_.clear();
        PutStats(data, total);
    } else {
        data.columns.assign(static_cast<std::size_t>(plotWidth), {});
    }
    FitVolts(data, state);
    return data;
}

std::optional<NearestLine> ArchiveBench::Nearest(double time) {
    std::string error;
    const auto tick =
        db_.NearestTick(name_, EpochOfLocal(static_cast<std::int64_t>(std::llround(time))), error);
    if (!tick) {
        if (!error.empty())
            Fail(error);
        return std::nullopt;
    }
    const std::int64_t wall = WallOfEpoch(tick->epoch);
    const CivilTime c = CivilFromSeconds(wall);
    NearestLine line;
    line.time = wall;
    line.date = LocaleDateText(QDate(c.year, c.month, c.day));
    line.clock = LocaleTimeText(QTime(c.hour, c.minute, c.second));
    line.values = tick->mv;
    line.known = tick->known;
    line.instant = tick->epoch;
    return line;
}

QString ArchiveBench::EmptyText() const {
    return QStringLiteral("Le banc « %1 » n'a aucune mesure dans l'archive.")
        .arg(QString::fromStdString(name_));
}

std::optional<QString> ArchiveBench::WriteCsv(const QString& path, const ViewState& state) {
    const auto wallFrom = static_cast<std::int64_t>(std::ceil(state.from));
    const auto wallTo = static_cast<std::int64_t>(std::ceil(state.to));
    return WriteCsvRows(path, state.shown, [&](const CsvRow& add) -> std::optional<QString> {
        std::string error;
        const bool read = ForEachTick(
            wallFrom, wallTo,
            [&](std::int64_t wall, const site_db::Tick& tick) {
                add(wall, tick.epoch, tick.mv, tick.known);
            },
            error);
        if (read)
            return std::nullopt;
        Fail(error);
        return QStringLiteral("La lecture de l'archive a échoué : %1")
            .arg(QString::fromStdString(error));
    });
}

}  // namespace morvane::viewer
