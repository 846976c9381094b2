// The lab view's cost per message: reading the recorder's JSON (and another publisher's), and
// reading and storing it in a lab of hundreds of benches with an hour of history each.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "labo/model/lab_model.h"
#include "mqtt/measurement_reader.h"

namespace {

using namespace morvane;

constexpr std::size_t MeasuredMessages = 1'000'000;

// A tick as the recorder writes it, at second `t` of the day.
std::string TickJson(int t, double base) {
    char json[600];
    std::snprintf(json, sizeof json,
                  "{\"heure\":\"2026-12-16T%02d:%02d:%02d+01:00\",\"canaux\":["
                  "{\"canal\":0,\"tension\":%.3f,\"mesure\":true},"
                  "{\"canal\":1,\"tension\":%.3f,\"mesure\":true},"
                  "{\"canal\":2,\"tension\":%.3f,\"mesure\":true},"
                  "{\"canal\":3,\"tension\":%.3f,\"mesure\":true},"
                  "{\"canal\":4,\"tension\":%.3f,\"mesure\":true},"
                  "{\"canal\":5,\"tension\":%.3f,\"mesure\":true},"
                  "{\"canal\":6,\"tension\":%.3f,\"mesure\":false}]}",
                  t / 3600 % 24, t / 60 % 60, t % 60, base, base + 0.5, base + 1, base + 1.5,
                  base + 2, base + 2.5, base + 0.25);
    return json;
}

void BM_ReadMeasurement(benchmark::State& state) {
    const std::string json = TickJson(50000, 1.234);
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadMeasurement(json));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadMeasurement);

// The same tick as another publisher may send it: spaces, line breaks, its keys in another order.
void BM_ReadMeasurementOtherPublisher(benchmark::State& state) {
    std::string json = TickJson(50000, 1.234);
    std::string spaced;
    bool inString = false;
    for (char c : json) {
        spaced += c;
        inString ^= c == '"';
        if (!inString && (c == ',' || c == ':'))
            spaced += ' ';
        if (!inString && (c == '[' || c == '}'))
            spaced += "\n  ";
    }
    if (!ReadMeasurement(spaced) || ReadRecorderMeasurement(spaced))
        state.SkipWithError("the spaced tick is not read by the general path");
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadMeasurement(spaced));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadMeasurementOtherPublisher);

// One tick of each bench in turn, as a site at one message a second sends them, into a lab
// whose histories are already full (an hour received): the steady state of a long run.
void BM_LabReceive(benchmark::State& state) {
    const int benches = static_cast<int>(state.range(0));
    Lab lab("labo");
    std::vector<std::string> topics;
    for (int b = 0; b < benches; ++b)
        topics.push_back("labo/banc" + std::to_string(b) + "/mesures");
    constexpr int Hour = 3601;
    const int measured = static_cast<int>(MeasuredMessages / static_cast<std::size_t>(benches)) + 1;
    std::vector<std::string> ticks;
    for (int t = 0; t < Hour + measured; ++t)
        ticks.push_back(TickJson(t, 1.0 + (t % 100) / 100.0));
    for (int t = 0; t < Hour; ++t)
        for (int b = 0; b < benches; ++b)
            lab.Receive(topics[static_cast<std::size_t>(b)], ticks[static_cast<std::size_t>(t)],
                        t * 1000LL);
    std::size_t k = 0;
    for (auto _ : state) {
        const std::size_t b = k % static_cast<std::size_t>(benches);
        const std::size_t t = Hour + k / static_cast<std::size_t>(benches);
        benchmark::DoNotOptimize(
            lab.Receive(topics[b], ticks[t], static_cast<std::int64_t>(t) * 1000));
        ++k;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["taken"] = static_cast<double>(lab.Counts().Taken);
    state.counters["history_MB"] = static_cast<double>(lab.HistoryBytes()) / 1e6;
    state.counters["bytes_per_bench"] =
        static_cast<double>(lab.HistoryBytes()) / static_cast<double>(benches);
}
BENCHMARK(BM_LabReceive)
    ->Arg(500)
    ->Arg(MaxBenches)
    ->Iterations(MeasuredMessages)
    ->Unit(benchmark::kNanosecond);

}  // namespace
