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
        // The box comes before the restore: the refused texts and pair are what the operator
        // is told about. The poll is stopped, so at most a reply already on its way is
        // converted with the refused pair meanwhile.
        ShowMessage(msg::VrefPlusNotAboveVrefMinus, msg::NotAboveCaption);
        RestoreCalibration();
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
