// What the lab view knows of every bench on the broker: state, latest values, an hour of
// history at the bench's own period, thresholds and the alarms they raised. No Qt: the window,
// the tests and the benchmark drive it with the broker's messages and the time.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "labo/model/alarm_book.h"
#include "mqtt/measurement_reader.h"

namespace morvane {

// Benches followed at most; messages of further names are dropped and counted.
inline constexpr std::size_t MaxBenches = 1000;
// History kept per bench, whatever its period.
inline constexpr std::int64_t HistorySeconds = 3600;
// A bench is silent ("muet") after this many of its usual intervals without a message.
inline constexpr int SilentIntervals = 3;
// The interval taken for a bench whose period is not known yet (a single message so far): a
// bench said "en ligne" that never ticks is silent after three of them.
inline constexpr std::int64_t UnknownPeriodSeconds = 60;
// How far ahead of the receiving clock a tick may be dated: the skew that site clocks kept by
// NTP never reach and that a forgotten one drifts to in months (Kerberos allows the same five
// minutes). A tick dated later is refused, so that one forged date cannot stand for the bench.
inline constexpr std::int64_t MaxTickAheadSeconds = 300;
// A bench that never ticked while the view ran, heard of only through states unchanged for
// this long, is forgotten: retained junk leaves the view and frees its place.
inline constexpr std::int64_t NeverTickedExpirySeconds = 3600;

using BenchLimits = std::array<Limits, ChannelCount>;

// One tick kept in a bench's history: about 36 bytes.
struct Sample {
    std::uint32_t EpochSeconds;  // good until 2106
    std::array<float, ChannelCount> Volts;
    std::uint8_t MeasuredMask;
    bool Measured(int channel) const { return (MeasuredMask >> channel) & 1u; }
};

// The last `capacity` samples, oldest first when read.
class SampleRing {
  public:
    void SetCapacity(std::size_t capacity);
    void Push(const Sample& sample);
    void Release();  // frees the memory; the ring is empty after
    // Drops the newest samples dated at or after `epoch` (a bench's clock stepped back).
    void DropFrom(std::int64_t epoch);
    std::size_t Size() const { return count_; }
    std::size_t Capacity() const { return capacity_; }
    std::size_t BytesHeld() const { return buffer_.capacity() * sizeof(Sample); }
    // k-th oldest sample, k < Size().
    const Sample& operator[](std::size_t k) const;
    // Index of the oldest sample at or after `epoch` (Size() if none).
    std::size_t FirstAtOrAfter(std::int64_t epoch) const;

  private:
    std::vector<Sample> buffer_;
    std::size_t capacity_ = 0;
    std::size_t head_ = 0;  // slot of the oldest sample once the buffer is full
    std::size_t count_ = 0;
};

class Bench {
  public:
    explicit Bench(std::string name) : name_(std::move(name)) {}

    const std::string& Name() const { return name_; }
    // The state shown now. Ticks arriving say the bench is alive whatever its published state,
    // unless that state came after the last tick; once the ticks stop for SilentIntervals of
    // its period, the published state again, and "muet" for one that says "en ligne" (counted
    // from the last tick or from the state, whichever came last). `nowMs` is the receiving
    // clock's milliseconds.
    // Ticks refused as dated too far ahead (this computer's clock behind the bench's) keep a
    // bench from passing for silent: it shows "ClockAhead" while they arrive.
    BenchStatus Status(std::int64_t nowMs) const;
    // The values shown are no longer the bench's present ones: it does not deliver now.
    bool Stale(std::int64_t nowMs) const { return Status(nowMs) != BenchStatus::Online; }
    // How far ahead of the receiving clock the last refused tick was dated, in seconds.
    std::int64_t AheadSeconds() const { return aheadSeconds_; }
    std::int64_t PeriodSeconds() const { return period_; }
    bool PeriodKnown() const { return periodKnown_; }
    const std::optional<Measurement>& Latest() const { return latest_; }
    // When the last tick arrived, in order or not.
    std::optional<std::int64_t> LastReceivedMs() const { return lastReceivedMs_; }
    const SampleRing& History() const { return history_; }
    // True where the latest value of a channel is beyond its limits.
    const std::array<bool, ChannelCount>& BeyondLimits() const { return beyond_; }
    // The limits in force: its own, else the general ones whose pattern names it.
    const BenchLimits& LimitsInForce() const { return limits_; }
    bool AnyBeyond() const;

  private:
    friend class Lab;
    void TakeInterval(std::int64_t seconds);

    bool Ticking(std::int64_t nowMs) const;
    bool RefusingTicks(std::int64_t nowMs) const;
    void TakeState(PublishedState state, bool retained, std::int64_t nowMs, std::uint64_t order);

    std::string name_;
    std::optional<PublishedState> published_;
    std::int64_t stateReceivedMs_ = 0;
    std::uint64_t stateOrder_ = 0;  // message number in the lab of the state, of the last tick
    std::uint64_t tickOrder_ = 0;
    std::optional<Measurement> latest_;
    std::int64_t latestReceivedMs_ = 0;
    std::optional<std::int64_t> lastReceivedMs_;
    std::int64_t lastHeardMs_ = 0;  // a tick, or a state not merely retained again
    SampleRing history_;
    std::int64_t period_ = UnknownPeriodSeconds;
    bool periodKnown_ = false;
    std::array<std::int64_t, 4> intervals_{};
    std::size_t intervalCount_ = 0;
    std::array<bool, ChannelCount> beyond_{};
    BenchLimits limits_{};
    bool dirty_ = false;
    std::optional<std::int64_t> refusedReceivedMs_;
    std::uint64_t refusedOrder_ = 0;
    std::int64_t aheadSeconds_ = 0;
    // The state alarm: since when the bench delivers nothing, and whether the alarm was raised.
    std::optional<std::int64_t> badSinceMs_;
    bool stateAlarmRaised_ = false;
    BenchStatus stateAlarmed_ = BenchStatus::Online;
};

// Thresholds for every bench whose name a pattern matches ('*' for any run of characters).
struct GeneralLimits {
    std::string Pattern;
    BenchLimits Limits;
};

// Messages taken and dropped since the start, by reason.
struct MessageCounts {
    std::uint64_t Taken = 0;
    std::uint64_t BadTopic = 0;        // not PREFIX/NAME/mesures|etat, or an odd name
    std::uint64_t BadPayload = 0;      // not the recorder's JSON or state text
    std::uint64_t TooManyBenches = 0;  // a new name past MaxBenches
    std::uint64_t TooFarAhead = 0;     // a tick dated past MaxTickAheadSeconds from now
    std::uint64_t RetainedTicks = 0;   // a tick kept by the broker: old news, never live
    std::uint64_t NotFollowed = 0;     // a bench the site does not follow
    std::uint64_t Dropped() const {
        return BadTopic + BadPayload + TooManyBenches + TooFarAhead + RetainedTicks + NotFollowed;
    }
};

class Lab {
  public:
    explicit Lab(std::string prefix) : prefix_(std::move(prefix)) {}

    // One message from the broker, received at `nowMs`; `retained` when the broker kept it
    // (sent at subscription, not just published). Returns whether it was taken.
    bool Receive(std::string_view topic, std::string_view payload, std::int64_t nowMs,
                 bool retained = false);

    // The wall clock ticks are compared with, in milliseconds since 1970 (UTC); tests set theirs.
    std::function<std::int64_t()> WallClockMs;

    // The benches the site follows: names, or patterns where '*' stands for any run of
    // characters. Others are refused and counted. Empty (the default): every bench.
    void Follow(std::vector<std::string> patterns);
    bool Follows(std::string_view name) const;

    // Forgets a bench: its tile goes; it comes back with its next message.
    void Forget(std::string_view name);
    // Forgets the benches that never ticked and whose states have not changed for
    // NeverTickedExpirySeconds, unless the site names them.
    void ExpireNeverTicked(std::int64_t nowMs);
    // True once after benches were forgotten: indexes then changed, tiles are built again.
    bool TakeRemoved();

    std::size_t BenchCount() const { return benches_.size(); }
    const Bench& At(std::size_t index) const { return *benches_[index]; }
    std::optional<std::size_t> Find(std::string_view name) const;
    const MessageCounts& Counts() const { return counts_; }

    // Benches changed since the last call, in the order they changed; benches added since
    // are among them.
    std::vector<std::size_t> TakeChanged();

    // The history of a bench unheard of for longer than it covers is freed: a bench gone for a
    // day costs its tile and nothing more.
    void ReleaseStale(std::int64_t nowMs);
    std::size_t HistoryBytes() const;

    // Limits in force for a bench, known or not yet seen: on each channel its own when it has
    // one (a minimum or a maximum), else those of the most specific general pattern (the
    // longest) that names it. Setting limits judges the latest values at once: a value beyond
    // raises its alarm then.
    BenchLimits LimitsOf(std::string_view bench) const;
    // The bench's own limits, without the general ones.
    const BenchLimits& OwnLimitsOf(std::string_view bench) const;
    void SetLimits(std::string_view bench, int channel, const Limits& limits);
    // Limits without a minimum or a maximum remove the pattern's threshold on that channel.
    void SetGeneralLimits(std::string_view pattern, int channel, const Limits& limits);
    const std::vector<GeneralLimits>& General() const { return general_; }
    // The general pattern whose limits hold on that channel of that bench, if any.
    std::optional<std::string> GeneralPatternFor(std::string_view bench, int channel) const;

    // A bench silent, offline, without its board or refusing ticks this long raises an alarm
    // (negative: never). Judged at each WatchStates.
    void SetStateAlarmDelay(std::int64_t seconds) { stateAlarmSeconds_ = seconds; }
    std::int64_t StateAlarmDelay() const { return stateAlarmSeconds_; }
    // Judges every bench's state at `nowMs` (the lab's clock), raising and ending state alarms.
    void WatchStates(std::int64_t nowMs);

    const std::deque<Alarm>& Alarms() const { return alarms_.Rows(); }
    std::uint64_t AlarmsDropped() const { return alarms_.Dropped(); }
    // Acknowledged now, on the receiving wall clock.
    void Acknowledge(std::uint64_t id);
    void AcknowledgeAll();
    AlarmBook& AlarmRows() { return alarms_; }
    const AlarmBook& AlarmRows() const { return alarms_; }

  private:
    Bench* BenchNamed(std::string_view name, bool ticking);
    void TakeMeasurement(Bench& bench, const Measurement& m, std::int64_t nowMs);
    void RemoveIf(const std::function<bool(const Bench&)>& gone);
    std::int64_t LatestAllowedEpoch(std::int64_t tickEpoch);
    bool Named(std::string_view name) const;
    void CheckLimits(Bench& bench, bool raiseAlarms);
    void TakeLimits(Bench& bench);
    void RefuseAhead(std::string_view name, std::int64_t epoch, std::int64_t nowMs);
    void WatchState(Bench& bench, std::int64_t nowMs);
    std::int64_t WallMs() const;
    void MarkChanged(std::size_t index);

    std::string prefix_;
    std::vector<std::unique_ptr<Bench>> benches_;
    std::unordered_map<std::string, std::size_t> index_;
    std::unordered_map<std::string, BenchLimits> limits_;
    std::vector<GeneralLimits> general_;
    std::int64_t stateAlarmSeconds_ = DefaultStateAlarmSeconds;
    std::vector<std::size_t> changed_;
    AlarmBook alarms_;
    MessageCounts counts_;
    std::uint64_t messageOrder_ = 0;
    static constexpr int ClockReadEveryTicks = 256;
    std::int64_t latestAllowedEpoch_ = INT64_MIN;
    int ticksSinceClockRead_ = 0;
    std::vector<std::string> followed_;
    bool removed_ = false;
};

}  // namespace morvane
