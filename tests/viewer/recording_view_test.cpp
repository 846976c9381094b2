// The viewer's plot and window offscreen on data files written by the recorder: a planted spike
// at every zoom, wheel, drag, Home, the cursor, the statistics, and a file that grows or goes.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <cmath>

#include "plot/plot.h"
#include "support/qt_app.h"
#include "support/recording_files.h"
#include "viewer/archive_dialog.h"
#include "viewer/view_export.h"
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

// The ViewerTest cases share one recording: SetUp writes these lines to a file, Open loads it into
// a window, and the tests then set ranges or send events and read back state, text or pixels. The
// first line is at 36000 s, 10:00:00, and the last at 36000 + 19999 = 55999 s, 15:33:19, so the
// file keeps a single date, even with the 600 lines that one test appends.
constexpr int kLines = 20'000;
// The spike's clock reads 36000 + 13000 = 49000 s, 13:36:40. It must stay beyond the first 1000
// seconds, which the statistics test expects to be flat.
constexpr int kSpikeAt = 13'000;  // seconds after the first line
constexpr int kSpikeChannel = 4;

// Some hours at one line a second, every channel at 1 V but one line at 4.9 V.
std::string FileWithSpike() {
    std::string text(DataFileHeader());
    for (int s = 0; s < kLines; ++s) {
        ChannelValues v{1, 1, 1, 1, 1, 1, 1};
        if (s == kSpikeAt)
            v[kSpikeChannel] = 4.9;
        text += RecordLineText("16/12/2026", ClockText(36000 + s), v, ",");
    }
    return text;
}

// The helpers turn times and volts into plot coordinates from the view's state at the moment of
// the call. A position worked out before a zoom or a pan no longer stands for the same time after
// it.
class ViewerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::EnsureApplication();
        // The expected texts hold decimal commas and French digit groups, so the locale is fixed
        // here rather than taken from the machine.
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        path_ = dir_ / "pic.txt";
        WriteBytes(path_, FileWithSpike());
        window_ = std::make_unique<ViewerWindow>();
        // Replaces the question about the order of day and month with an answer of "no choice".
        // The dates written here leave nothing to ask: in 16/12/2026 the 16 cannot be a month.
        window_->AskDayOrder = [](DayOrder) { return std::nullopt; };
        window_->resize(1100, 600);
        window_->show();
        Open();
    }

    void Open() {
        // The spy is connected before the file is opened, so that the signal cannot be missed;
        // wait() then runs the event loop until it comes or 20 seconds pass.
        QSignalSpy loaded(window_.get(), &ViewerWindow::Loaded);
        window_->OpenFile(QString::fromStdString(path_.string()));
        // A failed ASSERT leaves this function but not its caller. In SetUp that still keeps the
        // test body from running; in a test that calls Open itself, the lines after the call do
        // run.
        ASSERT_TRUE(loaded.wait(20'000));
    }

    RecordingView& View() { return window_->View(); }
    double First() { return static_cast<double>(window_->File()->Get().First()); }

    // Linear from the plot's left edge at s.from to its right edge at s.to. With a range of 1000
    // s, a time 100 s after s.from lies a tenth of the plot's width from the left.
    double XOf(double time) {
        const QRectF plot = PlotArea(View().size(), false);
        const ViewState& s = View().State();
        return plot.left() + (time - s.from) / (s.to - s.from) * plot.width();
    }
    // Rows grow downwards, so the volts are taken off the bottom edge. The scale comes from the
    // computed data, not from the state, and so also holds when it is automatic. On a 0 to 5 V
    // scale, 4.9 V lies 2% of the height below the top.
    double YOf(double volts) {
        const QRectF plot = PlotArea(View().size(), false);
        const ViewData& d = View().Data();
        return plot.bottom() - (volts - d.voltsLow) / (d.voltsHigh - d.voltsLow) * plot.height();
    }

    // Whether the channel's colour is in the image within a pixel of column x, rows [top, bottom].
    bool ChannelColourNear(const QImage& image, double x, double top, double bottom, int c) {
        // The match is exact: a pixel blended with the background by smoothing does not count.
        // View coordinates are used directly as image pixels.
        const QRgb colour = ToQColor(ChannelColour[static_cast<std::size_t>(c)]).rgb();
        for (int px = static_cast<int>(x) - 1; px <= static_cast<int>(x) + 1; ++px) {
            for (int py = static_cast<int>(top); py <= static_cast<int>(bottom); ++py) {
                if (image.pixelColor(px, py).rgb() == colour)
                    return true;
            }
        }
        return false;
    }

    // Events are sent straight to the view and handled before this returns, so a test can read the
    // new state on its next line. `buttons` is what is held once the event has happened: the left
    // button for a press or a drag, none for a release or a plain hover.
    void SendMouse(QEvent::Type type, QPointF at, Qt::MouseButtons buttons,
                   Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Qt gives a move no button of its own; the ones held during a drag are told by `buttons`
        // alone.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, View().mapToGlobal(at), button, buttons, modifiers);
        QApplication::sendEvent(&View(), &event);
    }

    // Members are destroyed in reverse order, so the window goes before the folder that holds its
    // file.
    ViewerTempDir dir_;
    fs::path path_;
    std::unique_ptr<ViewerWindow> window_;
};

TEST_F(ViewerTest, ThePlantedSpikeShowsAtEveryZoomAndOnlyInItsColumn) {
    // With one channel shown, no other trace can cover the spike or the 1 V line.
    for (int c = 0; c < kChannels; ++c)
        window_->ChannelBox(c).setChecked(c == kSpikeChannel);
    // A fixed scale keeps 4.9 V and 1 V in the same rows at each zoom; an automatic one could move
    // them with the visible data.
    View().SetVolts(false, 0, 5);
    const double spike = First() + kSpikeAt;
    for (const double span : {30000.0, 8000.0, 900.0, 60.0}) {
        // Puts the spike 37% of the way across. For the span of 900 s the range runs from 333 s
        // before it to 567 s after it; the widest, 30000 s, goes past the end of the file.
        View().SetRange(spike - span * 0.37, spike + span * 0.63);
        const QImage image = View().grab().toImage();
        SCOPED_TRACE(span);
        EXPECT_TRUE(
            ChannelColourNear(image, XOf(spike), YOf(4.9) - 1, YOf(4.9) + 1, kSpikeChannel));
        // Where pixels cover lines, the trace is unbroken from 1 V up to the spike; zoomed in
        // further, the spike's line is joined to its neighbours by slopes.
        if (span >= 900) {
            EXPECT_TRUE(ChannelColourNear(image, XOf(spike), YOf(3.0), YOf(3.0), kSpikeChannel));
        }
        // 17% of the way across the plot, well left of the spike but still on recorded lines: for
        // the widest span it is 13000 - 6000 = 7000 s after the first line.
        const double away = spike - span * 0.2;
        // The search stops at 1.1 V, 2% of the plot's height above the flat trace, so that the
        // trace itself is not taken for a spike.
        EXPECT_FALSE(ChannelColourNear(image, XOf(away), YOf(4.9) - 2, YOf(1.1), kSpikeChannel))
            << "no other column reaches above 1 V";
        // Shows that the trace is drawn in this column; without it, the check above would also
        // pass on an empty plot.
        EXPECT_TRUE(ChannelColourNear(image, XOf(away), YOf(1.0) - 1, YOf(1.0) + 1, kSpikeChannel));
    }
}

TEST_F(ViewerTest, StatisticsFollowTheVisibleRange) {
    // Lowest, mean and highest of the visible lines. One line at 4.9 V among 20000 gives a mean of
    // (19999 + 4.9) / 20000 = 1.0002, which still shows as 1,000.
    EXPECT_EQ(window_->StatsText(kSpikeChannel), "1,000 · 1,000 · 4,900");
    EXPECT_EQ(window_->StatsText(0), "1,000 · 1,000 · 1,000");
    View().SetRange(First(), First() + 1000);
    EXPECT_EQ(window_->StatsText(kSpikeChannel), "1,000 · 1,000 · 1,000");
    EXPECT_TRUE(window_->NotesText().startsWith(QLocale().toString(kLines) + " lignes"))
        << window_->NotesText().toStdString();
}

TEST_F(ViewerTest, TheWheelZoomsAroundThePointerAndHomeShowsTheWholeFile) {
    // A copy, since the wheel changes the state; Home must bring back exactly this range.
    const ViewState before = View().State();
    const QPointF at(XOf(First() + 5000), 100);
    const double timeUnder = First() + 5000;
    // An angle of 240 is two notches of 120. The range shrinks to 0.64 of its length, which is 0.8
    // for each notch.
    QWheelEvent wheel(at, View().mapToGlobal(at), QPoint(), QPoint(0, 240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&View(), &wheel);
    const ViewState& after = View().State();
    EXPECT_NEAR(after.to - after.from, (before.to - before.from) * 0.64, 1e-6);
    // XOf now uses the zoomed range, so this asks whether the same time still falls on the pixel
    // where the pointer was.
    EXPECT_NEAR(XOf(timeUnder), at.x(), 1e-6) << "the time under the pointer stays there";

    QTest::keyClick(&View(), Qt::Key_Home);
    EXPECT_EQ(View().State().from, before.from);
    EXPECT_EQ(View().State().to, before.to);
}

TEST_F(ViewerTest, DraggingPansAndAShiftRectangleZoomsBothAxes) {
    View().SetRange(First() + 1000, First() + 2000);
    const QRectF plot = PlotArea(View().size(), false);
    SendMouse(QEvent::MouseButtonPress, {400, 200}, Qt::LeftButton);
    // A tenth of the plot's width is 100 s of the 1000 s shown. Dragging to the right brings in
    // earlier times, so the range moves from 1000..2000 to 900..1900.
    SendMouse(QEvent::MouseMove, {400 + plot.width() / 10, 200}, Qt::LeftButton);
    SendMouse(QEvent::MouseButtonRelease, {400 + plot.width() / 10, 200}, Qt::NoButton);
    EXPECT_NEAR(View().State().from, First() + 900, 1e-6);
    EXPECT_NEAR(View().State().to, First() + 1900, 1e-6);

    // The scale is set before the rectangle is drawn, because YOf turns volts into rows with it.
    View().SetVolts(false, 0, 5);
    // Both edges are worked out before the first event, while the range is still 900..1900: 1000
    // lies at 10% of the width and 1500 at 60%.
    const double left = XOf(First() + 1000);
    const double right = XOf(First() + 1500);
    // From the corner at 4 V down to the one at 2 V. Shift makes the drag select a rectangle
    // instead of panning, and its lower edge becomes voltsLow.
    SendMouse(QEvent::MouseButtonPress, {left, YOf(4)}, Qt::LeftButton, Qt::ShiftModifier);
    SendMouse(QEvent::MouseMove, {right, YOf(2)}, Qt::LeftButton, Qt::ShiftModifier);
    SendMouse(QEvent::MouseButtonRelease, {right, YOf(2)}, Qt::NoButton, Qt::ShiftModifier);
    // The position of a rectangle's edge is held to 2 s out of the 1000 s shown and to 0.02 V out
    // of 5 V, not to an exact value.
    EXPECT_NEAR(View().State().from, First() + 1000, 2.0);
    EXPECT_NEAR(View().State().to, First() + 1500, 2.0);
    EXPECT_FALSE(View().State().autoVolts);
    EXPECT_NEAR(View().State().voltsLow, 2, 0.02);
    EXPECT_NEAR(View().State().voltsHigh, 4, 0.02);
    // The panel tells the fixed scale, and Home goes back to the whole file, scale automatic.
    QCheckBox* follows = nullptr;
    // The box is found by its French label, so a change of that text must be made here too, or the
    // pointer stays null.
    for (QCheckBox* box : window_->findChildren<QCheckBox*>()) {
        if (box->text() == QStringLiteral("Suit les données visibles"))
            follows = box;
    }
    ASSERT_NE(follows, nullptr);
    EXPECT_FALSE(follows->isChecked());
    QTest::keyClick(&View(), Qt::Key_Home);
    EXPECT_TRUE(View().State().autoVolts);
    EXPECT_TRUE(follows->isChecked());
}

TEST_F(ViewerTest, TheCursorShowsTheNearestLineAsTheFileWritesIt) {
    View().SetRange(First() + kSpikeAt - 100, First() + kSpikeAt + 100);
    // 0.2 s after the spike's line and 0.8 s before the next, so the nearest line is the spike's.
    // No button is held, which makes this a hover and not a pan.
    SendMouse(QEvent::MouseMove, {XOf(First() + kSpikeAt + 0.2), 100}, Qt::NoButton);
    const QString text = View().CursorText();
    EXPECT_TRUE(
        text.startsWith("16/12/2026 " + QString::fromStdString(ClockText(36000 + kSpikeAt))))
        << text.toStdString();
    EXPECT_NE(text.indexOf("Canal 4 : 4,900 V"), -1) << text.toStdString();
    EXPECT_NE(text.indexOf("Canal 3 : 1,000 V"), -1);
}

// Another source opened, the panel drops the line of the one before at once, mouse or not.
TEST_F(ViewerTest, OpeningAnotherSourceClearsTheCursorsLine) {
    View().SetRange(First() + kSpikeAt - 100, First() + kSpikeAt + 100);
    SendMouse(QEvent::MouseMove, {XOf(First() + kSpikeAt), 100}, Qt::NoButton);
    // Makes sure that the panel holds a line to clear; otherwise the checks at the end would pass
    // without proving anything.
    ASSERT_NE(window_->CursorPanelText().indexOf("Canal 4 : 4,900 V"), -1);
    const auto other = dir_ / "autre.txt";
    WriteBytes(other, std::string(DataFileHeader()) +
                          RecordLineText("17/12/2026", "08:00:00", {2, 2, 2, 2, 2, 2, 2}, ","));
    // Open reads path_, so pointing it at the second file loads that one into the same window.
    path_ = other;
    Open();
    EXPECT_EQ(View().CursorText(), "");
    EXPECT_EQ(window_->CursorPanelText().toStdString(), "Passez la souris sur les courbes.");
}

// While a file is read, the empty plot says so rather than that no file is open.
TEST_F(ViewerTest, TheEmptyPlotSaysAFileIsBeingRead) {
    ViewerWindow window;
    EXPECT_EQ(window.View().EmptyText(), "Aucun fichier ouvert : Fichier ▸ Ouvrir…");
    QSignalSpy loaded(&window, &ViewerWindow::Loaded);
    window.OpenFile(QString::fromStdString(path_.string()));
    // Read right after OpenFile, before the event loop has run, so the reading has not yet been
    // reported as finished.
    EXPECT_EQ(window.View().EmptyText(), "Lecture de « pic.txt »…");
    ASSERT_TRUE(loaded.wait(20'000));
    EXPECT_NE(window.View().EmptyText(), "Lecture de « pic.txt »…");
}

TEST_F(ViewerTest, AGrowingFileIsFollowedAndItsRemovalTold) {
    std::string more;
    // The clock goes on at 15:33:20, one second after the last line, so the added lines leave no
    // gap in time.
    for (int s = kLines; s < kLines + 600; ++s)
        more += RecordLineText("16/12/2026", ClockText(36000 + s), {2, 2, 2, 2, 2, 2, 2}, ",");
    morvane::testing::AppendBytes(path_, more);
    // Called directly, so the test need not wait for a change to be noticed. The new lines are
    // counted by the time it returns.
    window_->FollowFile();
    EXPECT_EQ(window_->File()->Get().lines, static_cast<std::uint64_t>(kLines + 600));
    // The range is expected to move, not to stretch: it still holds 20000 lines, so the mean is
    // (19400 + 600 × 2) / 20000 = 1.03.
    EXPECT_GE(View().State().to, static_cast<double>(window_->File()->Get().Last()))
        << "a view that showed the end follows it";
    // The view moved on by the 600 new seconds: 19 400 lines at 1 V and 600 at 2 V.
    EXPECT_EQ(window_->StatsText(0), "1,000 · 1,030 · 2,000");

    fs::remove(path_);
    window_->FollowFile();
    EXPECT_NE(window_->NotesText().indexOf("supprimé"), -1) << window_->NotesText().toStdString();
    View().grab();  // the lines already read are still drawn
}

// Whether the exported picture holds channel c's exact colour in `area` (screen pixels, scaled
// to the picture's).
bool ColourInArea(const QImage& image, const QRectF& area, int c) {
    const QRgb colour = ToQColor(ChannelColour[static_cast<std::size_t>(c)]).rgb();
    // Rounded outwards to whole pixels, so an area thinner than a pixel still covers at least one,
    // then cut to the image. An area wholly outside it leaves nothing to loop over and gives
    // false.
    const QRect pixels = QRectF(area.topLeft() * GraphScale, area.size() * GraphScale)
                             .toAlignedRect()
                             .intersected(image.rect());
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            if (image.pixel(x, y) == colour)
                return true;
        }
    }
    return false;
}

// Every column holds many lines: channel 0 swings between 1 and 4 V, channel 6, drawn after
// it, between 0 and 5 V over the same columns; the others stay at 2.5 V.
class ExportedPicture : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::EnsureApplication();
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        std::string text(DataFileHeader());
        for (int s = 0; s < 20'000; ++s) {
            // Odd seconds are high and even ones low. With 20000 lines over at most 800 units of
            // width, a column gets 25 lines or more, hence both extremes of channels 0 and 6.
            const bool high = s % 2 == 1;
            ChannelValues v{high ? 4.0 : 1.0, 2.5, 2.5, 2.5, 2.5, 2.5, high ? 5.0 : 0.0};
            text += RecordLineText("16/12/2026", ClockText(36000 + s), v, ",");
        }
        WriteBytes(path_, text);
        // Open gives a result that tests as false on success.
        ASSERT_FALSE(file_.Open(path_.string()));
        const Recording& r = file_.Get();
        state_.from = static_cast<double>(r.First());
        // One period past the last line, so that its own second is in the range: the end is
        // 15:33:20 for a last line at 15:33:19.
        state_.to = static_cast<double>(r.Last() + r.period);
    }

    QImage Picture() {
        return ViewPicture(file_.Get(), file_.Source(), state_, kSize,
                           ViewCaption(file_.Get(), QStringLiteral("dense.txt"), state_));
    }

    static constexpr QSize kSize{800, 400};
    ViewerTempDir dir_;
    // Built from dir_, which must therefore be declared first.
    fs::path path_ = dir_ / "dense.txt";
    RecordingFile file_;
    ViewState state_;
};

TEST_F(ExportedPicture, AnEarlierChannelsExtremesStayVisibleUnderALaterOne) {
    const QImage image = Picture();
    // The same area as the exported picture uses; the tests of the window pass false for theirs.
    const QRectF plot = PlotArea(kSize, true);
    // Computed at the plot's own width to learn the volt scale, which the picture does not give
    // back.
    const ViewData data =
        ComputeView(file_.Get(), file_.Source(), state_, static_cast<int>(plot.width()));
    auto y = [&](double volts) {
        return plot.bottom() -
               (volts - data.voltsLow) / (data.voltsHigh - data.voltsLow) * plot.height();
    };
    for (const double share : {0.1, 0.5, 0.9}) {
        // The middle of a column. The strips looked at are 0.8 wide and centred on it, so they
        // stay inside that one column.
        const double x = plot.left() + std::floor(share * plot.width()) + 0.5;
        SCOPED_TRACE(share);
        for (const double volts : {1.0, 4.0})
            EXPECT_TRUE(ColourInArea(image, QRectF(x - 0.4, y(volts) - 1, 0.8, 2), 0)) << volts;
        // 2 V is inside the swing of both channels and away from the flat ones at 2.5 V, so the
        // colour found there tells which of the two is on top.
        EXPECT_TRUE(ColourInArea(image, QRectF(x - 0.4, y(2.0) - 1, 0.8, 2), 6))
            << "the later channel still fills its columns";
    }
}

TEST_F(ExportedPicture, ALegendNamesEachShownChannelsColour) {
    state_.shown[3] = false;
    const QImage image = Picture();
    const QRectF legend = LegendArea(kSize);
    // Tests both ways: a shown channel's colour must be in the legend, and that of hidden channel
    // 3 must not.
    for (int c = 0; c < kChannels; ++c)
        EXPECT_EQ(ColourInArea(image, legend, c), c != 3) << c;

    const QByteArray svg = ViewSvg(file_.Get(), file_.Source(), state_, kSize,
                                   ViewCaption(file_.Get(), QStringLiteral("dense.txt"), state_));
    for (int c = 0; c < kChannels; ++c)
        EXPECT_EQ(svg.contains(ChannelName(c).toUtf8()), c != 3) << c;
    // The file's name and the range shown.
    EXPECT_TRUE(svg.contains("dense.txt — 16/12/2026 10:00:00 à 16/12/2026 15:33:20"))
        << svg.constData();
}

// A file opened before its first line, written on an en_US machine (month first). When lines of
// one date arrive, the operator is asked as on opening; when they already hold a change of date,
// that decides and nobody is asked.
TEST(ViewerWindowFiles, AFileOpenedEmptyHasItsDatesDecidedWhenLinesArrive) {
    testing::EnsureApplication();
    auto line = [](const char* date, int second) {
        return RecordLineText(date, ClockText(second), {1, 1, 1, 1, 1, 1, 1}, ",");
    };
    // 23:59:58 and 23:59:59 of one date that reads as 3 April or 4 March. The header is part of
    // the text because the file starts with no bytes at all.
    const std::string oneDay =
        std::string(DataFileHeader()) + line("03/04/2026", 86398) + line("03/04/2026", 86399);
    const std::int64_t march4 = DaysFromCivil(2026, 3, 4) * 86400;
    const struct {
        std::string arriving;
        int questions;
    } cases[] = {{oneDay, 1}, {oneDay + line("03/05/2026", 0), 0}};
    // In the second case a line at 00:00:00 on 03/05 follows 23:59:59 on 03/04. Month first, that
    // is one second later; day first, it would be a month later. So the file itself settles the
    // order.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.questions);
        ViewerTempDir dir;
        const auto path = dir / "nouveau.txt";
        WriteBytes(path, "");
        ViewerWindow window;
        int asked = 0;
        // Counts the questions and answers month first, the order that the date change also
        // proves, so both cases must end with the same times.
        window.AskDayOrder = [&](DayOrder) -> std::optional<DayOrder> {
            ++asked;
            return DayOrder::MonthDay;
        };
        QSignalSpy loaded(&window, &ViewerWindow::Loaded);
        window.OpenFile(QString::fromStdString(path.string()));
        ASSERT_TRUE(loaded.wait(10'000));
        EXPECT_EQ(asked, 0) << "nothing to ask about yet";

        morvane::testing::AppendBytes(path, c.arriving);
        window.FollowFile();
        EXPECT_EQ(asked, c.questions);
        EXPECT_EQ(window.File()->Get().order, DayOrder::MonthDay);
        EXPECT_EQ(window.File()->Get().First(), march4 + 86398);
        EXPECT_LE(window.View().State().from, static_cast<double>(march4 + 86398))
            << "the view shows the lines where they now are";

        // For the first case this is the first change of date: the order that had been answered is
        // now borne out by the file, and orderFromFile turns true without a second question.
        morvane::testing::AppendBytes(path, line("03/05/2026", 1));
        window.FollowFile();
        EXPECT_EQ(asked, c.questions) << "asked once at most";
        EXPECT_TRUE(window.File()->Get().orderFromFile);
        EXPECT_EQ(window.File()->Get().Last(), march4 + 86400 + 1);
    }
}

// Read in Paris: a file through the autumn hour, with a stretch a board's clock dated 1970.
class ViewerInParis : public ViewerTest {
  protected:
    // Takes the place of the base class's SetUp, so the file with the spike is neither written nor
    // opened; the helpers are used as they are.
    void SetUp() override {
        ::setenv("TZ", "Europe/Paris", 1);
        ::tzset();
        testing::EnsureApplication();
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        path_ = dir_ / "nuit.txt";
        std::string text(DataFileHeader());
        auto add = [&](const char* date, int first, int count) {
            for (int s = first; s < first + count; ++s)
                text += RecordLineText(date, ClockText(s), {1, 1, 1, 1, 1, 1, 1}, ",");
        };
        add("25/10/2026", 3 * 3600 - 600, 600);  // 02:50:00 .. 02:59:59, summer time
        add("25/10/2026", 2 * 3600, 600);        // 02:00:00 .. 02:09:59, winter time
        add("01/01/1970", 0, 120);               // a restart without the clock
        add("25/10/2026", 2 * 3600 + 900, 600);  // 02:15:00 .. : the clock set right
        WriteBytes(path_, text);
        window_ = std::make_unique<ViewerWindow>();
        window_->AskDayOrder = [](DayOrder) { return std::nullopt; };
        window_->resize(1100, 600);
        window_->show();
        Open();
    }
    // The zone belongs to the whole process and would otherwise reach the tests that run after
    // these.
    void TearDown() override {
        ::unsetenv("TZ");
        ::tzset();
    }
};

TEST_F(ViewerInParis, TheWholeFileSpansItsRealTimeAndTheStatusTellsWhatWentBack) {
    const ViewState& whole = View().State();
    // From 02:50:00 summer time (00:50:00 UTC) to 02:24:59 winter time (01:24:59 UTC) is about 35
    // minutes. The lines dated 1970 must not stretch the range.
    EXPECT_LT(whole.to - whole.from, 3 * 3600) << "not 56 years";
    const QString notes = window_->NotesText();
    EXPECT_NE(notes.indexOf("120 lignes datées avant la précédente : ligne 1\u202f209 (01/01/1970 "
                            "00:00:00, 56 ans avant la ligne d'avant, 120 lignes)"),
              -1)
        << notes.toStdString();
    EXPECT_NE(notes.indexOf("heure reculée ligne 609 (25/10/2026 02:00:00)"), -1)
        << notes.toStdString();
    window_->View().grab();
}

// An exported picture's caption names the stretch dated 1970 that its two ends would hide.
TEST_F(ViewerInParis, TheCaptionNamesAStretchDatedBack) {
    const QString caption =
        ViewCaption(window_->File()->Get(), QStringLiteral("nuit.txt"), View().State());
    EXPECT_TRUE(caption.startsWith("nuit.txt — 25/10/2026 02:50:00 à 25/10/2026 "))
        << caption.toStdString();
    EXPECT_TRUE(caption.endsWith(", dont des lignes datées en arrière (01/01/1970 00:00:00)"))
        << caption.toStdString();
}

// In the hour the clocks give twice, the cursor says which pass it shows.
TEST_F(ViewerInParis, TheCursorSaysWhichPassOfTheRepeatedHour) {
    const double first = First();
    // The first 600 seconds are the summer pass and the next 600 the winter one, so 1300 s shows
    // both.
    View().SetRange(first, first + 1300);
    SendMouse(QEvent::MouseMove, {XOf(first + 300), 100}, Qt::NoButton);
    EXPECT_NE(View().CursorText().indexOf("(1er passage, UTC+02:00)"), -1)
        << View().CursorText().toStdString();
    // 900 s after the first line is 300 s into the second pass, which starts at 02:00:00: the
    // clock reads 02:05:00. At 300 s it read 02:55:00, in the first pass.
    SendMouse(QEvent::MouseMove, {XOf(first + 900), 100}, Qt::NoButton);
    EXPECT_TRUE(View().CursorText().startsWith("25/10/2026 02:05:00"))
        << View().CursorText().toStdString();
    EXPECT_NE(View().CursorText().indexOf("(2e passage, UTC+01:00)"), -1)
        << View().CursorText().toStdString();
}

// The connection field's label is its buddy (Alt+C goes there, no "&" shown) and its example
// names the database as the README does.
TEST(ArchiveDialogLooks, TheConnectionLabelLeadsToItsFieldAndTheExampleIsTheReadmes) {
    testing::EnsureApplication();
    ArchiveDialog dialog(nullptr, QString());
    auto* field = dialog.findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->placeholderText(), "host=serveur dbname=morvane user=lecteur");
    // Without this flag, a dialog with no such label would pass, since the check on the buddy
    // would not run.
    bool found = false;
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        if (label->text() == "&Connexion :") {
            found = true;
            EXPECT_EQ(label->buddy(), field);
        }
    }
    EXPECT_TRUE(found);
}

TEST(ViewerWindowFiles, ANonDataFileIsToldAndShowsNothing) {
    testing::EnsureApplication();
    ViewerTempDir dir;
    const auto path = dir / "autre.csv";
    WriteBytes(path, "a,b\n1,2\n");
    ViewerWindow window;
    QSignalSpy loaded(&window, &ViewerWindow::Loaded);
    window.OpenFile(QString::fromStdString(path.string()));
    ASSERT_TRUE(loaded.wait(10'000));
    // Loaded is sent for a failed reading too, with false as its first argument, so a caller must
    // look at it and not take the signal as success.
    EXPECT_FALSE(loaded.first().first().toBool());
    EXPECT_NE(window.NotesText().indexOf("n'est pas un fichier de données Morvane"), -1);
    window.View().grab();
}

}  // namespace
}  // namespace morvane::viewer
