// Clock and number texts of the default QLocale.
#include "ui/locale_texts.h"

#include <QDate>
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

NumberTexts LocaleNumberTexts() {
    const QString point = QLocale().decimalPoint();
    const char separator =
        point.size() == 1 && point[0].unicode() < 128 ? point[0].toLatin1() : ',';
    return NumberTexts{separator};
}

}  // namespace morvane
