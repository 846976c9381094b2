// The alarm table, rebuilt only when the alarms changed, newest first; the rows chosen are
// remembered by their alarm, not their place, so that Acquitter acts on what the user chose.
#include "labo/alarm_panel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <set>

#include "labo/lab_texts.h"

namespace morvane {
namespace {

constexpr int kIdRole = Qt::UserRole;

std::set<qulonglong> ChosenIds(const QTableWidget& table) {
    std::set<qulonglong> ids;
    for (const QModelIndex& index : table.selectionModel()->selectedRows())
        ids.insert(index.data(kIdRole).toULongLong());
    return ids;
}

}  // namespace

AlarmPanel::AlarmPanel(Lab& lab, const TileContext& context, QWidget* parent)
    : QWidget(parent),
      lab_(lab),
      context_(context),
      title_(new QLabel(QStringLiteral("Alarmes : aucune"), this)),
      table_(new QTableWidget(0, ColumnCount, this)),
      command_(new QLabel(this)),
      acknowledge_(new QPushButton(QStringLiteral("Acquitter"), this)),
      acknowledgeAll_(new QPushButton(QStringLiteral("Tout acquitter"), this)),
      history_(new QPushButton(QStringLiteral("&Historique…"), this)) {
    table_->setHorizontalHeaderLabels({QStringLiteral("Banc"), QStringLiteral("Canal"),
                                       QStringLiteral("Valeur"), QStringLiteral("Seuil"),
                                       QStringLiteral("Heure"), QStringLiteral("Fois"),
                                       QStringLiteral("Dernière")});
    table_->setAccessibleName(QStringLiteral("Alarmes"));
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    // A long bench name is cut ("…") rather than widening the panel, and the window with it.
    table_->horizontalHeader()->setMaximumSectionSize(170);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (QLabel* label : {title_, command_}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
    }
    title_->setBuddy(table_);
    command_->setAccessibleName(QStringLiteral("Commande d'alarme"));
    command_->hide();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(acknowledge_);
    buttons->addWidget(acknowledgeAll_);
    buttons->addStretch();
    buttons->addWidget(history_);
    history_->setToolTip(
        QStringLiteral("Chaque alarme levée, acquittée (et par qui) et "
                       "terminée, gardée d'un lancement à l'autre."));
    connect(history_, &QPushButton::clicked, this, &AlarmPanel::HistoryAsked);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title_);
    layout->addWidget(table_);
    layout->addWidget(command_);
    layout->addLayout(buttons);
    connect(acknowledge_, &QPushButton::clicked, this, &AlarmPanel::AcknowledgeSelected);
    connect(acknowledgeAll_, &QPushButton::clicked, this, [this] {
        lab_.AcknowledgeAll();
        Refresh();
    });
    Refresh();
}

void AlarmPanel::Refresh() {
    // Times are shown with their date once they are not of today: a new day rewrites them.
    const QDate today = context_.now.date();
    if (lab_.AlarmRows().Version() == shownVersion_ && today == shownDay_)
        return;
    shownVersion_ = lab_.AlarmRows().Version();
    shownDay_ = today;
    const auto& alarms = lab_.Alarms();
    const std::set<qulonglong> chosen = ChosenIds(*table_);
    const QString title = alarms.empty()
                              ? QStringLiteral("Alarmes : aucune")
                              : QStringLiteral("Alarmes : %1 à acquitter").arg(alarms.size());
    title_->setText(title);
    title_->setAccessibleDescription(title);
    table_->clearSelection();
    table_->setRowCount(static_cast<int>(alarms.size()));
    int row = 0;
    for (auto alarm = alarms.rbegin(); alarm != alarms.rend(); ++alarm, ++row) {
        const QString cells[ColumnCount] = {
            QString::fromStdString(alarm->Bench),
            AlarmChannelText(*alarm),
            AlarmValueText(*alarm, context_.texts),
            LimitCrossedText(*alarm, context_.texts),
            BenchMoment(alarm->EpochSeconds, alarm->OffsetMinutes, context_.now),
            QString::number(alarm->Count),
            BenchMoment(alarm->LastEpochSeconds, alarm->LastOffsetMinutes, context_.now)};
        for (int column = 0; column < ColumnCount; ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            item->setData(kIdRole, QVariant::fromValue<qulonglong>(alarm->Id));
            table_->setItem(row, column, item);
        }
        if (chosen.count(alarm->Id))
            table_->selectionModel()->select(
                table_->model()->index(row, 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    FitColumns();
    acknowledge_->setEnabled(!alarms.empty());
    acknowledgeAll_->setEnabled(!alarms.empty());
}

// The columns were sized once, in the constructor, with the font and style the panel had before
// it was shown: the desktop's own, taken when the window appears, are wider, and the last column
// was cut. They are sized again whenever what their width depends on changes.
bool AlarmPanel::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    switch (event->type()) {
        case QEvent::Show:
        case QEvent::Polish:
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::ScreenChangeInternal:
            FitColumns();
            break;
        default:
            break;
    }
    return handled;
}

// Every column in view: the panel asks for the width of its columns rather than hiding the
// last ones behind a scroll bar.
void AlarmPanel::FitColumns() {
    // The last column stretches, and a stretched column is not measured by
    // resizeColumnsToContents: its present size (what the panel left it) would keep it narrow.
    QHeaderView& header = *table_->horizontalHeader();
    header.setStretchLastSection(false);
    table_->resizeColumnsToContents();
    int width = 2 * table_->frameWidth();
    for (int column = 0; column < ColumnCount; ++column)
        width += header.sectionSize(column);
    header.setStretchLastSection(true);
    if (table_->verticalScrollBar()->isVisible() || table_->rowCount() > 8)
        width += table_->verticalScrollBar()->sizeHint().width();
    table_->setMinimumWidth(width);
    // A dock does not grow by itself when its widget's minimum does: it is asked to.
    const int wanted = minimumSizeHint().width();
    if (wanted > this->width())
        emit WidthWanted(wanted);
}

void AlarmPanel::ShowCommandFailure(const QString& text) {
    command_->setText(text);
    command_->setAccessibleDescription(text);
    command_->setVisible(!text.isEmpty());
}

void AlarmPanel::AcknowledgeSelected() {
    for (qulonglong id : ChosenIds(*table_))
        lab_.Acknowledge(id);
    Refresh();
}

}  // namespace morvane
