// The number texts of the default QLocale, whatever its decimal separator.
#include "qtcore_shared/locale_texts.h"

#include <gtest/gtest.h>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>
#include <optional>

#include "support/c_locales.h"

namespace morvane {
namespace {

class DefaultLocale {
  public:
    explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(previous_); }

  private:
    QLocale previous_;
};

// Persian and most Arabic locales write U+066B, two bytes in UTF-8.
TEST(LocaleNumberTexts, ReadAndWriteTheLocalesOwnSeparator) {
    const struct {
        QLocale locale;
        const char* separator;
    } cases[] = {
        {QLocale(QLocale::French, QLocale::France), ","},
        {QLocale(QLocale::English, QLocale::UnitedStates), "."},
        {QLocale(QLocale::Persian, QLocale::Iran), "\u066B"},
        {QLocale(QLocale::Arabic, QLocale::Egypt), "\u066B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        const DefaultLocale scoped(c.locale);
        const std::string separator = c.locale.decimalPoint().toStdString();
        ASSERT_EQ(separator, c.separator);

        const NumberTexts texts = LocaleNumberTexts();

        EXPECT_EQ(texts.Volts(4.5), "4" + separator + "500");
        EXPECT_EQ(texts.TwoDecimals(-480.3), "-480" + separator + "30");
        EXPECT_EQ(texts.Parse("4" + separator + "5"), 4.5);
        EXPECT_EQ(texts.Parse(" -0" + separator + "25"), -0.25);
    }
}

// A locale with digits of its own: what its keyboard gives is read, and the point where it can
// only be the decimal mark; a locale with ASCII digits keeps its one mark.
TEST(LocaleNumberTexts, ReadTheLocalesOwnDigitsAndAnUnambiguousPoint) {
    const struct {
        QLocale locale;
        const char* typed;
        std::optional<double> value;
    } cases[] = {
        {QLocale(QLocale::Persian, QLocale::Iran), "4\u066B5", 4.5},
        {QLocale(QLocale::Persian, QLocale::Iran), "\u06F4\u066B\u06F5", 4.5},
        {QLocale(QLocale::Persian, QLocale::Iran), "4.5", 4.5},
        {QLocale(QLocale::Persian, QLocale::Iran), "\u06F1\u06F2.\u06F0\u06F5", 12.05},
        {QLocale(QLocale::Persian, QLocale::Iran), "\u2212\u06F2", -2.0},
        {QLocale(QLocale::Persian, QLocale::Iran), "-2\u066B5", -2.5},
        {QLocale(QLocale::Persian, QLocale::Iran), "4,5", std::nullopt},
        {QLocale(QLocale::Persian, QLocale::Iran), "4.5\u066B5", std::nullopt},
        {QLocale(QLocale::Arabic, QLocale::Egypt), "\u0664\u066B\u0665", 4.5},
        {QLocale(QLocale::Arabic, QLocale::Egypt), "4.5", 4.5},
        {QLocale(QLocale::French, QLocale::France), "4,5", 4.5},
        {QLocale(QLocale::French, QLocale::France), "4.5", std::nullopt},
        {QLocale(QLocale::German, QLocale::Germany), "4.5", std::nullopt},
        {QLocale(QLocale::English, QLocale::UnitedStates), "4.5", 4.5},
        {QLocale(QLocale::English, QLocale::UnitedStates), "4,5", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString() + " " + c.typed);
        const DefaultLocale scoped(c.locale);
        EXPECT_EQ(LocaleNumberTexts().Parse(c.typed), c.value);
    }
}

// Every locale Qt knows: the time of day without the zone leaves nothing of it behind (fa_IR and
// ps_AF write "H:mm:ss (t)"), and its seconds are still there.
TEST(LocaleTimeText, NoLocaleLeavesEmptyBracketsOrStrayBlanks) {
    const QTime time(15, 52, 1);
    const QString zone = QDateTime::currentDateTime().timeZoneAbbreviation();
    static const QRegularExpression emptyBrackets(
        QStringLiteral("[(\\[\\{\uFF08]\\s*[)\\]\\}\uFF09]"));
    static const QRegularExpression doubleBlank(QStringLiteral("\\s\\s"));
    const auto locales =
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    ASSERT_GT(locales.size(), 300);
    for (const QLocale& locale : locales) {
        const DefaultLocale scoped(locale);
        const QString text = LocaleTimeText(time);
        const std::string where = locale.name().toStdString() + " \"" + text.toStdString() +
                                  "\" from \"" +
                                  locale.timeFormat(QLocale::LongFormat).toStdString() + "\"";
        EXPECT_FALSE(text.contains(emptyBrackets)) << where;
        EXPECT_FALSE(text.contains(doubleBlank)) << where;
        ASSERT_FALSE(text.isEmpty()) << where;
        EXPECT_FALSE(text.front().isSpace() || text.back().isSpace()) << where;
        EXPECT_TRUE(zone.isEmpty() || !text.contains(zone)) << where;
        EXPECT_TRUE(text.contains(locale.toString(52)) || text.contains(QStringLiteral("52")))
            << where;
    }
}

TEST(LocaleTimeText, KnownFormsWithTheirZoneRemoved) {
    const struct {
        QLocale locale;
        const char* text;
    } cases[] = {
        {QLocale(QLocale::French, QLocale::France), "15:52:01"},
        {QLocale(QLocale::Persian, QLocale::Iran), "۱۵:۵۲:۰۱"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "3:52:01 PM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        const DefaultLocale scoped(c.locale);
        EXPECT_EQ(LocaleTimeText(QTime(15, 52, 1)).toStdString(), c.text);
    }
}

// The data file's texts as each locale's writer gives them: Qt's where the C library has the
// same form (fr_FR, en_US, de_DE, and fr_CH's date), the C library's where the user's spreadsheet
// would not read Qt's (fr_CH's "11.33:33 h" and "2,272", fr_CA's "11 h 33 min 50 s", en_CA's
// "11:34:07 A.M.").
TEST(FileTexts, WhatEachLocalesWriterWrites) {
    const struct {
        const char* name;
        const char* morning;    // 09:05:07
        const char* afternoon;  // 21:45:59
        const char* date;       // 18 December 2026
        const char* volts;      // 2.272 V
    } cases[] = {
        {"fr_FR", "09:05:07", "21:45:59", "18/12/2026", "2,272"},
        {"en_US", "9:05:07 AM", "9:45:59 PM", "12/18/26", "2.272"},
        {"de_DE", "09:05:07", "21:45:59", "18.12.26", "2,272"},
        {"fr_CH", "09:05:07", "21:45:59", "18.12.26", "2.272"},
        {"fr_CA", "09:05:07", "21:45:59", "2026-12-18", "2,272"},
        {"en_CA", "09:05:07 AM", "09:45:59 PM", "2026-12-18", "2.272"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testing::HasTestLocale(c.name));
        const DefaultLocale scoped{QLocale(QString::fromLatin1(c.name))};
        EXPECT_EQ(FileTimeText(QTime(9, 5, 7)).toStdString(), c.morning);
        EXPECT_EQ(FileTimeText(QTime(21, 45, 59)).toStdString(), c.afternoon);
        EXPECT_EQ(FileDateText(QDate(2026, 12, 18)).toStdString(), c.date);
        EXPECT_EQ(LocaleNumberTexts().FileVolts(2.272), c.volts);
        // What the window shows and what the operator types keep the locale's own mark.
        EXPECT_EQ(LocaleNumberTexts().separator, QLocale().decimalPoint().toStdString());
    }
}

// Where Qt's texts already read in the spreadsheet, the data file's are Qt's byte for byte, at
// every second of a day and on every day of a year; so are those of a locale the C library
// lacks, and of the C locale.
TEST(FileTexts, LocalesWhoseFormsReadStayAsTheyWere) {
    for (const char* name : {"fr_FR", "en_US", "de_DE", "fr_LU", "en_IE", "C"}) {
        SCOPED_TRACE(name);
        const DefaultLocale scoped{QLocale(QString::fromLatin1(name))};
        for (int second = 0; second < 86400; second += 7) {
            const QTime time = QTime(0, 0).addSecs(second);
            ASSERT_EQ(FileTimeText(time), LocaleTimeText(time)) << second;
        }
        for (QDate date(2026, 1, 1); date.year() == 2026; date = date.addDays(1))
            ASSERT_EQ(FileDateText(date), LocaleDateText(date)) << date.dayOfYear();
        EXPECT_EQ(FileDecimalMark(), QLocale().decimalPoint().toStdString());
    }
}

// The clock that the writers hand the data file gives its texts, both of one moment.
TEST(FileTexts, TheFileClockReadsInTheFilesForms) {
    ASSERT_TRUE(testing::HasTestLocale("fr_CA"));
    const DefaultLocale scoped{QLocale(QStringLiteral("fr_CA"))};
    FileClockTexts clock;
    const ClockReading reading = clock.Read();
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(reading.Time.time_since_epoch())
            .count());
    EXPECT_EQ(reading.DateText, FileDateText(at.date()).toStdString());
    EXPECT_EQ(reading.TimeText, FileTimeText(at.time()).toStdString());
    static const QRegularExpression clockForm(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"));
    EXPECT_TRUE(QString::fromStdString(reading.TimeText).contains(clockForm)) << reading.TimeText;
}

}  // namespace
}  // namespace morvane
