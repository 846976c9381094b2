// The simulated board's seven input signals and its reply bytes; plain C++.
#pragma once

#include <array>
#include <cstdint>

namespace morvane {

inline constexpr std::uint32_t BoardFullScaleCount = 261888;  // 5 V at the converter

// The count that the simulated board measures on `channel` (0..6) `seconds` after it started:
// slow, distinct signals within 0..BoardFullScaleCount, the same for the same arguments.
std::uint32_t BoardCount(int channel, double seconds);

// A count as the three bytes of a reply, most significant first.
std::array<std::uint8_t, 3> ReplyBytes(std::uint32_t count);

}  // namespace morvane
