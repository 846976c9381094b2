// The initial fill of the sweep history.
#include "acquisition/acquisition_state.h"

namespace morvane {

void FillInitialHistory(AcquisitionState& state) {
    for (auto& row : state.History) {
        for (int ch = 0; ch < ChannelCount; ++ch)
            row[static_cast<std::size_t>(ch)] = 0.625 * (ch + 1);
    }
}

}  // namespace morvane

namespace morvane {

void AdvanceActivityMark(AcquisitionState& state) {
    if (!state.DataReceived)
        return;
    state.DataReceived = false;
    state.ActivityMark = state.ActivityMark == "  " ? " *" : "  ";
}

}  // namespace morvane
