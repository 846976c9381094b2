// The tile painted in one pass: a few texts and the strip chart, no child widgets, so that a lab
// of hundreds of benches stays cheap to lay out and to repaint.
#include "labo/bench_tile.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>

#include "labo/bench_chart.h"
#include "labo/lab_texts.h"
#include "widgets_shared/window_looks.h"

namespace morvane {
namespace {

constexpr int kPad = 6;
constexpr int kChartTop = 112;
const QColor kAlarmBackground(0xff, 0xd8, 0xd8);
const QColor kAlarmFrame(0xc0, 0x10, 0x10);

}  // namespace

BenchTile::BenchTile(const TileContext& context, std::size_t bench, QWidget* parent)
    : QWidget(parent), context_(context), bench_(bench) {
    setFixedSize(Width, Height);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(QString::fromStdString(context_.lab->At(bench_).Name()));
    setToolTip(
        QStringLiteral("Double-clic ou Entrée : ouvrir le banc.\n"
                       "* valeur maintenue : le canal n'a pas répondu à ce relevé."));
    Refresh();
}

// The spoken summary is written again when the tile is painted, that is while it is in view:
// hundreds of tiles out of view cost nothing at each refresh.
void BenchTile::Refresh() {
    describedStale_ = true;
    update();
}

QString BenchTile::Summary() const {
    return BenchSummary(context_.lab->At(bench_), context_.nowMs, context_.texts);
}

void BenchTile::paintEvent(QPaintEvent*) {
    const Bench& bench = context_.lab->At(bench_);
    if (describedStale_) {
        setAccessibleDescription(Summary());
        describedStale_ = false;
    }
    const BenchStatus status = bench.Status(context_.nowMs);
    QPainter painter(this);
    const bool alarm = bench.AnyBeyond();
    painter.fillRect(rect(), alarm ? kAlarmBackground : palette().color(QPalette::Base));
    painter.setPen(QPen(alarm ? kAlarmFrame : palette().color(QPalette::Mid), alarm ? 3 : 1));
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawRect(QRectF(rect()).adjusted(2, 2, -2, -2));
    }

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(StatusColour(status));
    painter.drawEllipse(QRectF(kPad, kPad + 2, 12, 12));
    painter.setRenderHint(QPainter::Antialiasing, false);

    painter.setPen(palette().color(QPalette::Text));
    painter.setFont(WindowFont(13, true));
    const QString name = painter.fontMetrics().elidedText(QString::fromStdString(bench.Name()),
                                                          Qt::ElideMiddle, Width - 2 * kPad - 18);
    painter.drawText(kPad + 18, kPad + 13, name);

    painter.setFont(WindowFont(11));
    const auto& latest = bench.Latest();
    QString line = StatusText(status);
    if (latest)
        line += QStringLiteral(" — ") + BenchTime(latest->EpochSeconds, latest->OffsetMinutes);
    painter.drawText(kPad, kPad + 30, line);

    for (int c = 0; c < ChannelCount && latest; ++c) {
        const auto k = static_cast<std::size_t>(c);
        const bool never = NeverMeasured(*latest, c);
        const bool held = !latest->Measured[k];
        painter.setFont(WindowFont(11, bench.BeyondLimits()[k], held));
        painter.setPen(bench.BeyondLimits()[k] ? kAlarmFrame
                       : held                  ? palette().color(QPalette::PlaceholderText)
                                               : palette().color(QPalette::Text));
        const int column = c < 4 ? 0 : 1, row = c < 4 ? c : c - 4;
        QString text = QStringLiteral("%1 : %2").arg(c).arg(
            never ? NeverMeasuredText() : VoltsText(latest->Volts[k], context_.texts));
        if (held && !never)
            text += QLatin1Char('*');
        painter.drawText(kPad + column * (Width / 2), kPad + 48 + row * 15, text);
    }

    const QRectF chart(kPad, kChartTop, Width - 2 * kPad, Height - kChartTop - kPad);
    painter.fillRect(chart, Qt::black);
    std::bitset<ChannelCount> one;
    one.set(static_cast<std::size_t>(context_.chartChannel));
    PaintCurves(painter, chart, bench.History(), SpanEnding(bench, StripChartSeconds, one), one);
}

void BenchTile::mouseDoubleClickEvent(QMouseEvent*) {
    emit Opened(bench_);
}

void BenchTile::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Space) {
        emit Opened(bench_);
        return;
    }
    QWidget::keyPressEvent(event);
}

// The menu runs its own event loop, in which the tiles may be made again (a bench forgotten or
// expired meanwhile): the menu is no child of the tile, and a tile gone asks nothing.
void BenchTile::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu;
    const QAction* forget = menu.addAction(QStringLiteral("Oublier ce banc"));
    const QPointer<BenchTile> self(this);
    if (menu.exec(event->globalPos()) == forget && self)
        emit ForgetAsked(bench_);
}

}  // namespace morvane
