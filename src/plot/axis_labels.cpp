// Axis label texts from the scale of the selected channel and from the time base.
#include "plot/axis_labels.h"

namespace morvane {
namespace {

// Hours and days take the plural from two on; seconds and minutes are always plural.
std::string UnitWord(const AcquisitionState& state) {
    const bool plural = state.SweepDuration >= 2.0;
    if (state.UnitMinutes)
        return "minutes";
    if (state.UnitHours)
        return plural ? "heures" : "heure";
    if (state.UnitDays)
        return plural ? "jours" : "jour";
    return "secondes";
}

}  // namespace

// Each line is counted up from Vmin, so the top label may differ from Vmax by rounding.
std::array<std::string, 9> VoltageLabelTexts(const AcquisitionState& state,
                                             const NumberTexts& texts) {
    const auto s = static_cast<std::size_t>(state.SelectedChannel);
    std::array<std::string, 9> labels;
    labels[0] = texts.Volts(state.Vmin[s]) + " V";
    for (int k = 1; k <= 8; ++k) {
        labels[static_cast<std::size_t>(k)] =
            texts.Volts(k * state.DivisionVolts[s] + state.Vmin[s]) + " V";
    }
    return labels;
}

TimeLabelTexts MakeTimeLabelTexts(const AcquisitionState& state, const NumberTexts& texts) {
    TimeLabelTexts result;
    for (int k = 1; k <= 12; ++k) {
        result.labels[static_cast<std::size_t>(k - 1)] = texts.TwoDecimals(k * state.DivisionTime);
    }
    result.unit = UnitWord(state);
    return result;
}

}  // namespace morvane
