// The serial line's settings with their defaults, port names, and the setup dialog's flow-control
// choices; plain C++ so that the rules can be checked without a window.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace morvane {

// The name under which the simulated board appears among the ports.
inline constexpr char SimulatedBoardName[] = "Carte simulée (démonstration)";

enum class BaudRate {
    Custom,
    Br110,
    Br300,
    Br600,
    Br1200,
    Br2400,
    Br4800,
    Br9600,
    Br14400,
    Br19200,
    Br38400,
    Br56000,
    Br57600,
    Br115200,
    Br128000,
    Br256000,
};
enum class StopBits { One, OneAndHalf, Two };
enum class Parity { None, Odd, Even, Mark, Space };
enum class ControlDTR { Disable, Enable, Handshake };
enum class ControlRTS { Disable, Enable, Handshake, Toggle };

struct PortSettings {
    std::string Port = "COM1";
    morvane::BaudRate BaudRate = morvane::BaudRate::Br9600;
    int CustomBaudRate = 9600;  // used only when BaudRate is Custom
    int DataBits = 8;           // 5..8
    morvane::StopBits StopBits = morvane::StopBits::One;
    morvane::Parity Parity = morvane::Parity::None;
    bool ParityCheck = false;
    bool ParityReplace = false;
    // Flow control: none, with DTR and RTS held off.
    bool OutCTSFlow = false;
    bool OutDSRFlow = false;
    morvane::ControlDTR ControlDTR = morvane::ControlDTR::Disable;
    morvane::ControlRTS ControlRTS = morvane::ControlRTS::Disable;
    bool XonXoffOut = false;
    bool XonXoffIn = false;
    bool DSRSensitivity = false;
    bool TxContinueOnXoff = false;
    char XonChar = 17;
    char XoffChar = 19;
    bool DiscardNull = false;  // a reply byte may be zero
    int InputBufferSize = 1024;
    int OutputBufferSize = 1024;
    // A write gives up after WriteTotalMultiplier ms per byte plus WriteTotalConstant ms.
    int WriteTotalMultiplier = 100;
    int WriteTotalConstant = 1000;
};

// The standard rates in the order of the setup dialog's list (after "Custom").
inline constexpr std::array<int, 15> StandardBaudRates = {110,   300,   600,    1200,   2400,
                                                          4800,  9600,  14400,  19200,  38400,
                                                          56000, 57600, 115200, 128000, 256000};

// The rate in bit/s that the settings ask for (CustomBaudRate for Custom).
int BaudRateValue(const PortSettings& settings);

// The setup dialog's "Flow control" choices, in list order.
enum class FlowChoice { Hardware, Software, None, Custom };

// The choice that describes the settings' RTS, CTS and XON/XOFF fields.
FlowChoice FlowChoiceOf(const PortSettings& settings);
// Sets RTS, CTS and XON/XOFF for a choice; Custom leaves them. DTR and DSR are never touched.
void ApplyFlowChoice(PortSettings& settings, FlowChoice choice);

// "COMn" names /dev/ttyS(n-1); an absolute path is used as it is; any other name is looked
// up under /dev.
std::string DevicePathFor(const std::string& portName);

// A failure message as the operator sees it: "<text> (win error code: <n>)".
std::string PortErrorMessage(std::string_view text, int errorNumber);

}  // namespace morvane
