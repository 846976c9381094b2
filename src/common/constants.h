// Sizes shared by every part of the program.
#pragma once

namespace morvane {

inline constexpr int ChannelCount = 7;
inline constexpr int SweepColumns = 480;  // columns 1..480, one per sample tick
inline constexpr int PlotHeight = 320;    // pixel rows 0..320 of the selected channel's scale
inline constexpr int HalfSweep = 240;

}  // namespace morvane
