// The tile painted in one pass: a few texts and the strip chart, no child widgets, so that a lab
// of hundreds of benches stays cheap to lay out and to repaint.
#include "labo/bench_tile.h"

#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>

#include "labo/bench_chart.h"
#include "labo/lab_texts.h"
#include "plot/channel_palette.h"
#include "widgets_shared/window_looks.h"

namespace morvane {
namespace {

constexpr int kPad = 6;
constexpr int kChartTop = 112;
const QColor kAlarmBackground(0xff, 0xd8, 0xd8);
const QColor kAlarmFrame(0xc0, 0x10, 0x10);

// The description follows the bench's data, not the last paint: tiles scrolled out of view are
// read as they are now, and building the text costs nothing until a reader asks.
class TileAccessible final : public QAccessibleWidget {
  public:
    explicit TileAccessible(BenchTile* tile) : QAccessibleWidget(tile, QAccessible::Button) {}
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Description)
            return static_cast<const BenchTile*>(widget())->Summary();
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* TileAccessibleFactory(const QString&, QObject* object) {
    if (auto* tile = qobject_cast<BenchTile*>(object))
        return new TileAccessible(tile);
    return nullptr;
}

}  // namespace

void InstallTileAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(TileAccessibleFactory);
        return true;
    }();
    (void)installed;
}

BenchTile::BenchTile(const TileContext& context, std::size_t bench, QWidget* parent)
    : QWidget(parent), context_(context), bench_(bench) {
    setFixedSize(Width, Height);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    InstallTileAccessibility();
    setAccessibleName(QString::fromStdString(context_.lab->At(bench_).Name()));
    setToolTip(
        QStringLiteral("Double-clic ou Entrée : ouvrir le banc.\n"
                       "* valeur maintenue : le canal n'a pas répondu à ce relevé."));
    Refresh();
}

void BenchTile::Refresh() {
    update();
}

QString BenchTile::Summary() const {
    return BenchSummary(context_.lab->At(bench_), context_.nowMs, context_.texts, context_.now);
}

void BenchTile::paintEvent(QPaintEvent*) {
    const Bench& bench = context_.lab->At(bench_);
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
    // Values the bench no longer delivers are greyed and dated as such, never passed for
    // current; the summary says it to a screen reader.
    const bool stale = status != BenchStatus::Online;
    QString line = StatusLine(bench, status);
    if (latest && status != BenchStatus::ClockAhead)
        line += (stale ? QStringLiteral(" — valeurs de ") : QStringLiteral(" — ")) +
                BenchMoment(latest->EpochSeconds, latest->OffsetMinutes, context_.now);
    painter.drawText(kPad, kPad + 30,
                     painter.fontMetrics().elidedText(line, Qt::ElideRight, Width - 2 * kPad));

    for (int c = 0; c < ChannelCount && latest; ++c) {
        const auto k = static_cast<std::size_t>(c);
        const bool never = NeverMeasured(*latest, c);
        const bool held = !latest->Measured[k];
        painter.setFont(WindowFont(11, bench.BeyondLimits()[k], held || stale));
        painter.setPen(bench.BeyondLimits()[k] ? kAlarmFrame
                       : held || stale         ? palette().color(QPalette::PlaceholderText)
                                               : palette().color(QPalette::Text));
        const int column = c < 4 ? 0 : 1, row = c < 4 ? c : c - 4;
        QString text = QStringLiteral("%1 : %2").arg(c).arg(
            never ? NeverMeasuredText() : VoltsText(latest->Volts[k], context_.texts));
        if (held && !never)
            text += QLatin1Char('*');
        // A value far beyond the board's range (any publisher may send one) stays in its column.
        painter.drawText(
            kPad + column * (Width / 2), kPad + 48 + row * 15,
            painter.fontMetrics().elidedText(text, Qt::ElideRight, Width / 2 - kPad - 2));
    }

    const QRectF chart(kPad, kChartTop, Width - 2 * kPad, Height - kChartTop - kPad);
    painter.fillRect(chart, ToQColor(GroundColour(PlotGround::Dark)));
    std::bitset<ChannelCount> one;
    one.set(static_cast<std::size_t>(context_.chartChannel));
    // The data it has, up to ten minutes: a bench heard of for a minute fills its strip.
    PaintCurves(painter, chart, bench.History(), SpanOfData(bench, StripChartSeconds, one), one);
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
