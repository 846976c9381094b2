// The acquisition behind both programs: the port, the poll, the replies, the sample tick, the
// data file, and the wait for a device that vanished. Qt Core only: the window and the
// recorder without a screen drive the same loop with their own timers.
#pragma once

#include <QList>
#include <QObject>
#include <QTimer>

#include <array>
#include <optional>
#include <string>
#include <utility>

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

    // Where the device of a lost port is looked for; tests point it at sysfs fixtures.
    void SetDeviceRoots(DeviceRoots roots) { roots_ = std::move(roots); }

    // The port is open, or its device vanished and is waited for.
    bool Active() const { return port_.Connected() || waiting_; }
    bool WaitingForDevice() const { return waiting_; }
    // The device vanished and cannot be found again (a pty opened by its bare /dev/pts/N
    // path): nothing is looked for, the sweep goes on without lines until the port is closed.
    bool LossIsFinal() const { return waiting_ && !device_.CanBeFoundAgain(); }
    // The last return found the device under another name; the port setting now names it.
    bool BackUnderNewName() const { return backUnderNewName_; }

    // Opens the port with its settings; any half reply and any recording end. Returns the
    // port's failure message.
    std::optional<std::string> Open();
    // The device at `path` was not there when the port was to be opened: it is waited for as
    // one that vanished (DeviceLost with `message`, then DeviceBack once it is there and open).
    void WaitForDevice(const std::string& path, const QString& message);
    // Closes the port, ends the wait and the recording; every line written stays. Returns the
    // message of a failed discard (the port is released all the same).
    std::optional<std::string> Close();

    // The poll tick: the next request while the port is open. Returns the send's failure,
    // except when it failed because the device vanished (DeviceLost tells that once).
    std::optional<std::string> Poll();
    // The receive event with `waiting` bytes in the port's queue.
    void Receive(int waiting);
    // The sample tick: while the device is away, and after its return until every channel has
    // answered again, the sweep goes on but no line is written and nothing is reported. A
    // channel still silent after ResumeWaitPolls polls is held from then on, as any silent
    // channel. Returns the data file's failure message, once per recording.
    std::optional<std::string> Tick();

    // How often the board is polled, one channel each time.
    static constexpr int PollIntervalMs = 140;
    // How often a vanished device is looked for.
    static constexpr int DeviceCheckMs = 1000;
    // How long lines wait after a return for a channel that does not answer: until every
    // channel has been asked ten times (some ten seconds).
    static constexpr int ResumeWaitPolls = 10 * ChannelCount;
    // Polls without a single reply after which the board is told silent: five rounds of the
    // channels, some five seconds, longer than a board takes to answer once it is powered.
    static constexpr int SilentBoardPolls = 5 * ChannelCount;
    // No channel has answered for SilentBoardPolls polls while the port is open.
    bool BoardIsSilent() const { return boardSilent_; }

  signals:
    // Once per loss: the port is closed and the device waited for; the recording goes on.
    void DeviceLost(const QString& message);
    // The device is back and open with the same settings; the recording carries on once every
    // channel has answered, or ResumeWaitPolls polls later.
    void DeviceBack();
    // Lines resumed after a return with `silent` channels that have not answered since and are
    // held; told again each time one of them answers at last (empty once all have).
    void SilentAfterReturn(const QList<int>& silent);
    // The port is open but no channel has answered for SilentBoardPolls polls (a board switched
    // off behind a plugged adapter, or still starting); told once, until it answers again.
    void BoardSilent();
    // A silent board answered again.
    void BoardAnswers();
    // The device is back but could not be opened; told once per reason, the wait goes on.
    void ReopenFailed(const QString& message);

  private:
    void OnPortLost(const QString& message);
    // From here on the device is watched for until it comes back; `message` says why.
    void BeginWaiting(const QString& message);
    void LookForDevice();
    void TakeBackDevice(const std::string& path);
    // Ends the wait after a return once every channel answered, or the patience is spent.
    void CheckResume();
    QList<int> SilentSinceBack() const;
    void NoteBoardAnswers();
    // Marks the channels whose replies `Receive` just counted; true when one is new.
    bool NoteAnswers(const std::array<std::int32_t, ChannelCount>& before);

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
    DeviceRoots roots_;
    bool waiting_ = false;
    bool backUnderNewName_ = false;
    // Back from a wait, but not every channel has answered yet: a line now would hold values
    // from before the gap as if they had just been measured.
    bool resuming_ = false;
    int pollsSinceBack_ = 0;
    std::array<bool, ChannelCount> answeredSinceBack_{};
    // Lines resumed with channels still silent since the return: their first answer is told.
    bool watchingSilent_ = false;
    int pollsSinceReply_ = 0;
    bool boardSilent_ = false;
    QTimer deviceCheck_;
    std::string lastReopenFailure_;
};

// "canal 3 muet", "canaux 3, 5 muets": the channels held after a return, as both programs say it.
QString SilentChannelsText(const QList<int>& channels);

}  // namespace morvane
