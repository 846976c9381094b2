// The lab's benches, their histories and alarms, updated message by message.
#include "labo/model/lab_model.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <utility>

namespace morvane {
namespace {

Sample ToSample(const Measurement& m) {
    Sample s{};
    s.EpochSeconds =
        static_cast<std::uint32_t>(std::clamp<std::int64_t>(m.EpochSeconds, 0, UINT32_MAX));
    for (int c = 0; c < ChannelCount; ++c) {
        s.Volts[static_cast<std::size_t>(c)] =
            static_cast<float>(m.Volts[static_cast<std::size_t>(c)]);
        if (m.Measured[static_cast<std::size_t>(c)])
            s.MeasuredMask = static_cast<std::uint8_t>(s.MeasuredMask | (1u << c));
    }
    return s;
}

std::size_t CapacityFor(std::int64_t periodSeconds) {
    const std::int64_t period = std::max<std::int64_t>(periodSeconds, 1);
    return static_cast<std::size_t>((HistorySeconds + period - 1) / period) + 1;
}

std::int64_t SystemClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// '*' stands for any run of bytes, the rest for itself. One pass with a step back to the last
// star: many stars against a long name take linear time, not exponential.
bool Matches(std::string_view pattern, std::string_view name) {
    std::size_t p = 0, n = 0;
    std::size_t starAt = std::string_view::npos, resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = n;
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++p;
            ++n;
        } else if (starAt != std::string_view::npos) {
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

BenchStatus Shown(PublishedState state) {
    switch (state) {
        case PublishedState::Online:
            return BenchStatus::Online;
        case PublishedState::Offline:
            return BenchStatus::Offline;
        case PublishedState::Stopped:
            return BenchStatus::Stopped;
        case PublishedState::DeviceAbsent:
            return BenchStatus::DeviceAbsent;
        case PublishedState::BoardSilent:
            return BenchStatus::BoardSilent;
        case PublishedState::ClockWrong:
            return BenchStatus::ClockWrong;
    }
    return BenchStatus::Unknown;
}

// The states in which a bench delivers no values: a stop ("arrêté") is wanted, not an alarm.
bool Alarming(BenchStatus status) {
    switch (status) {
        case BenchStatus::Offline:
        case BenchStatus::DeviceAbsent:
        case BenchStatus::BoardSilent:
        case BenchStatus::Silent:
        case BenchStatus::ClockAhead:
            return true;
        case BenchStatus::Online:
        case BenchStatus::ClockWrong:  // its values still come, misdated: told, not alarmed
        case BenchStatus::Stopped:
        case BenchStatus::Unknown:
            break;
    }
    return false;
}

// The receiving computer's offset from UTC at that moment, in minutes, as its zone gives it.
int LocalOffsetMinutes(std::int64_t epochSeconds) {
    const std::time_t t = static_cast<std::time_t>(epochSeconds);
    std::tm local{};
    if (::localtime_r(&t, &local) == nullptr)
        return 0;
    return static_cast<int>(local.tm_gmtoff / 60);
}

bool HasLimit(const Limits& limits) {
    return limits.Min || limits.Max;
}

}  // namespace

void SampleRing::SetCapacity(std::size_t capacity) {
    if (capacity == capacity_)
        return;
    std::vector<Sample> kept;
    const std::size_t keep = std::min(count_, capacity);
    kept.reserve(keep);
    for (std::size_t k = count_ - keep; k < count_; ++k)
        kept.push_back((*this)[k]);
    buffer_ = std::move(kept);
    capacity_ = capacity;
    head_ = 0;
    count_ = keep;
}

// The buffer grows as samples come, up to the capacity, then wraps.
void SampleRing::Push(const Sample& sample) {
    if (capacity_ == 0)
        return;
    if (buffer_.size() < capacity_) {
        // Grown by doubling, but never past the hour: no slack beyond the capacity.
        if (buffer_.size() == buffer_.capacity())
            buffer_.reserve(std::min(capacity_, std::max<std::size_t>(16, 2 * buffer_.size())));
        buffer_.push_back(sample);
        count_ = buffer_.size();
        return;
    }
    buffer_[head_] = sample;
    head_ = (head_ + 1) % capacity_;
}

void SampleRing::DropFrom(std::int64_t epoch) {
    const std::size_t keep = FirstAtOrAfter(epoch);
    if (keep == count_)
        return;
    std::vector<Sample> kept;
    kept.reserve(std::min(capacity_, std::max<std::size_t>(16, keep)));
    for (std::size_t k = 0; k < keep; ++k)
        kept.push_back((*this)[k]);
    buffer_ = std::move(kept);
    head_ = 0;
    count_ = keep;
}

void SampleRing::Release() {
    std::vector<Sample>().swap(buffer_);
    head_ = 0;
    count_ = 0;
}

const Sample& SampleRing::operator[](std::size_t k) const {
    return buffer_[(head_ + k) % buffer_.size()];
}

std::size_t SampleRing::FirstAtOrAfter(std::int64_t epoch) const {
    std::size_t low = 0, high = count_;
    while (low < high) {
        const std::size_t mid = (low + high) / 2;
        if (static_cast<std::int64_t>((*this)[mid].EpochSeconds) < epoch)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

bool Bench::Ticking(std::int64_t nowMs) const {
    return lastReceivedMs_ && nowMs - *lastReceivedMs_ <= SilentIntervals * period_ * 1000;
}

bool Bench::RefusingTicks(std::int64_t nowMs) const {
    return refusedReceivedMs_ && nowMs - *refusedReceivedMs_ <= SilentIntervals * period_ * 1000;
}

BenchStatus Bench::Status(std::int64_t nowMs) const {
    const bool stateAfterTicks = published_ && stateOrder_ > std::max(tickOrder_, refusedOrder_);
    // A wrong clock is a bench online whose ticks are misdated: it can still fall silent.
    const bool clockWrong = published_ == PublishedState::ClockWrong;
    const bool online = published_ == PublishedState::Online || clockWrong;
    const BenchStatus ticking = clockWrong ? BenchStatus::ClockWrong : BenchStatus::Online;
    if (stateAfterTicks && !online)
        return Shown(*published_);
    if (Ticking(nowMs))
        return ticking;
    if (RefusingTicks(nowMs))
        return BenchStatus::ClockAhead;
    if (!published_)
        return latest_ ? BenchStatus::Silent : BenchStatus::Unknown;
    if (!online)
        return Shown(*published_);
    const std::int64_t since = std::max(stateReceivedMs_, lastReceivedMs_.value_or(0));
    return nowMs - since > SilentIntervals * period_ * 1000 ? BenchStatus::Silent : ticking;
}

// A state the broker merely gives again (at each subscription) is no news of the bench: it
// neither outranks the ticks nor restarts the wait before "muet".
void Bench::TakeState(PublishedState state, bool retained, std::int64_t nowMs,
                      std::uint64_t order) {
    if (retained && published_ == state)
        return;
    published_ = state;
    stateReceivedMs_ = nowMs;
    stateOrder_ = order;
    lastHeardMs_ = nowMs;
}

bool Bench::AnyBeyond() const {
    return std::any_of(beyond_.begin(), beyond_.end(), [](bool b) { return b; });
}

// The period is the shortest of the last few intervals between ticks: an interval lengthened by
// messages the recorder had to drop does not stretch it.
void Bench::TakeInterval(std::int64_t seconds) {
    intervals_[intervalCount_ % intervals_.size()] = seconds;
    ++intervalCount_;
    const std::size_t known = std::min(intervalCount_, intervals_.size());
    period_ = *std::min_element(intervals_.begin(), intervals_.begin() + static_cast<long>(known));
    period_ = std::clamp<std::int64_t>(period_, 1, HistorySeconds);
    periodKnown_ = true;
    history_.SetCapacity(CapacityFor(period_));
}

std::optional<std::size_t> Lab::Find(std::string_view name) const {
    const auto found = index_.find(std::string(name));
    if (found == index_.end())
        return std::nullopt;
    return found->second;
}

// Past the cap, a bench that ticks takes the place of the one that never ticked and was heard
// of least recently: states alone (retained junk) cannot keep a live bench out.
Bench* Lab::BenchNamed(std::string_view name, bool ticking) {
    if (const auto index = Find(name))
        return benches_[*index].get();
    if (benches_.size() >= MaxBenches && ticking) {
        const Bench* oldest = nullptr;
        for (const auto& bench : benches_) {
            if (!bench->latest_ && !Named(bench->name_) &&
                (!oldest || bench->lastHeardMs_ < oldest->lastHeardMs_))
                oldest = bench.get();
        }
        if (oldest)
            RemoveIf([oldest](const Bench& bench) { return &bench == oldest; });
    }
    if (benches_.size() >= MaxBenches)
        return nullptr;
    const std::size_t index = benches_.size();
    benches_.push_back(std::make_unique<Bench>(std::string(name)));
    index_.emplace(std::string(name), index);
    benches_.back()->history_.SetCapacity(CapacityFor(UnknownPeriodSeconds));
    TakeLimits(*benches_.back());
    return benches_.back().get();
}

// A tick refused for its date still says the bench talks: its tile tells why nothing is shown
// rather than passing for silent. It never takes a place from another bench past the cap.
void Lab::RefuseAhead(std::string_view name, std::int64_t epoch, std::int64_t nowMs) {
    Bench* bench = BenchNamed(name, false);
    if (bench == nullptr)
        return;
    bench->refusedReceivedMs_ = nowMs;
    bench->refusedOrder_ = ++messageOrder_;
    bench->aheadSeconds_ = epoch - (latestAllowedEpoch_ - MaxTickAheadSeconds);
    bench->lastHeardMs_ = nowMs;
    MarkChanged(index_.at(bench->name_));
}

bool Lab::Receive(std::string_view topic, std::string_view payload, std::int64_t nowMs,
                  bool retained) {
    const auto where = SplitBenchTopic(topic, prefix_);
    if (!where) {
        ++counts_.BadTopic;
        return false;
    }
    if (!Follows(where->Bench)) {
        ++counts_.NotFollowed;
        return false;
    }
    // The payload is read before the bench is made, so that junk never creates a tile.
    std::optional<Measurement> measurement;
    std::optional<PublishedState> state;
    if (where->Kind == MessageKind::Measurements)
        measurement = ReadMeasurement(payload);
    else
        state = ReadState(payload);
    // A tick dated before 1970 is no bench's clock, and the history keeps unsigned seconds.
    if ((!measurement && !state) || (measurement && measurement->EpochSeconds < 0)) {
        ++counts_.BadPayload;
        return false;
    }
    if (measurement && retained) {
        ++counts_.RetainedTicks;
        return false;
    }
    if (measurement && measurement->EpochSeconds > LatestAllowedEpoch(measurement->EpochSeconds)) {
        ++counts_.TooFarAhead;
        RefuseAhead(where->Bench, measurement->EpochSeconds, nowMs);
        return false;
    }
    Bench* bench = BenchNamed(where->Bench, measurement.has_value());
    if (bench == nullptr) {
        ++counts_.TooManyBenches;
        return false;
    }
    ++counts_.Taken;
    ++messageOrder_;
    if (measurement) {
        bench->tickOrder_ = messageOrder_;
        TakeMeasurement(*bench, *measurement, nowMs);
    } else {
        bench->TakeState(*state, retained, nowMs, messageOrder_);
    }
    MarkChanged(index_.at(bench->name_));
    return true;
}

// The wall clock is read again only for a tick past the bound last computed, and every few
// hundred ticks so that a receiving clock set back is followed: reading it for every message
// would cost more than the rest of the message.
std::int64_t Lab::LatestAllowedEpoch(std::int64_t tickEpoch) {
    if (tickEpoch > latestAllowedEpoch_ || ++ticksSinceClockRead_ >= ClockReadEveryTicks) {
        const std::int64_t wallMs = WallClockMs ? WallClockMs() : SystemClockMs();
        latestAllowedEpoch_ = wallMs / 1000 + MaxTickAheadSeconds;
        ticksSinceClockRead_ = 0;
    }
    return latestAllowedEpoch_;
}

// Every tick says the bench is alive. It is shown when it is the bench's newest; an older one is
// either a copy or a late tick sent again after a reconnection, which arrives in the same burst
// as newer ones and is not shown, or the bench's clock stepping back, which arrives on its own
// moment: that tick is then the latest, and the history drops what lies after it.
void Lab::TakeMeasurement(Bench& bench, const Measurement& m, std::int64_t nowMs) {
    bench.lastReceivedMs_ = nowMs;
    bench.lastHeardMs_ = nowMs;
    if (bench.latest_ && m.EpochSeconds <= bench.latest_->EpochSeconds) {
        const bool ownMoment = nowMs - bench.latestReceivedMs_ >= bench.period_ * 1000 / 2;
        if (!ownMoment)
            return;
        bench.history_.DropFrom(m.EpochSeconds);
    } else if (bench.latest_) {
        bench.TakeInterval(m.EpochSeconds - bench.latest_->EpochSeconds);
    }
    bench.latest_ = m;
    bench.latestReceivedMs_ = nowMs;
    bench.history_.Push(ToSample(m));
    CheckLimits(bench, true);
}

void Lab::CheckLimits(Bench& bench, bool raiseAlarms) {
    if (!bench.latest_)
        return;
    const BenchLimits& limits = bench.limits_;
    for (int c = 0; c < ChannelCount; ++c) {
        const auto k = static_cast<std::size_t>(c);
        const double volts = bench.latest_->Volts[k];
        const bool beyond = !std::isnan(volts) && limits[k].Beyond(volts);
        if (raiseAlarms)
            alarms_.Observe(bench.name_, c, volts, limits[k], bench.latest_->EpochSeconds,
                            bench.latest_->OffsetMinutes);
        else
            alarms_.Settle(bench.name_, c, volts, limits[k], bench.latest_->EpochSeconds,
                           bench.latest_->OffsetMinutes);
        bench.beyond_[k] = beyond;
    }
}

void Lab::Follow(std::vector<std::string> patterns) {
    followed_ = std::move(patterns);
    RemoveIf([this](const Bench& bench) { return !Follows(bench.name_); });
}

bool Lab::Follows(std::string_view name) const {
    return followed_.empty() || Named(name);
}

bool Lab::Named(std::string_view name) const {
    return std::any_of(followed_.begin(), followed_.end(),
                       [name](const std::string& pattern) { return Matches(pattern, name); });
}

void Lab::Forget(std::string_view name) {
    RemoveIf([name](const Bench& bench) { return bench.name_ == name; });
}

void Lab::ExpireNeverTicked(std::int64_t nowMs) {
    RemoveIf([this, nowMs](const Bench& bench) {
        return !bench.latest_ && !Named(bench.name_) &&
               nowMs - bench.lastHeardMs_ > NeverTickedExpirySeconds * 1000;
    });
}

// Indexes change: the benches left are numbered again, in their order, and all marked changed.
void Lab::RemoveIf(const std::function<bool(const Bench&)>& gone) {
    const auto end = std::remove_if(benches_.begin(), benches_.end(),
                                    [&gone](const auto& bench) { return gone(*bench); });
    if (end == benches_.end())
        return;
    benches_.erase(end, benches_.end());
    index_.clear();
    changed_.clear();
    for (std::size_t b = 0; b < benches_.size(); ++b) {
        index_.emplace(benches_[b]->name_, b);
        benches_[b]->dirty_ = true;
        changed_.push_back(b);
    }
    removed_ = true;
}

bool Lab::TakeRemoved() {
    return std::exchange(removed_, false);
}

void Lab::MarkChanged(std::size_t index) {
    Bench& bench = *benches_[index];
    if (!bench.dirty_) {
        bench.dirty_ = true;
        changed_.push_back(index);
    }
}

std::vector<std::size_t> Lab::TakeChanged() {
    std::vector<std::size_t> changed;
    changed.swap(changed_);
    for (std::size_t index : changed)
        benches_[index]->dirty_ = false;
    return changed;
}

void Lab::ReleaseStale(std::int64_t nowMs) {
    for (auto& bench : benches_) {
        if (bench->lastReceivedMs_ && nowMs - *bench->lastReceivedMs_ > HistorySeconds * 1000 &&
            bench->history_.Size() > 0)
            bench->history_.Release();
    }
}

std::size_t Lab::HistoryBytes() const {
    std::size_t bytes = 0;
    for (const auto& bench : benches_)
        bytes += bench->history_.BytesHeld();
    return bytes;
}

const BenchLimits& Lab::OwnLimitsOf(std::string_view bench) const {
    static const BenchLimits none{};
    const auto found = limits_.find(std::string(bench));
    return found == limits_.end() ? none : found->second;
}

std::optional<std::string> Lab::GeneralPatternFor(std::string_view bench, int channel) const {
    if (channel < 0 || channel >= ChannelCount)
        return std::nullopt;
    const auto k = static_cast<std::size_t>(channel);
    const GeneralLimits* chosen = nullptr;
    for (const GeneralLimits& general : general_) {
        if (HasLimit(general.Limits[k]) && Matches(general.Pattern, bench) &&
            (!chosen || general.Pattern.size() > chosen->Pattern.size()))
            chosen = &general;
    }
    return chosen ? std::optional<std::string>(chosen->Pattern) : std::nullopt;
}

BenchLimits Lab::LimitsOf(std::string_view bench) const {
    BenchLimits limits = OwnLimitsOf(bench);
    for (int c = 0; c < ChannelCount; ++c) {
        const auto k = static_cast<std::size_t>(c);
        if (HasLimit(limits[k]))
            continue;
        if (const auto pattern = GeneralPatternFor(bench, c)) {
            for (const GeneralLimits& general : general_)
                if (general.Pattern == *pattern)
                    limits[k] = general.Limits[k];
        }
    }
    return limits;
}

// The limits are kept on the bench, so that a tick does not look for patterns.
void Lab::TakeLimits(Bench& bench) {
    bench.limits_ = LimitsOf(bench.name_);
}

void Lab::SetLimits(std::string_view bench, int channel, const Limits& limits) {
    if (channel < 0 || channel >= ChannelCount)
        return;
    limits_[std::string(bench)][static_cast<std::size_t>(channel)] = limits;
    if (const auto index = Find(bench)) {
        TakeLimits(*benches_[*index]);
        CheckLimits(*benches_[*index], false);
        MarkChanged(*index);
    }
}

void Lab::SetGeneralLimits(std::string_view pattern, int channel, const Limits& limits) {
    if (channel < 0 || channel >= ChannelCount || pattern.empty())
        return;
    auto found = std::find_if(general_.begin(), general_.end(),
                              [pattern](const GeneralLimits& g) { return g.Pattern == pattern; });
    if (found == general_.end()) {
        if (!HasLimit(limits))
            return;
        general_.push_back({std::string(pattern), {}});
        found = general_.end() - 1;
    }
    found->Limits[static_cast<std::size_t>(channel)] = limits;
    if (std::none_of(found->Limits.begin(), found->Limits.end(), HasLimit))
        general_.erase(found);
    for (std::size_t b = 0; b < benches_.size(); ++b) {
        Bench& bench = *benches_[b];
        if (!Matches(pattern, bench.name_))
            continue;
        TakeLimits(bench);
        CheckLimits(bench, false);
        MarkChanged(b);
    }
}

std::int64_t Lab::WallMs() const {
    return WallClockMs ? WallClockMs() : SystemClockMs();
}

void Lab::Acknowledge(std::uint64_t id) {
    const std::int64_t now = WallMs() / 1000;
    alarms_.Acknowledge(id, now, LocalOffsetMinutes(now));
}

void Lab::AcknowledgeAll() {
    const std::int64_t now = WallMs() / 1000;
    alarms_.AcknowledgeAll(now, LocalOffsetMinutes(now));
}

void Lab::WatchStates(std::int64_t nowMs) {
    for (auto& bench : benches_)
        WatchState(*bench, nowMs);
}

// A bench heard of only through a retained state, never ticking during the run nor named by the
// site, may be one taken away long ago: it raises nothing. The alarm is dated when the state
// began, on the receiving wall clock.
void Lab::WatchState(Bench& bench, std::int64_t nowMs) {
    const BenchStatus status = bench.Status(nowMs);
    const bool expected = bench.latest_ || bench.refusedReceivedMs_ || Named(bench.name_);
    if (!Alarming(status) || !expected || stateAlarmSeconds_ < 0) {
        if (bench.stateAlarmRaised_) {
            const std::int64_t now = WallMs() / 1000;
            alarms_.EndState(bench.name_, bench.stateAlarmed_, now, LocalOffsetMinutes(now));
        }
        bench.badSinceMs_.reset();
        bench.stateAlarmRaised_ = false;
        return;
    }
    if (!bench.badSinceMs_)
        bench.badSinceMs_ = nowMs;
    if (bench.stateAlarmRaised_ || nowMs - *bench.badSinceMs_ < stateAlarmSeconds_ * 1000)
        return;
    const std::int64_t since = (WallMs() - (nowMs - *bench.badSinceMs_)) / 1000;
    alarms_.RaiseState(bench.name_, status, stateAlarmSeconds_, since, LocalOffsetMinutes(since));
    bench.stateAlarmRaised_ = true;
    bench.stateAlarmed_ = status;
}

}  // namespace morvane
