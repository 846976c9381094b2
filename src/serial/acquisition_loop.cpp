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
    // A new run: values from before it were measured on a board that may since have changed.
    state_.MeasuredSinceStart.fill(false);
    pollsSinceReply_ = 0;
    boardSilent_ = false;
    device_ = IdentityOf(port_.DevicePath(), roots_);
    backUnderNewName_ = false;
    return std::nullopt;
}

void AcquisitionLoop::WaitForDevice(const std::string& path, const QString& message) {
    assembler_.Discard();
    state_.MeasuredSinceStart.fill(false);
    device_ = IdentityOf(path, roots_);
    backUnderNewName_ = false;
    BeginWaiting(message);
}

void AcquisitionLoop::BeginWaiting(const QString& message) {
    // An absent board is told as absent, not as silent.
    pollsSinceReply_ = 0;
    boardSilent_ = false;
    waiting_ = true;
    resuming_ = false;
    watchingSilent_ = false;
    lastReopenFailure_.clear();
    if (device_.CanBeFoundAgain())
        deviceCheck_.start();
    emit DeviceLost(message);
}

std::optional<std::string> AcquisitionLoop::Close() {
    deviceCheck_.stop();
    waiting_ = false;
    resuming_ = false;
    watchingSilent_ = false;
    boardSilent_ = false;
    pollsSinceReply_ = 0;
    lastReopenFailure_.clear();
    auto error = port_.Close();
    assembler_.Discard();
    recorder_.StopRecording();
    return error;
}

std::optional<std::string> AcquisitionLoop::Poll() {
    if (resuming_ && port_.Connected())
        ++pollsSinceBack_;
    if (port_.Connected() && ++pollsSinceReply_ == SilentBoardPolls) {
        boardSilent_ = true;
        emit BoardSilent();
    }
    auto error = PollBoard(state_, assembler_, port_);
    if (error && port_.Lost())
        return std::nullopt;
    return error;
}

void AcquisitionLoop::Receive(int waiting) {
    const auto before = state_.SampleCount;
    ReceiveReply(state_, assembler_, port_, waiting, readouts_, box_, texts_);
    if (state_.SampleCount != before)
        NoteBoardAnswers();
    if (!resuming_ && !watchingSilent_)
        return;
    if (NoteAnswers(before) && watchingSilent_) {
        const QList<int> silent = SilentSinceBack();
        watchingSilent_ = !silent.isEmpty();
        emit SilentAfterReturn(silent);
    }
}

void AcquisitionLoop::NoteBoardAnswers() {
    pollsSinceReply_ = 0;
    if (!boardSilent_)
        return;
    boardSilent_ = false;
    emit BoardAnswers();
}

bool AcquisitionLoop::NoteAnswers(const std::array<std::int32_t, ChannelCount>& before) {
    bool newAnswer = false;
    for (std::size_t ch = 0; ch < ChannelCount; ++ch) {
        if (state_.SampleCount[ch] != before[ch] && !answeredSinceBack_[ch]) {
            answeredSinceBack_[ch] = true;
            newAnswer = true;
        }
    }
    return newAnswer;
}

QList<int> AcquisitionLoop::SilentSinceBack() const {
    QList<int> silent;
    for (int ch = 0; ch < ChannelCount; ++ch) {
        if (!answeredSinceBack_[static_cast<std::size_t>(ch)])
            silent.append(ch);
    }
    return silent;
}

void AcquisitionLoop::CheckResume() {
    const QList<int> silent = SilentSinceBack();
    if (!silent.isEmpty() && pollsSinceBack_ < ResumeWaitPolls)
        return;
    resuming_ = false;
    watchingSilent_ = !silent.isEmpty();
    if (watchingSilent_)
        emit SilentAfterReturn(silent);
}

std::optional<std::string> AcquisitionLoop::Tick() {
    const auto counts = state_.SampleCount;
    if (resuming_)
        CheckResume();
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
        for (std::size_t ch = 0; ch < ChannelCount; ++ch)
            report.NeverMeasured[ch] = !state_.MeasuredSinceStart[ch];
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
    BeginWaiting(message);
}

void AcquisitionLoop::LookForDevice() {
    const auto path = FindDevice(device_, roots_);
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
    TakeBackDevice(*path);
}

void AcquisitionLoop::TakeBackDevice(const std::string& path) {
    deviceCheck_.stop();
    waiting_ = false;
    resuming_ = true;
    watchingSilent_ = false;
    pollsSinceBack_ = 0;
    pollsSinceReply_ = 0;
    answeredSinceBack_.fill(false);
    // Whatever was gathered before the loss must not be averaged with what comes after it.
    state_.SampleCount.fill(0);
    state_.SampleSum.fill(0.0);
    lastReopenFailure_.clear();
    assembler_.Discard();
    // A later closing and opening must open this device, not whatever takes the old name.
    backUnderNewName_ = path != device_.path;
    if (backUnderNewName_) {
        device_.path = path;
        port_.Settings().Port = path;
    }
    emit DeviceBack();
}

QString SilentChannelsText(const QList<int>& channels) {
    QStringList numbers;
    for (int ch : channels)
        numbers.append(QString::number(ch));
    if (channels.size() == 1)
        return QStringLiteral("canal %1 muet").arg(numbers[0]);
    return QStringLiteral("canaux %1 muets").arg(numbers.join(QStringLiteral(", ")));
}

}  // namespace morvane
