// Thresholds with a dead band and a minimum duration, and the alarm rows they feed.
#include "labo/model/alarm_book.h"

#include <algorithm>
#include <cmath>

namespace morvane {
namespace {

// Nobody may be taking them (a test, the benchmark): the waiting ones stay bounded.
template <typename T>
void PushBounded(std::vector<T>& waiting, T item) {
    // Once 1000 items wait, each push drops the oldest, so a late caller of TakeRaised or
    // TakeEvents gets the newest 1000 in order. Dropped() does not count these losses, only rows.
    if (waiting.size() >= MaxAlarms)
        waiting.erase(waiting.begin());
    waiting.push_back(std::move(item));
}

}  // namespace

// The first use of a bench creates its watches, all at rest. The channel is not checked here, so
// callers must have ruled out StateChannel and anything past the array.
AlarmBook::Watch& AlarmBook::WatchOf(const std::string& bench, int channel) {
    return watches_[bench][static_cast<std::size_t>(channel)];
}

bool AlarmBook::Observe(const std::string& bench, int channel, double volts, const Limits& limits,
                        std::int64_t epochSeconds, int offsetMinutes) {
    if (channel < 0 || channel >= ChannelCount || std::isnan(volts))
        return false;  // no value: nothing crossed nor came back
    // Most channels have no limit: no watch to look up (limits removed were settled already).
    if (!limits.Min && !limits.Max)
        return false;
    Watch& watch = WatchOf(bench, channel);
    // A negative dead band counts as zero; otherwise an alarm could end while the value was still
    // beyond its limit.
    const double band = std::max(0.0, limits.DeadBandVolts);
    if (watch.active) {
        // With Max at 4.0 and a band of 0.05, an alarm raised at 4.1 still holds at 3.97 and ends
        // at 3.94. A limit that has been removed holds nothing, so its alarm ends too.
        const bool stillOut = watch.activeAbove ? limits.Max && volts > *limits.Max - band
                                                : limits.Min && volts < *limits.Min + band;
        if (stillOut)
            return false;
        watch.active = false;
        // No return follows: a value that jumped past the opposite limit starts its wait there on
        // this same tick.
        EndThreshold(bench, channel, volts, limits, watch.activeAbove, epochSeconds, offsetMinutes);
    }
    const bool above = limits.Max && volts > *limits.Max;
    const bool below = limits.Min && volts < *limits.Min;
    if (!above && !below) {
        // One value inside the limits cancels the wait, so a crossing must be unbroken to count. A
        // NaN returned earlier and leaves a running wait as it was.
        watch.pending = false;
        return false;
    }
    // A clock stepping back restarts the wait rather than counting negative time.
    if (!watch.pending || watch.pendingAbove != above || epochSeconds < watch.since) {
        watch.pending = true;
        watch.pendingAbove = above;
        watch.since = epochSeconds;
        watch.sinceOffset = offsetMinutes;
    }
    // With a minimum of 5 seconds, a crossing first seen at tick 100 is still waiting at 104 and
    // raises at 105. Zero or less raises on the first tick beyond.
    if (epochSeconds - watch.since < std::max<std::int64_t>(0, limits.MinimumSeconds))
        return false;
    watch.pending = false;
    watch.active = true;
    watch.activeAbove = above;
    // The row is dated from the first tick beyond, while the volts are those of the tick that
    // completed the wait.
    Raise(bench, channel, volts, above ? *limits.Max : *limits.Min, above, watch.since,
          watch.sinceOffset);
    return true;
}

void AlarmBook::Settle(const std::string& bench, int channel, double volts, const Limits& limits,
                       std::int64_t epochSeconds, int offsetMinutes) {
    if (channel < 0 || channel >= ChannelCount)
        return;
    Watch& watch = WatchOf(bench, channel);
    // The old state is copied and then cleared, which also drops any wait in progress: new limits
    // are judged on this one value, without minimum time or dead band.
    const Watch before = watch;
    watch = Watch{};
    // NaN is beyond nothing, so an active alarm ends here when the channel has no value.
    const bool above = !std::isnan(volts) && limits.Max && volts > *limits.Max;
    const bool below = !std::isnan(volts) && limits.Min && volts < *limits.Min;
    // A value now beyond the opposite limit ends the old alarm first, so the history reads Ended
    // and then Raised.
    if (before.active && (!(above || below) || before.activeAbove != above))
        EndThreshold(bench, channel, volts, limits, before.activeAbove, epochSeconds,
                     offsetMinutes);
    if (!above && !below)
        return;
    watch.active = true;
    watch.activeAbove = above;
    if (before.active && before.activeAbove == above)
        return;  // the same alarm goes on: the limits were set again
    Raise(bench, channel, volts, above ? *limits.Max : *limits.Min, above, epochSeconds,
          offsetMinutes);
}

// Only an event is queued. The row stays in place until acknowledged, and the version does not
// move.
void AlarmBook::EndThreshold(const std::string& bench, int channel, double volts,
                             const Limits& limits, bool above, std::int64_t epochSeconds,
                             int offsetMinutes) {
    Alarm ended;
    ended.Bench = bench;
    ended.Channel = channel;
    ended.Volts = volts;
    ended.Above = above;
    const std::optional<double>& limit = above ? limits.Max : limits.Min;
    ended.Limit = limit ? *limit : std::nan("");
    Tell(AlarmEventKind::Ended, ended, epochSeconds, offsetMinutes);
}

void AlarmBook::RaiseState(const std::string& bench, BenchStatus state, std::int64_t delaySeconds,
                           std::int64_t epochSeconds, int offsetMinutes) {
    // All the states of a bench share one row: a bench offline and later silent is counted twice
    // on it, showing the latest state.
    Alarm& kept = RowFor(bench, StateChannel, epochSeconds, offsetMinutes);
    kept.State = state;
    kept.DelaySeconds = delaySeconds;
    kept.Volts = std::nan("");
    kept.Limit = std::nan("");
    kept.LastEpochSeconds = epochSeconds;
    kept.LastOffsetMinutes = offsetMinutes;
    PushBounded(raised_, kept);
    Tell(AlarmEventKind::Raised, kept, epochSeconds, offsetMinutes);
    ++version_;
}

void AlarmBook::EndState(const std::string& bench, BenchStatus state, std::int64_t epochSeconds,
                         int offsetMinutes) {
    Alarm ended;
    ended.Bench = bench;
    ended.Channel = StateChannel;
    ended.State = state;
    ended.Volts = std::nan("");
    ended.Limit = std::nan("");
    Tell(AlarmEventKind::Ended, ended, epochSeconds, offsetMinutes);
}

void AlarmBook::Tell(AlarmEventKind kind, const Alarm& row, std::int64_t epochSeconds,
                     int offsetMinutes) {
    PushBounded(events_, AlarmEvent{kind, row, epochSeconds, offsetMinutes});
}

Alarm& AlarmBook::NewRow() {
    // Recounted rows move to the back, so the front one is the row whose latest raise is oldest.
    if (rows_.size() >= MaxAlarms) {
        rows_.pop_front();
        ++dropped_;
    }
    rows_.emplace_back();
    rows_.back().Id = nextId_++;
    return rows_.back();
}

// The bench's row for that channel, counted once more and moved to the newest place, or a new
// one.
Alarm& AlarmBook::RowFor(const std::string& bench, int channel, std::int64_t epochSeconds,
                         int offsetMinutes) {
    const auto found = std::find_if(rows_.begin(), rows_.end(), [&](const Alarm& a) {
        return a.Channel == channel && a.Bench == bench;
    });
    if (found != rows_.end()) {
        // Copied before the erase, which invalidates the reference. The id and first date survive:
        // rows A, B, C become A, C, B when B is raised again.
        Alarm again = *found;
        ++again.Count;
        rows_.erase(found);
        rows_.push_back(std::move(again));
    } else {
        Alarm& made = NewRow();
        made.Bench = bench;
        made.Channel = channel;
        made.EpochSeconds = epochSeconds;
        made.OffsetMinutes = offsetMinutes;
    }
    // The reference holds only until a row is removed, so callers fill it in and queue copies at
    // once.
    return rows_.back();
}

void AlarmBook::Raise(const std::string& bench, int channel, double volts, double limit, bool above,
                      std::int64_t epochSeconds, int offsetMinutes) {
    Alarm& kept = RowFor(bench, channel, epochSeconds, offsetMinutes);
    kept.Volts = volts;
    kept.Limit = limit;
    kept.Above = above;
    kept.LastEpochSeconds = epochSeconds;
    kept.LastOffsetMinutes = offsetMinutes;
    PushBounded(raised_, kept);
    Tell(AlarmEventKind::Raised, kept, epochSeconds, offsetMinutes);
    ++version_;
}

void AlarmBook::Acknowledge(std::uint64_t id, std::int64_t epochSeconds, int offsetMinutes) {
    const auto found =
        std::find_if(rows_.begin(), rows_.end(), [id](const Alarm& a) { return a.Id == id; });
    if (found == rows_.end())
        return;
    // The event copies the row, so it must be queued before the erase. The channel's watch stays
    // active: a value still beyond raises nothing new until it has come back inside.
    Tell(AlarmEventKind::Acknowledged, *found, epochSeconds, offsetMinutes);
    rows_.erase(found);
    ++version_;
}

void AlarmBook::AcknowledgeAll(std::int64_t epochSeconds, int offsetMinutes) {
    for (const Alarm& row : rows_)
        Tell(AlarmEventKind::Acknowledged, row, epochSeconds, offsetMinutes);
    rows_.clear();
    ++version_;
}

// Restored rows queue neither events nor raised alarms, and no watch becomes active: a value still
// beyond its limit waits its minimum time again, then counts on the restored row.
void AlarmBook::Restore(const std::vector<Alarm>& rows) {
    for (const Alarm& row : rows) {
        if (row.Channel < StateChannel || row.Channel >= ChannelCount)
            continue;
        Alarm& made = NewRow();
        // Assigning the whole row overwrites the fresh id, so it is set aside and put back to keep
        // ids unique in this book.
        const std::uint64_t id = made.Id;
        made = row;
        made.Id = id;
        made.Count = std::max<std::uint64_t>(1, row.Count);
    }
    ++version_;
}

std::vector<AlarmEvent> AlarmBook::TakeEvents() {
    std::vector<AlarmEvent> events;
    // The swap hands over the whole queue and leaves an empty one, so each event is delivered
    // once.
    events.swap(events_);
    return events;
}

std::vector<Alarm> AlarmBook::TakeRaised() {
    std::vector<Alarm> raised;
    raised.swap(raised_);
    return raised;
}

}  // namespace morvane
