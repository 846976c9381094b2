// The status line: a time of another day is said with its date, the running recording is named.
#include <gtest/gtest.h>
#include <QWidget>

#include "support/qt_app.h"
#include "window/link_status.h"

namespace morvane {
namespace {

// Drives one status line through link losses, returns, silent channels and a recording, and
// compares its wording with fixed French texts. A fresh window and status are built for each test,
// and SetUp gives the status its idea of today, so no expectation depends on the machine's clock.
// The window is declared before the status because members are built in that order and the status
// is handed its address.
class LinkStatusTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        testing::EnsureApplication();
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    }
    QWidget window;
    LinkStatus* status = new LinkStatus(&window, QPoint(72, 502));
    const QDate today{2026, 12, 16};

    void SetUp() override {
        window.resize(775, 502);
        status->SetToday(today);
    }
    std::string Text() const { return status->text().toStdString(); }
};

TEST_F(LinkStatusTest, ATimeIsSaidWithItsDateWhenThatIsNotToday) {
    struct Case {
        const char* what;
        QDateTime lost, back;
        const char* expected;
    };
    // Today is 16/12/2026, so the middle case dates the loss as 15/12/2026 yet leaves the return
    // at 00:00:03 bare: each time is judged on its own day.
    const Case cases[] = {
        {"both today", QDateTime(today, QTime(9, 5, 1)), QDateTime(today, QTime(9, 6, 2)),
         "Liaison perdue à 09:05:01, rétablie à 09:06:02"},
        {"lost yesterday", QDateTime(today.addDays(-1), QTime(23, 59, 58)),
         QDateTime(today, QTime(0, 0, 3)),
         "Liaison perdue à 15/12/2026 23:59:58, rétablie à 00:00:03"},
        {"both days ago", QDateTime(today.addDays(-3), QTime(8, 0, 0)),
         QDateTime(today.addDays(-2), QTime(8, 0, 0)),
         "Liaison perdue à 13/12/2026 08:00:00, rétablie à 14/12/2026 08:00:00"},
    };
    for (const Case& c : cases) {
        // One status serves the whole table, so each case starts by dropping the link text of the
        // case before.
        status->Clear();
        status->Lost(c.lost, false);
        status->Back(c.back, QString());
        EXPECT_EQ(Text(), c.expected) << c.what;
    }
}

// Left on screen over midnight, a time of the day before gets its date.
TEST_F(LinkStatusTest, TheDateAppearsWhenTheDayChanges) {
    status->Lost(QDateTime(today, QTime(23, 50, 0)), false);
    EXPECT_EQ(Text(), "Liaison perdue à 23:50:00, en attente");
    // Lost is not called again: the change of day alone must rewrite the text already on show.
    status->SetToday(today.addDays(1));
    EXPECT_EQ(Text(), "Liaison perdue à 16/12/2026 23:50:00, en attente");
}

TEST_F(LinkStatusTest, TheRecordingIsNamedBesideTheLinkAndGoesWithIt) {
    status->SetRecording(QStringLiteral("/home/labo/essais/banc 1.txt"));
    EXPECT_FALSE(status->isHidden());
    EXPECT_EQ(Text(), "Enregistrement : banc 1.txt");
    status->Lost(QDateTime(today, QTime(10, 0, 0)), false);
    EXPECT_NE(Text().find("Enregistrement : banc 1.txt"), std::string::npos) << Text();
    EXPECT_NE(Text().find("Liaison perdue à 10:00:00"), std::string::npos) << Text();
    status->Back(QDateTime(today, QTime(10, 0, 9)), QStringLiteral("/dev/ttyUSB1"));
    status->Silent({3, 5});
    // A screen reader reads it whole; on screen it is cut to stay within the window.
    const std::string whole = status->accessibleName().toStdString();
    EXPECT_NE(whole.find("Enregistrement : banc 1.txt"), std::string::npos) << whole;
    EXPECT_NE(whole.find("sur /dev/ttyUSB1, canaux 3, 5 muets"), std::string::npos) << whole;
    EXPECT_LE(status->geometry().right(), window.width());
    status->Silent({});
    EXPECT_EQ(status->accessibleName().toStdString().find("muet"), std::string::npos);
    // QRect::bottom() is top + height - 1, so in a window 502 high the last row is 501.
    EXPECT_EQ(status->geometry().bottom(), 501);
    // The recording and the link text must both be gone before the line hides.
    status->SetRecording(QString());
    status->Clear();
    EXPECT_TRUE(status->isHidden());
}

}  // namespace
}  // namespace morvane
