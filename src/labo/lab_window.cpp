// The lab window: messages go into the model at once; the screen follows on a coarse timer so
// that thousands of messages a second cost a few repaints.
#include "labo/lab_window.h"

#include <QComboBox>
#include <QDateTime>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "labo/alarm_command.h"
#include "labo/alarm_history.h"
#include "labo/alarm_panel.h"
#include "labo/alarm_store.h"
#include "labo/bench_view.h"
#include "labo/general_limits_dialog.h"
#include "labo/threshold_store.h"
#include "labo/tile_grid.h"
#include "mqtt/measurement_message.h"
#include "qtcore_shared/locale_texts.h"
#include "widgets_shared/messages.h"

namespace morvane {
namespace {

// The states are judged again this often, so that a bench turns "muet" on its own.
constexpr int StatesMs = 1000;
// A bench unheard of for an hour gives its history back; checked this often.
constexpr int ReleaseEveryPasses = 60;

std::int64_t SteadyMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

}  // namespace

LabWindow::LabWindow(std::string prefix, QString brokerName, QSettings& settings, QWidget* parent)
    : QMainWindow(parent),
      Clock(SteadyMs),
      WallClock([] { return QDateTime::currentDateTime(); }),
      lab_(std::move(prefix)),
      brokerName_(std::move(brokerName)),
      thresholds_(std::make_unique<ThresholdStore>(settings)),
      alarmStore_(std::make_unique<AlarmStore>(settings)),
      user_(DesktopUser()),
      messages_(std::make_unique<QtMessages>(this)),
      broker_(new QLabel(this)),
      counts_(new QLabel(this)),
      channel_(new QComboBox(this)),
      scroll_(new QScrollArea(this)),
      grid_(new TileGrid),
      alarms_(new AlarmPanel(lab_, context_, this)) {
    setWindowTitle(QStringLiteral("Morvane — laboratoire"));
    context_.lab = &lab_;
    context_.texts = LocaleNumberTexts();
    context_.now = WallClock();
    thresholds_->LoadInto(lab_);
    lab_.AlarmRows().Restore(alarmStore_->Load());
    savedAlarms_ = lab_.AlarmRows().Version();
    alarms_->Refresh();
    connect(alarms_, &AlarmPanel::HistoryAsked, this, [this] { ShowHistory(); });
    alarms_->HistoryButton().setEnabled(false);

    for (int c = 0; c < ChannelCount; ++c)
        channel_->addItem(QStringLiteral("Canal %1").arg(c));
    auto* channelLabel = new QLabel(QStringLiteral("&Courbe des tuiles :"), this);
    channelLabel->setBuddy(channel_);
    connect(channel_, &QComboBox::currentIndexChanged, this, [this](int index) {
        context_.chartChannel = std::max(0, index);
        for (BenchTile* tile : tiles_)
            tile->update();
    });

    // Outside text (the broker's name, its reasons): plain, and wrapped to the window's width
    // rather than widening it.
    for (QLabel* label : {broker_, counts_})
        label->setTextFormat(Qt::PlainText);
    broker_->setWordWrap(true);
    broker_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    broker_->setAccessibleName(QStringLiteral("État du courtier"));
    counts_->setAccessibleName(QStringLiteral("Messages"));
    ShowBrokerText(QStringLiteral("Courtier %1 : connexion en cours…").arg(brokerName_));
    auto* top = new QHBoxLayout;
    top->addWidget(broker_, 1);
    top->addWidget(counts_);
    top->addSpacing(16);
    top->addWidget(channelLabel);
    top->addWidget(channel_);
    auto* general = new QPushButton(QStringLiteral("&Seuils généraux…"), this);
    general->setToolTip(
        QStringLiteral("Seuils de tous les bancs, ou des bancs dont le nom "
                       "correspond à un motif"));
    connect(general, &QPushButton::clicked, this, [this] { ShowGeneralLimits(); });
    top->addWidget(general);

    scroll_->setWidget(grid_);
    scroll_->setWidgetResizable(true);
    scroll_->setAccessibleName(QStringLiteral("Bancs"));
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->addLayout(top);
    layout->addWidget(scroll_, 1);
    setCentralWidget(central);

    auto* dock = new QDockWidget(QStringLiteral("Alarmes"), this);
    dock->setObjectName(QStringLiteral("alarmes"));
    dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    dock->setWidget(alarms_);
    addDockWidget(Qt::RightDockWidgetArea, dock);
    connect(alarms_, &AlarmPanel::WidthWanted, this,
            [this, dock](int width) { resizeDocks({dock}, {width}, Qt::Horizontal); });
    resize(1280, 800);
    // Names and reasons come from the broker: no label of the window reads them as rich text.
    for (QLabel* label : findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);

    refreshTimer_.setSingleShot(true);
    refreshTimer_.setInterval(RefreshMs);
    connect(&refreshTimer_, &QTimer::timeout, this, [this] { Refresh(false); });
    statesTimer_.setInterval(StatesMs);
    statesTimer_.setTimerType(Qt::CoarseTimer);
    connect(&statesTimer_, &QTimer::timeout, this, [this] { Refresh(true); });
    statesTimer_.start();
    ShowCounts();
    // For the scale measurements: four lines a second on the standard error, with the moment the
    // last tick was taken (to the millisecond, for the time to catch up after a burst).
    if (qEnvironmentVariableIsSet("MORVANE_LABO_STATISTIQUES")) {
        connect(&statisticsTimer_, &QTimer::timeout, this, &LabWindow::PrintStatistics);
        statisticsTimer_.start(250);
    }
}

bool LabWindow::event(QEvent* event) {
    if (event->type() == QEvent::UpdateRequest)
        ++paintPasses_;
    return QMainWindow::event(event);
}

void LabWindow::PrintStatistics() {
    const MessageCounts& counts = lab_.Counts();
    std::fprintf(
        stderr,
        "statistiques epoch_ms=%lld bancs=%zu pris=%llu refuses=%llu rafraichissements=%llu "
        "peintures=%llu historique_octets=%zu mesures=%llu derniere_mesure_epoch_ms=%lld\n",
        static_cast<long long>(QDateTime::currentMSecsSinceEpoch()), lab_.BenchCount(),
        static_cast<unsigned long long>(counts.Taken),
        static_cast<unsigned long long>(counts.Dropped()),
        static_cast<unsigned long long>(refreshPasses_),
        static_cast<unsigned long long>(paintPasses_), lab_.HistoryBytes(),
        static_cast<unsigned long long>(ticksTaken_), static_cast<long long>(lastTickEpochMs_));
}

// The views go first, while the map that their destruction updates is still there.
LabWindow::~LabWindow() {
    if (lab_.AlarmRows().Version() != savedAlarms_)
        alarmStore_->Save(lab_.Alarms());  // acknowledged just before closing
    if (history_)
        history_->Append(lab_.AlarmRows().TakeEvents(), context_.texts, user_);
    const auto views = std::move(views_);
    for (const auto& [bench, view] : views) {
        disconnect(view, nullptr, this, nullptr);
        delete view;
    }
}

void LabWindow::Receive(std::string_view topic, std::string_view payload, bool retained) {
    const bool taken = lab_.Receive(topic, payload, Clock(), retained);
    // A bench may have given its place to a new one: tiles and views hold numbers, so they go
    // now, before any of them paints another bench; the refresh makes the tiles again.
    if (lab_.TakeRemoved())
        RebuildTiles();
    if (statisticsTimer_.isActive() && taken && topic.ends_with(MeasurementsTopic)) {
        ++ticksTaken_;
        lastTickEpochMs_ = QDateTime::currentMSecsSinceEpoch();
    }
    if (!refreshTimer_.isActive())
        refreshTimer_.start();
}

void LabWindow::SetBrokerState(bool connected, const QString& reason) {
    if (connected) {
        ShowBrokerText(QStringLiteral("Courtier %1 : connecté").arg(brokerName_));
    } else if (reason.contains(QStringLiteral("mot de passe refusé")) ||
               reason.contains(QStringLiteral("accès non autorisé"))) {
        // The broker answered and said no: waiting will not mend it, the settings must.
        ShowBrokerText(QStringLiteral("Courtier %1 : connexion refusée par le courtier (%2) ; "
                                      "vérifiez l'utilisateur et le mot de passe. Les bancs "
                                      "restent tels que reçus en dernier.")
                           .arg(brokerName_, reason));
    } else {
        ShowBrokerText(QStringLiteral("Courtier %1 injoignable (%2) : nouvel essai bientôt ; "
                                      "les bancs restent tels que reçus en dernier.")
                           .arg(brokerName_, reason));
    }
}

// A screen reader reads the state itself, not only the label's name.
void LabWindow::ShowBrokerText(const QString& text) {
    broker_->setText(text);
    broker_->setAccessibleDescription(text);
}

void LabWindow::SetAlarmCommand(const QString& program) {
    delete alarmCommand_;
    alarmCommand_ = nullptr;
    if (program.isEmpty())
        return;
    alarmCommand_ = new AlarmCommand(program, this);
    connect(alarmCommand_, &AlarmCommand::Failed, this, [this](const QString& text) {
        std::fprintf(stderr, "morvane-labo : %s\n", text.toLocal8Bit().constData());
        alarms_->ShowCommandFailure(text);
    });
    connect(alarmCommand_, &AlarmCommand::Succeeded, this,
            [this] { alarms_->ShowCommandFailure(QString()); });
}

void LabWindow::SetAlarmHistory(const QString& path) {
    history_ = path.isEmpty() ? nullptr : std::make_unique<AlarmHistory>(path);
    alarms_->HistoryButton().setEnabled(history_ != nullptr);
}

GeneralLimitsDialog* LabWindow::ShowGeneralLimits() {
    auto* dialog = new GeneralLimitsDialog(
        lab_,
        [this](const std::vector<GeneralLimits>& general) { thresholds_->SaveGeneral(general); },
        this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    return dialog;
}

AlarmHistoryDialog* LabWindow::ShowHistory() {
    if (!history_)
        return nullptr;
    auto* dialog = new AlarmHistoryDialog(*history_, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    return dialog;
}

// New alarms go to the site's command and every raise, acknowledgement and end to the history;
// the rows to the user's configuration when they changed.
void LabWindow::ServeAlarms() {
    const std::vector<AlarmEvent> events = lab_.AlarmRows().TakeEvents();
    if (history_) {
        const QString error = history_->Append(events, context_.texts, user_);
        if (!error.isEmpty() && error != historyError_) {
            std::fprintf(stderr, "morvane-labo : historique des alarmes non écrit : %s\n",
                         error.toLocal8Bit().constData());
            alarms_->ShowCommandFailure(
                QStringLiteral("Historique des alarmes non écrit : %1").arg(error));
        }
        historyError_ = error;
    }
    const std::vector<Alarm> raised = lab_.AlarmRows().TakeRaised();
    if (alarmCommand_) {
        for (const Alarm& alarm : raised)
            alarmCommand_->Run(alarm);
    }
    if (lab_.AlarmRows().Version() != savedAlarms_) {
        savedAlarms_ = lab_.AlarmRows().Version();
        alarmStore_->Save(lab_.Alarms());
    }
}

void LabWindow::RefreshNow() {
    Refresh(true);
}

void LabWindow::Refresh(bool statesToo) {
    ++refreshPasses_;
    context_.nowMs = Clock();
    context_.now = WallClock();
    if (refreshPasses_ % ReleaseEveryPasses == 0)
        lab_.ExpireNeverTicked(context_.nowMs);
    if (lab_.TakeRemoved())
        RebuildTiles();
    AddTiles();
    std::vector<std::size_t> changed = lab_.TakeChanged();
    if (statesToo) {
        // A bench turns "muet" without a message: its state is judged again here, and a state
        // that lasts raises its alarm.
        lab_.WatchStates(context_.nowMs);
        for (std::size_t b = 0; b < lab_.BenchCount(); ++b) {
            const BenchStatus status = lab_.At(b).Status(context_.nowMs);
            if (status != shownStatus_[b])
                changed.push_back(b);
        }
    }
    for (std::size_t b : changed) {
        shownStatus_[b] = lab_.At(b).Status(context_.nowMs);
        tiles_[b]->Refresh();
        if (const auto view = views_.find(b); view != views_.end())
            view->second->Refresh(context_.nowMs);
    }
    alarms_->Refresh();
    ServeAlarms();
    ShowCounts();
    if (refreshPasses_ % ReleaseEveryPasses == 0)
        lab_.ReleaseStale(context_.nowMs);
}

// Benches were forgotten and the others numbered again: the tiles and open views, which hold
// numbers, go, and the tiles are made again for the benches left.
void LabWindow::RebuildTiles() {
    const auto views = std::move(views_);
    views_.clear();
    for (const auto& [bench, view] : views) {
        disconnect(view, nullptr, this, nullptr);
        delete view;
    }
    grid_->Clear();
    tiles_.clear();
    shownStatus_.clear();
}

// New tiles take their place in the order of the benches' names.
void LabWindow::AddTiles() {
    while (tiles_.size() < lab_.BenchCount()) {
        const std::size_t b = tiles_.size();
        auto* tile = new BenchTile(context_, b);
        connect(tile, &BenchTile::Opened, this, [this](std::size_t bench) { OpenBench(bench); });
        // Queued, since the tile that asks is deleted by the refresh; by name, since the
        // benches may be numbered again before it is delivered.
        connect(
            tile, &BenchTile::ForgetAsked, this,
            [this, name = lab_.At(b).Name()] {
                lab_.Forget(name);
                RefreshNow();
            },
            Qt::QueuedConnection);
        tiles_.push_back(tile);
        shownStatus_.push_back(lab_.At(b).Status(context_.nowMs));
        const auto& order = grid_->Tiles();
        const auto at = std::lower_bound(
            order.begin(), order.end(), tile, [this](const BenchTile* a, const BenchTile* t) {
                return lab_.At(a->BenchIndex()).Name() < lab_.At(t->BenchIndex()).Name();
            });
        grid_->Insert(static_cast<std::size_t>(at - order.begin()), tile);
    }
}

void LabWindow::ShowCounts() {
    const MessageCounts& counts = lab_.Counts();
    if (counts.Taken == shownTaken_ && counts.Dropped() == shownDropped_)
        return;
    shownTaken_ = counts.Taken;
    shownDropped_ = counts.Dropped();
    QString text = QStringLiteral("Bancs : %1 — messages reçus : %2 — refusés : %3")
                       .arg(lab_.BenchCount())
                       .arg(counts.Taken)
                       .arg(counts.Dropped());
    if (counts.TooManyBenches > 0)
        text += QStringLiteral(" (dont %1 au-delà de %2 bancs)")
                    .arg(counts.TooManyBenches)
                    .arg(MaxBenches);
    counts_->setText(text);
    counts_->setAccessibleDescription(text);
    counts_->setToolTip(QStringLiteral("Refusés : %1 sujet(s) inattendu(s), %2 contenu(s) "
                                       "illisible(s), %3 banc(s) au-delà de la limite de %4, "
                                       "%5 mesure(s) datée(s) trop loin dans l'avenir, %6 "
                                       "mesure(s) retenue(s) par le courtier, %7 message(s) de "
                                       "bancs non suivis.")
                            .arg(counts.BadTopic)
                            .arg(counts.BadPayload)
                            .arg(counts.TooManyBenches)
                            .arg(MaxBenches)
                            .arg(counts.TooFarAhead)
                            .arg(counts.RetainedTicks)
                            .arg(counts.NotFollowed));
}

BenchTile* LabWindow::TileOf(std::string_view bench) const {
    const auto index = lab_.Find(bench);
    return index && *index < tiles_.size() ? tiles_[*index] : nullptr;
}

BenchView& LabWindow::OpenBench(std::size_t bench) {
    auto found = views_.find(bench);
    if (found == views_.end()) {
        auto* view = new BenchView(
            lab_, bench, *messages_,
            [this](const std::string& name, int channel, const Limits& limits) {
                thresholds_->Save(name, channel, limits);
            },
            this);
        view->setAttribute(Qt::WA_DeleteOnClose);
        connect(view, &QObject::destroyed, this, [this, bench] { views_.erase(bench); });
        found = views_.emplace(bench, view).first;
    }
    found->second->Refresh(context_.nowMs);
    found->second->show();
    found->second->raise();
    found->second->activateWindow();
    return *found->second;
}

}  // namespace morvane
