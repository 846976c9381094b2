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

}  // namespace

void OperatorSettings::ValidateCalibration() {
    view_.StopPollAndTickTimers();

    const bool parsed =
        ParseInto(SettingsEdit::VrefPlus, state_.VrefPlus, state_.VrefPlusAccepted, 3) &&
        ParseInto(SettingsEdit::VrefMoins, state_.VrefMinus, state_.VrefMinusAccepted, 3);
    if (!parsed) {
        RestoreCalibration();
        WriteCalibrationEdits();
        ShowMessage(msg::InvalidValue, msg::InvalidValueCaption);
    } else if (!(state_.VrefPlus > state_.VrefMinus)) {
        // The box comes before the restore: the refused texts and pair are what the operator
        // is told about. The poll is stopped, so at most a reply already on its way is
        // converted with the refused pair meanwhile.
        ShowMessage(msg::VrefPlusNotAboveVrefMinus, msg::NotAboveCaption);
        RestoreCalibration();
    } else if (!SpansFit(state_)) {
        // Here the pair goes back before the box, the refused texts staying in the edits: a
        // reply on its way would be converted to an infinity with the refused pair.
        RestoreCalibration();
        ShowMessage(msg::VrefSpanOutOfRange, msg::SpanCaption);
    }

    // Even a quotient of exactly 1 moves values by rounding when VREF- is not 0: an unchanged
    // pair must leave History exactly as it is.
    if (PairChanged(state_))
        RescaleHistory(state_);
    state_.VrefPlusAccepted = state_.VrefPlus;
    state_.VrefMinusAccepted = state_.VrefMinus;
    WriteCalibrationEdits();
    RepaintTrace();
    view_.StartPollAndTickTimers();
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
