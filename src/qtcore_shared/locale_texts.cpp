// Clock and number texts of the default QLocale, and the data file's.
#include "qtcore_shared/locale_texts.h"

#include <langinfo.h>
#include <locale.h>

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>
#include <ctime>
#include <memory>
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
    NumberTexts texts{point.empty() ? std::string(",") : point, LocaleTypedForms(locale)};
    if (const std::string file = FileDecimalMark(); file != texts.separator)
        texts.fileSeparator = file;
    return texts;
}

namespace {

struct LocaleFree {
    void operator()(locale_t handle) const { freelocale(handle); }
};
using CLocale = std::unique_ptr<std::remove_pointer_t<locale_t>, LocaleFree>;

// The C library's time and number data for a locale named as Qt names it (fr_CH), in UTF-8, or
// nothing when the system lacks that locale.
CLocale OpenCLocale(const QString& name) {
    if (name.isEmpty() || name == QLatin1String("C"))
        return nullptr;
    for (const char* codeset : {".UTF-8", ".utf8"}) {
        const std::string full = name.toStdString() + codeset;
        if (locale_t handle = newlocale(LC_TIME_MASK | LC_NUMERIC_MASK, full.c_str(), nullptr))
            return CLocale(handle);
    }
    return nullptr;
}

std::tm CalendarOf(const QDate& date, const QTime& time) {
    std::tm tm{};
    tm.tm_year = date.year() - 1900;
    tm.tm_mon = date.month() - 1;
    tm.tm_mday = date.day();
    tm.tm_wday = date.dayOfWeek() % 7;
    tm.tm_yday = date.dayOfYear() - 1;
    tm.tm_hour = time.hour();
    tm.tm_min = time.minute();
    tm.tm_sec = time.second();
    tm.tm_isdst = -1;
    return tm;
}

// strftime's %X (the locale's time) or %x (its date), without the blank that a locale's empty
// AM/PM leaves at the end of "%r".
QString CText(locale_t handle, const char* format, const QDate& date, const QTime& time) {
    const std::tm tm = CalendarOf(date, time);
    char text[128];
    const std::size_t length = strftime_l(text, sizeof text, format, &tm, handle);
    return QString::fromUtf8(text, static_cast<qsizetype>(length)).trimmed();
}

// A text's form: each run of digits (of any script) one 'N', blanks left out, every other
// character kept. "9:05:07 AM" and "09:05:07 AM" have one form, "11.33:33 h" and "11:33:33"
// two.
QString FormOf(const QString& text) {
    QString form;
    for (const QChar c : text) {
        if (c.isSpace())
            continue;
        if (c.isDigit()) {
            if (!form.endsWith(QLatin1Char('N')))
                form += QLatin1Char('N');
            continue;
        }
        form += c;
    }
    return form;
}

int DigitRuns(const QString& text) {
    return static_cast<int>(FormOf(text).count(QLatin1Char('N')));
}

// Moments that show each part of a form: one and two digits, the morning and the afternoon.
const QTime kProbeTimes[] = {QTime(9, 5, 7), QTime(21, 45, 59)};
const QDate kProbeDates[] = {QDate(2026, 3, 4), QDate(2026, 12, 18)};

// What the data file writes for the default locale: per text, Qt's or the C library's.
struct FileForms {
    QString name;
    CLocale c;
    bool cTime = false;
    bool cDate = false;
    std::string mark;
};

bool TimeNeedsC(locale_t handle) {
    for (const QTime& time : kProbeTimes) {
        const QString c = CText(handle, "%X", kProbeDates[0], time);
        // A time without its seconds would merge the lines of one minute: Qt's then.
        if (DigitRuns(c) != 3)
            return false;
        if (FormOf(c) != FormOf(LocaleTimeText(time)))
            return true;
    }
    return false;
}

bool DateNeedsC(locale_t handle) {
    for (const QDate& date : kProbeDates) {
        const QString c = CText(handle, "%x", date, kProbeTimes[0]);
        if (DigitRuns(c) < 2)
            return false;
        if (FormOf(c) != FormOf(LocaleDateText(date)))
            return true;
    }
    return false;
}

// The clock asks every second, on the writer's thread: the answer is kept per thread and
// locale.
const FileForms& CurrentFileForms() {
    thread_local FileForms forms;
    thread_local bool known = false;
    const QLocale locale;
    const QString name = locale.name();
    if (known && name == forms.name)
        return forms;
    forms = FileForms{};
    forms.name = name;
    forms.mark = locale.decimalPoint().toStdString();
    forms.c = OpenCLocale(name);
    if (forms.c) {
        forms.cTime = TimeNeedsC(forms.c.get());
        forms.cDate = DateNeedsC(forms.c.get());
        const std::string cMark = nl_langinfo_l(RADIXCHAR, forms.c.get());
        if (!cMark.empty() && cMark.find_first_of("0123456789\t\r\n-") == std::string::npos)
            forms.mark = cMark;
    }
    if (forms.mark.empty())
        forms.mark.push_back(',');  // appended: GCC 12's release build takes an assigned literal
                                    // for an overlapping copy (-Wrestrict)
    known = true;
    return forms;
}

}  // namespace

QString FileTimeText(const QTime& time) {
    const FileForms& forms = CurrentFileForms();
    return forms.cTime ? CText(forms.c.get(), "%X", kProbeDates[0], time) : LocaleTimeText(time);
}

QString FileDateText(const QDate& date) {
    const FileForms& forms = CurrentFileForms();
    return forms.cDate ? CText(forms.c.get(), "%x", date, kProbeTimes[0]) : LocaleDateText(date);
}

std::string FileDecimalMark() {
    return CurrentFileForms().mark;
}

std::string FileClockTexts::TimeText() {
    return FileTimeText(QTime::currentTime()).toStdString();
}

std::string FileClockTexts::DateText() {
    return FileDateText(QDate::currentDate()).toStdString();
}

ClockReading FileClockTexts::Read() {
    const QDateTime now = QDateTime::currentDateTime();
    const auto time =
        std::chrono::system_clock::time_point(std::chrono::milliseconds(now.toMSecsSinceEpoch()));
    return {time, FileTimeText(now.time()).toStdString(), FileDateText(now.date()).toStdString()};
}

}  // namespace morvane
