// morvane-view on a bench of the archive, against a real PostgreSQL cluster of the test's own:
// the export is the imported file's export, ranges and failures, the rollups' statistics equal
// the ticks', values never measured are gaps, and the window lists and opens a bench.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>
#include <QTransform>
#include <QTreeWidget>
#include <fstream>
#include <iterator>

#include "archive/file_import.h"
#include "plot/plot.h"
#include "recording/data_file.h"
#include "support/paris_archive.h"
#include "support/qt_app.h"
#include "support/recording_files.h"
#include "viewer/archive_bench.h"
#include "viewer/archive_dialog.h"
#include "viewer/viewer_options.h"
#include "viewer/viewer_window.h"
#include "widgets_shared/graph_picture.h"
#include "widgets_shared/window_looks.h"

namespace morvane::viewer {
namespace {

using morvane::testing::ClockText;
using morvane::testing::RecordLineText;
using morvane::testing::ViewerTempDir;
using morvane::testing::WriteBytes;
namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string errors;
};

Outcome RunViewer(const QStringList& arguments) {
    QProcess process;
    process.setProgram(QStringLiteral(MORVANE_VIEW_PROGRAM));
    process.setArguments(arguments);
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    process.setProcessEnvironment(environment);
    process.start();
    process.waitForFinished(120'000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardError()).toStdString()};
}

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

ChannelValues ValuesAt(int s) {
    ChannelValues v{};
    for (int c = 0; c < kChannels; ++c)
        v[static_cast<std::size_t>(c)] = ((s * 37 + c * 611) % 5000) / 1000.0 - (c == 6 ? 1 : 0);
    return v;
}

// Two hours across midnight at a tick a second, a gap, then ten minutes.
std::string FileAcrossMidnight() {
    std::string text(DataFileHeader());
    for (int s = 0; s < 7200; ++s) {
        const int second = 22 * 3600 + 30 * 60 + s;
        text += RecordLineText(second < 86400 ? "16/12/2026" : "17/12/2026", ClockText(second),
                               ValuesAt(s), ",");
    }
    for (int s = 0; s < 600; ++s)
        text += RecordLineText("17/12/2026", ClockText(3 * 3600 + s), ValuesAt(s), ",");
    return text;
}

// 2026-12-16 22:30:00 in Paris (UTC+1).
constexpr std::int64_t kFirstEpoch = 1797456600;

class ArchiveViewTest : public testing::ParisArchiveTest {
  protected:
    void SetUp() override {
        ParisArchiveTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        WriteBytes(data_, FileAcrossMidnight());
        const auto imported = archive::ImportFile(data_.string(), "banc-a", db_, nullptr);
        ASSERT_EQ(imported.error, "");
        ASSERT_EQ(imported.added, 7800u);
    }
    QString Path(const std::string& name) const {
        return QString::fromStdString((dir_ / name).string());
    }
    QString ConnInfo() const { return QString::fromStdString(cluster_->ConnInfo()); }
    // A bench whose channel 3 was never measured and channel 2 held (measured bit clear).
    void StoreBenchWithoutChannel3() {
        std::vector<site_db::BenchTick> ticks;
        for (int s = 0; s < 300; ++s) {
            site_db::BenchTick tick{"banc-b", {}};
            tick.tick.epoch = kFirstEpoch + s;
            for (int c = 0; c < kChannels; ++c)
                tick.tick.mv[c] = 1000 * c + s;
            tick.tick.known = 0x7f & ~8;
            tick.tick.measured = 0x7f & ~8 & ~4;
            ticks.push_back(tick);
        }
        ASSERT_EQ(db_.Store(ticks).added, 300u);
    }

    ViewerTempDir dir_;
    fs::path data_ = dir_ / "mesures.txt";
};

TEST_F(ArchiveViewTest, TheCsvFromTheArchiveIsTheImportedFilesCsv) {
    const QString file = QString::fromStdString(data_.string());
    const QStringList ranges[] = {
        {},
        {"--from", "2026-12-16T23:59:50", "--to", "2026-12-17T00:00:10"},
        {"--channels", "0,6", "--from", "2026-12-17T00:29:55", "--to", "2026-12-17T03:00:05"},
        {"--from", "2026-12-17T02:00:00"},
        {"--to", "2026-12-16T22:30:01"},
    };
    for (const QStringList& range : ranges) {
        const Outcome fromFile =
            RunViewer(QStringList{"--export", Path("file.csv")} + range + QStringList{file});
        ASSERT_EQ(fromFile.status, 0) << fromFile.errors;
        const Outcome fromArchive = RunViewer(
            QStringList{"--db", ConnInfo(), "--bench", "banc-a", "--export", Path("db.csv")} +
            range);
        ASSERT_EQ(fromArchive.status, 0) << fromArchive.errors;
        const std::string expected = Slurp(dir_ / "file.csv");
        EXPECT_GT(std::count(expected.begin(), expected.end(), '\n'), 1)
            << range.join(' ').toStdString();
        EXPECT_EQ(Slurp(dir_ / "db.csv"), expected) << range.join(' ').toStdString();
    }
    // The range asked for is what is written: 20 seconds across midnight, then the gap's edges.
    RunViewer({"--db", ConnInfo(), "--bench", "banc-a", "--export", Path("db.csv"), "--from",
               "2026-12-17T00:29:58", "--to", "2026-12-17T03:00:02", "--channels", "0"});
    EXPECT_EQ(Slurp(dir_ / "db.csv"),
              "temps,Canal0,instant\n"
              "2026-12-17T00:29:58,1.326,2026-12-16T23:29:58Z\n"
              "2026-12-17T00:29:59,1.363,2026-12-16T23:29:59Z\n"
              "2026-12-17T03:00:00,0.000,2026-12-17T02:00:00Z\n"
              "2026-12-17T03:00:01,0.037,2026-12-17T02:00:01Z\n");
}

// A tick with other values at a second already stored is exported after the second's own;
// a member of morvane_lecteur, and nothing more, exports it.
TEST_F(ArchiveViewTest, AReaderExportsCollidingTicksAfterTheirSecondsOwn) {
    site_db::BenchTick other{"banc-a", {}};
    other.tick.epoch = kFirstEpoch + 1;
    other.tick.mv = {4321, 1, 2, 3, 4, 5, 6};
    other.tick.measured = 0x7f;
    const auto stored = db_.Store({other});
    ASSERT_EQ(stored.error, "");
    ASSERT_EQ(stored.collided, 1u);
    ASSERT_TRUE(cluster_->Psql("CREATE ROLE alice LOGIN; GRANT morvane_lecteur TO alice"));
    const Outcome run = RunViewer({"--db", ConnInfo() + " user=alice", "--bench", "banc-a",
                                   "--export", Path("db.csv"), "--from", "2026-12-16T22:30:00",
                                   "--to", "2026-12-16T22:30:03", "--channels", "0"});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(Slurp(dir_ / "db.csv"),
              "temps,Canal0,instant\n2026-12-16T22:30:00,0.000,2026-12-16T21:30:00Z\n"
              "2026-12-16T22:30:01,0.037,2026-12-16T21:30:01Z\n"
              "2026-12-16T22:30:01,4.321,2026-12-16T21:30:01Z\n"
              "2026-12-16T22:30:02,0.074,2026-12-16T21:30:02Z\n");
}

TEST_F(ArchiveViewTest, APictureOfTheBenchIsDrawn) {
    const Outcome run = RunViewer({"--db", ConnInfo(), "--bench", "banc-a", "--export",
                                   Path("vue.png"), "--size", "800x400"});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(QImage(Path("vue.png")).size(), QSize(2400, 1200));
}

TEST_F(ArchiveViewTest, FailuresAreToldInFrenchWithAStatusOfTheirOwn) {
    ASSERT_TRUE(cluster_->Psql("CREATE DATABASE vide"));
    const std::string nowhere = "host=" + cluster_->Folder() + "/ailleurs port=1 dbname=x";
    const struct {
        QStringList arguments;
        int status;
        std::string said;
    } cases[] = {
        {{"--db", ConnInfo(), "--bench", "inconnu"}, kUnknownBench, "banc « inconnu »"},
        {{"--db", QString::fromStdString(nowhere), "--bench", "banc-a"},
         kArchiveUnreachable,
         "connexion impossible"},
        {{"--db", QString::fromStdString(cluster_->ConnInfo("vide")), "--bench", "banc-a"},
         kArchiveUnreachable,
         "pas d'archive Morvane"},
        {{"--db", ConnInfo() + " password=secret", "--bench", "banc-a"}, 2, "mot de passe"},
        {{"--db", "postgresql://lecteur:%zzsecret@localhost/site", "--bench", "banc-a"},
         2,
         "chaîne de connexion"},
        {{"--db", ConnInfo(), "--bench", "banc-a", "--from", "2026-12-17T01:00:00", "--to",
          "2026-12-17T02:00:00"},
         kEmptyRange,
         "aucune mesure"},
        {{"--db", ConnInfo(), "--export", Path("vue.csv")}, 2, "--bench"},
        {{"--bench", "banc-a", QString::fromStdString(data_.string())}, 2, "--bench va avec --db"},
        {{"--db", ConnInfo(), "--bench", "banc-a", "--export", Path("vue.csv"),
          QString::fromStdString(data_.string())},
         2,
         "pas les deux"},
    };
    for (const auto& c : cases) {
        QStringList arguments = c.arguments;
        if (!arguments.contains(QStringLiteral("--export")))
            arguments << "--export" << Path("vue.csv");
        const Outcome run = RunViewer(arguments);
        EXPECT_EQ(run.status, c.status) << run.errors;
        EXPECT_NE(run.errors.find(c.said), std::string::npos) << run.errors;
        EXPECT_EQ(run.errors.find("secret"), std::string::npos) << run.errors;
        EXPECT_FALSE(fs::exists(dir_ / "vue.csv")) << run.errors;
    }
    // An export never replaces a data file, from the archive as from a file.
    const Outcome onData = RunViewer({"--db", ConnInfo(), "--bench", "banc-a", "--export",
                                      QString::fromStdString((dir_ / "mesures.csv").string())});
    EXPECT_EQ(onData.status, 0) << onData.errors;
    fs::copy_file(data_, dir_ / "copie.csv");
    const Outcome refused = RunViewer({"--db", ConnInfo(), "--bench", "banc-a", "--export",
                                       QString::fromStdString((dir_ / "copie.csv").string())});
    EXPECT_EQ(refused.status, 2) << refused.errors;
    EXPECT_EQ(Slurp(dir_ / "copie.csv"), Slurp(data_));
}

TEST_F(ArchiveViewTest, RollupsGiveTheTicksStatisticsAndValuesNeverMeasuredAreGaps) {
    testing::EnsureApplication();
    StoreBenchWithoutChannel3();
    for (const char* name : {"banc-a", "banc-b"}) {
        ArchiveFailure failure = ArchiveFailure::None;
        std::string error;
        auto bench = ArchiveBench::Open(cluster_->ConnInfo(), name, failure, error);
        ASSERT_TRUE(bench) << error;
        // Ranges whose edges fall inside hours and minutes, so that every level is used.
        ViewState state;
        const std::int64_t inside =
            std::min<std::int64_t>(1234, (bench->Last() - bench->First()) / 4);
        state.from = static_cast<double>(bench->First() + inside) + 0.5;
        state.to = static_cast<double>(bench->Last() - inside / 2);
        const ViewData ticks = bench->Compute(state, 4000);
        ASSERT_EQ(bench->LastError(), "");
        for (const int width : {2, 40, 200}) {
            const ViewData rollups = bench->Compute(state, width);
            ASSERT_EQ(bench->LastError(), "");
            EXPECT_EQ(rollups.counts, ticks.counts) << name << " " << width;
            EXPECT_EQ(rollups.stats.min, ticks.stats.min) << name << " " << width;
            EXPECT_EQ(rollups.stats.max, ticks.stats.max) << name << " " << width;
            EXPECT_EQ(rollups.stats.sum, ticks.stats.sum) << name << " " << width;
        }
        if (std::string(name) == "banc-b") {
            EXPECT_EQ(ticks.counts[3], 0u);
            EXPECT_GT(ticks.counts[2], 0u);
            for (std::size_t k = 0; k < ticks.columns.size(); ++k)
                EXPECT_EQ(ticks.known[k] & 8, 0) << k;
        }
    }
    const Outcome run = RunViewer({"--db", ConnInfo(), "--bench", "banc-b", "--export",
                                   Path("b.csv"), "--to", "2026-12-16T22:30:02"});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(Slurp(dir_ / "b.csv"),
              "temps,Canal0,Canal1,Canal2,Canal3,Canal4,Canal5,Canal6,instant\n"
              "2026-12-16T22:30:00,0.000,1.000,2.000,,4.000,5.000,6.000,2026-12-16T21:30:00Z\n"
              "2026-12-16T22:30:01,0.001,1.001,2.001,,4.001,5.001,6.001,2026-12-16T21:30:01Z\n");
}

// The pixels of an exported picture of `screen` size in a channel's own colour, inside the plot:
// the legend under it shows every shown channel's colour whatever was drawn.
int PixelsOfChannel(const QImage& image, int channel, QSize screen) {
    const QRgb colour = ToQColor(ChannelColour[static_cast<std::size_t>(channel)]).rgb();
    const QRect plot = QTransform::fromScale(GraphScale, GraphScale)
                           .mapRect(PlotArea(QSizeF(screen), true))
                           .toAlignedRect()
                           .intersected(image.rect());
    int count = 0;
    for (int y = plot.top(); y <= plot.bottom(); ++y)
        for (int x = plot.left(); x <= plot.right(); ++x)
            count += image.pixel(x, y) == colour ? 1 : 0;
    return count;
}

TEST_F(ArchiveViewTest, AChannelNeverMeasuredDrawsNoLine) {
    StoreBenchWithoutChannel3();
    for (const int channel : {0, 3}) {
        const QString picture = Path("canal" + std::to_string(channel) + ".png");
        const Outcome run =
            RunViewer({"--db", ConnInfo(), "--bench", "banc-b", "--export", picture, "--channels",
                       QString::number(channel), "--size", "400x200"});
        ASSERT_EQ(run.status, 0) << run.errors;
        const int pixels = PixelsOfChannel(QImage(picture), channel, QSize(400, 200));
        if (channel == 0)
            EXPECT_GT(pixels, 100);
        else
            EXPECT_EQ(pixels, 0);
    }
}

TEST_F(ArchiveViewTest, TheWindowListsTheBenchesAndOpensOne) {
    testing::EnsureApplication();
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    StoreBenchWithoutChannel3();
    ViewerWindow window;
    window.resize(1100, 600);
    window.show();
    std::vector<std::array<QString, 3>> listed;
    QString accessible;
    Qt::TextFormat message = Qt::AutoText;
    window.ArchiveDialogShown = [&](ArchiveDialog& dialog) {
        QSignalSpy done(&dialog, &ArchiveDialog::Listed);
        ASSERT_TRUE(done.wait(30'000));
        accessible = dialog.Benches().accessibleName();
        for (const QLabel* label : dialog.findChildren<QLabel*>())
            if (label->accessibleName() == "État de l'archive")
                message = label->textFormat();
        for (int i = 0; i < dialog.Benches().topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = dialog.Benches().topLevelItem(i);
            listed.push_back({item->text(0), item->text(1), item->text(2)});
        }
        dialog.Benches().setCurrentItem(dialog.Benches().topLevelItem(1));
        dialog.accept();
    };
    QSignalSpy loaded(&window, &ViewerWindow::Loaded);
    window.ChooseFromArchive(ConnInfo());
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(accessible, "Bancs de l'archive");
    EXPECT_EQ(listed[0][0], "banc-a");
    EXPECT_EQ(listed[0][1], "16/12/2026 22:30:00");
    EXPECT_EQ(listed[0][2], "17/12/2026 03:09:59");
    EXPECT_EQ(listed[1][0], "banc-b");
    EXPECT_EQ(listed[1][2], "16/12/2026 22:34:59");
    // A bench's name comes from the broker: shown as it is, never read as HTML.
    EXPECT_EQ(message, Qt::PlainText);
    const QLabel* notes = nullptr;
    for (const QLabel* label : window.findChildren<QLabel*>())
        if (label->accessibleName() == "État du fichier")
            notes = label;
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->textFormat(), Qt::PlainText);
    ASSERT_TRUE(loaded.wait(30'000));
    EXPECT_TRUE(loaded.front().front().toBool());
    ASSERT_NE(window.Archive(), nullptr);
    EXPECT_EQ(window.Archive()->Name(), "banc-b");
    EXPECT_TRUE(window.windowTitle().contains("banc-b"));
    // Channel 3 was never measured: no statistics, not zeros.
    EXPECT_EQ(window.StatsText(3), "—");
    EXPECT_EQ(window.StatsText(0), "0,000 · 0,150 · 0,299");
    // The cursor gives the nearest tick, its local date and time, and says what was never
    // measured.
    RecordingView& view = window.View();
    const QRectF plot = PlotArea(view.size(), false);
    const ViewState& state = view.State();
    const double at = static_cast<double>(window.Archive()->First() + 100) + 0.3;
    const QPointF point(plot.left() + (at - state.from) / (state.to - state.from) * plot.width(),
                        100);
    QMouseEvent move(QEvent::MouseMove, point, view.mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    const std::string cursor = view.CursorText().toStdString();
    EXPECT_EQ(cursor.rfind("16/12/2026 22:31:40", 0), 0u) << cursor;
    EXPECT_NE(cursor.find("Canal 0 : 0,100 V"), std::string::npos) << cursor;
    EXPECT_NE(cursor.find("Canal 3 : jamais mesuré"), std::string::npos) << cursor;
    // A range asked for is the one first shown.
    window.OpenArchive(ConnInfo(), QStringLiteral("banc-a"), 1797465600, 1797465660);
    ASSERT_TRUE(loaded.wait(30'000));
    EXPECT_EQ(window.Archive()->Name(), "banc-a");
    EXPECT_EQ(window.View().State().from, 1797465600.0);
    EXPECT_EQ(window.View().State().to, 1797465660.0);
    // An unknown bench is told, and the bench shown stays.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget* box = QApplication::activeModalWidget())
            box->close();
    });
    closer.start(50);
    window.OpenArchive(ConnInfo(), QStringLiteral("inconnu"));
    ASSERT_TRUE(loaded.wait(30'000));
    EXPECT_FALSE(loaded.back().front().toBool());
    EXPECT_EQ(window.Archive()->Name(), "banc-a");
}

TEST(ArchiveViewOptions, ARangeGoesWithABenchInTheWindow) {
    const auto window = ParseViewerOptions(
        {"--db", "host=/tmp dbname=site", "--bench", "b", "--from", "2026-12-16T22:30:00"});
    ASSERT_TRUE(std::holds_alternative<ViewerOptions>(window));
    EXPECT_EQ(std::get<ViewerOptions>(window).from, 1797460200);
    EXPECT_TRUE(std::holds_alternative<QString>(
        ParseViewerOptions({"--db", "host=/tmp dbname=site", "--from", "2026-12-16"})));
    EXPECT_TRUE(
        std::holds_alternative<QString>(ParseViewerOptions({"--from", "2026-12-16", "f.txt"})));
}

}  // namespace
}  // namespace morvane::viewer
