// The serial port over Qt SerialPort: settings, opening and closing, reads, writes and lamps.
#pragma once

#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>
#include <string>

#include "acquisition/serial_port.h"
#include "common/unique_fd.h"
#include "serial/port_settings.h"

namespace morvane {

class BoardSimulator;

// Every event is delivered on the thread that owns the port, from its event loop, never
// inside Open, Close, Read or Write.
class ComPort : public QObject, public SerialPort {
    Q_OBJECT
  public:
    explicit ComPort(QObject* parent = nullptr);
    ~ComPort() override;

    // Takes effect at the next opening.
    PortSettings& Settings() { return settings_; }
    const PortSettings& Settings() const { return settings_; }

    // Opens the device that Settings().Port names with all the settings; returns nullopt, or
    // the failure message with the system's error number, in which case nothing is left open.
    std::optional<std::string> Open();
    // Opens `devicePath` with the same settings: the device that came back after a loss,
    // perhaps under another name.
    std::optional<std::string> OpenPath(const std::string& devicePath);
    // Discards both queues and releases the device, always; returns the message when the
    // discarding failed (the device is released all the same).
    std::optional<std::string> Close();

    bool Connected() const override { return connected_; }
    // The device has vanished: its loss is being taken or was told by DeviceLost.
    bool Lost() const { return lost_; }
    // The device path of the opening in force (the simulated board's pty for it).
    const std::string& DevicePath() const { return devicePath_; }
    // The last opening failed because no device is there (yet): missing, or a node without
    // its device behind it, rather than busy or refused.
    bool LastOpenFoundNoDevice() const;
    // The system's error number of the last opening that failed (0 after a success).
    int LastOpenError() const { return lastOpenError_; }
    PortResult Write(const std::uint8_t* data, std::size_t count) override;
    PortResult Read(std::uint8_t* buffer, std::size_t count) override;

  signals:
    void RxChar(int waiting);
    void ConnectionChanged(bool open);
    void TxLamp(bool lit);
    void RxLamp(bool lit);
    // Once per opening, when the device vanishes; the port stays open until Close().
    void DeviceLost(const QString& message);

  private:
    std::optional<std::string> OpenDevice(const std::string& path);
    std::optional<std::string> ApplyLineSettings();
    std::optional<std::string> ApplyTimeouts();
    void HoldModemLines();
    int DeviceFd() const;
    void OnReadyRead();
    void OnError(QSerialPort::SerialPortError error);
    void BeginLoss();
    void TakeLostDevice();
    void CheckTransmitQueue();
    void SetTxLamp(bool lit);
    void SetRxLamp(bool lit);

    PortSettings settings_;
    QSerialPort port_;
    std::unique_ptr<BoardSimulator> board_;
    bool connected_ = false;
    bool lost_ = false;
    // After a loss, Qt's port is closed (it would otherwise report the loss in a loop); this
    // copy of its descriptor keeps answering reads, writes and the discard with the real error.
    UniqueFd lostFd_;
    std::string devicePath_;
    int lastOpenError_ = 0;
    QTimer txDrain_;
    int txDrainChecks_ = 0;
    bool txLit_ = false;
    bool rxLit_ = false;
};

}  // namespace morvane
