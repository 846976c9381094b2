// The plotted channel and its vertical scale, and what the three validations share.
#include "settings/operator_settings.h"

#include <cmath>
#include <string>

#include "plot/axis_labels.h"
#include "plot/plot.h"
#include "settings/messages.h"

namespace morvane {

namespace msg = settings_messages;

OperatorSettings::OperatorSettings(AcquisitionState& state, Canvas& canvas, SettingsView& view,
                                   MessageBox& box, const NumberTexts& numbers)
    : state_(state), canvas_(canvas), view_(view), box_(box), numbers_(numbers) {}

void OperatorSettings::SelectChannel(int index) {
    state_.SelectedChannel = index;
    view_.SetScaleGroupCaption("Echelle Canal " + std::to_string(index));
    ShowVoltageLabels();
    // Whatever was typed for the previous channel and not validated is dropped here.
    WriteScaleEdits(index);
    RepaintTrace();
}

void OperatorSettings::ValidateScale() {
    const int s = state_.SelectedChannel;

    const bool parsed =
        ParseInto(SettingsEdit::VmaxEdit1, state_.Vmax[s], state_.VmaxAccepted[s], 3) &&
        ParseInto(SettingsEdit::VminEdit2, state_.Vmin[s], state_.VminAccepted[s], 3);
    if (!parsed) {
        // Both values go back, even one that was read: a scale is validated as a pair.
        RestoreScale(s);
        WriteScaleEdits(s);
        ShowMessage(msg::InvalidValue, msg::InvalidValueCaption);
    } else if (!(state_.Vmax[s] > state_.Vmin[s])) {
        // The refused texts stay in the edits while the box is open, so the operator sees
        // what was wrong; the scale goes back first, as the ticks go on behind the box and
        // map their values with it.
        RestoreScale(s);
        ShowMessage(msg::VmaxNotAboveVmin, msg::NotAboveCaption);
    } else if (!std::isfinite(state_.Vmax[s] - state_.Vmin[s])) {
        // The refused texts stay in the edits too, but the scale goes back before the box:
        // no step may ever work with an infinite span.
        RestoreScale(s);
        ShowMessage(msg::ScaleSpanOutOfRange, msg::SpanCaption);
    }

    state_.VmaxAccepted[s] = state_.Vmax[s];
    state_.VminAccepted[s] = state_.Vmin[s];
    state_.DivisionVolts[s] = (state_.Vmax[s] - state_.Vmin[s]) * 0.125;
    WriteScaleEdits(s);
    ShowVoltageLabels();
    RepaintTrace();
}

void OperatorSettings::RestoreScale(int channel) {
    state_.Vmax[channel] = state_.VmaxAccepted[channel];
    state_.Vmin[channel] = state_.VminAccepted[channel];
}

// Leaves `target` untouched when the text is not a number. A text that is still exactly what
// the accepted value was written as stands for that value, not for its rounded form: 4,0965
// shown as 4,097 must not become 4,097 at the next validation of an untouched box.
bool OperatorSettings::ParseInto(SettingsEdit edit, double& target, double accepted,
                                 int shownDecimals) {
    const std::string text = view_.EditText(edit);
    if (text == FormatFixed(accepted, shownDecimals, numbers_.separator)) {
        target = accepted;
        return true;
    }
    const auto value = numbers_.Parse(text);
    if (!value)
        return false;
    target = *value;
    return true;
}

void OperatorSettings::ShowMessage(const char* text, const char* caption) {
    box_.Show(text, caption);
}

void OperatorSettings::WriteScaleEdits(int channel) {
    view_.SetEditText(SettingsEdit::VmaxEdit1, numbers_.Volts(state_.Vmax[channel]));
    view_.SetEditText(SettingsEdit::VminEdit2, numbers_.Volts(state_.Vmin[channel]));
}

void OperatorSettings::ShowVoltageLabels() {
    view_.SetVoltageLabels(VoltageLabelTexts(state_, numbers_));
}

void OperatorSettings::RepaintTrace() {
    RedrawTrace(canvas_, state_);
    view_.PlotChanged();
}

}  // namespace morvane
