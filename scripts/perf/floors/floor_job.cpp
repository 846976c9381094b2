// floor-job: the least a Qt 6 Widgets program costs to do Morvane's visible job and nothing more.
// A window of Morvane's size polls a board on a serial line every 140 ms, shows each reply in
// one of seven disabled line edits, writes a clock label every second and draws one short trace
// segment every second, repainting only that segment.
#include <unistd.h>

#include <QApplication>
#include <QDateTime>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPaintEvent>
#include <QPainter>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <cstdio>

#include "raw_line.h"

namespace {

constexpr int ChannelCount = 7;
constexpr double FullScaleCount = 261888.0;  // 5 V at the board's converter
constexpr int PlotWidth = 481;
constexpr int PlotHeight = 321;

QFont BoldFont(int pixelSize) {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(pixelSize);
    font.setBold(true);
    return font;
}

// The trace: a retained image, one segment drawn into it a second, only that segment repainted.
class Trace : public QWidget {
  public:
    explicit Trace(QWidget* parent)
        : QWidget(parent), image_(PlotWidth, PlotHeight, QImage::Format_RGB32) {
        image_.fill(Qt::white);
        setFixedSize(PlotWidth, PlotHeight);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    void AddPoint(double volts) {
        const int x = column_ % (PlotWidth - 1) + 1;
        const int y = PlotHeight - 1 - static_cast<int>(volts / 5.0 * (PlotHeight - 1));
        if (x == 1)
            lastY_ = y;
        QPainter painter(&image_);
        painter.setPen(Qt::red);
        painter.drawLine(x - 1, lastY_, x, y);
        update(QRect(QPoint(x - 1, std::min(lastY_, y)), QPoint(x, std::max(lastY_, y))));
        lastY_ = y;
        ++column_;
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter(this).drawImage(event->rect(), image_, event->rect());
    }

  private:
    QImage image_;
    int column_ = 0;
    int lastY_ = PlotHeight - 1;
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const int fd = OpenLineFromArguments(argc, argv);

    QWidget window;
    window.setWindowTitle(QStringLiteral("floor-job"));
    window.resize(775, 502);
    auto* trace = new Trace(&window);
    trace->move(72, 96);
    auto* clock = new QLabel(&window);
    clock->setFont(BoldFont(16));
    clock->setGeometry(440, 56, 110, 20);
    std::array<QLineEdit*, ChannelCount> readouts{};
    for (int k = 0; k < ChannelCount; ++k) {
        readouts[k] = new QLineEdit(QStringLiteral("0,000"), &window);
        readouts[k]->setGeometry(712, 24 + 32 * k, 49, 24);
        readouts[k]->setFont(BoldFont(13));
        readouts[k]->setEnabled(false);
    }

    // Morvane's three timers, precise as the job needs: seven polls must fit in one second.
    std::uint8_t channel = ChannelCount - 1;
    std::array<std::uint8_t, 3> reply{};
    std::size_t have = 0;
    std::array<double, ChannelCount> volts{};
    const QLocale locale;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    poll.setInterval(140);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        channel = static_cast<std::uint8_t>((channel + 1) % ChannelCount);
        have = 0;
        if (::write(fd, &channel, 1) != 1)
            std::perror("write");
    });
    QSocketNotifier replies(fd, QSocketNotifier::Read);
    QObject::connect(&replies, &QSocketNotifier::activated, [&] {
        std::uint8_t bytes[64];
        ssize_t got = 0;
        while ((got = ::read(fd, bytes, sizeof bytes)) > 0) {
            for (ssize_t i = 0; i < got && have < reply.size(); ++i)
                reply[have++] = bytes[i];
        }
        if (have != reply.size())
            return;
        have = reply.size() + 1;  // shown once; the rest until the next request is ignored
        const int count = (reply[0] << 16) | (reply[1] << 8) | reply[2];
        volts[channel] = count * 5.0 / FullScaleCount;
        const QString text = locale.toString(volts[channel], 'f', 3);
        if (readouts[channel]->text() != text)
            readouts[channel]->setText(text);
    });
    QTimer clockTimer;
    clockTimer.setTimerType(Qt::PreciseTimer);
    clockTimer.setInterval(1000);
    QObject::connect(&clockTimer, &QTimer::timeout, [&] {
        clock->setText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
    });
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1000);
    QObject::connect(&tick, &QTimer::timeout, [&] { trace->AddPoint(volts[0]); });

    window.show();
    poll.start();
    clockTimer.start();
    // Morvane's sample tick starts when the operator opens the port, out of step with its
    // clock: so does this one, half a second later.
    QTimer::singleShot(500, Qt::PreciseTimer, &tick, qOverload<>(&QTimer::start));
    const int status = QApplication::exec();
    ::close(fd);
    return status;
}
