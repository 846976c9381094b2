// The bench view: a live graph of the seven channels, the limits table and the picture menu.
#include "labo/bench_view.h"

#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdlib>

#include "labo/bench_chart.h"
#include "labo/lab_texts.h"
#include "plot/channel_palette.h"
#include "qtcore_shared/locale_texts.h"
#include "widgets_shared/graph_menu.h"
#include "widgets_shared/graph_picture.h"
#include "widgets_shared/window_looks.h"

namespace morvane {
namespace {

// Draws one bench's history live, lets the operator read it under the mouse, and edits that
// bench's thresholds. The graph keeps only a chosen span and a cursor time, and works out the rest
// from the lab at each call, so painting, caption, cursor text and pictures agree on the same
// data. The dialog wires the span choice, the cursor line and the picture menu to the graph.
// Thresholds go from the lab into text boxes, and come back through a check of every row before
// the lab and the configuration are written.
const QSize kPictureSize(760, 360);

// An empty result means no limit in time and goes to SpanOfData as it is. The switch has no
// default, so a compiler can warn when a new span is left out.
std::optional<std::int64_t> SecondsOf(GraphSpan span) {
    switch (span) {
        case GraphSpan::TenMinutes:
            return 600;
        case GraphSpan::Hour:
            return 3600;
        case GraphSpan::AllKept:
            break;
    }
    return std::nullopt;
}

QString SpanName(GraphSpan span) {
    switch (span) {
        case GraphSpan::TenMinutes:
            return QStringLiteral("10 dernières minutes");
        case GraphSpan::Hour:
            return QStringLiteral("dernière heure");
        case GraphSpan::AllKept:
            break;
    }
    return QStringLiteral("tout ce qui est gardé");
}

// The curve as the graph draws it: its colour on the graph's black ground. The channel's name
// beside it stays in the window's text colour, readable whatever the curve's colour.
QPixmap CurveSwatch(int channel) {
    QPixmap swatch(22, 12);
    swatch.fill(ToQColor(GroundColour(PlotGround::Dark)));
    QPainter painter(&swatch);
    // The bar is 16 by 2 pixels in a swatch of 22 by 12, which leaves 3 pixels of ground at each
    // side and 5 above and below.
    painter.fillRect(QRect(3, 5, 16, 2), ToQColor(CurveColour(channel, PlotGround::Dark)));
    return swatch;
}

// A missing limit gives an empty text, which ReadRow takes back as no limit, so a box left
// untouched keeps its meaning.
QString LimitText(const std::optional<double>& value, const NumberTexts& texts) {
    return value ? QString::fromStdString(texts.Volts(*value)) : QString();
}

}  // namespace

BenchGraph::BenchGraph(const Lab& lab, std::size_t bench, QWidget* parent)
    : QWidget(parent), lab_(lab), bench_(bench) {
    setMinimumSize(480, 240);
    // Qt no longer clears the background before a paint, so PaintBenchGraph has to cover the whole
    // widget each time or old pixels would remain.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt sends move events only while a button is held, and the cursor would
    // follow drags alone.
    setMouseTracking(true);
}

QString BenchGraph::Caption() const {
    const Bench& bench = lab_.At(bench_);
    const SampleRing& history = bench.History();
    const auto& latest = bench.Latest();
    QString text = QStringLiteral("Banc %1").arg(QString::fromStdString(bench.Name()));
    if (!latest)
        return text + QStringLiteral(" — aucune mesure");
    // The chosen span when the data fill it, else what they cover: since the view heard of it.
    const std::optional<std::int64_t> seconds = SecondsOf(span_);
    // One period of slack, since the first tick of a full span may fall just inside its edge. With
    // an hour chosen, a latest tick at 4600 and a period of 1 s, a history starting at 1001 or
    // earlier counts as whole; one starting at 1002 is captioned as since the opening.
    const bool whole =
        seconds && history.Size() > 0 &&
        history[0].EpochSeconds <= latest->EpochSeconds - *seconds + bench.PeriodSeconds();
    text += whole || span_ == GraphSpan::AllKept ? QStringLiteral(" — ") + SpanName(span_)
                                                 : QStringLiteral(" — depuis l'ouverture");
    // The time is written with the offset the tick itself carries, not with that of this computer.
    return text + QStringLiteral(" — canaux 0 à 6 — ") +
           BenchDateTime(latest->EpochSeconds, latest->OffsetMinutes);
}

// Worked out anew at each call, so the span moves on as ticks arrive. Whatever maps pixels to
// times has to use this same span, or the cursor would name another moment than the one drawn.
ChartSpan BenchGraph::Shown() const {
    return SpanOfData(lab_.At(bench_), SecondsOf(span_));
}

// The caption depends on the span, but the accessible name that repeats it is not renewed here:
// the caller does that.
void BenchGraph::SetSpan(GraphSpan span) {
    span_ = span;
    update();
}

void BenchGraph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintBenchGraph(painter, rect(), lab_.At(bench_), Shown(), Caption(), cursor_);
}

std::optional<std::int64_t> BenchGraph::EpochAt(double x) const {
    const QRectF plot = BenchPlotArea(rect()).adjusted(1, 1, -1, -1);
    const ChartSpan span = Shown();
    // No time is given without a latest tick, and PointAt relies on this. A plot narrower than 2
    // pixels is refused too, as a width of 1 would divide by zero below.
    if (!lab_.At(bench_).Latest() || x < plot.left() || x > plot.right() || plot.width() < 2)
        return std::nullopt;
    // The first pixel column stands for the start of the span and the last for its end, hence the
    // width less one. With 601 columns over 3600 s, the column 300 from the left gives 300 / 600 =
    // 0.5, that is 1800 s after the start.
    const double at = (x - plot.left()) / (plot.width() - 1);
    return span.FromEpoch + std::llround(at * double(span.ToEpoch - span.FromEpoch));
}

QString BenchGraph::PointAt(double x) const {
    const std::optional<std::int64_t> epoch = EpochAt(x);
    if (!epoch)
        return {};
    const Bench& bench = lab_.At(bench_);
    // EpochAt returned a time, so the bench has a latest tick and this can be read without another
    // test.
    const int offset = bench.Latest()->OffsetMinutes;
    QString text = QStringLiteral("Curseur : %1").arg(BenchDateTime(*epoch, offset));
    // The nearest tick, if one lies within the gap that the curves still join.
    const SampleRing& history = bench.History();
    // The nearest tick is one of the two around the time. When this index is 0, the one before
    // wraps to the largest size_t and fails the bound test in the loop, as an index past the end
    // does.
    const std::size_t after = history.FirstAtOrAfter(*epoch);
    std::optional<std::size_t> nearest;
    for (const std::size_t k : {after, after - 1}) {
        // The later tick is tried first and the earlier replaces it only when strictly closer. For
        // time 100, ticks at 99 and 103 give 99, while ticks at 99 and 101 are equally far and
        // give 101.
        if (k < history.Size() &&
            (!nearest || std::llabs(std::int64_t(history[k].EpochSeconds) - *epoch) <
                             std::llabs(std::int64_t(history[*nearest].EpochSeconds) - *epoch)))
            nearest = k;
    }
    const ChartSpan span = Shown();
    // The limit is inclusive: with a gap of 3 s, a tick 3 s away is still read out and one 4 s
    // away is not.
    if (!nearest ||
        std::llabs(std::int64_t(history[*nearest].EpochSeconds) - *epoch) > span.GapSeconds)
        return text + QStringLiteral(" — aucune mesure");
    const Sample& sample = history[*nearest];
    const NumberTexts texts = LocaleNumberTexts();
    text += QStringLiteral(" — relevé de %1 :").arg(BenchTime(sample.EpochSeconds, offset));
    for (int c = 0; c < ChannelCount; ++c)
        text += QStringLiteral(" %1 : %2%3")
                    .arg(c)
                    .arg(VoltsText(sample.Volts[static_cast<std::size_t>(c)], texts))
                    .arg(c + 1 < ChannelCount ? QStringLiteral(" ;") : QString());
    return text;
}

void BenchGraph::mouseMoveEvent(QMouseEvent* event) {
    // The time is kept rather than the pixel, so a later repaint marks the same moment even when
    // the span has moved. Outside the plot both this and the text are empty, which removes the
    // mark and the reading together.
    cursor_ = EpochAt(event->position().x());
    emit CursorMoved(PointAt(event->position().x()));
    update();
}

// Without this the last cursor would stay drawn once the mouse is gone. The empty text makes the
// dialog show its hint again.
void BenchGraph::leaveEvent(QEvent*) {
    cursor_.reset();
    emit CursorMoved(QString());
    update();
}

// Painted at kPictureSize whatever the size of the widget, so the picture does not depend on how
// the dialog was stretched. No cursor is passed, so none appears in it.
QImage BenchGraph::Picture() const {
    const Bench& bench = lab_.At(bench_);
    const QString caption = Caption();
    return ScaledPicture(kPictureSize, [&](QPainter& painter) {
        painter.scale(GraphScale, GraphScale);
        PaintBenchGraph(painter, QRectF(QPointF(0, 0), kPictureSize), bench, Shown(), caption);
    });
}

// Has to paint with the same size, span and caption as Picture, so that both formats show the same
// graph.
QByteArray BenchGraph::Svg() const {
    const Bench& bench = lab_.At(bench_);
    const QString caption = Caption();
    return ScaledSvg(kPictureSize, caption, [&](QPainter& painter) {
        painter.scale(GraphScale, GraphScale);
        PaintBenchGraph(painter, QRectF(QPointF(0, 0), kPictureSize), bench, Shown(), caption);
    });
}

BenchView::BenchView(Lab& lab, std::size_t bench, Messages& messages,
                     std::function<void(const std::string&, int, const Limits&)> saveLimits,
                     QWidget* parent)
    : QDialog(parent),
      lab_(lab),
      bench_(bench),
      texts_(LocaleNumberTexts()),
      saveLimits_(std::move(saveLimits)),
      state_(new QLabel(this)),
      graph_(new BenchGraph(lab, bench, this)),
      spanChoice_(new QComboBox(this)),
      cursorText_(new QLabel(this)),
      apply_(new QPushButton(QStringLiteral("Appliquer les seuils"), this)),
      limitsMessage_(new QLabel(this)) {
    const QString name = QString::fromStdString(lab.At(bench).Name());
    setWindowTitle(QStringLiteral("Banc %1 — Morvane laboratoire").arg(name));
    // The menu gets functions, not pictures: each is painted when asked for and shows the data and
    // span of that moment.
    menu_ = new GraphMenu(
        *graph_,
        GraphSource{[this] { return graph_->Picture(); }, [this] { return graph_->Svg(); }},
        messages);

    auto* limits = new QGridLayout;
    limits->addWidget(new QLabel(QStringLiteral("Seuils (V), vide : aucun"), this), 0, 0, 1, 5);
    limits->addWidget(new QLabel(QStringLiteral("Minimum"), this), 1, 1);
    limits->addWidget(new QLabel(QStringLiteral("Maximum"), this), 1, 2);
    limits->addWidget(new QLabel(QStringLiteral("Bande morte (V)"), this), 1, 3);
    limits->addWidget(new QLabel(QStringLiteral("Durée min. (s)"), this), 1, 4);
    for (int c = 0; c < ChannelCount; ++c) {
        const auto k = static_cast<std::size_t>(c);
        auto* label = new QLabel(QStringLiteral("Canal %1").arg(c), this);
        auto* swatch = new QLabel(this);
        swatch->setPixmap(CurveSwatch(c));
        swatch->setAccessibleName(QStringLiteral("Couleur de la courbe du canal %1").arg(c));
        minimum_[k] = new QLineEdit(this);
        maximum_[k] = new QLineEdit(this);
        minimum_[k]->setAccessibleName(QStringLiteral("Seuil minimum du canal %1").arg(c));
        maximum_[k]->setAccessibleName(QStringLiteral("Seuil maximum du canal %1").arg(c));
        deadBand_[k] = new QLineEdit(this);
        minimumTime_[k] = new QLineEdit(this);
        deadBand_[k]->setAccessibleName(QStringLiteral("Bande morte du canal %1").arg(c));
        minimumTime_[k]->setAccessibleName(
            QStringLiteral("Durée minimale d'un dépassement du canal %1").arg(c));
        deadBand_[k]->setToolTip(
            QStringLiteral("Après une alarme, la valeur doit revenir d'autant en deçà du seuil "
                           "avant qu'une nouvelle alarme soit possible."));
        minimumTime_[k]->setToolTip(
            QStringLiteral("Un dépassement plus court que cette durée ne donne pas d'alarme."));
        label->setBuddy(minimum_[k]);
        auto* named = new QHBoxLayout;
        named->addWidget(swatch);
        named->addWidget(label, 1);
        // Rows 0 and 1 hold the title and the headings, so channel 0 is in row 2 and channel 6 in
        // row 8. The button, the message and the stretch below count on from ChannelCount in the
        // same way.
        limits->addLayout(named, c + 2, 0);
        limits->addWidget(minimum_[k], c + 2, 1);
        limits->addWidget(maximum_[k], c + 2, 2);
        // The width is measured on a negative value followed by the mark that ShowLimits adds to
        // general thresholds, so that such a placeholder can be read in the box.
        for (QLineEdit* edit : {minimum_[k], maximum_[k], deadBand_[k], minimumTime_[k]})
            edit->setMaximumWidth(
                edit->fontMetrics().horizontalAdvance(QStringLiteral("-00,000 (général)")) + 24);
        limits->addWidget(deadBand_[k], c + 2, 3);
        limits->addWidget(minimumTime_[k], c + 2, 4);
    }
    limits->addWidget(apply_, ChannelCount + 2, 0, 1, 5);
    limitsMessage_->setWordWrap(true);
    limits->addWidget(limitsMessage_, ChannelCount + 3, 0, 1, 5);
    // Bench names come from anyone on the broker: never read as rich text.
    for (QLabel* label : findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    // A long name wraps or is cut; it never widens the dialog.
    state_->setWordWrap(true);
    state_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // An empty row after the message takes the spare height and keeps the rows above packed
    // together.
    limits->setRowStretch(ChannelCount + 4, 1);

    // The order has to be that of GraphSpan, because the chosen index is cast straight to it.
    spanChoice_->addItems(
        {QStringLiteral("10 min"), QStringLiteral("1 h"), QStringLiteral("Tout ce qui est gardé")});
    // Set before the signal is connected, so the graph is not told. It agrees with the graph's own
    // initial span, and the two have to be changed together.
    spanChoice_->setCurrentIndex(static_cast<int>(GraphSpan::Hour));
    auto* spanLabel = new QLabel(QStringLiteral("&Durée affichée :"), this);
    spanLabel->setTextFormat(Qt::PlainText);
    spanLabel->setBuddy(spanChoice_);
    connect(spanChoice_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Qt gives -1 when nothing is selected; the clamp turns it into 0, the ten minutes,
        // instead of a value outside the enum.
        graph_->SetSpan(static_cast<GraphSpan>(std::clamp(index, 0, 2)));
        graph_->setAccessibleName(graph_->Caption());
    });
    // The cursor's time and values: plain text, read by a screen reader as it changes.
    cursorText_->setTextFormat(Qt::PlainText);
    cursorText_->setWordWrap(true);
    cursorText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    cursorText_->setAccessibleName(QStringLiteral("Point sous le curseur"));
    cursorText_->setText(QStringLiteral("Curseur : placez la souris sur le graphique."));
    connect(graph_, &BenchGraph::CursorMoved, this, [this](const QString& text) {
        const QString shown =
            text.isEmpty() ? QStringLiteral("Curseur : placez la souris sur le graphique.") : text;
        cursorText_->setText(shown);
        cursorText_->setAccessibleDescription(shown);
    });
    auto* spanRow = new QHBoxLayout;
    spanRow->addWidget(spanLabel);
    spanRow->addWidget(spanChoice_);
    spanRow->addStretch();
    auto* graphColumn = new QVBoxLayout;
    graphColumn->addLayout(spanRow);
    graphColumn->addWidget(graph_, 1);
    graphColumn->addWidget(cursorText_);
    auto* body = new QHBoxLayout;
    body->addLayout(graphColumn, 1);
    body->addLayout(limits);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(state_);
    layout->addLayout(body);
    connect(apply_, &QPushButton::clicked, this, &BenchView::ApplyLimits);
    // Comes after the loop that makes the boxes, since it writes to all of them.
    ShowLimits();
}

// Leaves the threshold boxes alone, so a value being typed survives the periodic update.
void BenchView::Refresh(std::int64_t nowMs) {
    const Bench& bench = lab_.At(bench_);
    const auto& latest = bench.Latest();
    const BenchStatus status = bench.Status(nowMs);
    // The three texts go in through one call, which replaces all the markers in a single pass.
    // With chained calls, a bench named with a marker such as %2 would have it filled by the next
    // text.
    QString text = QStringLiteral("Banc %1 — %2 — %3")
                       .arg(QString::fromStdString(bench.Name()), StatusText(status),
                            latest ? QStringLiteral("dernier relevé : ") +
                                         BenchDateTime(latest->EpochSeconds, latest->OffsetMinutes)
                                   : QStringLiteral("aucune mesure reçue"));
    if (status == BenchStatus::ClockAhead)
        text += QStringLiteral(" — ") + RefusedTicksText(bench);
    state_->setText(text);
    state_->setAccessibleName(QStringLiteral("État du banc"));
    state_->setAccessibleDescription(text);
    graph_->setAccessibleName(graph_->Caption());
    graph_->update();
}

void BenchView::ShowLimits() {
    // The bench's own thresholds in the boxes; a general one that holds where it has none is
    // shown greyed in the empty box, with its pattern.
    const std::string& name = lab_.At(bench_).Name();
    const BenchLimits& own = lab_.OwnLimitsOf(name);
    const BenchLimits inForce = lab_.LimitsOf(name);
    for (std::size_t k = 0; k < ChannelCount; ++k) {
        // Only a minimum or a maximum makes the row the bench's own. A dead band or a duration
        // alone does not, and the row then shows what is in force.
        const bool hasOwn = own[k].Min || own[k].Max;
        const Limits& shown = hasOwn ? own[k] : inForce[k];
        minimum_[k]->setText(LimitText(own[k].Min, texts_));
        maximum_[k]->setText(LimitText(own[k].Max, texts_));
        // The dead band and the duration are put in as real text even when they come from a
        // general threshold, so ReadRow reads them back on the next apply.
        deadBand_[k]->setText(LimitText(shown.DeadBandVolts, texts_));
        minimumTime_[k]->setText(QString::number(shown.MinimumSeconds));
        const auto pattern = hasOwn ? std::nullopt : lab_.GeneralPatternFor(name, int(k));
        // Empty unless a pattern applies and sets this very side: a general threshold with only a
        // maximum of 4.5 V marks the maximum box and leaves the minimum box blank. The empty text
        // also clears a mark from an earlier call.
        const auto general = [&](const std::optional<double>& value) {
            return pattern && value ? LimitText(value, texts_) + QStringLiteral(" (général)")
                                    : QString();
        };
        minimum_[k]->setPlaceholderText(general(inForce[k].Min));
        maximum_[k]->setPlaceholderText(general(inForce[k].Max));
        const QString why = pattern ? QStringLiteral(
                                          "Seuil général du motif « %1 » ; un seuil "
                                          "propre à ce banc l'emporte.")
                                          .arg(QString::fromStdString(*pattern))
                                    : QString();
        minimum_[k]->setToolTip(why);
        maximum_[k]->setToolTip(why);
    }
}

// One row's four boxes; false, told, when one of them is not a fit value.
bool BenchView::ReadRow(int c, Limits& read) {
    const auto k = static_cast<std::size_t>(c);
    // Returns false so that a check can tell the reason, move the focus to the faulty box and
    // leave ReadRow in one statement.
    const auto refuse = [&](QLineEdit* edit, const QString& why) {
        limitsMessage_->setText(
            QStringLiteral("Canal %1 : %2. Aucun seuil changé.").arg(c).arg(why));
        edit->setFocus();
        return false;
    };
    for (auto [edit, target] :
         {std::pair{minimum_[k], &read.Min}, std::pair{maximum_[k], &read.Max}}) {
        const std::string text = edit->text().trimmed().toStdString();
        // The limit stays unset, because the caller hands in a fresh Limits. Emptying a box is
        // therefore how a threshold is removed.
        if (text.empty())
            continue;
        *target = texts_.Parse(text);
        if (!*target)
            return refuse(edit, QStringLiteral("« %1 » n'est pas un nombre").arg(edit->text()));
    }
    // Compared only when both are given, so a single limit is accepted. Equal values are refused:
    // 2 and 2 fail, 1.9 and 2 pass.
    if (read.Min && read.Max && *read.Min >= *read.Max)
        return refuse(minimum_[k], QStringLiteral("le minimum doit être inférieur au maximum"));
    if (const QString band = deadBand_[k]->text().trimmed(); !band.isEmpty()) {
        const auto value = texts_.Parse(band.toStdString());
        if (!value || *value < 0)
            return refuse(deadBand_[k],
                          QStringLiteral("la bande morte « %1 » doit être un nombre positif ou nul")
                              .arg(band));
        read.DeadBandVolts = *value;
    }
    if (const QString held = minimumTime_[k]->text().trimmed(); !held.isEmpty()) {
        bool ok = false;
        const int seconds = held.toInt(&ok);
        // toInt also fails on decimals, so 1.5 is refused like a word. Both ends are accepted: 0
        // passes, 86400 (24 hours) passes, 86401 does not.
        if (!ok || seconds < 0 || seconds > 86400)
            return refuse(minimumTime_[k],
                          QStringLiteral("la durée minimale « %1 » doit être un nombre entier de "
                                         "secondes, de 0 à 86400")
                              .arg(held));
        read.MinimumSeconds = seconds;
    }
    return true;
}

// All seven rows are read before any is applied: one mistyped value changes nothing.
void BenchView::ApplyLimits() {
    // Starts from empty limits, not from those in force, so the boxes alone decide what each
    // channel ends up with.
    std::array<Limits, ChannelCount> read{};
    for (int c = 0; c < ChannelCount; ++c) {
        if (!ReadRow(c, read[static_cast<std::size_t>(c)]))
            return;
    }
    const std::string& name = lab_.At(bench_).Name();
    for (int c = 0; c < ChannelCount; ++c) {
        lab_.SetLimits(name, c, read[static_cast<std::size_t>(c)]);
        // An empty std::function throws when called, hence the test. The call is made once per
        // channel, changed or not.
        if (saveLimits_)
            saveLimits_(name, c, read[static_cast<std::size_t>(c)]);
    }
    limitsMessage_->setText(QStringLiteral("Seuils appliqués et enregistrés."));
    // Fills the boxes again from the lab: typed numbers take the usual format, and general
    // thresholds reappear greyed where the bench's own were removed.
    ShowLimits();
}

}  // namespace morvane
