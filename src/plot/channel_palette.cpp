// The two curve palettes: the trace colours on white, and their light counterparts on black.
#include "plot/channel_palette.h"

#include <algorithm>
#include <cmath>

#include "plot/plot.h"

namespace morvane {
namespace {

// Same hue families as the trace colours, so that a channel is recognised from one program to
// the other: red stays red, black turns light grey, the blues and the purple lighten, the green
// is brighter than the grid's so that channel 4 is told from the grid.
constexpr std::array<Rgb, ChannelCount> DarkGroundColours = {
    RgbOf(255, 0, 0),      // red
    RgbOf(230, 230, 230),  // light grey, for black
    RgbOf(90, 150, 255),   // light blue
    RgbOf(255, 0, 255),    // fuchsia
    RgbOf(0, 200, 0),      // bright green
    RgbOf(200, 110, 255),  // light purple
    RgbOf(0, 210, 210),    // teal, for navy
};

double Linear(int component) {
    const double c = component / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(Rgb rgb) {
    return 0.2126 * Linear(static_cast<int>(rgb >> 16 & 0xff)) +
           0.7152 * Linear(static_cast<int>(rgb >> 8 & 0xff)) +
           0.0722 * Linear(static_cast<int>(rgb & 0xff));
}

}  // namespace

Rgb GroundColour(PlotGround ground) {
    return ground == PlotGround::Light ? LightGroundColour : DarkGroundColour;
}

Rgb CurveColour(int channel, PlotGround ground) {
    const auto k = static_cast<std::size_t>(std::clamp(channel, 0, ChannelCount - 1));
    return ground == PlotGround::Light ? ChannelColour[k] : DarkGroundColours[k];
}

double ContrastRatio(Rgb a, Rgb b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace morvane
