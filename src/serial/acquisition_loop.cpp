// One acquisition loop for the window and the recorder.
#include "serial/acquisition_loop.h"

#include "acquisition/sample_tick.h"

namespace morvane {

AcquisitionLoop::AcquisitionLoop(AcquisitionState& state, Canvas& canvas, ClockTexts& clock,
                                 const NumberTexts& texts, Readouts& readouts, MessageBox& box,
                                 QObject* parent)
    : QObject(parent),
      state_(state),
      canvas_(canvas),
      clock_(clock),
      box_(box),
      readouts_(readouts),
      texts_(texts),
      recorder_(state, clock, texts) {
    deviceCheck_.setInterval(DeviceCheckMs);
    connect(&deviceCheck_, &QTimer::timeout, this, &AcquisitionLoop::LookForDevice);
    connect(&port_, &ComPort::DeviceLost, this, &AcquisitionLoop::OnPortLost);
}

std::optional<std::string> AcquisitionLoop::Open() {
    if (auto error = port_.Open())
        return error;
    // Bytes of a reply begun before the port was opened belong to nobody.
    assembler_.Discard();
    recorder_.StopRecording();
    device_ = IdentityOf(port_.DevicePath());
    return std::nullopt;
}

std::optional<std::string> AcquisitionLoop::Close() {
    deviceCheck_.stop();
    waiting_ = false;
    resuming_ = false;
    lastReopenFailure_.clear();
    auto error = port_.Close();
    assembler_.Discard();
    recorder_.StopRecording();
    return error;
}

std::optional<std::string> AcquisitionLoop::Poll() {
    if (resuming_ && port_.Connected())
        ++pollsSinceBack_;
    auto error = PollBoard(state_, assembler_, port_);
    if (error && port_.Lost())
        return std::nullopt;
    return error;
}

void AcquisitionLoop::Receive(int waiting) {
    ReceiveReply(state_, assembler_, port_, waiting, readouts_, box_, texts_);
}

std::optional<std::string> AcquisitionLoop::Tick() {
    const auto counts = state_.SampleCount;
    // One poll more than the channels, so that the last one's reply has had its time.
    if (resuming_ && pollsSinceBack_ > ChannelCount)
        resuming_ = false;
    const bool measuring = !waiting_ && !resuming_;
    // One reading of the clock serves the line and the report, so that both tell one moment
    // however long the line takes to reach the disk.
    const ClockReading now = clock_.Read();
    auto error = SampleTick(state_, canvas_, recorder_, measuring, &now);
    if (measuring && observer_ != nullptr) {
        TickReport report;
        report.Time = now.Time;
        report.Volts = state_.History[static_cast<std::size_t>(state_.SweepX)];
        for (std::size_t ch = 0; ch < ChannelCount; ++ch)
            report.Measured[ch] = counts[ch] != 0;
        observer_->OnTick(report);
    }
    return error;
}

void AcquisitionLoop::OnPortLost(const QString& message) {
    if (!port_.Connected() || waiting_)
        return;
    // Discarding the queues of a vanished device fails by nature; the loss says it all.
    port_.Close();
    assembler_.Discard();
    waiting_ = true;
    lastReopenFailure_.clear();
    deviceCheck_.start();
    emit DeviceLost(message);
}

void AcquisitionLoop::LookForDevice() {
    const auto path = FindDevice(device_);
    if (!path)
        return;
    if (auto failure = port_.OpenPath(*path)) {
        // A device node that is there but not ready yet (a pty without its other side, an
        // adapter still being set up) is not back; anything else is said once.
        if (port_.LastOpenFoundNoDevice())
            return;
        if (*failure != lastReopenFailure_) {
            lastReopenFailure_ = *failure;
            emit ReopenFailed(QString::fromStdString(*failure));
        }
        return;
    }
    deviceCheck_.stop();
    waiting_ = false;
    resuming_ = true;
    pollsSinceBack_ = 0;
    lastReopenFailure_.clear();
    assembler_.Discard();
    emit DeviceBack();
}

}  // namespace morvane
