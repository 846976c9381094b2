// The recorder's acquisition: the loop the window drives, driven by two timers of its own, with
// the status line in place of the readouts and the message boxes.
#pragma once

#include <QObject>
#include <QTimer>

#include "acquisition/acquisition_state.h"
#include "acquisition/tick_report.h"
#include "plot/raster_canvas.h"
#include "qtcore_shared/clock_watch.h"
#include "qtcore_shared/locale_texts.h"
#include "recorder/options.h"
#include "recorder/status_logger.h"
#include "serial/acquisition_loop.h"
#include "serial/wall_clock_ticks.h"

namespace morvane {

// Told after each sample tick while the device is there: the lines in the file so far, then
// what the tick measured.
class TickFollower {
  public:
    virtual ~TickFollower() = default;
    virtual void OnTick(const TickReport& report, std::uint64_t linesWritten) = 0;
    // The device vanished and is waited for; it is back.
    virtual void OnDeviceAbsent() {}
    virtual void OnDeviceBack() {}
    // The board is there, but no channel answers; it answers again.
    virtual void OnBoardSilent() {}
    virtual void OnBoardAnswers() {}
    // The wall clock cannot be right (told at the start and while it lasts), or has become
    // plausible: the measurements go on, dated by that clock.
    virtual void OnClockPlausible(bool /*plausible*/) {}
};

class HeadlessAcquisition final : public QObject,
                                  private Readouts,
                                  private MessageBox,
                                  private TickObserver {
    Q_OBJECT
  public:
    HeadlessAcquisition(const RecorderOptions& options, StatusLogger& status,
                        TickFollower& follower, const NumberTexts& texts);

    enum class StartOutcome {
        Started,
        Failed,   // the port or the file could not be opened: worth another try later
        Refused,  // the output names a file that is not a data file: the options must change
    };
    // Opens the port, starts the data file when one is asked for, and starts polling and
    // ticking. When it cannot begin, the reason is told to the status.
    StartOutcome Start();
    // Called from the event loop, so never in the middle of a line: every line written is whole.
    void Stop();

  private:
    void SetReadout(int, const std::string&) override {}
    void Show(const std::string& text, const std::string& caption) override;
    void OnTick(const TickReport& report) override;
    void Poll();
    void Tick();
    bool StartFile();
    void WatchTheClock();

    const RecorderOptions& options_;
    StatusLogger& status_;
    TickFollower& follower_;
    AcquisitionState state_;
    RasterCanvas canvas_;
    FileClockTexts clock_;
    AcquisitionLoop loop_;
    QTimer pollTimer_;
    WallClockTicks tickTimer_;
    ClockWatch clockWatch_;
    std::string lastFileFailure_;  // why the data file could not be started, while it cannot
    std::uint64_t ticksWithoutFile_ = 0;
};

}  // namespace morvane
