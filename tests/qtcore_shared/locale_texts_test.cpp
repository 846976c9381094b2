// The number texts of the default QLocale, whatever its decimal separator.
#include "qtcore_shared/locale_texts.h"

#include <gtest/gtest.h>
#include <QLocale>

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

}  // namespace
}  // namespace morvane
