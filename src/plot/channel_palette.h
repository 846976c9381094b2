// The channels' curve colours for every program that draws curves, chosen by the ground they
// are drawn on, and the contrast between two colours by which they were chosen.
#pragma once

#include <array>

#include "common/constants.h"
#include "plot/canvas.h"

namespace morvane {

// The grounds curves are drawn on: the main window's and the viewer's white plot, the lab
// view's black charts.
enum class PlotGround { Light, Dark };

inline constexpr Rgb LightGroundColour = RgbOf(255, 255, 255);
inline constexpr Rgb DarkGroundColour = RgbOf(0, 0, 0);

Rgb GroundColour(PlotGround ground);
// The colour of `channel` (0 to 6) on `ground`. On white it is the main window's trace colour;
// on black the same hues made light enough to read (black, navy and purple are not).
Rgb CurveColour(int channel, PlotGround ground);
// The WCAG 2 contrast ratio of two colours, from 1 (same luminance) to 21 (black on white).
double ContrastRatio(Rgb a, Rgb b);
// The least ratio a curve keeps against its ground: WCAG's for graphical objects.
inline constexpr double MinimumCurveContrast = 3.0;

}  // namespace morvane
