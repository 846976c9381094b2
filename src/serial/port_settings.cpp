// Rates, flow-control choices, device paths and failure texts of the serial line.
#include "serial/port_settings.h"

#include <charconv>

namespace morvane {

int BaudRateValue(const PortSettings& settings) {
    if (settings.BaudRate == BaudRate::Custom)
        return settings.CustomBaudRate;
    return StandardBaudRates[static_cast<std::size_t>(settings.BaudRate) - 1];
}

FlowChoice FlowChoiceOf(const PortSettings& s) {
    const bool anyXonXoff = s.XonXoffIn || s.XonXoffOut;
    if (s.ControlRTS == ControlRTS::Handshake && s.OutCTSFlow && !anyXonXoff) {
        return FlowChoice::Hardware;
    }
    if (s.ControlRTS == ControlRTS::Disable && !s.OutCTSFlow && s.XonXoffIn && s.XonXoffOut) {
        return FlowChoice::Software;
    }
    const bool anyOn = s.ControlRTS == ControlRTS::Handshake || s.OutCTSFlow || anyXonXoff;
    return anyOn ? FlowChoice::Custom : FlowChoice::None;
}

void ApplyFlowChoice(PortSettings& s, FlowChoice choice) {
    switch (choice) {
        case FlowChoice::Hardware:
            s.ControlRTS = ControlRTS::Handshake;
            s.OutCTSFlow = true;
            s.XonXoffIn = s.XonXoffOut = false;
            break;
        case FlowChoice::Software:
            s.ControlRTS = ControlRTS::Disable;
            s.OutCTSFlow = false;
            s.XonXoffIn = s.XonXoffOut = true;
            break;
        case FlowChoice::None:
            s.ControlRTS = ControlRTS::Disable;
            s.OutCTSFlow = false;
            s.XonXoffIn = s.XonXoffOut = false;
            break;
        case FlowChoice::Custom:
            break;
    }
}

namespace {

// The n of "COMn" (case-insensitive, n >= 1), or 0 when the name is not of that form.
int ComNumber(const std::string& name) {
    if (name.size() < 4)
        return 0;
    for (std::size_t i = 0; i < 3; ++i) {
        if ((name[i] | 0x20) != "com"[i])
            return 0;
    }
    int number = 0;
    const char* end = name.data() + name.size();
    const auto [ptr, ec] = std::from_chars(name.data() + 3, end, number);
    if (ec != std::errc() || ptr != end || number < 1)
        return 0;
    return number;
}

}  // namespace

std::string DevicePathFor(const std::string& portName) {
    if (!portName.empty() && portName.front() == '/')
        return portName;
    if (const int n = ComNumber(portName); n > 0)
        return "/dev/ttyS" + std::to_string(n - 1);
    return "/dev/" + portName;
}

std::string PortErrorMessage(std::string_view text, int errorNumber) {
    return std::string(text) + " (win error code: " + std::to_string(errorNumber) + ")";
}

}  // namespace morvane
