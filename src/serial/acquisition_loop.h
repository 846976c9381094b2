// The acquisition behind both programs: the port, the poll, the replies, the sample tick, the
// data file, and the wait for a device that vanished. Qt Core only: the window and the
// recorder without a screen drive the same loop with their own timers.
#pragma once

#include <QObject>
#include <QTimer>

#include <optional>
#include <string>

#include "acquisition/acquisition_state.h"
#include "acquisition/board_link.h"
#include "acquisition/tick_report.h"
#include "plot/canvas.h"
#include "recording/data_file.h"
#include "serial/com_port.h"
#include "serial/device_identity.h"

namespace morvane {

class AcquisitionLoop : public QObject {
    Q_OBJECT
  public:
    // `box` shows the reception failures of Receive; it must not block the caller's timers.
    AcquisitionLoop(AcquisitionState& state, Canvas& canvas, ClockTexts& clock,
                    const NumberTexts& texts, Readouts& readouts, MessageBox& box,
                    QObject* parent = nullptr);

    ComPort& Port() { return port_; }
    DataRecorder& Recorder() { return recorder_; }
    void SetTickObserver(TickObserver* observer) { observer_ = observer; }

    // The port is open, or its device vanished and is waited for.
    bool Active() const { return port_.Connected() || waiting_; }
    bool WaitingForDevice() const { return waiting_; }

    // Opens the port with its settings; any half reply and any recording end. Returns the
    // port's failure message.
    std::optional<std::string> Open();
    // Closes the port, ends the wait and the recording; every line written stays. Returns the
    // message of a failed discard (the port is released all the same).
    std::optional<std::string> Close();

    // The poll tick: the next request while the port is open. Returns the send's failure,
    // except when it failed because the device vanished (DeviceLost tells that once).
    std::optional<std::string> Poll();
    // The receive event with `waiting` bytes in the port's queue.
    void Receive(int waiting);
    // The sample tick: while the device is away, and after its return until every channel has
    // been asked again, the sweep goes on but no line is written and nothing is reported.
    // Returns the data file's failure message, once per recording.
    std::optional<std::string> Tick();

    // How often the board is polled, one channel each time.
    static constexpr int PollIntervalMs = 140;
    // How often a vanished device is looked for.
    static constexpr int DeviceCheckMs = 1000;

  signals:
    // Once per loss: the port is closed and the device waited for; the recording goes on.
    void DeviceLost(const QString& message);
    // The device is back and open with the same settings; the recording carries on.
    void DeviceBack();
    // The device is back but could not be opened; told once per reason, the wait goes on.
    void ReopenFailed(const QString& message);

  private:
    void OnPortLost(const QString& message);
    void LookForDevice();

    AcquisitionState& state_;
    Canvas& canvas_;
    ClockTexts& clock_;
    MessageBox& box_;
    Readouts& readouts_;
    const NumberTexts& texts_;
    ComPort port_;
    ReplyAssembler assembler_;
    DataRecorder recorder_;
    TickObserver* observer_ = nullptr;
    DeviceIdentity device_;
    bool waiting_ = false;
    // Back from a wait, but not every channel has been asked yet: a line now would hold
    // values from before the gap as if they had just been measured.
    bool resuming_ = false;
    int pollsSinceBack_ = 0;
    QTimer deviceCheck_;
    std::string lastReopenFailure_;
};

}  // namespace morvane
