// The lab window's alarms beyond thresholds, offscreen with the test's clocks: a bench that stops
// delivering, the history of every alarm across a restart, and a bench whose ticks are refused.
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <functional>

#include "lab_window_fixture.h"
#include "labo/alarm_history.h"
#include "labo/alarm_panel.h"
#include "labo/bench_tile.h"
#include "labo/bench_view.h"
#include "labo/general_limits_dialog.h"
#include "qtcore_shared/locale_texts.h"

namespace morvane {
namespace {

using testing::LabWindowFixture;
using testing::WindowT0;

class LabWindowAlarmTest : public LabWindowFixture {
  protected:
    QTableWidget& Table() { return window->Alarms().Table(); }
    QString Cell(int row, int column) { return Table().item(row, column)->text(); }
    // The window's clock moved second by second, refreshed as its timer does, until `done` or
    // `seconds` have passed; the clock when it stopped.
    std::int64_t StepUntil(const std::function<bool()>& done, std::int64_t seconds) {
        for (std::int64_t s = 0; s < seconds && !done(); ++s) {
            nowMs += 1000;
            window->RefreshNow();
        }
        return nowMs;
    }
};

TEST_F(LabWindowAlarmTest, SilentBenchRaisesItsStateAlarmAfterTheDelayAndShowsItsValuesStale) {
    window->Model().SetStateAlarmDelay(20);
    for (std::int64_t s = 0; s <= 10; ++s) {
        Send("b", s, 1.0);
        window->RefreshNow();
    }
    EXPECT_FALSE(window->TileOf("b")->Summary().contains(QStringLiteral("périmées")));
    // Silent three periods after its last tick (13 s), the alarm twenty seconds later.
    const std::int64_t raisedAt = StepUntil([&] { return Table().rowCount() > 0; }, 120);
    ASSERT_EQ(Table().rowCount(), 1);
    EXPECT_GE(raisedAt, 13000 + 20000);
    EXPECT_LE(raisedAt, 13000 + 20000 + 2000);
    EXPECT_EQ(Cell(0, AlarmPanel::BenchColumn), "b");
    EXPECT_EQ(Cell(0, AlarmPanel::ChannelColumn), "état");
    EXPECT_EQ(Cell(0, AlarmPanel::ValueColumn), "muet");
    EXPECT_EQ(Cell(0, AlarmPanel::LimitColumn), "après 20 s");
    const QString summary = window->TileOf("b")->Summary();
    EXPECT_TRUE(summary.startsWith(QStringLiteral("b, muet, valeurs périmées, reçues à ")))
        << summary.toStdString();
    // The row waits for its acknowledgement across a restart, as a threshold's does.
    window.reset();
    window = MakeWindow();
    window->RefreshNow();
    ASSERT_EQ(Table().rowCount(), 1);
    EXPECT_EQ(Cell(0, AlarmPanel::ValueColumn), "muet");
    window->Alarms().AcknowledgeAllButton().click();
    EXPECT_EQ(Table().rowCount(), 0);
}

TEST_F(LabWindowAlarmTest, ThresholdCrossedWhenSetRaisesAtOnce) {
    Send("b", 0, 4.0);
    window->RefreshNow();
    EXPECT_EQ(Table().rowCount(), 0);
    window->Model().SetLimits("b", 0, Limits{std::nullopt, 3.0});
    window->RefreshNow();
    ASSERT_EQ(Table().rowCount(), 1);
    EXPECT_EQ(Cell(0, AlarmPanel::LimitColumn), "max 3,000 V");
}

TEST_F(LabWindowAlarmTest, HistoryKeepsRaiseAcknowledgementAndEndAcrossARestart) {
    const QString path = dir.filePath(QStringLiteral("etat/alarmes.tsv"));
    window->SetAlarmHistory(path);
    window->Model().SetStateAlarmDelay(0);
    AlarmAtOnce("b", 3.0);
    Send("b", 0, 4.0);
    window->RefreshNow();
    window->Alarms().AcknowledgeAllButton().click();
    Send("b", 1, 2.0);
    window->RefreshNow();
    window->Model().Receive("labo/c/mesures", testing::WindowTick(1, 1.0), 1000);
    window->Model().Receive("labo/c/etat", "hors ligne", 1500);
    nowMs = 2000;
    window->RefreshNow();

    window.reset();
    window = MakeWindow();
    window->SetAlarmHistory(path);
    const std::vector<QStringList> lines = window->History()->Read();
    ASSERT_EQ(lines.size(), 4u);
    const QStringList expected[] = {
        {"levée", "b", "0", "4,000 V", "max 3,000 V", ""},
        {"acquittée", "b", "0", "4,000 V", "max 3,000 V", DesktopUser()},
        {"terminée", "b", "0", "2,000 V", "max 3,000 V", ""},
        {"levée", "c", "état", "hors ligne", "après 0 s", ""},
    };
    for (std::size_t k = 0; k < lines.size(); ++k) {
        ASSERT_EQ(lines[k].size(), AlarmHistory::Header().size()) << k;
        EXPECT_EQ(lines[k].mid(1), expected[k]) << lines[k].join('|').toStdString();
    }
    EXPECT_EQ(lines[0][0], "2026-12-16T13:03:55+00:00") << "the bench's own tick time";
    EXPECT_FALSE(DesktopUser().isEmpty());
    // The file a manager opens: a header, then one line per event.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readLine().trimmed(), AlarmHistory::Header().join('\t').toUtf8());
    // The window shows it, newest first.
    AlarmHistoryDialog* shown = window->ShowHistory();
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->Table().rowCount(), 4);
    EXPECT_EQ(shown->Table().item(0, 1)->text(), "levée");
    EXPECT_EQ(shown->Table().item(0, 2)->text(), "c");
    EXPECT_EQ(shown->Table().item(3, 1)->text(), "levée");
}

// Two files at most: past its size the file becomes FILE.1, the older one going.
TEST_F(LabWindowAlarmTest, HistoryStaysBounded) {
    const QString path = dir.filePath(QStringLiteral("alarmes.tsv"));
    AlarmHistory history(path);
    const NumberTexts texts = LocaleNumberTexts();
    AlarmEvent event;
    event.Row.Bench = std::string(64, 'b');
    event.Row.Volts = 4.0;
    event.Row.Limit = 3.0;
    event.Row.Above = true;
    int written = 0;
    for (int batch = 0; batch < 300; ++batch) {
        std::vector<AlarmEvent> events(100, event);
        for (AlarmEvent& e : events)
            e.EpochSeconds = WindowT0 + written++;
        ASSERT_TRUE(history.Append(events, texts, "alice").isEmpty());
        ASSERT_LE(QFileInfo(path).size(), AlarmHistory::MaxFileBytes);
    }
    EXPECT_TRUE(QFileInfo::exists(path + ".1"));
    EXPECT_LE(QFileInfo(path + ".1").size(), AlarmHistory::MaxFileBytes);
    const std::vector<QStringList> lines = history.Read();
    EXPECT_LT(lines.size(), std::size_t(written));
    EXPECT_GT(lines.size(), std::size_t(AlarmHistory::MaxFileBytes / 200));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()[0],
              QDateTime::fromSecsSinceEpoch(WindowT0 + written - 1, QTimeZone::utc())
                  .toString(Qt::ISODate));
}

// The lab view's clock an hour behind its bench: the bench's ticks are refused, and its tile
// says so rather than "muet".
TEST_F(LabWindowAlarmTest, TileOfABenchWhoseTicksAreRefusedSaysWhy) {
    window->Model().WallClockMs = [this] { return wallClock.toMSecsSinceEpoch(); };
    const std::int64_t behind = 3600 + 3600;  // the ticks' seconds from WindowT0
    for (std::int64_t s = 0; s < 300; ++s) {
        Send("b", behind + s, 1.0);
        window->RefreshNow();
        ASSERT_EQ(window->Model().At(0).Status(nowMs), BenchStatus::ClockAhead) << s;
    }
    const QString summary = window->TileOf("b")->Summary();
    EXPECT_TRUE(summary.startsWith(QStringLiteral(
        "b, horloge en avance, l'horloge du banc est en avance de 1 h 04 min sur celle de ce "
        "poste : ses mesures, datées de plus de 5 min 00 s dans l'avenir, sont refusées")))
        << summary.toStdString();
    EXPECT_FALSE(summary.contains(QStringLiteral("muet")));
    EXPECT_EQ(window->Model().Counts().TooFarAhead, 300u);
}

TEST_F(LabWindowAlarmTest, GeneralThresholdHoldsForTheBenchesItNamesAndIsKept) {
    for (const char* bench : {"salle-b-1", "a"})
        Send(bench, 0, 4.0);
    window->RefreshNow();
    GeneralLimitsDialog* dialog = window->ShowGeneralLimits();
    dialog->PatternEdit().setText("salle-b-*");
    dialog->MaximumEdit(0).setText("3,5");
    dialog->ApplyButton().click();
    const Lab& lab = window->Model();
    EXPECT_TRUE(lab.At(*lab.Find("salle-b-1")).BeyondLimits()[0]);
    EXPECT_FALSE(lab.At(*lab.Find("a")).BeyondLimits()[0]);
    window->RefreshNow();
    ASSERT_EQ(Table().rowCount(), 1) << "crossed when set: raised at once";
    EXPECT_EQ(Cell(0, AlarmPanel::BenchColumn), "salle-b-1");
    // The bench view shows the general threshold where the bench has none, and its own wins.
    BenchView& view = window->OpenBench(*lab.Find("salle-b-1"));
    EXPECT_EQ(view.MaximumEdit(0).text(), "");
    EXPECT_EQ(view.MaximumEdit(0).placeholderText(), "3,500 (général)");
    view.MaximumEdit(0).setText("4,5");
    view.ApplyButton().click();
    EXPECT_FALSE(lab.At(*lab.Find("salle-b-1")).BeyondLimits()[0]);
    // A mistyped value names its field and changes nothing.
    dialog->PatternEdit().setText("*");
    dialog->MaximumEdit(2).setText("x");
    dialog->ApplyButton().click();
    EXPECT_TRUE(dialog->Message().text().startsWith("Canal 2, maximum : « x » n'est pas un nombre"))
        << dialog->Message().text().toStdString();
    EXPECT_EQ(lab.General().size(), 1u);
    // Kept for the next start, with the bench's own.
    window.reset();
    window = MakeWindow();
    EXPECT_EQ(window->Model().LimitsOf("salle-b-9")[0].Max, 3.5);
    EXPECT_EQ(window->Model().LimitsOf("salle-b-1")[0].Max, 4.5);
    EXPECT_FALSE(window->Model().LimitsOf("a")[0].Max);
}

}  // namespace
}  // namespace morvane
