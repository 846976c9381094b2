// The lab window on Qt's offscreen platform, fed with the recorder's messages and a clock the
// test moves: tiles, states, thresholds kept in the settings, alarms, the bench view's picture.
#include "labo/lab_window.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <cstdio>

#include "labo/alarm_panel.h"
#include "labo/bench_chart.h"
#include "labo/bench_view.h"
#include "labo/tile_grid.h"
#include "support/qt_app.h"
#include "widgets_shared/graph_menu.h"
#include "widgets_shared/graph_picture.h"

namespace morvane {
namespace {

// Drives a LabWindow through its own Receive, with JSON built by Tick and plain state texts, then
// checks what the tiles, alarm table, message counts and bench views show. Send first sets the
// fixture's millisecond clock to the tick's second and then delivers it; the tests call RefreshNow
// before reading tiles, alarms or counts. Thresholds go through the bench view's fields into a
// settings file in a temporary directory, which a second window then reads back. Colours and
// curves are checked on pixels of grabbed tiles and rendered pictures, so those tests depend on
// sizes and sample points as well as on texts.
constexpr std::int64_t T0 = 1797426235;  // 2026-12-16 13:03:55 UTC

// Gives an empty string when Qt has no accessible interface for the object, so a comparison fails
// with a readable message instead of dereferencing null.
QString AccessibleText(QObject* object, QAccessible::Text kind) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
    return face ? face->text(kind) : QString();
}

std::string Tick(std::int64_t second, double volts0, bool measured6 = true) {
    const std::int64_t t = T0 + second;
    char heure[40];
    // The date is fixed text and only the time of day is computed, so T0 + `second` must stay
    // within that UTC day. T0 is 47035 s into it, which leaves `second` below 39365; the largest
    // used here, 4999, gives 14:27:14.
    std::snprintf(heure, sizeof heure, "2026-12-16T%02lld:%02lld:%02lld+00:00",
                  static_cast<long long>(t % 86400 / 3600), static_cast<long long>(t % 3600 / 60),
                  static_cast<long long>(t % 60));
    char json[600];
    std::snprintf(json, sizeof json,
                  "{\"heure\":\"%s\",\"canaux\":[{\"canal\":0,\"tension\":%.3f,\"mesure\":true},"
                  "{\"canal\":1,\"tension\":1.000,\"mesure\":true},"
                  "{\"canal\":2,\"tension\":2.000,\"mesure\":true},"
                  "{\"canal\":3,\"tension\":3.000,\"mesure\":true},"
                  "{\"canal\":4,\"tension\":4.000,\"mesure\":true},"
                  "{\"canal\":5,\"tension\":5.000,\"mesure\":true},"
                  "{\"canal\":6,\"tension\":0.500,\"mesure\":%s}]}",
                  heure, volts0, measured6 ? "true" : "false");
    return json;
}

class LabWindowTest : public ::testing::Test {
  protected:
    // The application must exist before any widget, and the French locale is set before the window
    // is made because the tests type "3,5" and expect "4,250 V".
    void SetUp() override {
        testing::EnsureApplication();
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        window = MakeWindow();
    }
    // Both windows of a restart test are built here on the same `settings`, so the second can find
    // what the first saved. Clock reads `nowMs` at each call, so moving the field moves the
    // window's time. WallClock stays at 13:04:55 on the ticks' own day.
    std::unique_ptr<LabWindow> MakeWindow() {
        auto made = std::make_unique<LabWindow>("labo", "127.0.0.1:1883", settings);
        made->Clock = [this] { return nowMs; };
        made->WallClock = [] { return QDateTime::fromSecsSinceEpoch(T0 + 60, QTimeZone::utc()); };
        return made;
    }
    // Moves the clock to the tick's second before delivering it, so a tick is received at the
    // moment it is dated: second 2 arrives at 2000 ms. It doesn't refresh the window.
    void Send(LabWindow& w, const std::string& bench, std::int64_t second, double volts0,
              bool measured6 = true) {
        nowMs = second * 1000;
        w.Receive("labo/" + bench + "/mesures", Tick(second, volts0, measured6));
    }
    // Dereferences the tile without a check, so the bench must already have one; callers refresh
    // first.
    std::string Summary(const std::string& bench) {
        return window->TileOf(bench)->Summary().toStdString();
    }

    // Declaration order matters: `settings` needs the directory's path, and destruction runs
    // backwards, so the window goes before the settings it was given and the directory is removed
    // last.
    QTemporaryDir dir;
    QSettings settings{dir.filePath("labo.conf"), QSettings::IniFormat};
    std::int64_t nowMs = 0;
    std::unique_ptr<LabWindow> window;
};

TEST_F(LabWindowTest, TilesInNameOrderReflowAndScroll) {
    // Sent from banc129 down to banc100, so name order can't come from order of arrival. Starting
    // at 100 keeps three digits, which makes text order and number order agree.
    for (int b = 29; b >= 0; --b)
        window->Receive("labo/banc" + std::to_string(100 + b) + "/etat", "en ligne");
    window->resize(1900, 700);
    window->show();
    window->RefreshNow();
    QCoreApplication::processEvents();
    const auto& tiles = window->Grid().Tiles();
    ASSERT_EQ(tiles.size(), 30u);
    EXPECT_EQ(tiles.front()->accessibleName(), "banc100");
    EXPECT_EQ(tiles.back()->accessibleName(), "banc129");
    const int wide = window->Grid().Columns();
    window->resize(1000, 700);
    // The resize reaches the grid's layout through events, so they are processed before the
    // columns are counted again.
    QCoreApplication::processEvents();
    const int narrow = window->Grid().Columns();
    EXPECT_GT(wide, narrow);
    EXPECT_GE(narrow, 1);
    // Row by row, left to right.
    EXPECT_EQ(tiles[1]->y(), tiles[0]->y());
    // With `narrow` columns, indices 0 to narrow - 1 fill the first row, so this index is the
    // first tile of the second.
    EXPECT_GT(tiles[static_cast<std::size_t>(narrow)]->y(), tiles[0]->y());
    EXPECT_GT(window->Scroll().verticalScrollBar()->maximum(), 0);
}

TEST_F(LabWindowTest, StatesHeldValuesAndSilence) {
    window->Receive("labo/b/etat", "en ligne");
    Send(*window, "b", 0, 1.0);
    // Two seconds after the first tick, which sets the bench's period used below, and with channel
    // 6 not measured.
    Send(*window, "b", 2, 1.0, false);
    window->RefreshNow();
    EXPECT_NE(Summary("b").find("b, en ligne"), std::string::npos) << Summary("b");
    EXPECT_NE(Summary("b").find("canal 6 : 0,500 V maintenue"), std::string::npos) << Summary("b");
    EXPECT_NE(Summary("b").find("dernier message à 13:03:57"), std::string::npos) << Summary("b");
    // The last tick came at 2000 ms and three periods last 6000 ms, so 8001 ms is the first
    // millisecond past the limit.
    nowMs = 2000 + 3 * 2000 + 1;  // three periods of two seconds
    window->RefreshNow();
    EXPECT_NE(Summary("b").find("b, muet"), std::string::npos) << Summary("b");
    const struct {
        const char* payload;
        const char* shown;
    } states[] = {{"hors ligne", "b, hors ligne"},
                  {"arrêté", "b, arrêté"},
                  {"carte absente", "b, carte absente"}};
    // The clock stays at 8001 ms, where the bench was just shown as "muet", so each received state
    // has to take the place of the silence.
    for (const auto& s : states) {
        window->Receive("labo/b/etat", s.payload);
        window->RefreshNow();
        EXPECT_NE(Summary("b").find(s.shown), std::string::npos) << Summary("b");
    }
}

TEST_F(LabWindowTest, ThresholdsAreKeptAndACrossingTurnsTheTileRedUntilAcknowledged) {
    Send(*window, "serre", 0, 2.0);
    window->RefreshNow();
    BenchView& view = window->OpenBench(0);
    view.MaximumEdit(0).setText("3,5");
    view.MinimumEdit(0).setText("1");
    // With no minimum time, the single tick at 4.25 V further down is enough to raise the alarm.
    view.MinimumTimeEdit(0).setText("0");  // at once, for this one
    QTest::mouseClick(&view.ApplyButton(), Qt::LeftButton);
    EXPECT_EQ(view.LimitsMessage().text(), "Seuils appliqués et enregistrés.");
    view.close();

    // A window started later finds them in the user's configuration.
    window.reset();
    settings.sync();
    QSettings reread(settings.fileName(), QSettings::IniFormat);
    EXPECT_DOUBLE_EQ(reread.value("seuils/serre/canal0/max").toDouble(), 3.5);
    EXPECT_EQ(reread.value("seuils/serre/canal0/duree").toInt(), 0);
    // The view was never given a dead band, so the default is what must have been stored with the
    // limits.
    EXPECT_DOUBLE_EQ(reread.value("seuils/serre/canal0/bande").toDouble(), DefaultDeadBandVolts);
    window = MakeWindow();
    window->resize(900, 600);
    window->show();
    // The new window knows no bench yet; this tick, within the limits, brings the tile back and
    // gives the normal colour to compare with.
    Send(*window, "serre", 1, 2.0);
    window->RefreshNow();
    const QColor normal = window->TileOf("serre")->grab().toImage().pixelColor(4, 100);
    Send(*window, "serre", 2, 4.25);
    window->RefreshNow();
    BenchTile& tile = *window->TileOf("serre");
    EXPECT_NE(tile.Summary().indexOf("seuil dépassé"), -1);
    const QColor red = tile.grab().toImage().pixelColor(4, 100);
    EXPECT_EQ(AccessibleText(&tile, QAccessible::Description), tile.Summary());
    EXPECT_NE(red, normal);
    // Asks for a clear lean towards red rather than an exact shade, so a change of theme colour
    // doesn't break the test.
    EXPECT_GT(red.red(), red.blue() + 20);

    QTableWidget& alarms = window->Alarms().Table();
    ASSERT_EQ(alarms.rowCount(), 1);
    EXPECT_EQ(alarms.item(0, 0)->text(), "serre");
    EXPECT_EQ(alarms.item(0, 1)->text(), "0");
    EXPECT_EQ(alarms.item(0, 2)->text(), "4,250 V");
    EXPECT_EQ(alarms.item(0, 3)->text(), "max 3,500 V");
    // T0 + 2 s, the time of the tick that crossed the limit.
    EXPECT_NE(alarms.item(0, 4)->text().indexOf("13:03:57"), -1);
    // Back within, the tile is no longer red but the alarm stays until acknowledged.
    Send(*window, "serre", 3, 2.0);
    window->RefreshNow();
    EXPECT_EQ(window->TileOf("serre")->grab().toImage().pixelColor(4, 100), normal);
    EXPECT_EQ(alarms.rowCount(), 1);
    // The button acts on the selected row, so the selection comes before the click.
    alarms.selectRow(0);
    QTest::mouseClick(&window->Alarms().AcknowledgeButton(), Qt::LeftButton);
    EXPECT_EQ(alarms.rowCount(), 0);
}

TEST_F(LabWindowTest, MistypedThresholdChangesNothing) {
    Send(*window, "b", 0, 2.0);
    window->RefreshNow();
    BenchView& view = window->OpenBench(0);
    const struct {
        const char* min;
        const char* max;
        const char* message;
    } cases[] = {{"1", "deux", "n'est pas un nombre"},
                 {"3", "2", "le minimum doit être inférieur au maximum"},
                 {"1.5", "", "n'est pas un nombre"}};  // a point is no decimal mark in French
    // Each case sets both fields, so nothing typed in the previous one carries over. In the first,
    // the minimum "1" is valid by itself, yet it must not be kept when the maximum is refused:
    // both are applied or neither.
    for (const auto& c : cases) {
        view.MinimumEdit(4).setText(c.min);
        view.MaximumEdit(4).setText(c.max);
        QTest::mouseClick(&view.ApplyButton(), Qt::LeftButton);
        EXPECT_NE(view.LimitsMessage().text().indexOf(QString::fromUtf8(c.message)), -1)
            << view.LimitsMessage().text().toStdString();
        EXPECT_FALSE(window->Model().LimitsOf("b")[4].Min);
        EXPECT_FALSE(settings.contains("seuils/b/canal4/min"));
    }
}

// Three refusals for three reasons: a tick whose time is a number and which has no channels, an
// unknown state, and a bench name holding a control character. The expected text shows that
// refused messages are left out of the received count and that the bad name adds no bench.
TEST_F(LabWindowTest, RefusedMessagesAreCountedAndShown) {
    window->Receive("labo/b/mesures", "{\"heure\":1}");
    window->Receive("labo/b/etat", "peut-être");
    window->Receive("labo/\x01/etat", "en ligne");
    Send(*window, "b", 0, 1.0);
    window->RefreshNow();
    EXPECT_NE(window->Counts().text().indexOf("Bancs : 1 — messages reçus : 1 — refusés : 3"), -1)
        << window->Counts().text().toStdString();
}

TEST_F(LabWindowTest, BenchViewSavesItsGraphAsPicture) {
    for (int s = 0; s < 120; ++s)
        Send(*window, "b", s, 2.5 + (s % 20) / 10.0);
    window->RefreshNow();
    BenchView& view = window->OpenBench(0);
    EXPECT_NE(view.Graph().Caption().indexOf("Banc b — depuis l'ouverture — canaux 0 à 6"), -1)
        << view.Graph().Caption().toStdString();
    const QString path = dir.filePath("banc");
    // Stands in for the file dialog, which would wait for a user. The path has no extension; the
    // saved file is expected to gain ".png" from the format.
    view.Menu().RunSaveDialog = [&](const QString&) {
        return std::optional<GraphSaveChoice>(GraphSaveChoice{path, GraphFormat::Png});
    };
    // Becomes true only when SaveFinished reports a written file, so a failed save ends in the
    // ten-second timeout.
    bool saved = false;
    QObject::connect(&view.Menu(), &GraphMenu::SaveFinished,
                     [&](const QString&, bool written) { saved = written; });
    view.Menu().SaveGraph();
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved; }, 10000));
    QImage picture(path + ".png");
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.width(), 760 * GraphScale);
    // Channel 0's curve is there in its plot colour (red) on the black plot.
    int reddish = 0;
    // Looks at every second pixel both ways, a quarter of the picture, which the count of 50 takes
    // into account.
    for (int y = 0; y < picture.height(); y += 2)
        for (int x = 0; x < picture.width(); x += 2) {
            const QColor c = picture.pixelColor(x, y);
            reddish += c.red() > 150 && c.green() < 80 && c.blue() < 80;
        }
    EXPECT_GT(reddish, 50);
}

// The first minutes after a start filled the rightmost pixels of an hour: the graph shows the
// data it has, over the span chosen, and the cursor says the time and values of its point.
TEST_F(LabWindowTest, BenchViewShowsTheDataItHasOverTheChosenSpan) {
    for (int s = 0; s < 180; ++s)
        Send(*window, "b", s, 2.5 + (s % 20) / 10.0);
    window->RefreshNow();
    BenchView& view = window->OpenBench(0);
    // The expected start is the last second less the span, but never before the first tick: ten
    // minutes at 2999 gives 2399, an hour at 4999 gives 1399, and an hour at 2999 gives 0. Keep
    // `lastSecond` from decreasing, since ticks are only ever added.
    const struct {
        GraphSpan span;
        std::int64_t lastSecond;  // the data sent so far, one tick a second from 0
        std::int64_t fromSecond;
    } cases[] = {
        {GraphSpan::Hour, 179, 0},           {GraphSpan::TenMinutes, 179, 0},
        {GraphSpan::AllKept, 179, 0},        {GraphSpan::TenMinutes, 2999, 2399},
        {GraphSpan::Hour, 2999, 0},          {GraphSpan::Hour, 4999, 1399},
        {GraphSpan::TenMinutes, 4999, 4399},
    };
    std::int64_t sent = 179;
    for (const auto& c : cases) {
        for (; sent < c.lastSecond; ++sent)
            Send(*window, "b", sent + 1, 1.0);
        // The cast relies on the choices being listed in the order of GraphSpan. From the hour at
        // 2999 to the hour at 4999 the index doesn't change, so there the graph has to follow the
        // new ticks without a new choice.
        view.SpanChoice().setCurrentIndex(static_cast<int>(c.span));
        const ChartSpan shown = view.Graph().Shown();
        EXPECT_EQ(shown.ToEpoch, T0 + c.lastSecond);
        EXPECT_EQ(shown.FromEpoch, T0 + c.fromSecond)
            << "span " << static_cast<int>(c.span) << " after " << c.lastSecond << " s";
    }
    // Everything kept: the hour the history holds, from its oldest tick.
    view.SpanChoice().setCurrentIndex(static_cast<int>(GraphSpan::AllKept));
    const SampleRing& history = window->Model().At(0).History();
    EXPECT_EQ(view.Graph().Shown().FromEpoch, history[0].EpochSeconds);
    EXPECT_NE(view.Graph().Caption().indexOf("tout ce qui est gardé"), -1);
}

TEST_F(LabWindowTest, BenchViewInItsFirstMinutesFillsTheGraphAndTellsTheCursorsPoint) {
    for (int s = 0; s < 180; ++s)
        Send(*window, "b", s, 2.5 + (s % 20) / 10.0);
    window->RefreshNow();
    BenchView& view = window->OpenBench(0);
    const QImage picture = view.Graph().Picture();
    // Starts inverted, so a picture without any red gives a negative width and fails the check
    // below.
    int left = picture.width(), right = -1;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 60 && c.blue() < 60) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    const QRectF plot = BenchPlotArea(QRectF(0, 0, 760, 360));
    // The plot area is in unscaled units and the picture is GraphScale times larger, hence the
    // factor. Three minutes of data must cover nine tenths of the plot.
    EXPECT_GT(right - left, 0.9 * plot.width() * GraphScale) << left << " to " << right;
    view.Graph().resize(760, 360);
    const QRectF area = BenchPlotArea(view.Graph().rect());
    const QString point = view.Graph().PointAt(area.center().x());
    // The middle of ticks 0 to 179 is about 89 s after 13:03:55, near 13:05:24; the seconds are
    // left out so that rounding to a neighbouring tick doesn't matter.
    EXPECT_TRUE(point.startsWith("Curseur : 16/12/2026 13:05:")) << point.toStdString();
    EXPECT_NE(point.indexOf(" ; 1 : 1,000 V ;"), -1) << point.toStdString();
    EXPECT_TRUE(view.Graph().PointAt(area.left() - 5).isEmpty());
}

TEST_F(LabWindowTest, ChartChannelFollowsTheChoice) {
    for (int second = 0; second < 30; ++second)
        Send(*window, "b", second, 1.0);
    window->resize(900, 600);
    window->show();
    window->RefreshNow();
    const QImage before = window->TileOf("b")->grab().toImage();
    // Channel 0 is flat at 1 V and channel 5 at 5 V, so the curves differ. Neither the clock nor
    // the data moves and no refresh follows, so the choice alone must redraw the tile.
    window->ChartChannel().setCurrentIndex(5);
    const QImage after = window->TileOf("b")->grab().toImage();
    EXPECT_NE(before, after);
}

}  // namespace
}  // namespace morvane
