// The texts of the voltage and time labels around the plot.
#pragma once

#include <array>
#include <string>

#include "acquisition/acquisition_state.h"
#include "common/number_text.h"

namespace morvane {

// Labelx0 (bottom, Vmin) to Labelx8 (top) of the selected channel, e.g. "2,500 V".
std::array<std::string, 9> VoltageLabelTexts(const AcquisitionState& state,
                                             const NumberTexts& texts);

struct TimeLabelTexts {
    std::array<std::string, 12> labels;  // Labelt1 to Labelt12; Labelt0 always reads "0"
    std::string unit;                    // LabelUniteTemps
};

TimeLabelTexts MakeTimeLabelTexts(const AcquisitionState& state, const NumberTexts& texts);

}  // namespace morvane
