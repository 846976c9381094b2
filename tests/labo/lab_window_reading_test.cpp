// What the lab window shows and says, offscreen: names from the broker as plain text, pictures
// that stay valid SVG, a status line that never widens the window, texts a screen reader can
// read, dates on old ticks, the bench's state, and values far out of range.
#include <QDockWidget>
#include <QLabel>
#include <QXmlStreamReader>

#include "lab_window_fixture.h"
#include "labo/alarm_panel.h"
#include "labo/bench_tile.h"
#include "labo/bench_view.h"

namespace morvane {
namespace {

using testing::LabWindowFixture;

class LabWindowReadingTest : public LabWindowFixture {};

// Each name once as the rich text it must not become.
// (No '/': a topic's level cannot hold one.)
const char* const kHostileNames[] = {"<img src=x width=1300 height=20>", "<a href=x>lien",
                                     "<b>gras & \"co\" 'un'"};

TEST_F(LabWindowReadingTest, BenchNamesArePlainTextEverywhere) {
    Send("ordinaire", 0, 1.0);
    window->RefreshNow();
    const int ordinaryWidth = window->OpenBench(0).sizeHint().width();
    for (const char* name : kHostileNames) {
        Send(name, 0, 1.0);
        window->RefreshNow();
        ASSERT_TRUE(window->Model().Find(name)) << name;
        const std::size_t bench = *window->Model().Find(name);
        BenchView& view = window->OpenBench(bench);
        QCoreApplication::processEvents();
        for (QLabel* label : view.findChildren<QLabel*>())
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        EXPECT_TRUE(view.State().text().contains(QString::fromUtf8(name)));
        EXPECT_LT(view.sizeHint().width(), ordinaryWidth + 200) << name;
        view.close();
    }
    for (QLabel* label : window->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
}

TEST_F(LabWindowReadingTest, SvgOfANameWithMarkupStaysValidAndSaysTheName) {
    for (const char* name : kHostileNames) {
        Send(name, 0, 1.0);
        window->RefreshNow();
        ASSERT_TRUE(window->Model().Find(name)) << name;
        BenchView& view = window->OpenBench(*window->Model().Find(name));
        QXmlStreamReader xml(view.Graph().Svg());
        QString description;
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"desc")
                description = xml.readElementText();
        }
        EXPECT_FALSE(xml.hasError()) << name << ": " << xml.errorString().toStdString();
        EXPECT_EQ(description, view.Graph().Caption());
        view.close();
    }
}

TEST_F(LabWindowReadingTest, BrokerOutageNeverWidensTheWindow) {
    window->resize(1280, 800);
    window->show();
    QCoreApplication::processEvents();
    const QString reason =
        QStringLiteral(
            "courtier MQTT courtier.batiment-b.site.exemple:1883 : nom introuvable ; "
            "courtier MQTT 192.0.2.17:1883 : pas de réponse ; ")
            .repeated(4);
    window->SetBrokerState(false, reason);
    QCoreApplication::processEvents();
    EXPECT_LE(window->width(), 1280);
    EXPECT_LE(window->BrokerStatus().width(), window->width());
    EXPECT_GT(window->findChild<QDockWidget*>()->width(), 0) << "the Alarmes panel still there";
    window->SetBrokerState(true, QString());
    QCoreApplication::processEvents();
    EXPECT_LE(window->width(), 1280);
    EXPECT_EQ(window->BrokerStatus().text(), "Courtier 127.0.0.1:1883 : connecté");
}

TEST_F(LabWindowReadingTest, ScreenReaderReadsTheBrokerTheCountsAndTilesNeverPainted) {
    window->SetBrokerState(false, QStringLiteral("pas de réponse"));
    Send("b", 0, 1.0);
    window->RefreshNow();
    EXPECT_EQ(testing::AccessibleTextOf(&window->BrokerStatus(), QAccessible::Description),
              window->BrokerStatus().text());
    EXPECT_TRUE(testing::AccessibleTextOf(&window->Counts(), QAccessible::Description)
                    .contains("messages reçus : 1"));
    // The window is never shown: the tile is never painted, yet it says its latest data.
    BenchTile& tile = *window->TileOf("b");
    EXPECT_EQ(testing::AccessibleTextOf(&tile, QAccessible::Description), tile.Summary());
    Send("b", 1, 2.5);
    window->RefreshNow();
    EXPECT_TRUE(
        testing::AccessibleTextOf(&tile, QAccessible::Description).contains("canal 0 : 2,500 V"));
    window->Receive("labo/b/etat", "arrêté");
    window->RefreshNow();
    EXPECT_TRUE(testing::AccessibleTextOf(&tile, QAccessible::Description).contains("b, arrêté"));
}

TEST_F(LabWindowReadingTest, TicksOfAnotherDayShowTheirDate) {
    Send("b", 0, 1.0);
    window->RefreshNow();
    EXPECT_TRUE(window->TileOf("b")->Summary().contains("à 13:03:55"));
    wallClock = wallClock.addDays(1);
    window->RefreshNow();
    EXPECT_TRUE(window->TileOf("b")->Summary().contains("à 16/12/2026 13:03:55"))
        << window->TileOf("b")->Summary().toStdString();
}

TEST_F(LabWindowReadingTest, BenchViewShowsTheBenchState) {
    window->Receive("labo/b/etat", "en ligne");
    Send("b", 0, 1.0);
    window->RefreshNow();
    BenchView& view = window->OpenBench(0);
    EXPECT_TRUE(view.State().text().contains("en ligne")) << view.State().text().toStdString();
    window->Receive("labo/b/etat", "hors ligne");
    window->RefreshNow();
    EXPECT_TRUE(view.State().text().contains("hors ligne")) << view.State().text().toStdString();
}

// A value from some publisher far beyond the board's 0-5 V stays in its own column.
TEST_F(LabWindowReadingTest, HugeValuesStayInTheirColumn) {
    window->resize(900, 600);
    window->show();
    Send("b", 0, 1.0);
    window->RefreshNow();
    const QImage ordinary = window->TileOf("b")->grab().toImage();
    Send("b", 1, 123456789012345.0);
    window->RefreshNow();
    const QImage huge = window->TileOf("b")->grab().toImage();
    // Channel 4's text, in the right column of the first row of values, is the same in both.
    const QRect rightColumn(BenchTile::Width / 2, 40, BenchTile::Width / 2 - 2, 20);
    EXPECT_EQ(ordinary.copy(rightColumn), huge.copy(rightColumn));
    EXPECT_NE(ordinary.copy(0, 40, BenchTile::Width / 2, 20),
              huge.copy(0, 40, BenchTile::Width / 2, 20));
}

}  // namespace
}  // namespace morvane
