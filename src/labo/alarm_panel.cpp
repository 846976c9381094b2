// The alarm table, rebuilt only when the list of alarms changed.
#include "labo/alarm_panel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "labo/lab_texts.h"

namespace morvane {

AlarmPanel::AlarmPanel(Lab& lab, NumberTexts texts, QWidget* parent)
    : QWidget(parent),
      lab_(lab),
      texts_(std::move(texts)),
      title_(new QLabel(QStringLiteral("Alarmes : aucune"), this)),
      table_(new QTableWidget(0, 5, this)),
      acknowledge_(new QPushButton(QStringLiteral("Acquitter"), this)),
      acknowledgeAll_(new QPushButton(QStringLiteral("Tout acquitter"), this)) {
    table_->setHorizontalHeaderLabels({QStringLiteral("Banc"), QStringLiteral("Canal"),
                                       QStringLiteral("Valeur"), QStringLiteral("Seuil"),
                                       QStringLiteral("Heure")});
    table_->setAccessibleName(QStringLiteral("Alarmes"));
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    title_->setBuddy(table_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(acknowledge_);
    buttons->addWidget(acknowledgeAll_);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title_);
    layout->addWidget(table_);
    layout->addLayout(buttons);
    connect(acknowledge_, &QPushButton::clicked, this, &AlarmPanel::AcknowledgeSelected);
    connect(acknowledgeAll_, &QPushButton::clicked, this, [this] {
        lab_.AcknowledgeAll();
        Refresh();
    });
    Refresh();
}

void AlarmPanel::Refresh() {
    const auto& alarms = lab_.Alarms();
    const std::uint64_t first = alarms.empty() ? 0 : alarms.front().Id;
    const std::uint64_t last = alarms.empty() ? 0 : alarms.back().Id;
    if (first == shownFirst_ && last == shownLast_ && alarms.size() == shownCount_)
        return;
    shownFirst_ = first;
    shownLast_ = last;
    shownCount_ = alarms.size();
    title_->setText(alarms.empty() ? QStringLiteral("Alarmes : aucune")
                                   : QStringLiteral("Alarmes : %1 à acquitter").arg(alarms.size()));
    table_->setRowCount(static_cast<int>(alarms.size()));
    int row = 0;
    // The newest first.
    for (auto alarm = alarms.rbegin(); alarm != alarms.rend(); ++alarm, ++row) {
        const QString cells[] = {QString::fromStdString(alarm->Bench),
                                 QString::number(alarm->Channel), VoltsText(alarm->Volts, texts_),
                                 alarm->Above ? QStringLiteral("au-dessus du maximum")
                                              : QStringLiteral("au-dessous du minimum"),
                                 BenchDateTime(alarm->EpochSeconds, alarm->OffsetMinutes)};
        for (int column = 0; column < 5; ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            item->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(alarm->Id));
            table_->setItem(row, column, item);
        }
    }
    acknowledge_->setEnabled(!alarms.empty());
    acknowledgeAll_->setEnabled(!alarms.empty());
}

void AlarmPanel::AcknowledgeSelected() {
    for (const QModelIndex& index : table_->selectionModel()->selectedRows())
        lab_.Acknowledge(index.data(Qt::UserRole).toULongLong());
    Refresh();
}

}  // namespace morvane
