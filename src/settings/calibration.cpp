// The converter calibration: VREF+ and VREF-, and History re-expressed under a new pair.
#include "plot/plot.h"
#include "settings/messages.h"
#include "settings/operator_settings.h"

namespace morvane {

namespace msg = settings_messages;

namespace {

// Every stored value is a conversion (or a mean of conversions) under the accepted pair;
// this gives the value the same count has under the working pair. The span quotient is
// taken first, then applied, so an unchanged pair leaves every value exactly as it was.
void RescaleHistory(AcquisitionState& state) {
    const double spanRatio =
        (state.VrefPlus - state.VrefMinus) / (state.VrefPlusAccepted - state.VrefMinusAccepted);
    for (ChannelValues& row : state.History) {
        for (double& value : row) {
            value = state.VrefMinus + spanRatio * (value - state.VrefMinusAccepted);
        }
    }
}

}  // namespace

void OperatorSettings::ValidateCalibration() {
    view_.StopPollAndTickTimers();

    const bool parsed = ParseInto(SettingsEdit::VrefPlus, state_.VrefPlus) &&
                        ParseInto(SettingsEdit::VrefMoins, state_.VrefMinus);
    if (!parsed) {
        RestoreCalibration();
        WriteCalibrationEdits();
        ShowMessage(msg::InvalidValue, msg::InvalidValueCaption);
    } else if (!(state_.VrefPlus > state_.VrefMinus)) {
        // A reply can still be handled while the box is open, and it converts with the
        // working pair: the refused pair must not be in force then, or a measurement taken
        // with it would reach History and the data file. The edits keep the refused texts
        // until they are rewritten below.
        RestoreCalibration();
        ShowMessage(msg::VrefPlusNotAboveVrefMinus, msg::NotAboveCaption);
    }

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
