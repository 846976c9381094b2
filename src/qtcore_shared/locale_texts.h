// The locale's clock texts and decimal separator, read through QLocale.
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

NumberTexts LocaleNumberTexts();

}  // namespace morvane
