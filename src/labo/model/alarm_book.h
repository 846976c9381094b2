// The alarms that thresholds raise: a crossing must last a minimum time to raise one, the value
// must come back inside by a dead band before another can, and one row per bench and channel
// counts them until acknowledged.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/constants.h"

namespace morvane {

// A noisy channel sits a few counts of the board (5 V / 1024, about 5 mV) around its limit:
// ten counts of dead band keep it from ringing.
inline constexpr double DefaultDeadBandVolts = 0.05;
// A single tick beyond, at the usual one-second period, is not an alarm yet.
inline constexpr std::int64_t DefaultMinimumSeconds = 5;
// Alarm rows kept until acknowledged; past this the oldest go, counted.
inline constexpr std::size_t MaxAlarms = 1000;
// A bench that stops delivering (silent, offline, no board) raises its alarm after this long in
// that state unless the site sets another delay: a recorder restarted by hand or a broker
// restart passes without one.
inline constexpr std::int64_t DefaultStateAlarmSeconds = 60;
// The channel of an alarm row that tells a bench's state rather than a value.
inline constexpr int StateChannel = -1;

// ClockWrong: a bench that ticks, but whose recorder says its wall clock cannot be right.
// ClockAhead: every tick of the bench is refused, dated too far ahead of this computer's clock.
enum class BenchStatus {
    Online,
    Offline,
    Stopped,
    DeviceAbsent,
    BoardSilent,
    ClockWrong,
    Silent,
    ClockAhead,
    Unknown
};

struct Limits {
    std::optional<double> Min;
    std::optional<double> Max;
    double DeadBandVolts = DefaultDeadBandVolts;
    std::int64_t MinimumSeconds = DefaultMinimumSeconds;
    bool Beyond(double volts) const { return (Min && volts < *Min) || (Max && volts > *Max); }
};

// One row: a bench's channel that crossed a limit, or a bench in a state that delivers no
// values, once or more since last acknowledged.
struct Alarm {
    std::uint64_t Id = 0;
    std::string Bench;
    int Channel = 0;                          // StateChannel for a state
    BenchStatus State = BenchStatus::Online;  // the state of a state alarm
    std::int64_t DelaySeconds = 0;            // how long the state lasted before the alarm
    double Volts = 0;                         // at the latest alarm
    double Limit = 0;                         // the limit it crossed
    bool Above = false;
    std::int64_t EpochSeconds = 0;  // the first crossing's tick, on the bench's clock
    int OffsetMinutes = 0;
    std::int64_t LastEpochSeconds = 0;  // the latest crossing's tick
    int LastOffsetMinutes = 0;
    std::uint64_t Count = 1;
    bool IsState() const { return Channel == StateChannel; }
};

// What the alarm history keeps: a raise, an acknowledgement, an end (the value back inside by
// the dead band, the limit changed, the bench back on line).
enum class AlarmEventKind { Raised, Acknowledged, Ended };

struct AlarmEvent {
    AlarmEventKind Kind = AlarmEventKind::Raised;
    Alarm Row;  // for an end: the value that came back and the limit, or the state left
    std::int64_t EpochSeconds = 0;
    int OffsetMinutes = 0;
};

class AlarmBook {
  public:
    // One channel's value at a tick. True when it raised an alarm (a new row or a row counted
    // once more); the raised alarms wait in TakeRaised().
    bool Observe(const std::string& bench, int channel, double volts, const Limits& limits,
                 std::int64_t epochSeconds, int offsetMinutes);
    // New limits for the latest value, of the tick at `epochSeconds`: a value beyond them
    // raises its alarm at once (it crossed when the limit was set), unless the same alarm is
    // already active; an active one that the new limits no longer hold ends.
    void Settle(const std::string& bench, int channel, double volts, const Limits& limits,
                std::int64_t epochSeconds, int offsetMinutes);
    // A bench in `state` since `epochSeconds` (the receiving clock) for `delaySeconds`.
    void RaiseState(const std::string& bench, BenchStatus state, std::int64_t delaySeconds,
                    std::int64_t epochSeconds, int offsetMinutes);
    // The bench delivers again (or stopped cleanly): its state alarm ends.
    void EndState(const std::string& bench, BenchStatus state, std::int64_t epochSeconds,
                  int offsetMinutes);

    // Oldest first; a row counted again moves to the end.
    const std::deque<Alarm>& Rows() const { return rows_; }
    std::uint64_t Dropped() const { return dropped_; }
    // Changes whenever the rows change.
    std::uint64_t Version() const { return version_; }
    // At `epochSeconds` on the receiving clock.
    void Acknowledge(std::uint64_t id, std::int64_t epochSeconds = 0, int offsetMinutes = 0);
    void AcknowledgeAll(std::int64_t epochSeconds = 0, int offsetMinutes = 0);
    // Rows kept from an earlier run, given new ids.
    void Restore(const std::vector<Alarm>& rows);
    // Alarms raised since the last call, as they were raised.
    std::vector<Alarm> TakeRaised();
    // Raises, acknowledgements and ends since the last call, in their order.
    std::vector<AlarmEvent> TakeEvents();

  private:
    struct Watch {
        bool active = false;  // in alarm: waits to come back inside by the dead band
        bool activeAbove = false;
        bool pending = false;  // beyond, for less than the minimum time so far
        bool pendingAbove = false;
        std::int64_t since = 0;
        int sinceOffset = 0;
    };
    Watch& WatchOf(const std::string& bench, int channel);
    void Raise(const std::string& bench, int channel, double volts, double limit, bool above,
               std::int64_t epochSeconds, int offsetMinutes);
    Alarm& NewRow();
    Alarm& RowFor(const std::string& bench, int channel, std::int64_t epochSeconds,
                  int offsetMinutes);
    void Tell(AlarmEventKind kind, const Alarm& row, std::int64_t epochSeconds, int offsetMinutes);
    void EndThreshold(const std::string& bench, int channel, double volts, const Limits& limits,
                      bool above, std::int64_t epochSeconds, int offsetMinutes);

    std::unordered_map<std::string, std::array<Watch, ChannelCount>> watches_;
    std::deque<Alarm> rows_;
    std::vector<Alarm> raised_;
    std::vector<AlarmEvent> events_;
    std::uint64_t nextId_ = 1;
    std::uint64_t dropped_ = 0;
    std::uint64_t version_ = 0;
};

}  // namespace morvane
