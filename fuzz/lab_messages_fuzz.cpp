// Fuzz target: messages on the lab view's subscribed topics, any bench name and any payload, in
// any number, through the reader and the model.
//
// Checks after every message what the window relies on, benches forgotten, expired or left out
// of the site's list between messages: every message is either taken or counted as dropped, the
// benches stay under their cap, each history stays within its capacity and in time order, and a
// tick taken holds values that are numbers or marked as none.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "labo/model/lab_model.h"
#include "mqtt/measurement_reader.h"

namespace {

using namespace morvane;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void CheckTick(const Measurement& m) {
    for (double volts : m.Volts) {
        if (std::isinf(volts))
            Fail("an infinite value was taken");
    }
}

void CheckLab(const Lab& lab, std::uint64_t received) {
    const MessageCounts& counts = lab.Counts();
    if (counts.Taken + counts.Dropped() != received)
        Fail("a message was neither taken nor counted as dropped");
    if (lab.BenchCount() > MaxBenches)
        Fail("more benches than the cap");
    if (lab.Alarms().size() > MaxAlarms)
        Fail("more alarms than the cap");
    for (std::size_t b = 0; b < lab.BenchCount(); ++b) {
        const SampleRing& history = lab.At(b).History();
        if (history.Size() > history.Capacity())
            Fail("history beyond its capacity");
        for (std::size_t k = 1; k < history.Size(); ++k) {
            if (history[k - 1].EpochSeconds >= history[k].EpochSeconds)
                Fail("history out of time order");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    Lab lab("labo");
    std::uint64_t received = 0;
    std::int64_t nowMs = 0;
    // The receiving wall clock starts on 2026-12-16 and moves with the steady one: a kept case
    // reads the same whenever it is replayed.
    lab.WallClockMs = [&nowMs] { return 1797379200000 + nowMs; };
    while (input.remaining_bytes() > 0) {
        const std::string name = input.ConsumeRandomLengthString(80);
        const bool measurements = input.ConsumeBool();
        if (input.ConsumeBool())
            lab.SetLimits(
                name, input.ConsumeIntegralInRange(-1, ChannelCount),
                Limits{input.ConsumeFloatingPoint<double>(), input.ConsumeFloatingPoint<double>()});
        const std::string payload = input.ConsumeRandomLengthString(2 * MaxMeasurementBytes);
        nowMs += input.ConsumeIntegralInRange<std::int64_t>(0, 10'000'000);
        if (const auto tick = ReadMeasurement(payload))
            CheckTick(*tick);
        const bool retained = input.ConsumeBool();
        lab.Receive("labo/" + name + (measurements ? "/mesures" : "/etat"), payload, nowMs,
                    retained);
        ++received;
        CheckLab(lab, received);
        for (std::size_t b = 0; b < lab.BenchCount(); ++b)
            lab.At(b).Status(nowMs);
        lab.ReleaseStale(nowMs);
        if (input.ConsumeBool() && !lab.Alarms().empty())
            lab.Acknowledge(lab.Alarms().front().Id);
        switch (input.ConsumeIntegralInRange(0, 15)) {
            case 0:
                lab.Forget(name);
                break;
            case 1:
                lab.ExpireNeverTicked(nowMs);
                break;
            case 2:
                lab.Follow({name, name + "*"});
                break;
            default:
                break;
        }
        lab.TakeRemoved();
        for (std::size_t changed : lab.TakeChanged()) {
            if (changed >= lab.BenchCount())
                Fail("a changed bench past the list");
        }
    }
    return 0;
}
