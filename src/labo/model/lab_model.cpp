// The lab's benches, their histories and alarms, updated message by message.
#include "labo/model/lab_model.h"

#include <algorithm>
#include <cmath>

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

BenchStatus Bench::Status(std::int64_t nowMs) const {
    const bool silent =
        lastReceivedMs_ && nowMs - *lastReceivedMs_ > SilentIntervals * period_ * 1000;
    if (!published_)
        return latest_ ? (silent ? BenchStatus::Silent : BenchStatus::Online)
                       : BenchStatus::Unknown;
    switch (*published_) {
        case PublishedState::Online:
            return silent ? BenchStatus::Silent : BenchStatus::Online;
        case PublishedState::Offline:
            return BenchStatus::Offline;
        case PublishedState::Stopped:
            return BenchStatus::Stopped;
        case PublishedState::DeviceAbsent:
            return BenchStatus::DeviceAbsent;
    }
    return BenchStatus::Unknown;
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

Bench* Lab::BenchNamed(std::string_view name) {
    if (const auto index = Find(name))
        return benches_[*index].get();
    if (benches_.size() >= MaxBenches)
        return nullptr;
    const std::size_t index = benches_.size();
    benches_.push_back(std::make_unique<Bench>(std::string(name)));
    index_.emplace(std::string(name), index);
    benches_.back()->history_.SetCapacity(CapacityFor(UnknownPeriodSeconds));
    return benches_.back().get();
}

bool Lab::Receive(std::string_view topic, std::string_view payload, std::int64_t nowMs) {
    const auto where = SplitBenchTopic(topic, prefix_);
    if (!where) {
        ++counts_.BadTopic;
        return false;
    }
    // The payload is read before the bench is made, so that junk never creates a tile.
    std::optional<Measurement> measurement;
    std::optional<PublishedState> state;
    if (where->Kind == MessageKind::Measurements)
        measurement = ReadMeasurement(payload);
    else
        state = ReadState(payload);
    if (!measurement && !state) {
        ++counts_.BadPayload;
        return false;
    }
    Bench* bench = BenchNamed(where->Bench);
    if (bench == nullptr) {
        ++counts_.TooManyBenches;
        return false;
    }
    ++counts_.Taken;
    if (measurement)
        TakeMeasurement(*bench, *measurement, nowMs);
    else
        bench->published_ = state;
    MarkChanged(index_.at(bench->name_));
    return true;
}

void Lab::TakeMeasurement(Bench& bench, const Measurement& m, std::int64_t nowMs) {
    const bool newer = !bench.latest_ || m.EpochSeconds > bench.latest_->EpochSeconds;
    if (!newer)
        return;  // a copy sent again after a reconnection, or an older tick: history stays ordered
    if (bench.latest_)
        bench.TakeInterval(m.EpochSeconds - bench.latest_->EpochSeconds);
    bench.latest_ = m;
    bench.lastReceivedMs_ = nowMs;
    bench.history_.Push(ToSample(m));
    CheckLimits(bench, true);
}

void Lab::CheckLimits(Bench& bench, bool raiseAlarms) {
    if (!bench.latest_)
        return;
    const BenchLimits& limits = LimitsOf(bench.name_);
    for (int c = 0; c < ChannelCount; ++c) {
        const auto k = static_cast<std::size_t>(c);
        const double volts = bench.latest_->Volts[k];
        const bool beyond = !std::isnan(volts) && limits[k].Beyond(volts);
        if (raiseAlarms)
            alarms_.Observe(bench.name_, c, volts, limits[k], bench.latest_->EpochSeconds,
                            bench.latest_->OffsetMinutes);
        else
            alarms_.Settle(bench.name_, c, volts, limits[k]);
        bench.beyond_[k] = beyond;
    }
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

const BenchLimits& Lab::LimitsOf(std::string_view bench) const {
    static const BenchLimits none{};
    const auto found = limits_.find(std::string(bench));
    return found == limits_.end() ? none : found->second;
}

void Lab::SetLimits(std::string_view bench, int channel, const Limits& limits) {
    if (channel < 0 || channel >= ChannelCount)
        return;
    limits_[std::string(bench)][static_cast<std::size_t>(channel)] = limits;
    if (const auto index = Find(bench)) {
        CheckLimits(*benches_[*index], false);
        MarkChanged(*index);
    }
}

}  // namespace morvane
