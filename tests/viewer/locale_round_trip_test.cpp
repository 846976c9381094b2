// Every locale Qt knows: a file written with the program's own date, time and number texts reads
// back with every line at its moment, on days whose order only the following days can tell.
#include <gtest/gtest.h>

#include <QDate>
#include <QLocale>
#include <QTime>
#include <string>
#include <vector>

#include "qtcore_shared/locale_texts.h"
#include "recording/data_file.h"
#include "recording/recording_reader.h"
#include "support/c_locales.h"
#include "support/recording_files.h"

namespace morvane::viewer {
namespace {

const ChannelValues kValues{2.5, 0.0, 4.998, 1.237, 3.75, 0.012, -0.5};

struct Moment {
    QDate date;
    QTime time;
};

// Three days of March with both small numbers under 13, across midnight, noon and the hours of
// the afternoon that a twelve-hour clock writes as those of the morning.
std::vector<Moment> Moments() {
    std::vector<Moment> moments;
    for (int day = 9; day <= 11; ++day) {
        for (const QTime time : {QTime(0, 0, 5), QTime(3, 41, 18), QTime(11, 59, 59),
                                 QTime(12, 0, 5), QTime(15, 41, 18), QTime(23, 59, 59)})
            moments.push_back({QDate(2026, 3, day), time});
    }
    return moments;
}

// The texts a file is written with: Qt's, as every file written so far, or the data file's.
struct WrittenTexts {
    QString (*date)(const QDate&);
    QString (*time)(const QTime&);
    std::string (*mark)();
};
const WrittenTexts kQtTexts{LocaleDateText, LocaleTimeText,
                            [] { return LocaleNumberTexts().separator; }};
const WrittenTexts kFileTexts{FileDateText, FileTimeText, FileDecimalMark};

// What goes wrong for the default locale, or nothing.
std::string RoundTripFailure(const WrittenTexts& texts) {
    const std::string mark = texts.mark();
    std::string bytes(DataFileHeader());
    const auto moments = Moments();
    for (const Moment& m : moments) {
        bytes += testing::RecordLineText(texts.date(m.date).toStdString(),
                                         texts.time(m.time).toStdString(), kValues, mark);
    }
    // The preferred order is the wrong one wherever it matters: the file must tell.
    ReadOptions options;
    options.preferredOrder = DayOrder::MonthDay;
    const Recording r = ReadRecording(bytes, options);
    MemorySource source(bytes);
    std::vector<std::int64_t> times;
    if (!r.blocks.empty()) {
        ReadLinesBack(r, source, 0, r.blocks.size() - 1,
                      [&](const LineRead& line) { times.push_back(line.time); });
    }
    const std::string sample =
        texts.date(moments[4].date).toStdString() + " " + texts.time(moments[4].time).toStdString();
    if (times.size() != moments.size()) {
        return std::to_string(times.size()) + " lines of " + std::to_string(moments.size()) +
               " read (" + sample + ")";
    }
    for (std::size_t k = 0; k < moments.size(); ++k) {
        const QDate d = moments[k].date;
        const std::int64_t expected = DaysFromCivil(d.year(), d.month(), d.day()) * 86400 +
                                      moments[k].time.msecsSinceStartOfDay() / 1000;
        if (r.FileTime(times[k]) != expected) {
            return "line " + std::to_string(k) +
                   " at the wrong moment: " + texts.date(d).toStdString() + " " +
                   texts.time(moments[k].time).toStdString();
        }
    }
    return {};
}

std::string EveryLocalesFailures(const WrittenTexts& texts) {
    const QLocale before;
    std::vector<std::string> failures;
    const auto locales =
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    if (locales.size() <= 300)
        return "Qt knows only " + std::to_string(locales.size()) + " locales";
    for (const QLocale& locale : locales) {
        QLocale::setDefault(locale);
        const std::string failure = RoundTripFailure(texts);
        if (!failure.empty())
            failures.push_back(locale.name().toStdString() + ": " + failure);
    }
    QLocale::setDefault(before);
    std::string all;
    for (const std::string& f : failures)
        all += f + "\n";
    return failures.empty() ? all : std::to_string(failures.size()) + " locales:\n" + all;
}

// Qt's texts: every file written before the data file followed the C library's forms.
TEST(EveryLocale, WhatTheWriterWritesReadsBackAtItsMoment) {
    EXPECT_EQ(EveryLocalesFailures(kQtTexts), "");
}

// The data file's texts, with the C library's forms of the locales compiled for the tests.
TEST(EveryLocale, WhatTheDataFileWritesReadsBackAtItsMoment) {
    for (const char* name : {"fr_FR", "en_US", "de_DE", "fr_CH", "fr_CA", "en_CA"})
        ASSERT_TRUE(morvane::testing::HasTestLocale(name)) << name;
    EXPECT_EQ(EveryLocalesFailures(kFileTexts), "");
}

}  // namespace
}  // namespace morvane::viewer
