// One record line of a data file read back: its date, time and seven values, in any locale's form.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace morvane::viewer {

inline constexpr int kChannels = 7;
using Millivolts = std::int32_t;
using ChannelArray = std::array<Millivolts, kChannels>;

// How the small numbers of a date are to be read: day/month/year, month/day/year, or, for three
// numbers of two digits, year/month/day.
enum class DayOrder { DayMonth, MonthDay, YearMonthDay };

// The date as written, before the file has told which of its two small numbers is the day: the
// first number, the second, the year, and where the month stands when its name or the year's
// place says it (0: not known, 1: first, 2: second). Three numbers of two digits at most may also
// be year, month and day (26. 12. 16.): `shortYearLast` says that the last one could be a day.
struct DateKey {
    std::uint32_t packed = 0;

    static DateKey Make(int first, int second, int year, int monthAt, bool shortYearLast = false) {
        return {static_cast<std::uint32_t>(first) | static_cast<std::uint32_t>(second) << 5 |
                static_cast<std::uint32_t>(year) << 10 | static_cast<std::uint32_t>(monthAt) << 24 |
                static_cast<std::uint32_t>(shortYearLast) << 26};
    }
    bool ShortYearLast() const { return (packed >> 26 & 1) != 0; }
    int First() const { return static_cast<int>(packed & 31); }
    int Second() const { return static_cast<int>(packed >> 5 & 31); }
    int Year() const { return static_cast<int>(packed >> 10 & 0x3fff); }
    int MonthAt() const { return static_cast<int>(packed >> 24 & 3); }
    bool operator==(const DateKey&) const = default;
};

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(int year, int month, int day);
struct CivilTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};
// The calendar date and time of a count of seconds since 1970-01-01 00:00 (wall clock, no zone).
CivilTime CivilFromSeconds(std::int64_t seconds);
// The day of a date key once the order is known.
std::int64_t DayOf(DateKey key, DayOrder order);
// Whether `key` is a date of the calendar when read in `order`.
bool ValidIn(DateKey key, DayOrder order);

// The last date text read and its key: a file changes date once a day, so most lines only
// compare their date with the previous one.
struct DateMemo {
    std::string text;
    DateKey key;
    bool valid = false;
};

// Bit c set: channel c has a value. A line written before a channel first answered leaves that
// channel's field empty; it reads as 0 with its bit clear.
inline constexpr std::uint8_t kAllMeasured = (1u << kChannels) - 1;

struct ParsedLine {
    DateKey date;
    std::int32_t secondOfDay = 0;
    ChannelArray values{};
    std::uint8_t measured = kAllMeasured;
};

// Reads one line (without its CR LF): date TAB time TAB seven values, each with exactly three
// decimals after `mark` or empty (never measured). Returns false when a field is missing, extra
// or unreadable.
bool ParseRecordLine(std::string_view line, std::string_view mark, DateMemo& memo, ParsedLine& out);

// Reads the line at `p` (bytes up to `end`, which follows a LF) when it has the form nearly every
// line of a file has: the memo's date, a time of hours (one or two digits), minutes and seconds
// with an AM or PM after a space or nothing, seven values of one digit, the one-byte `mark` and
// three decimals, then CR LF as both programs write. Returns the byte after its LF, or nullptr when
// the line has another form: ParseRecordLine reads it then, and gives the same for every line this
// reads.
const char* ParseUsualLine(const char* p, const char* end, char mark, const DateMemo& memo,
                           ParsedLine& out);

// The line of `bytes` at `pos`, without its CR LF (or LF), and `pos` moved past its LF; false
// when no LF follows (`pos` stays).
bool NextLine(std::string_view bytes, std::size_t& pos, std::string_view& line);

enum class LineResult { Read, Unreadable, NoLineEnd };

// What the values of a usual line are checked against for one decimal mark, in the pieces they
// are read in (see usual_line.h).
inline constexpr std::size_t kValuePieces = 4;
struct UsualValuesForm {
    alignas(16) unsigned char expected[kValuePieces][16] = {};
    alignas(16) unsigned char most[kValuePieces][16] = {};
};

// Reads a file's lines one after the other, the usual ones at once, any other the general way.
class LineReader {
  public:
    explicit LineReader(std::string_view mark);
    // Reads the line of `bytes` at `pos` and moves `pos` past its LF; `line` gets it without its
    // CR LF. NoLineEnd when no LF follows (`pos` stays).
    LineResult Next(std::string_view bytes, std::size_t& pos, std::string_view& line,
                    ParsedLine& out);
    // Reads the line at `p` (bytes up to `end`) when it has the usual form: the byte after its
    // LF, or nullptr (nothing else said) when it must be read with Next. Such a line has its
    // seven values, and `out.measured` is left as it was.
    const char* NextUsual(const char* p, const char* end, ParsedLine& out) const;

  private:
    // Next for a line of another form than the usual one.
    LineResult NextGeneral(std::string_view bytes, std::size_t& pos, std::string_view& line,
                           ParsedLine& out);

    std::string_view mark_;
    char usualMark_ = 0;  // 0: no line can take the usual form
    UsualValuesForm usualForm_;
    DateMemo memo_;
};

// The decimal mark of a line's first value ("2,500" gives ","), or nothing when the line is not
// a record line.
bool FindDecimalMark(std::string_view line, std::string& mark);

}  // namespace morvane::viewer

// Next and the usual lines' reading, inline.
#include "recording/usual_line.h"
