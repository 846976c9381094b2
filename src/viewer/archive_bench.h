// A bench of the site's archive as the viewer shows it: columns drawn from the hour or minute
// rollups for a long range and from the ticks for a short one, on the wall clock's time line.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "recording/local_time.h"
#include "site_db/site_database.h"
#include "viewer/recording_view.h"

namespace morvane::viewer {

class ColumnFiller;

enum class ArchiveFailure { None, Database, UnknownBench };

// The archive's benches with their first and last tick; nothing and `error` on failure.
std::optional<std::vector<site_db::SiteDatabase::BenchSpan>> ArchiveBenches(
    const std::string& conninfo, std::string& error);

class ArchiveBench final : public ViewContent {
  public:
    // Opens a reading session on the archive and finds `bench`; nothing, `failure` and the
    // operator's message in French when either fails.
    static std::unique_ptr<ArchiveBench> Open(const std::string& conninfo, const std::string& bench,
                                              ArchiveFailure& failure, std::string& error);

    const std::string& Name() const { return name_; }
    // The database's last failure while drawing or reading (French), empty when none.
    const std::string& LastError() const { return lastError_; }

    const Recording& TimeLine() const override { return timeLine_; }
    bool HasLines() const override { return true; }
    std::int64_t First() const override { return first_; }
    std::int64_t Last() const override { return last_; }
    ViewData Compute(const ViewState& state, int plotWidth) override;
    std::optional<NearestLine> Nearest(double time) override;
    QString EmptyText() const override;
    std::optional<QString> WriteCsv(const QString& path, const ViewState& state) override;

    // Calls `each` for every tick whose wall time is in [wallFrom, wallTo), in time order;
    // false and `error` set when the database fails.
    bool ForEachTick(std::int64_t wallFrom, std::int64_t wallTo,
                     const std::function<void(std::int64_t wall, const site_db::Tick&)>& each,
                     std::string& error);

  private:
    ArchiveBench() = default;
    // The hour or minute rollups (`unit` seconds) of seconds [from, to) since 1970 UTC put in
    // `columns`, and the exact statistics of every tick there added to `stats`.
    bool AddRollups(std::int64_t from, std::int64_t to, std::int64_t unit, ColumnFiller& columns,
                    site_db::ChannelStats& stats);
    bool AddMinuteStats(std::int64_t from, std::int64_t to, site_db::ChannelStats& stats);
    bool AddTickStats(std::int64_t from, std::int64_t to, site_db::ChannelStats& stats);
    bool Fail(const std::string& error);

    site_db::SiteDatabase db_;
    std::string name_;
    std::int64_t first_ = 0;
    std::int64_t last_ = 0;
    Recording timeLine_;
    std::string lastError_;
};

}  // namespace morvane::viewer
