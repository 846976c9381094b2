// Opening sequence, failure messages, reads, timed writes, lamps and loss of the device.
#include "serial/com_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>

#include "serial/board_simulator.h"

namespace morvane {

namespace {

using Clock = std::chrono::steady_clock;

// Qt reports why an opening failed as its own enum; the operator is owed the system's number,
// which a plain open() of the same device tells. 0 when that open succeeds.
int ProbeOpenError(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    return fd.Valid() ? 0 : errno;
}

std::optional<QSerialPort::DataBits> ToQt(int dataBits) {
    if (dataBits < 5 || dataBits > 8)
        return std::nullopt;
    return static_cast<QSerialPort::DataBits>(dataBits);
}

QSerialPort::Parity ToQt(Parity parity) {
    switch (parity) {
        case Parity::Odd:
            return QSerialPort::OddParity;
        case Parity::Even:
            return QSerialPort::EvenParity;
        case Parity::Mark:
            return QSerialPort::MarkParity;
        case Parity::Space:
            return QSerialPort::SpaceParity;
        case Parity::None:
            break;
    }
    return QSerialPort::NoParity;
}

QSerialPort::FlowControl FlowControlOf(const PortSettings& s) {
    if (s.OutCTSFlow || s.ControlRTS == ControlRTS::Handshake)
        return QSerialPort::HardwareControl;
    if (s.XonXoffIn || s.XonXoffOut)
        return QSerialPort::SoftwareControl;
    return QSerialPort::NoFlowControl;
}

bool HungUp(int fd) {
    pollfd state{fd, POLLIN, 0};
    return ::poll(&state, 1, 0) > 0 && (state.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

int ErrnoOr(int fallback) {
    return errno != 0 ? errno : fallback;
}

// The errors of a device that is no longer there, as opposed to one that refused a byte.
bool DeviceGoneError(int error) {
    return error == EIO || error == ENXIO || error == ENODEV;
}

// The output queue is looked at every TxDrainStepMs while it empties, at most TxDrainChecks
// times until it is seen empty: a line whose handshake never lets the bytes go (CTS never
// raised) must not wake the program 200 times a second for as long as the port stays open.
// Each later write looks once more, and the TX lamp stays lit while bytes are stuck.
constexpr int TxDrainStepMs = 5;
constexpr int TxDrainChecks = 20;

}  // namespace

ComPort::ComPort(QObject* parent) : QObject(parent) {
    // Queued, so that a receive event never runs inside Write's wait or another handler.
    connect(&port_, &QSerialPort::readyRead, this, &ComPort::OnReadyRead, Qt::QueuedConnection);
    connect(&port_, &QSerialPort::errorOccurred, this, &ComPort::OnError);
    txDrain_.setSingleShot(true);
    connect(&txDrain_, &QTimer::timeout, this, &ComPort::CheckTransmitQueue);
}

ComPort::~ComPort() {
    if (port_.isOpen())
        port_.close();
}

std::optional<std::string> ComPort::Open() {
    if (connected_)
        return std::nullopt;
    std::string path = DevicePathFor(settings_.Port);
    if (settings_.Port == SimulatedBoardName) {
        board_ = std::make_unique<BoardSimulator>();
        if (auto failure = board_->Start()) {
            board_.reset();
            return failure;
        }
        path = board_->SlavePath().toStdString();
    }
    auto failure = OpenPath(path);
    if (failure)
        board_.reset();
    return failure;
}

std::optional<std::string> ComPort::OpenPath(const std::string& path) {
    if (connected_)
        return std::nullopt;
    if (auto failure = OpenDevice(path))
        return failure;
    auto failure = ApplyLineSettings();
    if (!failure)
        failure = ApplyTimeouts();
    if (failure) {
        port_.close();
        return failure;
    }
    HoldModemLines();
    devicePath_ = path;
    // A stall of the previous opening must not leave this one without queue checks.
    txDrainChecks_ = 0;
    connected_ = true;
    lost_ = false;
    emit ConnectionChanged(true);
    return std::nullopt;
}

std::optional<std::string> ComPort::OpenDevice(const std::string& path) {
    port_.setPortName(QString::fromStdString(path));
    lastOpenError_ = 0;
    if (port_.open(QIODevice::ReadWrite))
        return std::nullopt;
    const bool lockRefused = port_.error() == QSerialPort::PermissionError;
    port_.clearError();
    int error = ProbeOpenError(path);
    // The device opens, so Qt was refused the lock file of a port that someone holds.
    if (error == 0)
        error = lockRefused ? EBUSY : EIO;
    lastOpenError_ = error;
    return PortErrorMessage("Unable to open com port", error);
}

std::optional<std::string> ComPort::ApplyLineSettings() {
    const auto dataBits = ToQt(settings_.DataBits);
    // termios has no one-and-a-half stop bits; Qt would quietly use two.
    if (!dataBits || settings_.StopBits == StopBits::OneAndHalf) {
        return PortErrorMessage("SetCommState function failed", EINVAL);
    }
    const auto stopBits =
        settings_.StopBits == StopBits::Two ? QSerialPort::TwoStop : QSerialPort::OneStop;
    errno = 0;
    const bool applied = port_.setBaudRate(BaudRateValue(settings_)) &&
                         port_.setDataBits(*dataBits) && port_.setParity(ToQt(settings_.Parity)) &&
                         port_.setStopBits(stopBits) &&
                         port_.setFlowControl(FlowControlOf(settings_));
    if (applied)
        return std::nullopt;
    const int error = ErrnoOr(EINVAL);
    port_.clearError();
    return PortErrorMessage("SetCommState function failed", error);
}

std::optional<std::string> ComPort::ApplyTimeouts() {
    // Reads return at once with what has arrived; writes are timed by Write itself.
    termios line{};
    if (::tcgetattr(port_.handle(), &line) != 0) {
        return PortErrorMessage("SetCommTimeouts failed", errno);
    }
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    if (::tcsetattr(port_.handle(), TCSANOW, &line) != 0) {
        return PortErrorMessage("SetCommTimeouts failed", errno);
    }
    return std::nullopt;
}

void ComPort::HoldModemLines() {
    // A pty has no modem lines: refusing them is not a failure of the opening.
    port_.setDataTerminalReady(settings_.ControlDTR != ControlDTR::Disable);
    if (FlowControlOf(settings_) != QSerialPort::HardwareControl) {
        port_.setRequestToSend(settings_.ControlRTS == ControlRTS::Enable);
    }
    port_.clearError();
}

std::optional<std::string> ComPort::Close() {
    if (!connected_)
        return std::nullopt;
    std::optional<std::string> failure;
    if (::tcflush(DeviceFd(), TCIOFLUSH) != 0) {
        failure = PortErrorMessage("PurgeComm function failed", errno);
    }
    // Released even when the discard failed: an unplugged device must not stay open for ever.
    txDrain_.stop();
    txDrainChecks_ = 0;
    if (port_.isOpen())
        port_.close();
    lostFd_.Reset();
    board_.reset();
    devicePath_.clear();
    connected_ = false;
    lost_ = false;
    SetTxLamp(false);
    SetRxLamp(false);
    emit ConnectionChanged(false);
    return failure;
}

bool ComPort::LastOpenFoundNoDevice() const {
    return lastOpenError_ == ENOENT || DeviceGoneError(lastOpenError_);
}

int ComPort::DeviceFd() const {
    return lostFd_.Valid() ? lostFd_.Get() : port_.handle();
}

PortResult ComPort::Write(const std::uint8_t* data, std::size_t count) {
    if (!connected_)
        return {0, PortErrorMessage("WriteFile function failed", EBADF)};
    SetTxLamp(true);
    const auto allowed =
        std::chrono::milliseconds(settings_.WriteTotalMultiplier * static_cast<long long>(count) +
                                  settings_.WriteTotalConstant);
    const auto deadline = Clock::now() + allowed;
    const int fd = DeviceFd();
    std::size_t done = 0;
    while (done < count) {
        const ssize_t written = ::write(fd, data + done, count - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EINTR) {
            const int error = errno;
            // A write can find the device gone before Qt tells of it: the loss is taken here,
            // and told once by DeviceLost.
            if (DeviceGoneError(error) || HungUp(fd))
                BeginLoss();
            txDrain_.start(0);
            return {done, PortErrorMessage("WriteFile function failed", error)};
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;  // timed out: the count tells what went
        pollfd ready{fd, POLLOUT, 0};
        ::poll(&ready, 1, static_cast<int>(left.count()));
    }
    // Mostly the queue is empty already (a pty, a fast adapter): the lamp goes dark within
    // this same handler, with no timer waking the program again for it.
    CheckTransmitQueue();
    return {done, std::nullopt};
}

PortResult ComPort::Read(std::uint8_t* buffer, std::size_t count) {
    if (!connected_)
        return {0, PortErrorMessage("ReadFile function failed", EBADF)};
    if (lost_ && lostFd_.Valid()) {
        const ssize_t got = ::read(lostFd_.Get(), buffer, count);
        if (got < 0 && errno != EAGAIN) {
            return {0, PortErrorMessage("ReadFile function failed", errno)};
        }
        return {static_cast<std::size_t>(got > 0 ? got : 0), std::nullopt};
    }
    const qint64 got = port_.read(reinterpret_cast<char*>(buffer), static_cast<qint64>(count));
    if (got < 0)
        return {0, PortErrorMessage("ReadFile function failed", EIO)};
    if (port_.bytesAvailable() == 0)
        SetRxLamp(false);
    return {static_cast<std::size_t>(got), std::nullopt};
}

void ComPort::OnReadyRead() {
    if (!connected_ || lost_)
        return;
    const qint64 waiting = port_.bytesAvailable();
    if (waiting <= 0)
        return;
    SetRxLamp(true);
    emit RxChar(static_cast<int>(std::min<qint64>(waiting, INT_MAX)));
}

void ComPort::OnError(QSerialPort::SerialPortError error) {
    if (!connected_ || lost_)
        return;
    // A pty whose master closed reads as end of file, which Qt calls a read error.
    const bool gone = error == QSerialPort::ResourceError ||
                      (error == QSerialPort::ReadError && HungUp(port_.handle()));
    if (gone)
        BeginLoss();
}

void ComPort::BeginLoss() {
    if (lost_)
        return;
    lost_ = true;
    // Qt may be inside its own notification here: the port is let go of from the event loop.
    QMetaObject::invokeMethod(this, &ComPort::TakeLostDevice, Qt::QueuedConnection);
}

void ComPort::TakeLostDevice() {
    if (!connected_ || !lost_ || lostFd_.Valid() || !port_.isOpen())
        return;
    lostFd_.Reset(::fcntl(port_.handle(), F_DUPFD_CLOEXEC, 0));
    port_.close();
    emit DeviceLost(QStringLiteral("Liaison série perdue : le périphérique %1 a disparu.")
                        .arg(QString::fromStdString(settings_.Port)));
}

void ComPort::CheckTransmitQueue() {
    int queued = 0;
    if (connected_ && ::ioctl(DeviceFd(), TIOCOUTQ, &queued) == 0 && queued > 0) {
        if (++txDrainChecks_ <= TxDrainChecks)
            txDrain_.start(TxDrainStepMs);
        return;
    }
    txDrainChecks_ = 0;
    SetTxLamp(false);
}

void ComPort::SetTxLamp(bool lit) {
    if (txLit_ == lit)
        return;
    txLit_ = lit;
    emit TxLamp(lit);
}

void ComPort::SetRxLamp(bool lit) {
    if (rxLit_ == lit)
        return;
    rxLit_ = lit;
    emit RxLamp(lit);
}

}  // namespace morvane
