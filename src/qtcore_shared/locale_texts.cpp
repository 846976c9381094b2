// Clock and number texts of the default QLocale.
#include "qtcore_shared/locale_texts.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>
#include <vector>

namespace morvane {
namespace {

// One stretch of a format: a literal in quotes, or letters and punctuation that Qt reads.
struct FormatPart {
    QString text;
    bool quoted = false;
};

std::vector<FormatPart> SplitQuotes(const QString& format) {
    std::vector<FormatPart> parts;
    bool quoted = false;
    QString current;
    for (QChar c : format) {
        if (c == QLatin1Char('\'')) {
            current += c;
            if (quoted) {
                parts.push_back({current, true});
                current.clear();
            } else {
                if (current.size() > 1)
                    parts.push_back({current.chopped(1), false});
                current = c;
            }
            quoted = !quoted;
            continue;
        }
        current += c;
    }
    if (!current.isEmpty())
        parts.push_back({current, quoted});
    return parts;
}

// The zone token (t to tttt) goes with whatever only framed it: the brackets around it in
// fa_IR's "H:mm:ss (t)", the blank before it in "HH:mm:ss t".
QString WithoutZone(QString unquoted) {
    static const QRegularExpression zone(QStringLiteral("t+"));
    static const QRegularExpression emptyBrackets(
        QStringLiteral("[(\\[\\{\uFF08]\\s*[)\\]\\}\uFF09]"));
    static const QRegularExpression blanks(QStringLiteral("\\s{2,}"));
    unquoted.replace(zone, QString());
    unquoted.replace(emptyBrackets, QString());
    unquoted.replace(blanks, QStringLiteral(" "));
    return unquoted;
}

// The long time format without its time-zone token: the clock and every line of the data file
// show the local time of day only.
// The clock and the tick ask for it every second: the last answer is kept, per thread.
QString TimeFormatWithoutZone() {
    thread_local QString localeFormat, withoutZone;
    const QString full = QLocale().timeFormat(QLocale::LongFormat);
    if (full == localeFormat && !withoutZone.isEmpty())
        return withoutZone;
    QString format;
    for (const FormatPart& part : SplitQuotes(full))
        format += part.quoted ? part.text : WithoutZone(part.text);
    localeFormat = full;
    withoutZone = format.trimmed();
    return withoutZone;
}

}  // namespace

QString LocaleTimeText(const QTime& time) {
    return QLocale().toString(time, TimeFormatWithoutZone());
}

QString LocaleDateText(const QDate& date) {
    return QLocale().toString(date, QLocale::ShortFormat);
}

std::string LocaleClockTexts::TimeText() {
    return LocaleTimeText(QTime::currentTime()).toStdString();
}

std::string LocaleClockTexts::DateText() {
    return LocaleDateText(QDate::currentDate()).toStdString();
}

ClockReading LocaleClockTexts::Read() {
    const QDateTime now = QDateTime::currentDateTime();
    const auto time =
        std::chrono::system_clock::time_point(std::chrono::milliseconds(now.toMSecsSinceEpoch()));
    return {time, LocaleTimeText(now.time()).toStdString(),
            LocaleDateText(now.date()).toStdString()};
}

namespace {

// What the locale's keyboard gives beside ASCII: its own digits (Persian U+06F0 to U+06F9),
// its minus sign, and, where the locale has digits of its own, the point, which can then mean
// nothing but the decimal mark (unless it is the locale's group separator). A locale with ASCII
// digits keeps its one mark: there "4.5" may be a typo for 4,5 or for 45.
TypedForms LocaleTypedForms(const QLocale& locale) {
    TypedForms forms;
    const bool ownDigits = locale.zeroDigit() != QStringLiteral("0");
    if (ownDigits) {
        for (int d = 0; d < 10; ++d)
            forms.digits[static_cast<std::size_t>(d)] = locale.toString(d).toStdString();
        const QString point = QStringLiteral(".");
        if (locale.decimalPoint() != point && locale.groupSeparator() != point)
            forms.marks[0].push_back('.');  // assigning a literal trips GCC 12's -Wrestrict at -O2
    }
    // Some locales' minus carries a direction mark (U+200E U+2212 in Persian); the operator
    // types the sign alone.
    QString minus = locale.negativeSign();
    minus.remove(QChar(0x200E)).remove(QChar(0x200F)).remove(QChar(0x061C));
    if (minus != QStringLiteral("-"))
        forms.minus = minus.toStdString();
    return forms;
}

}  // namespace

// The locale's own mark, whatever script it is in (U+066B in Persian and most Arabic locales),
// so that the operator can type what the locale's keyboard gives. The digits written stay ASCII.
NumberTexts LocaleNumberTexts() {
    const QLocale locale;
    const std::string point = locale.decimalPoint().toStdString();
    return NumberTexts{point.empty() ? std::string(",") : point, LocaleTypedForms(locale)};
}

}  // namespace morvane
