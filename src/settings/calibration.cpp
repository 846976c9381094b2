// The converter calibration: VREF+ and VREF-, and History re-expressed under a new pair.
#include <cmath>

#include "plot/plot.h"
#include "settings/messages.h"
#include "settings/operator_settings.h"

namespace morvane {

namespace msg = settings_messages;

namespace {

double SpanRatio(const AcquisitionState& state) {
    return (state.VrefPlus - state.VrefMinus) / (state.VrefPlusAccepted - state.VrefMinusAccepted);
}

bool FiniteAndNonZero(double value) {
    return std::isfinite(value) && value != 0;
}

// A pair is taken only when going back to the accepted pair could undo its rescale: a span
// beyond a double, or a quotient of the spans that overflows, or underflows to 0 (every value
// of History would become VREF- for good), or whose inverse does either, could not be undone.
bool SpansFit(const AcquisitionState& state) {
    const double span = state.VrefPlus - state.VrefMinus;
    const double acceptedSpan = state.VrefPlusAccepted - state.VrefMinusAccepted;
    return std::isfinite(span) && FiniteAndNonZero(SpanRatio(state)) &&
           FiniteAndNonZero(acceptedSpan / span);
}

bool PairChanged(const AcquisitionState& state) {
    return state.VrefPlus != state.VrefPlusAccepted || state.VrefMinus != state.VrefMinusAccepted;
}

// Every stored value is a conversion (or a mean of conversions) under the accepted pair;
// this gives the value the same count has under the working pair. The span quotient is
// taken first, then applied.
void RescaleHistory(AcquisitionState& state) {
    const double spanRatio = SpanRatio(state);
    for (ChannelValues& row : state.History) {
        for (double& value : row) {
            value = state.VrefMinus + spanRatio * (value - state.VrefMinusAccepted);
        }
    }
}

// The replies gathered since the last tick were converted with the accepted pair too: they are
// re-expressed the same way, so that the next line holds the mean of one calibration only.
// For a sum of n conversions s = n VREF-' + q (s - n VREF-).
void RescaleGathered(AcquisitionState& state) {
    const double spanRatio = SpanRatio(state);
    for (std::size_t ch = 0; ch < ChannelCount; ++ch) {
        const double n = state.SampleCount[ch];
        if (n == 0)
            continue;
        state.SampleSum[ch] =
            n * state.VrefMinus + spanRatio * (state.SampleSum[ch] - n * state.VrefMinusAccepted);
    }
}

}  // namespace

void OperatorSettings::ValidateCalibration() {
    const bool parsed =
        ParseInto(SettingsEdit::VrefPlus, state_.VrefPlus, state_.VrefPlusAccepted, 3) &&
        ParseInto(SettingsEdit::VrefMoins, state_.VrefMinus, state_.VrefMinusAccepted, 3);
    if (!parsed) {
        RestoreCalibration();
        WriteCalibrationEdits();
        ShowMessage(msg::InvalidValue, msg::InvalidValueCaption);
    } else if (!(state_.VrefPlus > state_.VrefMinus)) {
        // The pair goes back before the box, the refused texts staying in the edits: the poll
        // goes on behind the box, and a reply converted with a refused pair would reach the
        // data file.
        RestoreCalibration();
        ShowMessage(msg::VrefPlusNotAboveVrefMinus, msg::NotAboveCaption);
    } else if (!SpansFit(state_)) {
        // Likewise: with this pair a reply would even be converted to an infinity.
        RestoreCalibration();
        ShowMessage(msg::VrefSpanOutOfRange, msg::SpanCaption);
    }

    // Even a quotient of exactly 1 moves values by rounding when VREF- is not 0: an unchanged
    // pair must leave History exactly as it is.
    if (PairChanged(state_)) {
        RescaleHistory(state_);
        RescaleGathered(state_);
    }
    state_.VrefPlusAccepted = state_.VrefPlus;
    state_.VrefMinusAccepted = state_.VrefMinus;
    WriteCalibrationEdits();
    RepaintTrace();
}

void OperatorSettings::RestoreCalibration() {
    state_.VrefPlus = state_.VrefPlusAccepted;
    state_.VrefMinus = state_.VrefMinusAccepted;
}

void OperatorSettings::WriteCalibrationEdits() {
    view_.SetEditText(SettingsEdit::VrefPlus, numbers_.Volts(state_.VrefPlus));
    view_.SetEditText(SettingsEdit::VrefMoins, numbers_.Volts(state_.VrefMinus));
}

}  // namespace morvane
