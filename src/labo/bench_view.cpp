// The bench view: a live graph of the seven channels, the limits table and the picture menu.
#include "labo/bench_view.h"

#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <bitset>

#include "labo/bench_chart.h"
#include "labo/lab_texts.h"
#include "plot/plot.h"
#include "qtcore_shared/locale_texts.h"
#include "widgets_shared/graph_menu.h"
#include "widgets_shared/graph_picture.h"
#include "widgets_shared/window_looks.h"

namespace morvane {
namespace {

const QSize kPictureSize(760, 360);

ChartSpan HourSpan(const Bench& bench) {
    return SpanEnding(bench, HistorySeconds, std::bitset<ChannelCount>().set());
}

QString LimitText(const std::optional<double>& value, const NumberTexts& texts) {
    return value ? QString::fromStdString(texts.Volts(*value)) : QString();
}

}  // namespace

BenchGraph::BenchGraph(const Lab& lab, std::size_t bench, QWidget* parent)
    : QWidget(parent), lab_(lab), bench_(bench) {
    setMinimumSize(480, 240);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QString BenchGraph::Caption() const {
    const Bench& bench = lab_.At(bench_);
    const SampleRing& history = bench.History();
    const auto& latest = bench.Latest();
    QString text = QStringLiteral("Banc %1").arg(QString::fromStdString(bench.Name()));
    if (!latest)
        return text + QStringLiteral(" — aucune mesure");
    const ChartSpan span = HourSpan(bench);
    const std::size_t first = history.FirstAtOrAfter(span.FromEpoch);
    const bool whole = first < history.Size() &&
                       history[first].EpochSeconds <= span.FromEpoch + bench.PeriodSeconds();
    text += whole ? QStringLiteral(" — dernière heure") : QStringLiteral(" — depuis l'ouverture");
    return text + QStringLiteral(" — canaux 0 à 6 — ") +
           BenchDateTime(latest->EpochSeconds, latest->OffsetMinutes);
}

void BenchGraph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const Bench& bench = lab_.At(bench_);
    PaintBenchGraph(painter, rect(), bench, HourSpan(bench), Caption());
}

QImage BenchGraph::Picture() const {
    const Bench& bench = lab_.At(bench_);
    const QString caption = Caption();
    return ScaledPicture(kPictureSize, [&](QPainter& painter) {
        painter.scale(GraphScale, GraphScale);
        PaintBenchGraph(painter, QRectF(QPointF(0, 0), kPictureSize), bench, HourSpan(bench),
                        caption);
    });
}

QByteArray BenchGraph::Svg() const {
    const Bench& bench = lab_.At(bench_);
    const QString caption = Caption();
    return ScaledSvg(kPictureSize, caption, [&](QPainter& painter) {
        painter.scale(GraphScale, GraphScale);
        PaintBenchGraph(painter, QRectF(QPointF(0, 0), kPictureSize), bench, HourSpan(bench),
                        caption);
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
      apply_(new QPushButton(QStringLiteral("Appliquer les seuils"), this)),
      limitsMessage_(new QLabel(this)) {
    const QString name = QString::fromStdString(lab.At(bench).Name());
    setWindowTitle(QStringLiteral("Banc %1 — Morvane laboratoire").arg(name));
    menu_ = new GraphMenu(
        *graph_,
        GraphSource{[this] { return graph_->Picture(); }, [this] { return graph_->Svg(); }},
        messages);

    auto* limits = new QGridLayout;
    limits->addWidget(new QLabel(QStringLiteral("Seuils (V), vide : aucun"), this), 0, 0, 1, 3);
    limits->addWidget(new QLabel(QStringLiteral("Minimum"), this), 1, 1);
    limits->addWidget(new QLabel(QStringLiteral("Maximum"), this), 1, 2);
    for (int c = 0; c < ChannelCount; ++c) {
        const auto k = static_cast<std::size_t>(c);
        auto* label = new QLabel(QStringLiteral("Canal %1").arg(c), this);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, ToQColor(ChannelColour[k]).darker(130));
        label->setPalette(palette);
        minimum_[k] = new QLineEdit(this);
        maximum_[k] = new QLineEdit(this);
        minimum_[k]->setAccessibleName(QStringLiteral("Seuil minimum du canal %1").arg(c));
        maximum_[k]->setAccessibleName(QStringLiteral("Seuil maximum du canal %1").arg(c));
        label->setBuddy(minimum_[k]);
        limits->addWidget(label, c + 2, 0);
        limits->addWidget(minimum_[k], c + 2, 1);
        limits->addWidget(maximum_[k], c + 2, 2);
    }
    limits->addWidget(apply_, ChannelCount + 2, 0, 1, 3);
    limitsMessage_->setWordWrap(true);
    limits->addWidget(limitsMessage_, ChannelCount + 3, 0, 1, 3);
    limits->setRowStretch(ChannelCount + 4, 1);

    auto* body = new QHBoxLayout;
    body->addWidget(graph_, 1);
    body->addLayout(limits);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(state_);
    layout->addLayout(body);
    connect(apply_, &QPushButton::clicked, this, &BenchView::ApplyLimits);
    ShowLimits();
    Refresh();
}

void BenchView::Refresh() {
    const Bench& bench = lab_.At(bench_);
    // The clock of the lab is not known here; the state is the one the tile shows at its last
    // refresh, given through the summary text.
    const auto& latest = bench.Latest();
    state_->setText(QStringLiteral("Banc %1 — %2")
                        .arg(QString::fromStdString(bench.Name()),
                             latest ? QStringLiteral("dernier relevé : ") +
                                          BenchDateTime(latest->EpochSeconds, latest->OffsetMinutes)
                                    : QStringLiteral("aucune mesure reçue")));
    graph_->setAccessibleName(graph_->Caption());
    graph_->update();
}

void BenchView::ShowLimits() {
    const BenchLimits& limits = lab_.LimitsOf(lab_.At(bench_).Name());
    for (std::size_t k = 0; k < ChannelCount; ++k) {
        minimum_[k]->setText(LimitText(limits[k].Min, texts_));
        maximum_[k]->setText(LimitText(limits[k].Max, texts_));
    }
}

// All seven rows are read before any is applied: one mistyped value changes nothing.
void BenchView::ApplyLimits() {
    std::array<Limits, ChannelCount> read{};
    for (int c = 0; c < ChannelCount; ++c) {
        const auto k = static_cast<std::size_t>(c);
        for (auto [edit, target] :
             {std::pair{minimum_[k], &read[k].Min}, std::pair{maximum_[k], &read[k].Max}}) {
            const std::string text = edit->text().trimmed().toStdString();
            if (text.empty())
                continue;
            *target = texts_.Parse(text);
            if (!*target) {
                limitsMessage_->setText(
                    QStringLiteral("Canal %1 : « %2 » n'est pas un nombre. Aucun seuil changé.")
                        .arg(c)
                        .arg(edit->text()));
                edit->setFocus();
                return;
            }
        }
        if (read[k].Min && read[k].Max && *read[k].Min >= *read[k].Max) {
            limitsMessage_->setText(
                QStringLiteral("Canal %1 : le minimum doit être inférieur au maximum. Aucun "
                               "seuil changé.")
                    .arg(c));
            minimum_[k]->setFocus();
            return;
        }
    }
    const std::string& name = lab_.At(bench_).Name();
    for (int c = 0; c < ChannelCount; ++c) {
        lab_.SetLimits(name, c, read[static_cast<std::size_t>(c)]);
        if (saveLimits_)
            saveLimits_(name, c, read[static_cast<std::size_t>(c)]);
    }
    limitsMessage_->setText(QStringLiteral("Seuils appliqués et enregistrés."));
    ShowLimits();
}

}  // namespace morvane
