// The initial fill of the sweep history.
#include "acquisition/acquisition_state.h"

namespace morvane {

void FillInitialHistory(AcquisitionState& state) {
    for (auto& row : state.History) {
        for (int ch = 0; ch < ChannelCount; ++ch) row[static_cast<std::size_t>(ch)] = 0.625 * (ch + 1);
    }
}

}  // namespace morvane
