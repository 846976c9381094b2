// Signals of the simulated board: sines, a ramp, a step, a triangle and a noisy level.
#include "serial/board_signals.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace morvane {

namespace {

double Sine(double seconds, double period, double centre, double amplitude) {
    return centre + amplitude * std::sin(2.0 * std::numbers::pi * seconds / period);
}

double Phase(double seconds, double period) {
    return std::fmod(seconds, period) / period;  // 0..1
}

// Deterministic noise in -1..1 that changes every tenth of a second.
double Noise(double seconds) {
    auto x = static_cast<std::uint64_t>(std::floor(seconds * 10.0));
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return static_cast<double>(x % 2001) / 1000.0 - 1.0;
}

double ChannelVolts(int channel, double t) {
    switch (channel) {
        case 0:
            return Sine(t, 60.0, 2.5, 2.0);
        case 1:
            return Sine(t, 17.0, 1.5, 1.0);
        case 2:
            return 0.2 + 4.6 * Phase(t, 120.0);  // ramp
        case 3:
            return Phase(t, 60.0) < 0.5 ? 1.0 : 4.0;  // step
        case 4:
            return 3.3 + 0.05 * Noise(t);  // noisy supply
        case 5:
            return Sine(t, 300.0, 2.5, 2.0) + Sine(t, 7.0, 0.0, 0.2);
        default:
            return 0.5 + 1.5 * std::abs(2.0 * Phase(t, 90.0) - 1.0);  // triangle
    }
}

}  // namespace

std::uint32_t BoardCount(int channel, double seconds) {
    const double count = ChannelVolts(channel, seconds) / 5.0 * BoardFullScaleCount;
    return static_cast<std::uint32_t>(
        std::clamp(std::lround(count), 0L, long{BoardFullScaleCount}));
}

std::array<std::uint8_t, 3> ReplyBytes(std::uint32_t count) {
    return {static_cast<std::uint8_t>(count >> 16), static_cast<std::uint8_t>(count >> 8),
            static_cast<std::uint8_t>(count)};
}

}  // namespace morvane
