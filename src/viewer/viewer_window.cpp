// The viewer's window: menus, side panel, reading beside the window and following the file.
#include "viewer/viewer_window.h"

#include <sys/stat.h>

#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "plot/channel_palette.h"
#include "plot/plot.h"
#include "viewer/archive_dialog.h"
#include "viewer/file_names.h"
#include "viewer/start_clock.h"
#include "viewer/view_export.h"
#include "viewer/viewer_options.h"
#include "widgets_shared/graph_menu.h"
#include "widgets_shared/window_looks.h"

namespace morvane::viewer {
namespace {

// Runs the viewer's main window around one plot view, which shows either a recording file or a
// bench of the archive, not both. Opening happens on a worker thread while a watcher on the
// window's thread waits for the result, and loading_ turns away a second opening until the first
// has ended. On success the view is detached, the old content freed and the new one attached, then
// Loaded is emitted. The view's signals then drive the side panel through RefreshPanel, while a
// one-second timer polls an open file and passes its growth to the view. SetNotes composes the
// status text from whichever content is held, plus the last change seen in the file.
const QString kTitle = QStringLiteral("Morvane — Relecture");
const QString kCursorHint = QStringLiteral("Passez la souris sur les courbes.");

// Takes the light-ground variant of the curve's colour, so the icon beside a channel's box serves
// as the key to its curve.
QIcon ColourSwatch(int channel) {
    QPixmap pixmap(12, 12);
    pixmap.fill(ToQColor(CurveColour(channel, PlotGround::Light)));
    return QIcon(pixmap);
}

// The date text of the file's first readable line, for the operator to see what is asked.
QString FirstDateText(RecordingFile& file) {
    QString text;
    const Recording& r = file.Get();
    // With no block there is no line to quote, and the question is then asked with an empty
    // sample.
    if (r.blocks.empty())
        return text;
    // The callback may run for several lines; the test on text keeps the first date that is not
    // empty and ignores the rest.
    ReadLinesBack(r, file.Source(), 0, 0, [&](const LineRead& line) {
        if (text.isEmpty())
            text = QString::fromUtf8(line.date.data(), static_cast<qsizetype>(line.date.size()));
    });
    return text;
}

// Returns the order of the button clicked. If the box ends without either of them, the result is
// empty and AskOrderIfUndecided keeps the order already in force.
std::optional<DayOrder> AskOrderInBox(QWidget* parent, DayOrder proposed, const QString& sample) {
    QMessageBox box(QMessageBox::Question, kTitle,
                    QStringLiteral("Les dates de ce fichier, par exemple « %1 », se lisent aussi "
                                   "bien jour/mois que mois/jour.\nComment faut-il les lire ?")
                        .arg(sample),
                    QMessageBox::NoButton, parent);
    // The sample comes straight from the file, so the text must not be taken for markup.
    box.setTextFormat(Qt::PlainText);
    QPushButton* dayFirst = box.addButton(QStringLiteral("Jour/mois"), QMessageBox::AcceptRole);
    QPushButton* monthFirst = box.addButton(QStringLiteral("Mois/jour"), QMessageBox::AcceptRole);
    // Enter accepts the order proposed, which is the recording's present one.
    box.setDefaultButton(proposed == DayOrder::DayMonth ? dayFirst : monthFirst);
    box.exec();
    if (box.clickedButton() == dayFirst)
        return DayOrder::DayMonth;
    if (box.clickedButton() == monthFirst)
        return DayOrder::MonthDay;
    return std::nullopt;
}

// The file's name as the operator reads it, from the bytes it was opened by.
QString ShownFileName(const std::string& path) {
    return ShownName(QFileInfo(NameText(QByteArray::fromStdString(path))).fileName());
}

// Names in these messages come from outside (a file, a bench on the broker): never read as HTML.
void Warn(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Warning, kTitle, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace

// The view comes first because the side panel's and the menus' connections refer to it. The side
// panel in turn creates cursor_, which the CursorMoved handler writes to.
ViewerWindow::ViewerWindow() {
    setWindowTitle(kTitle);
    auto* centre = new QWidget(this);
    auto* layout = new QHBoxLayout(centre);
    view_ = new RecordingView(centre);
    layout->addWidget(view_, 1);
    layout->addWidget(BuildSidePanel());
    setCentralWidget(centre);
    BuildMenus();

    notes_ = new QLabel(this);
    notes_->setTextFormat(Qt::PlainText);
    notes_->setAccessibleName(QStringLiteral("État du fichier"));
    progress_ = new QProgressBar(this);
    // Progress is counted in thousandths rather than bytes, because the bar holds an int and a
    // file's size may not fit in one.
    progress_->setRange(0, 1000);
    progress_->setAccessibleName(QStringLiteral("Lecture du fichier"));
    progress_->hide();
    statusBar()->addWidget(notes_, 1);
    statusBar()->addPermanentWidget(progress_);

    // The panel is refreshed from the view's own signal, so a zoom made with the mouse and a
    // change made in the boxes reach it by the same path.
    connect(view_, &RecordingView::ViewChanged, this, &ViewerWindow::RefreshPanel);
    connect(view_, &RecordingView::CursorMoved, this,
            [this](const QString& text) { cursor_->setText(text.isEmpty() ? kCursorHint : text); });
    // Only the interval is set here. Show starts the timer once a file is in place; an archive
    // bench is not polled this way.
    follow_.setInterval(1000);
    connect(&follow_, &QTimer::timeout, this, &ViewerWindow::FollowFile);
    progressTimer_.setInterval(50);
    connect(&progressTimer_, &QTimer::timeout, this, [this] {
        // A total of 0 means the size could not be read or the file is empty; the bar then stays
        // at 0 and the division is avoided. Otherwise 3 MB read of 4 MB gives 750. If the file
        // grows after its size was taken, the value may pass 1000, and QProgressBar ignores values
        // outside its range.
        if (bytesRead_ && progress_->property("total").toULongLong() > 0) {
            progress_->setValue(
                static_cast<int>(1000.0 * static_cast<double>(bytesRead_->load()) /
                                 static_cast<double>(progress_->property("total").toULongLong())));
        }
    });
    // The default question can be replaced from outside, as the member is public. Its signature
    // carries only the proposed order, so the file to quote is passed through asking_, which is
    // null except during the question.
    AskDayOrder = [this](DayOrder proposed) {
        return AskOrderInBox(this, proposed, asking_ ? FirstDateText(*asking_) : QString());
    };
    resize(1200, 640);
}

ViewerWindow::~ViewerWindow() = default;

void ViewerWindow::BuildMenus() {
    QMenu* fileMenu = menuBar()->addMenu(QStringLiteral("&Fichier"));
    QAction* open = fileMenu->addAction(QStringLiteral("&Ouvrir…"));
    open->setShortcut(QKeySequence::Open);
    connect(open, &QAction::triggered, this, &ViewerWindow::ChooseAndOpen);
    QAction* fromArchive = fileMenu->addAction(QStringLiteral("Ouvrir depuis l'a&rchive…"));
    // Reads archiveConnInfo_ when the action is triggered, so the dialog starts from the last
    // connection OpenArchive was given, even if that opening failed.
    connect(fromArchive, &QAction::triggered, this,
            [this] { ChooseFromArchive(archiveConnInfo_); });
    QAction* save = fileMenu->addAction(QStringLiteral("&Exporter la vue…"));
    save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    connect(save, &QAction::triggered, this, &ViewerWindow::ExportDialog);
    fileMenu->addSeparator();
    QAction* quit = fileMenu->addAction(QStringLiteral("&Quitter"));
    quit->setShortcut(QKeySequence::Quit);
    connect(quit, &QAction::triggered, this, &QWidget::close);
    QMenu* viewMenu = menuBar()->addMenu(QStringLiteral("&Vue"));
    QAction* whole = viewMenu->addAction(QStringLiteral("&Tout le fichier (Origine)"));
    connect(whole, &QAction::triggered, view_, &RecordingView::ReturnHome);
}

QWidget* ViewerWindow::BuildSidePanel() {
    auto* panel = new QWidget(this);
    auto* column = new QVBoxLayout(panel);
    auto* channels = new QGroupBox(QStringLiteral("Canaux (min · moyenne · max, en V)"), panel);
    auto* grid = new QFormLayout(channels);
    for (int c = 0; c < kChannels; ++c) {
        auto* box = new QCheckBox(ChannelName(c), channels);
        box->setIcon(ColourSwatch(c));
        // Checked before the signal is connected, so building the panel does not call back into
        // the view.
        box->setChecked(true);
        auto* stats = new QLabel(channels);
        stats->setMinimumWidth(190);
        grid->addRow(box, stats);
        channelBoxes_[static_cast<std::size_t>(c)] = box;
        statLabels_[static_cast<std::size_t>(c)] = stats;
        // The channel number is captured by value: the handler outlives the loop, and a reference
        // to c would dangle.
        connect(box, &QCheckBox::toggled, this,
                [this, c](bool on) { view_->SetChannelShown(c, on); });
    }
    column->addWidget(channels);

    auto* scale = new QGroupBox(QStringLiteral("Échelle verticale"), panel);
    auto* scaleForm = new QFormLayout(scale);
    autoVolts_ = new QCheckBox(QStringLiteral("Suit les données visibles"), scale);
    autoVolts_->setChecked(true);
    voltsLow_ = new QDoubleSpinBox(scale);
    voltsHigh_ = new QDoubleSpinBox(scale);
    for (QDoubleSpinBox* spin : {voltsLow_, voltsHigh_}) {
        // Decimals are set before the range because the spin box rounds its bounds and values to
        // them. Three decimals show a millivolt.
        spin->setDecimals(3);
        spin->setRange(-1000, 1000);
        spin->setSingleStep(0.1);
        spin->setSuffix(QStringLiteral(" V"));
    }
    voltsHigh_->setValue(5);
    voltsLow_->setAccessibleName(QStringLiteral("Minimum de l'échelle"));
    voltsHigh_->setAccessibleName(QStringLiteral("Maximum de l'échelle"));
    auto* apply = new QPushButton(QStringLiteral("Appliquer"), scale);
    scaleForm->addRow(autoVolts_);
    scaleForm->addRow(QStringLiteral("Minimum :"), voltsLow_);
    scaleForm->addRow(QStringLiteral("Maximum :"), voltsHigh_);
    scaleForm->addRow(apply);
    // The two number boxes have no connection of their own: a typed value takes effect only
    // through this toggle or the button, so a half-entered scale is not drawn.
    connect(autoVolts_, &QCheckBox::toggled, this, &ViewerWindow::ApplyVolts);
    connect(apply, &QPushButton::clicked, this, [this] {
        // Applying typed bounds means leaving the automatic scale. If the box was checked,
        // unchecking it already runs ApplyVolts; if it was unchecked, toggled is not emitted, and
        // the explicit call below is what applies the new numbers.
        autoVolts_->setChecked(false);
        ApplyVolts();
    });
    column->addWidget(scale);

    auto* cursorBox = new QGroupBox(QStringLiteral("Curseur"), panel);
    auto* cursorLayout = new QVBoxLayout(cursorBox);
    cursor_ = new QLabel(kCursorHint, cursorBox);
    cursor_->setAccessibleName(QStringLiteral("Ligne sous le curseur"));
    cursorLayout->addWidget(cursor_);
    column->addWidget(cursorBox);
    column->addStretch(1);
    return panel;
}

void ViewerWindow::ApplyVolts() {
    view_->SetVolts(autoVolts_->isChecked(), voltsLow_->value(), voltsHigh_->value());
}

// Gives the label's text as RefreshPanel last left it, without computing anything. The channel
// must lie in 0 to kChannels - 1, as it is not checked.
QString ViewerWindow::StatsText(int channel) const {
    return statLabels_[static_cast<std::size_t>(channel)]->text();
}

QString ViewerWindow::NotesText() const {
    return notes_->text();
}

QString ViewerWindow::CursorPanelText() const {
    return cursor_->text();
}

// Copies the view's data and state into the side panel. It runs on each ViewChanged, and is called
// directly after new content is attached. Without content it leaves the panel as it is.
void ViewerWindow::RefreshPanel() {
    if (file_ == nullptr && archive_ == nullptr)
        return;
    const ViewData& data = view_->Data();
    for (std::size_t c = 0; c < kChannels; ++c) {
        QString text = QStringLiteral("—");
        // A channel without values in view keeps the dash, which also avoids dividing by zero.
        // Sums and extremes are in thousandths of a volt: a sum of 10000 over 4 values is a mean
        // of 2500, shown as 2.5 V.
        if (data.counts[c] > 0) {
            const double mean = static_cast<double>(data.stats.sum[c]) /
                                static_cast<double>(data.counts[c]) / 1000.0;
            text = QStringLiteral("%1 · %2 · %3")
                       .arg(VoltsText(data.stats.min[c] / 1000.0), VoltsText(mean),
                            VoltsText(data.stats.max[c] / 1000.0));
        }
        statLabels_[c]->setText(text);
    }
    // The panel tells the scale in force, whoever set it: the boxes, a Shift rectangle or Home.
    const ViewState& state = view_->State();
    // Without the blocker, setChecked would emit toggled and run ApplyVolts while the number boxes
    // still hold the former bounds, sending those back to the view over the scale just chosen.
    const QSignalBlocker quiet(autoVolts_);
    autoVolts_->setChecked(state.autoVolts);
    // In automatic mode the boxes show the bounds computed from the visible data, so unchecking
    // the box starts from the scale on screen.
    voltsLow_->setValue(state.autoVolts ? data.voltsLow : state.voltsLow);
    voltsHigh_->setValue(state.autoVolts ? data.voltsHigh : state.voltsHigh);
    if (archive_ != nullptr)
        SetNotes({});
}

// Rebuilds the whole status text. A non-empty extra is remembered in fileChange_ and an empty one
// does not erase it, so a notice such as a shortened file survives later refreshes until new
// content is opened.
void ViewerWindow::SetNotes(const QString& extra) {
    if (!extra.isEmpty())
        fileChange_ = extra;
    QString text;
    if (archive_ != nullptr) {
        text = QStringLiteral("banc « %1 » de l'archive")
                   .arg(QString::fromStdString(archive_->Name()));
        // The archive's last error can change as the view moves, which is why RefreshPanel
        // rebuilds the notes for a bench but not for a file.
        if (!archive_->LastError().empty())
            text += QStringLiteral(" — ") + QString::fromStdString(archive_->LastError());
    } else if (file_ != nullptr) {
        const Recording& r = file_->Get();
        text = r.state == FileState::Readable
                   ? QStringLiteral("%1 lignes")
                         .arg(QLocale().toString(static_cast<qulonglong>(r.lines)))
                   : QString::fromStdString(EmptyReason(r));
        const std::string notes = ReadingNotes(r, &file_->Source());
        if (!notes.empty())
            text += QStringLiteral(" — ") + QString::fromStdString(notes);
    }
    if (!fileChange_.isEmpty())
        text += QStringLiteral(" — ") + fileChange_;
    notes_->setText(text);
}

void ViewerWindow::OpenFile(const QString& path) {
    // A request made during another opening is dropped without a message, and Loaded is not
    // emitted for it.
    if (loading_)
        return;
    loading_ = true;
    follow_.stop();
    fileChange_.clear();
    bytesRead_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    // Converted to bytes once, so that the size read here and the worker's opening use exactly the
    // same name.
    const std::string name = NameBytes(path).toStdString();
    struct stat info {};
    const auto total = ::stat(name.c_str(), &info) == 0 ? static_cast<qulonglong>(info.st_size) : 0;
    // The size travels to the progress timer as a property of the bar. A failed stat gives 0 and
    // is not reported here; the worker's Open decides whether the file can be read.
    progress_->setProperty("total", total);
    progress_->setValue(0);
    progress_->show();
    progressTimer_.start();
    notes_->setText(QStringLiteral("Lecture de « %1 »…").arg(ShownFileName(name)));
    view_->SetLoading(notes_->text());
    // The worker gets its own share of the counter, because ReadOptions holds only a raw pointer
    // to it. The count thus stays alive for the whole reading, even if the window goes first.
    const auto bytes = bytesRead_;
    const DayOrder preferred = LocaleDayOrder();
    auto* watcher = new QFutureWatcher<std::pair<std::unique_ptr<RecordingFile>, QString>>(this);
    // Connected before setFuture, so that even a very short reading finds its handler. The handler
    // runs on the window's thread, where widgets may be touched, and is dropped if the window is
    // destroyed.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        auto result = watcher->future().takeResult();
        watcher->deleteLater();
        progressTimer_.stop();
        progress_->hide();
        // The loading state ends before the result is examined, so a failure too leaves the window
        // ready for another opening. On failure file_ and archive_ are untouched.
        loading_ = false;
        view_->SetLoading({});
        if (!result.second.isEmpty()) {
            notes_->setText(result.second);
            Warn(this, result.second);
            emit Loaded(false);
            return;
        }
        Show(std::move(result.first));
    });
    // The worker captures copies only and touches no widget. It returns the file together with an
    // error text; an empty text means success, and on failure the file is discarded with the
    // result.
    watcher->setFuture(QtConcurrent::run([name, bytes, preferred] {
        auto file = std::make_unique<RecordingFile>();
        ReadOptions options;
        options.progress = bytes.get();
        options.preferredOrder = preferred;
        const auto failure = file->Open(name, options);
        return std::make_pair(
            std::move(file),
            failure ? ShownName(NameText(QByteArray::fromStdString(*failure))) : QString());
    }));
}

void ViewerWindow::ChooseFromArchive(const QString& conninfo) {
    ArchiveDialog dialog(this, conninfo);
    if (!conninfo.isEmpty())
        dialog.List();
    // The hook takes the place of exec, so nothing waits for the operator. The dialog's result is
    // therefore tested again below, and a bench is opened only if the hook accepted the dialog
    // with one chosen.
    if (ArchiveDialogShown) {
        ArchiveDialogShown(dialog);
    } else if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    if (dialog.result() == QDialog::Accepted && !dialog.ChosenBench().isEmpty())
        OpenArchive(dialog.ConnInfo(), dialog.ChosenBench());
}

void ViewerWindow::OpenArchive(const QString& conninfo, const QString& bench,
                               std::optional<std::int64_t> from, std::optional<std::int64_t> to) {
    if (loading_)
        return;
    loading_ = true;
    // Kept before the result is known, so after a failure the operator finds the same connection
    // in the dialog.
    archiveConnInfo_ = conninfo;
    notes_->setText(QStringLiteral("Ouverture du banc « %1 » de l'archive…").arg(bench));
    view_->SetLoading(notes_->text());
    using Opening = std::pair<std::unique_ptr<ArchiveBench>, QString>;
    auto* watcher = new QFutureWatcher<Opening>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, from, to] {
        auto result = watcher->future().takeResult();
        watcher->deleteLater();
        loading_ = false;
        view_->SetLoading({});
        // A null bench is the sign of failure, with the reason in the second half of the pair.
        // What was shown before remains in place.
        if (!result.first) {
            notes_->setText(result.second);
            Warn(this, result.second);
            emit Loaded(false);
            return;
        }
        ShowArchive(std::move(result.first), from, to);
    });
    watcher->setFuture(
        QtConcurrent::run([conninfo = conninfo.toStdString(), name = bench.toStdString()] {
            // Open also reports the kind of failure, but the window uses only the text.
            ArchiveFailure failure = ArchiveFailure::None;
            std::string error;
            auto opened = ArchiveBench::Open(conninfo, name, failure, error);
            return Opening(std::move(opened), QString::fromStdString(error));
        }));
}

void ViewerWindow::ShowArchive(std::unique_ptr<ArchiveBench> bench,
                               std::optional<std::int64_t> from, std::optional<std::int64_t> to) {
    NoteMoment("banc de l'archive ouvert");
    // The file shown until now is followed until the bench replaces it, no longer.
    follow_.stop();
    // The view must let go of its content before the file or an earlier bench is freed below, or
    // it would be left with a dangling pointer.
    view_->SetContent(nullptr);
    file_.reset();
    archive_ = std::move(bench);
    fileChange_.clear();
    view_->SetContent(archive_.get());
    // A missing bound is filled from the bench. With lines from 100 to 199 and only a start of
    // 150, the range becomes 150 to 200: the one added keeps the last second inside. With neither
    // bound given, the view keeps the range it chose itself.
    if (from || to)
        view_->SetRange(static_cast<double>(from.value_or(archive_->First())),
                        static_cast<double>(to.value_or(archive_->Last() + 1)));
    setWindowTitle(
        QStringLiteral("banc %1 — %2").arg(QString::fromStdString(archive_->Name()), kTitle));
    SetNotes({});
    RefreshPanel();
    emit Loaded(true);
}

bool ViewerWindow::AskOrderIfUndecided(RecordingFile& file) {
    Recording& r = file.Get();
    // Only a file whose dates differ between the two readings needs the operator.
    if (r.state != FileState::Readable || r.orderFromFile ||
        r.blocks.front().date.First() == r.blocks.front().date.Second())
        return false;
    // Set only around the call, so the question can quote a date from a file the window does not
    // own yet.
    asking_ = &file;
    const auto chosen = AskDayOrder(r.order);
    asking_ = nullptr;
    // No answer and the answer already in force are treated alike: the dates are left alone and
    // the caller learns that nothing moved.
    if (!chosen || *chosen == r.order)
        return false;
    SetDayOrder(r, *chosen);
    return true;
}

// Takes over a file that has been read. The dates are settled before the view sees it, so the
// first drawing already uses the chosen order and the returned flag is not needed.
void ViewerWindow::Show(std::unique_ptr<RecordingFile> file) {
    AskOrderIfUndecided(*file);
    // Detached first, since the two assignments below free the former bench or file the view was
    // pointing at.
    view_->SetFile(nullptr);
    archive_.reset();
    file_ = std::move(file);
    view_->SetFile(file_.get());
    setWindowTitle(QStringLiteral("%1 — %2").arg(ShownFileName(file_->Path()), kTitle));
    SetNotes({});
    RefreshPanel();
    // Started even for a file without readable lines: it stays open, and its first lines are
    // picked up by FollowFile. Loaded nevertheless reports false for it.
    follow_.start();
    emit Loaded(file_->Get().state == FileState::Readable);
}

void ViewerWindow::FollowFile() {
    if (file_ == nullptr)
        return;
    // The last time and the order are taken before Poll, which may add lines to the recording;
    // afterwards the old end of the data could no longer be told.
    const bool hadLines = !file_->Get().blocks.empty();
    const std::int64_t previousLast = hadLines ? file_->Get().Last() : 0;
    const DayOrder previousOrder = file_->Get().order;
    switch (file_->Poll()) {
        case FileChange::None:
            return;
        case FileChange::Grew:
            // A file opened before its first line: its dates are asked about now, as on opening.
            if (!hadLines)
                AskOrderIfUndecided(*file_);
            // Read on other days, the lines are elsewhere on the time line: the view starts again.
            view_->DataGrew(file_->Get().order == previousOrder ? previousLast : 0);
            // DataGrew may refresh the panel, but for a file that leaves the notes alone, so the
            // line count is updated here.
            SetNotes({});
            return;
        case FileChange::Shrunk:
            SetNotes(QStringLiteral("le fichier a été raccourci : l'affichage ne le suit plus"));
            break;
        case FileChange::Replaced:
            SetNotes(QStringLiteral("le fichier a été remplacé : l'affichage ne le suit plus"));
            break;
        case FileChange::Gone:
            SetNotes(QStringLiteral("le fichier a été supprimé : l'affichage ne le suit plus"));
            break;
    }
    // Reached only when the file was shortened, replaced or removed. The lines already read stay
    // on screen, and polling resumes when a file is next shown.
    follow_.stop();
}

void ViewerWindow::ChooseAndOpen() {
    const auto path = ChooseRecording(
        this, file_ ? NameText(QByteArray::fromStdString(file_->Path())) : QString());
    if (path)
        OpenFile(*path);
}

void ViewerWindow::ExportDialog() {
    // A file without blocks has nothing to draw or write, so the dialog is not shown; an archive
    // bench goes on without this test.
    if (archive_ == nullptr && (file_ == nullptr || file_->Get().blocks.empty()))
        return;
    const QString png = QStringLiteral("Image PNG (*.png)");
    const QString svg = QStringLiteral("Image vectorielle SVG (*.svg)");
    const QString csv = QStringLiteral("Tableau CSV (*.csv)");
    // Holds the filter the operator ends up with. It counts only when the path has no recognised
    // format: "vue" with the SVG filter becomes "vue.svg", while a recognised ending wins over the
    // filter.
    QString filter = png;
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Exporter la vue"), QString(),
                                                png + ";;" + svg + ";;" + csv, &filter);
    if (path.isEmpty())
        return;
    if (!ExportFormatOf(path))
        path += filter == svg ? ".svg" : filter == csv ? ".csv" : ".png";
    // The open file is described by device and inode rather than by name, so it can be recognised
    // under another path, such as a link. The test comes after the suffix is added, on the path
    // that will be written.
    if (const auto refusal =
            RefusedExportTarget(path, file_ ? file_->Device() : 0, file_ ? file_->Inode() : 0)) {
        Warn(this, *refusal);
        return;
    }
    if (archive_ != nullptr) {
        const QString caption =
            ViewCaption(archive_->TimeLine(),
                        QStringLiteral("banc %1").arg(QString::fromStdString(archive_->Name())),
                        view_->State());
        // The present state and size of the view are passed on, so the export follows the range,
        // channels and scale on screen.
        if (const auto failure =
                ExportContent(path, *archive_, view_->State(), view_->size(), caption))
            Warn(this, *failure);
        return;
    }
    const QString caption = ViewCaption(file_->Get(), ShownFileName(file_->Path()), view_->State());
    if (const auto failure =
            ExportView(path, file_->Get(), file_->Source(), view_->State(), view_->size(), caption))
        Warn(this, *failure);
}

}  // namespace morvane::viewer
