// The archive's benches listed beside the window, so that a server slow to answer never holds
// the window.
#include "viewer/archive_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "qtcore_shared/locale_texts.h"
#include "viewer/archive_bench.h"

namespace morvane::viewer {
namespace {

using Listing = std::pair<std::vector<site_db::SiteDatabase::BenchSpan>, QString>;

QString WallText(std::int64_t epoch) {
    const CivilTime c = CivilFromSeconds(WallOfEpoch(epoch));
    return LocaleDateText(QDate(c.year, c.month, c.day)) + QStringLiteral(" ") +
           LocaleTimeText(QTime(c.hour, c.minute, c.second));
}

}  // namespace

ArchiveDialog::ArchiveDialog(QWidget* parent, const QString& conninfo) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Ouvrir depuis l'archive"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    conninfo_ = new QLineEdit(conninfo, this);
    conninfo_->setPlaceholderText(QStringLiteral("host=serveur dbname=morvane user=lecteur"));
    conninfo_->setAccessibleName(QStringLiteral("Chaîne de connexion à l'archive"));
    conninfo_->setAccessibleDescription(QStringLiteral(
        "Chaîne de connexion PostgreSQL ; le mot de passe vient de ~/.pgpass, jamais d'ici"));
    auto* list = new QPushButton(QStringLiteral("&Lister les bancs"), this);
    auto* line = new QHBoxLayout;
    line->addWidget(conninfo_, 1);
    line->addWidget(list);
    // The label of a row that holds a layout gets no buddy of itself: Alt+C goes to the field.
    auto* label = new QLabel(QStringLiteral("&Connexion :"), this);
    label->setBuddy(conninfo_);
    form->addRow(label, line);
    layout->addLayout(form);

    benches_ = new QTreeWidget(this);
    benches_->setColumnCount(3);
    benches_->setHeaderLabels({QStringLiteral("Banc"), QStringLiteral("Première mesure"),
                               QStringLiteral("Dernière mesure")});
    benches_->setRootIsDecorated(false);
    benches_->setAccessibleName(QStringLiteral("Bancs de l'archive"));
    benches_->setAccessibleDescription(
        QStringLiteral("Chaque banc avec sa première et sa dernière mesure"));
    benches_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(benches_, 1);

    message_ = new QLabel(this);
    message_->setTextFormat(Qt::PlainText);  // bench names come from the broker
    message_->setWordWrap(true);
    message_->setAccessibleName(QStringLiteral("État de l'archive"));
    layout->addWidget(message_);

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Cancel, this);
    buttons_->button(QDialogButtonBox::Open)->setText(QStringLiteral("&Ouvrir"));
    buttons_->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("&Annuler"));
    buttons_->button(QDialogButtonBox::Open)->setEnabled(false);
    layout->addWidget(buttons_);

    connect(list, &QPushButton::clicked, this, &ArchiveDialog::List);
    connect(conninfo_, &QLineEdit::returnPressed, this, &ArchiveDialog::List);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(benches_, &QTreeWidget::itemSelectionChanged, this, [this] {
        buttons_->button(QDialogButtonBox::Open)->setEnabled(!ChosenBench().isEmpty());
    });
    connect(benches_, &QTreeWidget::itemActivated, this, [this] { accept(); });
    resize(640, 420);
}

void ArchiveDialog::List() {
    if (listing_)
        return;
    listing_ = true;
    benches_->clear();
    message_->setText(QStringLiteral("Lecture de la liste des bancs…"));
    const std::string conninfo = conninfo_->text().toStdString();
    auto* watcher = new QFutureWatcher<Listing>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        const Listing listing = watcher->future().result();
        watcher->deleteLater();
        listing_ = false;
        if (!listing.second.isEmpty()) {
            message_->setText(listing.second);
            emit Listed(false);
            return;
        }
        for (const auto& span : listing.first) {
            auto* item = new QTreeWidgetItem(benches_);
            item->setText(0, QString::fromStdString(span.name));
            item->setText(1, WallText(span.first));
            item->setText(2, WallText(span.last));
        }
        message_->setText(listing.first.empty()
                              ? QStringLiteral("L'archive ne contient encore aucune mesure.")
                              : QStringLiteral("%1 bancs dans l'archive.")
                                    .arg(static_cast<int>(listing.first.size())));
        if (benches_->topLevelItemCount() > 0)
            benches_->setCurrentItem(benches_->topLevelItem(0));
        emit Listed(!listing.first.empty());
    });
    watcher->setFuture(QtConcurrent::run([conninfo] {
        std::string error;
        auto spans = ArchiveBenches(conninfo, error);
        return Listing(spans.value_or(std::vector<site_db::SiteDatabase::BenchSpan>{}),
                       spans ? QString() : QString::fromStdString(error));
    }));
}

QString ArchiveDialog::ConnInfo() const {
    return conninfo_->text();
}

QString ArchiveDialog::ChosenBench() const {
    const QTreeWidgetItem* item = benches_->currentItem();
    return item != nullptr && item->isSelected() ? item->text(0) : QString();
}

QString ArchiveDialog::Message() const {
    return message_->text();
}

}  // namespace morvane::viewer
