// The graph picture read back as PNG and SVG, and the plot's context menu in the window
// offscreen: copy to the clipboard, save with suffix and replace rules, failures without a file.
#include <gtest/gtest.h>
#include <unistd.h>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <iostream>

#include "plot/plot.h"
#include "support/qt_app.h"
#include "support/stand_in_messages.h"
#include "widgets_shared/graph_menu.h"
#include "widgets_shared/graph_picture.h"
#include "window/Unit1.h"
#include "window/plot_image.h"

namespace morvane {
namespace {

constexpr int Channel = 2;
const QColor Blue(0, 0, 255);  // channel 2's trace

// A trace pixel: the channel's blue, or blue blended into the white or the grid around it.
bool IsTraceColour(QRgb pixel) {
    return qBlue(pixel) - qRed(pixel) > 60 && qBlue(pixel) - qGreen(pixel) > 60;
}

AxisTexts DefaultAxisTexts() {
    AxisTexts axis;
    for (int k = 0; k < 9; ++k)
        axis.volts[static_cast<std::size_t>(k)] = QString("%1 V").arg(0.625 * k, 0, 'f', 3);
    axis.times[0] = "0";
    for (int k = 1; k <= 12; ++k)
        axis.times[static_cast<std::size_t>(k)] = QString("%1,00").arg(40 * k);
    axis.unit = "secondes";
    return axis;
}

class GraphPictureTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        testing::EnsureApplication();
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    }

    // A different row in every column, none on a grid line.
    void SetUp() override {
        FillInitialHistory(state);
        state.SelectedChannel = Channel;
        for (int k = 0; k <= SweepColumns; ++k)
            state.History[static_cast<std::size_t>(k)][Channel] = 0.3 + 4.4 * (k % 37) / 37.0;
    }

    int Row(int column) const {
        return *ToPixelY(state, state.History[static_cast<std::size_t>(column)][Channel], Channel);
    }
    GraphContent Content() const {
        return {state, DefaultAxisTexts(),
                GraphCaption(state, NumberTexts{","}, "secondes",
                             QDateTime(QDate(2026, 12, 16), QTime(14, 3, 55)))};
    }
    static bool ColumnHasTrace(const QImage& image, int column) {
        const int x = GraphPixelOf(column, 0).x();
        for (int y = GraphPixelOf(0, 0).y(); y <= GraphPixelOf(0, PlotHeight).y(); ++y) {
            if (IsTraceColour(image.pixel(x, y)))
                return true;
        }
        return false;
    }
    // Columns of the runs carry their point in the trace's colour; columns two or more past a
    // run's end (its round end reaches one column further) carry no trace at all.
    void ExpectTraceOnlyIn(const QImage& image, std::vector<std::pair<int, int>> runs) const {
        for (int x = 0; x <= SweepColumns; ++x) {
            bool drawn = false, nearEnd = false;
            for (auto [first, last] : runs) {
                drawn = drawn || (x >= first && x <= last);
                nearEnd = nearEnd || x == first - 1 || x == last + 1;
            }
            if (drawn) {
                EXPECT_EQ(image.pixelColor(GraphPixelOf(x, Row(x))), Blue) << "column " << x;
            } else if (!nearEnd) {
                EXPECT_FALSE(ColumnHasTrace(image, x)) << "column " << x;
            }
        }
    }

    AcquisitionState state;
};

// The columns of a device wait hold values over: the picture lifts the pen there as the plot
// does, neither joining the two sides nor drawing the held values.
TEST_F(GraphPictureTest, ADeviceGapIsLeftBlank) {
    state.SweepX = 300;
    for (int k = 100; k <= 140; ++k)
        state.DeviceGap[static_cast<std::size_t>(k)] = true;
    ExpectTraceOnlyIn(GraphImage(Content()), {{1, 99}, {141, 300}});
}

TEST_F(GraphPictureTest, CaptionNamesChannelScaleTimeBaseAndMoment) {
    EXPECT_EQ(Content().caption,
              QString("Canal 2 — 0,000 à 5,000 V — 480,00 secondes — 16/12/2026 14:03:55"));
}

// The picture shows the columns the screen shows: the current sweep, and before column 240 the
// previous sweep's right half once there has been one.
TEST_F(GraphPictureTest, PngReadsBackWithTheTraceOnHistoryRowsWhereTheScreenHasIt) {
    struct Case {
        int sweepX;
        bool firstSweep;
        std::vector<std::pair<int, int>> runs;
    };
    const Case cases[] = {{100, true, {{1, 100}}},
                          {100, false, {{1, 100}, {240, 480}}},
                          {300, false, {{1, 300}}},
                          {480, true, {{1, 480}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "SweepX " << c.sweepX << ", first " << c.firstSweep);
        state.SweepX = c.sweepX;
        state.FirstSweep = c.firstSweep;
        const QImage image = QImage::fromData(EncodePng(GraphImage(Content())), "PNG");
        ASSERT_EQ(image.size(), GraphPictureSize());
        ExpectTraceOnlyIn(image, c.runs);
    }
    // Three picture pixels to a screen pixel, the plot's 481 columns included.
    EXPECT_EQ(GraphPixelOf(480, 320) - GraphPixelOf(0, 0), QPoint(1440, 960));
}

TEST_F(GraphPictureTest, PngHasTheGridAndACaption) {
    state.SweepX = 0;  // no trace over the grid
    const QImage image = QImage::fromData(EncodePng(GraphImage(Content())), "PNG");
    EXPECT_EQ(image.pixelColor(GraphPixelOf(0, 160)), QColor(0, 128, 0));
    EXPECT_EQ(image.pixelColor(GraphPixelOf(240, 0)), QColor(0, 128, 0));
    const QImage caption = image.copy(GraphCaptionArea());
    int inked = 0;
    for (int y = 0; y < caption.height(); ++y)
        for (int x = 0; x < caption.width(); ++x)
            inked += qGray(caption.pixel(x, y)) < 128 ? 1 : 0;
    EXPECT_GT(inked, 500);
}

TEST_F(GraphPictureTest, SvgReadsBackWithTheTraceAndTheCaptionText) {
    state.SweepX = 200;
    state.FirstSweep = false;
    const QByteArray svg = GraphSvg(Content());
    EXPECT_TRUE(svg.contains(Content().caption.toUtf8()));
    QSvgRenderer renderer(svg);
    ASSERT_TRUE(renderer.isValid());
    ASSERT_EQ(renderer.viewBox(), QRect(QPoint(0, 0), GraphPictureSize()));
    QImage image(GraphPictureSize(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    ExpectTraceOnlyIn(image, {{1, 200}, {240, 480}});
}

// A value far above the scale: its segments are steep lines off the top, drawn on the plot only.
TEST_F(GraphPictureTest, ValueFarOffTheScaleIsCutAtThePlotsEdge) {
    state.SweepX = 480;
    state.History[100][Channel] = 1e6;  // row about -64 million
    const QImage image = GraphImage(Content());
    EXPECT_TRUE(IsTraceColour(image.pixel(GraphPixelOf(100, 0))));
    const QPoint aboveThePlot = GraphPixelOf(100, 0) - QPoint(0, 3 * 8);
    EXPECT_FALSE(IsTraceColour(image.pixel(aboveThePlot)));
    EXPECT_EQ(image.pixelColor(GraphPixelOf(99, Row(99))), Blue);
    EXPECT_EQ(image.pixelColor(GraphPixelOf(101, Row(101))), Blue);
}

TEST(GraphSuffixTest, NameGetsTheSuffixOfItsFormat) {
    struct Case {
        const char* chosen;
        GraphFormat filter;
        const char* path;
        GraphFormat format;
    };
    const Case cases[] = {
        {"/d/graphe", GraphFormat::Png, "/d/graphe.png", GraphFormat::Png},
        {"/d/graphe", GraphFormat::Svg, "/d/graphe.svg", GraphFormat::Svg},
        {"/d/graphe.PNG", GraphFormat::Svg, "/d/graphe.PNG", GraphFormat::Png},
        {"/d/graphe.svg", GraphFormat::Png, "/d/graphe.svg", GraphFormat::Svg},
        {"/d/mesure.v2", GraphFormat::Png, "/d/mesure.v2.png", GraphFormat::Png},
        {"/d.x/graphe", GraphFormat::Png, "/d.x/graphe.png", GraphFormat::Png},
    };
    for (const Case& c : cases) {
        const GraphSaveChoice result = WithGraphSuffix({c.chosen, c.filter});
        EXPECT_EQ(result.path, QString(c.path)) << c.chosen;
        EXPECT_EQ(result.format, c.format) << c.chosen;
    }
}

using testing::StandInMessages;

class GraphMenuTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        testing::EnsureApplication();
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    }

    AcquisitionState state;
    StandInMessages messages;
    TForm1 form{state, &messages};
    GraphMenu& menu = *form.Image1->findChild<GraphMenu*>();
    QTemporaryDir dir;
    std::vector<QString> asked;
    bool replace = false;

    const QColor red{255, 0, 0};  // channel 0's trace

    // Channel 0 at 1 V, row 256: off the grid lines.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        for (auto& row : state.History)
            row[0] = 1.0;
        menu.ConfirmReplace = [this](const QString& path) {
            asked.push_back(path);
            return replace;
        };
    }
    // Chooses `path` in the save dialog; waits for the written file or the message unless the
    // save ends at the question about replacing a file.
    void SaveAs(const QString& path, GraphFormat filter, bool refused = false) {
        menu.RunSaveDialog = [path, filter](const QString&) {
            return std::optional<GraphSaveChoice>({path, filter});
        };
        QSignalSpy finished(&menu, &GraphMenu::SaveFinished);
        menu.SaveAction().trigger();
        if (!refused) {
            EXPECT_TRUE(finished.wait(10000));
        }
        EXPECT_EQ(finished.size(), refused ? 0 : 1);
    }
    static QByteArray ReadAll(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QStringList FilesIn(const QString& folder) const {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

TEST_F(GraphMenuTest, RightClickAndMenuKeyOpenTheEntries) {
    QStringList texts;
    for (QAction* action : menu.Menu().actions())
        texts << action->text();
    EXPECT_EQ(texts, QStringList({"Copier le graphique", "Enregistrer le graphique…", "",
                                  "Relire un enregistrement…"}));
    form.show();
    for (auto reason : {QContextMenuEvent::Mouse, QContextMenuEvent::Keyboard}) {
        QContextMenuEvent event(reason, QPoint(100, 100),
                                form.Image1->mapToGlobal(QPoint(100, 100)));
        QApplication::sendEvent(form.Image1, &event);
        EXPECT_TRUE(menu.Menu().isVisible()) << reason;
        menu.Menu().hide();
    }
    // The plot takes the focus on a click, for the menu key, yet stays out of the Tab order.
    EXPECT_EQ(form.Image1->focusPolicy(), Qt::ClickFocus);
}

TEST_F(GraphMenuTest, CopyPutsThePictureOnTheClipboard) {
    state.SweepX = 50;
    QGuiApplication::clipboard()->clear();
    QSignalSpy copied(&menu, &GraphMenu::CopyFinished);
    menu.CopyAction().trigger();
    ASSERT_TRUE(copied.wait(10000));
    const QImage image = QGuiApplication::clipboard()->image();
    ASSERT_EQ(image.size(), GraphPictureSize());
    const QByteArray png = QGuiApplication::clipboard()->mimeData()->data("image/png");
    EXPECT_EQ(QImage::fromData(png, "PNG"), image);
    EXPECT_EQ(image.pixelColor(GraphPixelOf(20, 256)), red);
    EXPECT_EQ(image.pixelColor(GraphPixelOf(60, 256)), Qt::white);
}

TEST_F(GraphMenuTest, SavesPngAndSvgWithTheirSuffixAndAsksBeforeReplacing) {
    state.SweepX = 50;
    SaveAs(dir.filePath("graphe"), GraphFormat::Png);
    SaveAs(dir.filePath("graphe"), GraphFormat::Svg);
    EXPECT_EQ(FilesIn(dir.path()), QStringList({"graphe.png", "graphe.svg"}));
    const QImage png(dir.filePath("graphe.png"));
    EXPECT_EQ(png.size(), GraphPictureSize());
    EXPECT_EQ(png.pixelColor(GraphPixelOf(20, 256)), red);
    EXPECT_TRUE(ReadAll(dir.filePath("graphe.svg"))
                    .contains("Canal 0 — 0,000 à 5,000 V — 480,00 secondes — "));
    EXPECT_TRUE(asked.empty());

    const QByteArray before = ReadAll(dir.filePath("graphe.png"));
    state.SweepX = 400;
    replace = false;
    SaveAs(dir.filePath("graphe"), GraphFormat::Png, true);
    EXPECT_EQ(asked, std::vector<QString>({dir.filePath("graphe.png")}));
    EXPECT_EQ(ReadAll(dir.filePath("graphe.png")), before);
    replace = true;
    SaveAs(dir.filePath("graphe.png"), GraphFormat::Png);
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(QImage(dir.filePath("graphe.png")).pixelColor(GraphPixelOf(300, 256)), red);
    EXPECT_EQ(FilesIn(dir.path()), QStringList({"graphe.png", "graphe.svg"}));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(messages.errors.empty());
}

TEST_F(GraphMenuTest, FolderThatCannotBeWrittenGivesTheMessageAndNoFile) {
    QFile blocker(dir.filePath("pas-un-dossier"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ASSERT_TRUE(QDir(dir.path()).mkdir("lecture-seule"));
    const QString readOnly = dir.filePath("lecture-seule");
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner);

    struct Case {
        const char* what;
        QString folder;
    };
    const Case cases[] = {{"a file in place of the folder", blocker.fileName()},
                          {"a read-only folder", readOnly}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.folder == readOnly && geteuid() == 0) {
            std::cout << "[ SKIPPED  ] " << c.what << ": root writes anywhere\n";
            continue;
        }
        messages.shown.clear();
        SaveAs(c.folder + "/graphe", GraphFormat::Png);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].second, "Morvane");
        EXPECT_NE(messages.shown[0].first.find("Le graphique n'a pas pu être enregistré sous « " +
                                               (c.folder + "/graphe.png").toStdString() + " »"),
                  std::string::npos)
            << messages.shown[0].first;
        EXPECT_FALSE(QFileInfo::exists(c.folder + "/graphe.png"));
    }
    EXPECT_TRUE(FilesIn(readOnly).isEmpty());
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The viewer starts on the chosen file, the running recording proposed first; its name is one
// argument, whatever it holds.
TEST_F(GraphMenuTest, ReviewStartsTheViewerOnTheChosenFile) {
    const QString recording = dir.filePath("essai; rm -rf ~ $(x).txt");
    menu.CurrentRecording = [&] { return recording; };
    QString preselected;
    menu.RunOpenDialog = [&](const QString& proposed) -> std::optional<QString> {
        preselected = proposed;
        return proposed;
    };
    QString program;
    QStringList arguments;
    menu.StartProgram = [&](const QString& p, const QStringList& a) {
        program = p;
        arguments = a;
        return true;
    };
    menu.ReviewAction().trigger();
    EXPECT_EQ(preselected, recording);
    EXPECT_TRUE(program.endsWith("morvane-view")) << program.toStdString();
    EXPECT_EQ(arguments, QStringList{recording});
    EXPECT_TRUE(messages.shown.empty());

    menu.StartProgram = [](const QString&, const QStringList&) { return false; };
    menu.ReviewAction().trigger();
    ASSERT_EQ(messages.shown.size(), 1u);

    menu.RunOpenDialog = [](const QString&) { return std::nullopt; };
    menu.StartProgram = [&](const QString&, const QStringList&) {
        ADD_FAILURE() << "started after a cancel";
        return true;
    };
    menu.ReviewAction().trigger();
}

// QImage gives a null image when it has no memory for the picture; its encoding fails, and
// the save says so like any other failure, leaving no empty .png and an older file as it was.
TEST_F(GraphMenuTest, FailedPngEncodingGivesTheMessageAndWritesNothing) {
    EXPECT_TRUE(EncodePng(QImage()).isEmpty());
    const QString fresh = dir.filePath("nouveau.png");
    const QString older = dir.filePath("ancien.png");
    const QImage picture = GraphImage(GraphContent{state, {}, QStringLiteral("légende")});
    ASSERT_EQ(WritePngFile(older, picture), std::nullopt);
    const QByteArray olderBytes = ReadAll(older);
    ASSERT_EQ(QImage(older).size(), GraphPictureSize());

    for (const QString& path : {fresh, older}) {
        SCOPED_TRACE(path.toStdString());
        const auto message = WritePngFile(path, QImage());
        ASSERT_TRUE(message.has_value());
        EXPECT_TRUE(
            message->startsWith("Le graphique n'a pas pu être enregistré sous « " + path + " »"))
            << message->toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(fresh));
    EXPECT_EQ(ReadAll(older), olderBytes);
    EXPECT_EQ(FilesIn(dir.path()), QStringList({"ancien.png"}));
}

}  // namespace
}  // namespace morvane
