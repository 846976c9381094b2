// Clock and number texts of the default QLocale.
#include "qtcore_shared/locale_texts.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>

namespace morvane {
namespace {

// The long time format without its time-zone token (t, tt...).
QString TimeFormatWithoutZone() {
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    static const QRegularExpression zone(QStringLiteral("\\s*t+\\s*"));
    format.replace(zone, QString());
    return format.trimmed();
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

// The locale's own mark, whatever script it is in (U+066B in Persian and most Arabic locales),
// so that the operator can type what the locale's keyboard gives. The digits stay ASCII.
NumberTexts LocaleNumberTexts() {
    const std::string point = QLocale().decimalPoint().toStdString();
    return NumberTexts{point.empty() ? std::string(",") : point};
}

}  // namespace morvane
