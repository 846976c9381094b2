// The locale's clock texts and decimal separator, read through QLocale, and the data file's.
#pragma once

#include <QDate>
#include <QString>
#include <QTime>

#include "common/number_text.h"
#include "common/outside.h"

namespace morvane {

// Long time without a time-zone name (09:41:27) and short date (14/03/2008).
class LocaleClockTexts final : public ClockTexts {
  public:
    std::string TimeText() override;
    std::string DateText() override;
    ClockReading Read() override;
};

// The same texts for a given moment.
QString LocaleTimeText(const QTime& time);
QString LocaleDateText(const QDate& date);

// The locale's number texts; `fileSeparator` is the data file's mark (FileDecimalMark).
NumberTexts LocaleNumberTexts();

// The data file's texts: the locale's, as the user's spreadsheet reads them. LibreOffice and the
// desktop's other programs follow the C library's locale data, not Qt's, and the two differ for
// some locales: fr_CH writes "2,272" and "11.33:33 h" in Qt's, "2.272" and "11:33:33" in the C
// library's. Where Qt's text has the C library's form (the same fields in the same order, with
// the same marks and words between them; only padding, the year's digits or blanks differ), Qt's
// text is written, as it always was; otherwise the C library's. A locale that the C library does
// not have, and the C locale, keep Qt's texts.
QString FileTimeText(const QTime& time);
QString FileDateText(const QDate& date);
std::string FileDecimalMark();

// The clock as the data file writes it.
class FileClockTexts final : public ClockTexts {
  public:
    std::string TimeText() override;
    std::string DateText() override;
    ClockReading Read() override;
};

}  // namespace morvane
