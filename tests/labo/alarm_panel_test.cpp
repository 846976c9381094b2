// The Alarmes panel offscreen: Acquitter on the alarm chosen, rows kept across a restart, all
// columns in view, and the site's alarm command run with a script that writes its arguments.
#include "labo/alarm_panel.h"

#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>

#include "lab_window_fixture.h"

namespace morvane {
namespace {

using testing::LabWindowFixture;

class AlarmPanelTest : public LabWindowFixture {
  protected:
    QTableWidget& Table() { return window->Alarms().Table(); }
    QString BenchOfRow(int row) { return Table().item(row, AlarmPanel::BenchColumn)->text(); }
    // A script that appends its arguments, one a line, to `out`, then ends with `status`.
    QString Script(const QString& out, int status) {
        const QString path = dir.filePath(QStringLiteral("alarme-%1.sh").arg(status));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '%1'; "
                                  "done\nprintf -- '--\\n' >> '%1'\nexit %2\n")
                       .arg(out)
                       .arg(status)
                       .toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    static QStringList LinesOf(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
};

// The table is rebuilt newest first when an alarm comes: the chosen row moves down.
TEST_F(AlarmPanelTest, AcknowledgeActsOnTheAlarmChosenNotItsRow) {
    for (const char* bench : {"a", "b", "c"})
        AlarmAtOnce(bench, 3.0);
    Send("a", 0, 4.0);
    Send("b", 1, 4.0);
    window->RefreshNow();
    ASSERT_EQ(Table().rowCount(), 2);
    ASSERT_EQ(BenchOfRow(1), "a");
    Table().selectRow(1);
    Send("c", 2, 4.0);  // comes while the user reaches for the button
    window->RefreshNow();
    ASSERT_EQ(Table().rowCount(), 3);
    window->Alarms().AcknowledgeButton().click();
    ASSERT_EQ(Table().rowCount(), 2);
    EXPECT_EQ(BenchOfRow(0), "c");
    EXPECT_EQ(BenchOfRow(1), "b");
}

TEST_F(AlarmPanelTest, UnacknowledgedAlarmsAreThereAfterARestart) {
    AlarmAtOnce("a", 3.0);
    AlarmAtOnce("b", 3.0);
    Send("a", 0, 4.0);
    Send("a", 1, 2.0);
    Send("a", 2, 4.5);
    Send("b", 3, 4.0);
    window->RefreshNow();
    ASSERT_EQ(Table().rowCount(), 2);
    Table().selectRow(0);  // b acknowledged just before closing
    window->Alarms().AcknowledgeButton().click();
    window.reset();

    window = MakeWindow();
    window->RefreshNow();
    ASSERT_EQ(Table().rowCount(), 1);
    EXPECT_EQ(BenchOfRow(0), "a");
    EXPECT_EQ(Table().item(0, AlarmPanel::ValueColumn)->text(), "4,500 V");
    EXPECT_EQ(Table().item(0, AlarmPanel::LimitColumn)->text(), "max 3,000 V");
    EXPECT_EQ(Table().item(0, AlarmPanel::TimeColumn)->text(), "13:03:55");
    EXPECT_EQ(Table().item(0, AlarmPanel::CountColumn)->text(), "2");
    EXPECT_EQ(Table().item(0, AlarmPanel::LastColumn)->text(), "13:03:57");
    EXPECT_EQ(window->Alarms().Title().text(), "Alarmes : 1 à acquitter");
}

TEST_F(AlarmPanelTest, EveryColumnInViewWithoutScrollBar) {
    const std::string longest(64, 'w');  // the longest name taken
    AlarmAtOnce(longest, 3.0);
    Send(longest, 0, 4.0);
    wallClock = wallClock.addDays(3);  // times with their dates: the widest texts
    window->resize(1280, 800);
    window->show();
    window->RefreshNow();
    QCoreApplication::processEvents();
    const QHeaderView& header = *Table().horizontalHeader();
    const int last = AlarmPanel::ColumnCount - 1;
    EXPECT_LE(header.sectionViewportPosition(last) + header.sectionSizeHint(last),
              Table().viewport()->width());
    EXPECT_GE(header.sectionSize(AlarmPanel::TimeColumn),
              header.sectionSizeHint(AlarmPanel::TimeColumn));
    EXPECT_LE(window->width(), 1280);
}

// "Dernière" was cut at the first start, after a restart with rows kept, and once the broker's
// status line wrapped.
TEST_F(AlarmPanelTest, EveryColumnInViewAtFirstStartAfterARestartAndWithAWrappedStatus) {
    const auto lastInView = [this](const char* when) {
        QCoreApplication::processEvents();
        const QHeaderView& header = *Table().horizontalHeader();
        const int last = AlarmPanel::ColumnCount - 1;
        for (int column = 0; column < AlarmPanel::ColumnCount; ++column)
            EXPECT_GE(header.sectionSize(column), header.sectionSizeHint(column))
                << when << ", colonne " << column;
        EXPECT_LE(header.sectionViewportPosition(last) + header.sectionSizeHint(last),
                  Table().viewport()->width())
            << when;
        // The table whole in its panel, the panel whole in the window.
        const QWidget& panel = window->Alarms();
        EXPECT_LE(Table().geometry().right(), panel.width()) << when;
        EXPECT_LE(panel.mapTo(window.get(), QPoint(panel.width(), 0)).x(), window->width()) << when;
    };
    window->show();
    QCoreApplication::processEvents();
    window->resize(1380, 880);
    window->RefreshNow();
    lastInView("premier lancement");
    window->SetBrokerState(false, QString(400, QLatin1Char('x')));
    window->RefreshNow();
    lastInView("état du courtier sur plusieurs lignes");
    AlarmAtOnce(std::string(64, 'w'), 3.0);
    Send(std::string(64, 'w'), 0, 4.0);
    window->RefreshNow();
    lastInView("une alarme");
    window.reset();
    window = MakeWindow();
    window->resize(1280, 800);
    window->show();
    window->RefreshNow();
    ASSERT_EQ(Table().rowCount(), 1);
    lastInView("après un redémarrage");
}

TEST_F(AlarmPanelTest, CommandGetsEachNewAlarmAsArgumentsAndItsFailureIsTold) {
    const QString out = dir.filePath("arguments");
    window->SetAlarmCommand(Script(out, 0));
    AlarmAtOnce("serre; rm -rf ~", 3.3);
    Send("serre; rm -rf ~", 0, 4.25);
    window->RefreshNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return LinesOf(out).size() == 6; }, 20000));
    EXPECT_EQ(LinesOf(out), (QStringList{"serre; rm -rf ~", "0", "4.250", "3.300",
                                         "2026-12-16T13:03:55+00:00", "--"}));
    // The same alarm still on: nothing more; back within and out again: run again.
    Send("serre; rm -rf ~", 1, 4.0);
    Send("serre; rm -rf ~", 2, 2.0);
    Send("serre; rm -rf ~", 3, 3.5);
    window->RefreshNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return LinesOf(out).size() == 12; }, 20000));
    EXPECT_EQ(LinesOf(out)[8], "3.500");
    EXPECT_TRUE(window->Alarms().CommandStatus().isHidden());

    const struct {
        QString program;
        const char* told;
    } failing[] = {{Script(dir.filePath("ignored"), 3), "en échec (code 3)"},
                   {dir.filePath("absent"), "non lancée"}};
    int second = 4;
    for (const auto& f : failing) {
        window->SetAlarmCommand(f.program);
        Send("serre; rm -rf ~", second++, 2.0);
        Send("serre; rm -rf ~", second++, 3.5);
        window->RefreshNow();
        QLabel& status = window->Alarms().CommandStatus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return status.text().contains(f.told); }, 20000))
            << status.text().toStdString();
        EXPECT_FALSE(status.isHidden());
        EXPECT_EQ(status.textFormat(), Qt::PlainText);
    }
}

}  // namespace
}  // namespace morvane
