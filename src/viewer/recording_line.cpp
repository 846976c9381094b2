// Record lines read back: dates and times in the forms locales write them, values as integers.
#include "viewer/recording_line.h"

#include <cstring>
#include <limits>

namespace morvane::viewer {
namespace {

// Turns the bytes of a data file into lines, and lines into dates, seconds of the day and
// millivolts. NextGeneral takes a line with NextLine and gives it to ParseRecordLine, which splits
// it at tabs and calls ParseDate, ParseTime and ParseValue in the order of the fields. The decimal
// mark must be known beforehand; FindDecimalMark finds it from a line's first value. A date may
// leave open which number is the month, so it is kept as a DateKey until DayOf is given the order.
// DateMemo carries the last date from line to line, so that a repeated one is not parsed again.
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// One run of a field. SplitGroups adds to `value` and `digits`, so the groups it is given must be
// fresh ones.
struct Group {
    int value = 0;
    int digits = 0;  // 0 for a word
    std::string_view word;
};

// Splits a field into its runs of digits and runs of letters; anything else separates them.
// Returns the number of runs, or -1 when there are more than `capacity`.
int SplitGroups(std::string_view field, Group* groups, int capacity) {
    int count = 0;
    std::size_t i = 0;
    while (i < field.size()) {
        const char c = field[i];
        if (!IsDigit(c) && !IsLetter(c)) {
            ++i;
            continue;
        }
        if (count == capacity)
            return -1;
        Group& group = groups[count++];
        const std::size_t start = i;
        if (IsDigit(c)) {
            while (i < field.size() && IsDigit(field[i])) {
                // Six digits at most keep `value` within an int; a longer run makes the whole
                // field unreadable.
                if (group.digits == 6)
                    return -1;
                group.value = group.value * 10 + (field[i] - '0');
                ++group.digits;
                ++i;
            }
        } else {
            while (i < field.size() && IsLetter(field[i]))
                ++i;
            group.word = field.substr(start, i - start);
        }
    }
    return count;
}

// The month of an English abbreviation or name (the C locale writes "16 Dec 2026"); 0 if none.
int MonthOfName(std::string_view word) {
    static constexpr const char* kNames[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                             "jul", "aug", "sep", "oct", "nov", "dec"};
    if (word.size() < 3)
        return 0;
    for (int m = 0; m < 12; ++m) {
        if (Lower(word[0]) == kNames[m][0] && Lower(word[1]) == kNames[m][1] &&
            Lower(word[2]) == kNames[m][2])
            return m + 1;
    }
    return 0;
}

// Splits the date into exactly three runs, picks the year, and keeps the other two in their
// written order. "16 Dec 26" gives year 2026, numbers 16 and 12, and month place 2; "12/16/2026"
// gives 12 and 16 with month place 0, undecided. `key` is written on success only.
bool ParseDate(std::string_view field, DateKey& key) {
    Group groups[3];
    if (SplitGroups(field, groups, 3) != 3)
        return false;
    // The year is the long number, or the last one when all are short (12/16/26, 16.12.26).
    int yearAt = 2;
    for (int g = 0; g < 3; ++g) {
        if (groups[g].digits >= 3) {
            yearAt = g;
            break;
        }
    }
    const Group& year = groups[yearAt];
    if (year.digits == 0 || year.value > 9999)
        return false;
    // One or two digits mean this century: 26 becomes 2026.
    const int fullYear = year.digits <= 2 ? 2000 + year.value : year.value;
    Group rest[2];
    int n = 0;
    for (int g = 0; g < 3; ++g) {
        if (g != yearAt)
            rest[n++] = groups[g];
    }
    int monthAt = yearAt == 0 ? 1 : 0;  // a year first is always followed by its month
    int numbers[2];
    for (int k = 0; k < 2; ++k) {
        if (rest[k].digits == 0) {
            numbers[k] = MonthOfName(rest[k].word);
            // Two words cannot both be the month: the second finds the place already taken.
            if (numbers[k] == 0 || monthAt != 0)
                return false;
            monthAt = k + 1;
        } else {
            numbers[k] = rest[k].value;
        }
        // Both numbers are held to 1 to 31, as either may still turn out to be the day.
        if (numbers[k] < 1 || numbers[k] > 31)
            return false;
    }
    key = DateKey::Make(numbers[0], numbers[1], fullYear, monthAt);
    return true;
}

// The 24-hour form most locales write, HH:MM:SS with any one-byte separator, read at once.
bool ParseTwentyFourHours(std::string_view field, std::int32_t& secondOfDay) {
    // The separators may be any byte but a digit or a letter, so "14:03:55" and "14.03.55" both
    // pass. A field that fails here goes on to ParseTime's slower reading.
    if (field.size() != 8 || IsDigit(field[2]) || IsDigit(field[5]) || IsLetter(field[2]) ||
        IsLetter(field[5]))
        return false;
    int digits[6];
    const int at[6] = {0, 1, 3, 4, 6, 7};
    for (int k = 0; k < 6; ++k) {
        if (!IsDigit(field[static_cast<std::size_t>(at[k])]))
            return false;
        digits[k] = field[static_cast<std::size_t>(at[k])] - '0';
    }
    const int hour = digits[0] * 10 + digits[1];
    const int minute = digits[2] * 10 + digits[3];
    const int second = digits[4] * 10 + digits[5];
    // Second 60 is let through for a leap second.
    if (hour > 23 || minute > 59 || second > 60)
        return false;
    secondOfDay = hour * 3600 + minute * 60 + second;
    return true;
}

// Hours, minutes and seconds, with an AM or PM mark before or after them (2:03:55 PM).
bool ParseTime(std::string_view field, std::int32_t& secondOfDay) {
    if (ParseTwentyFourHours(field, secondOfDay))
        return true;
    Group groups[4];
    const int count = SplitGroups(field, groups, 4);
    if (count < 3)
        return false;
    int numbers[3];
    int n = 0;
    int meridiem = 0;  // 1 AM, 2 PM
    for (int g = 0; g < count; ++g) {
        if (groups[g].digits > 0) {
            if (n == 3 || groups[g].digits > 2)
                return false;
            numbers[n++] = groups[g].value;
            continue;
        }
        const char first = Lower(groups[g].word[0]);
        if (meridiem != 0 || (first != 'a' && first != 'p'))
            return false;
        meridiem = first == 'a' ? 1 : 2;
    }
    if (n != 3)
        return false;
    int hour = numbers[0];
    if (meridiem != 0) {
        if (hour < 1 || hour > 12)
            return false;
        // The remainder sends 12 to 0 before the afternoon is added: 12 AM is hour 0, 12 PM is
        // hour 12.
        hour = hour % 12 + (meridiem == 2 ? 12 : 0);
    }
    if (hour > 23 || numbers[1] > 59 || numbers[2] > 60)
        return false;
    secondOfDay = hour * 3600 + numbers[1] * 60 + numbers[2];
    return true;
}

// A value with exactly three decimals: [-]digits MARK ddd, read as an integer of millivolts.
// Seven digits before the mark at most, and within millivolts' range: far beyond any voltage
// the board gives.
bool ParseValue(const char*& p, const char* end, std::string_view mark, Millivolts& out) {
    const bool negative = p < end && *p == '-';
    if (negative)
        ++p;
    std::int32_t whole = 0;
    int digits = 0;
    while (p < end && IsDigit(*p)) {
        if (++digits > 7)
            return false;
        whole = whole * 10 + (*p - '0');
        ++p;
    }
    // Makes sure the mark and three decimals are there before they are read by index.
    if (digits == 0 || static_cast<std::size_t>(end - p) < mark.size() + 3)
        return false;
    for (std::size_t k = 0; k < mark.size(); ++k) {  // one byte, mostly: no call to memcmp
        if (p[k] != mark[k])
            return false;
    }
    p += mark.size();
    if (!IsDigit(p[0]) || !IsDigit(p[1]) || !IsDigit(p[2]))
        return false;
    const std::int32_t thousandths = (p[0] - '0') * 100 + (p[1] - '0') * 10 + (p[2] - '0');
    p += 3;
    // Seven digits can still overflow millivolts: such a line is unreadable, like any other
    // number that is not a voltage.
    const std::int64_t value = std::int64_t{whole} * 1000 + thousandths;
    if (value > std::numeric_limits<Millivolts>::max())
        return false;
    // The sign is applied last: "-0.005" has a whole part of 0, which could not carry it.
    out = static_cast<Millivolts>(negative ? -value : value);
    return true;
}

}  // namespace

// Counts days from 1 January 1970, which is day 0. The year is taken to begin in March, so that a
// leap day falls at its end, and is split into eras of 400 years, each 146097 days long.
std::int64_t DaysFromCivil(int year, int month, int day) {
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}

CivilTime CivilFromSeconds(std::int64_t seconds) {
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    // Division rounds towards zero, so times before 1970 are moved down a day: -1 becomes day -1
    // with 86399 seconds, that is 31 December 1969, 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    CivilTime t;
    t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2 ? 1 : 0));
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest / 60 % 60);
    t.second = static_cast<int>(rest % 60);
    return t;
}

// A month place found while parsing wins over `order`, which decides only when the place is 0:
// first 12 and second 16 under MonthDay is 16 December.
std::int64_t DayOf(DateKey key, DayOrder order) {
    const bool monthFirst =
        key.MonthAt() == 1 || (key.MonthAt() == 0 && order == DayOrder::MonthDay);
    const int month = monthFirst ? key.First() : key.Second();
    const int day = monthFirst ? key.Second() : key.First();
    return DaysFromCivil(key.Year(), month, day);
}

// On failure `out` may be partly filled and must not be used. The memo is kept even when a later
// field fails, as its date was good.
bool ParseRecordLine(std::string_view line, std::string_view mark, DateMemo& memo,
                     ParsedLine& out) {
    const auto dateEnd = line.find('\t');
    if (dateEnd == std::string_view::npos)
        return false;
    const std::string_view date = line.substr(0, dateEnd);
    if (!memo.valid || date != memo.text) {
        if (date.size() > 40 || !ParseDate(date, memo.key)) {
            // The key must not be trusted again until a date has parsed, so the next line parses
            // its date even if the text equals the old one.
            memo.valid = false;
            return false;
        }
        memo.text.assign(date);
        memo.valid = true;
    }
    out.date = memo.key;
    const auto timeEnd = line.find('\t', dateEnd + 1);
    if (timeEnd == std::string_view::npos ||
        !ParseTime(line.substr(dateEnd + 1, timeEnd - dateEnd - 1), out.secondOfDay))
        return false;
    const char* p = line.data() + timeEnd + 1;
    const char* const end = line.data() + line.size();
    for (int c = 0; c < kChannels; ++c) {
        if (!ParseValue(p, end, mark, out.values[static_cast<std::size_t>(c)]))
            return false;
        if (c + 1 < kChannels) {
            if (p == end || *p != '\t')
                return false;
            ++p;
        }
    }
    // Anything left after the last channel, a further column for instance, makes the line
    // unreadable.
    return p == end;
}

// Builds the form of the values on every call, where LineReader keeps the one made in its
// constructor.
const char* ParseUsualLine(const char* p, const char* end, char mark, const DateMemo& memo,
                           ParsedLine& out) {
    return usual::UsualLine(p, end, usual::MakeUsualValuesForm(mark), memo, out);
}

LineReader::LineReader(std::string_view mark) : mark_(mark) {
    // A mark of several bytes, or one that could be taken for a digit, a tab or a line end, leaves
    // the usual form unset.
    if (mark.size() == 1 && !IsDigit(mark[0]) && mark[0] != '\t' && mark[0] != '\r' &&
        mark[0] != '\n') {
        usualMark_ = mark[0];
        usualForm_ = usual::MakeUsualValuesForm(usualMark_);
    }
}

// Without a line end `pos` and `line` stay as they were, so the caller can try the same start
// again once more bytes are there. `pos` must not exceed the size. A carriage return before the
// line end is dropped.
bool NextLine(std::string_view bytes, std::size_t& pos, std::string_view& line) {
    const void* nl = std::memchr(bytes.data() + pos, '\n', bytes.size() - pos);
    if (nl == nullptr)
        return false;
    const auto end = static_cast<std::size_t>(static_cast<const char*>(nl) - bytes.data());
    line = bytes.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    pos = end + 1;
    return true;
}

// `pos` has moved past the line even when it is unreadable, so the reading goes on with the next
// one.
LineResult LineReader::NextGeneral(std::string_view bytes, std::size_t& pos, std::string_view& line,
                                   ParsedLine& out) {
    if (!NextLine(bytes, pos, line))
        return LineResult::NoLineEnd;
    return ParseRecordLine(line, mark_, memo_, out) ? LineResult::Read : LineResult::Unreadable;
}

// Takes the first value, after the second tab, and calls the mark whatever stands between its
// leading digits and its last three: "-1,234" gives ",". `mark` may be written even when the
// answer is false.
bool FindDecimalMark(std::string_view line, std::string& mark) {
    auto start = line.find('\t');
    start = start == std::string_view::npos ? start : line.find('\t', start + 1);
    if (start == std::string_view::npos)
        return false;
    auto value = line.substr(start + 1);
    value = value.substr(0, value.find('\t'));
    std::size_t i = value.empty() || value[0] != '-' ? 0 : 1;
    const std::size_t digitsStart = i;
    while (i < value.size() && IsDigit(value[i]))
        ++i;
    // At least four bytes must follow the leading digits: one of mark and three decimals. "1234"
    // has none left and is refused.
    if (i == digitsStart || value.size() < i + 4)
        return false;
    const std::size_t markEnd = value.size() - 3;
    for (std::size_t k = markEnd; k < value.size(); ++k) {
        if (!IsDigit(value[k]))
            return false;
    }
    mark.assign(value.substr(i, markEnd - i));
    return !mark.empty() && mark.size() <= 8;
}

}  // namespace morvane::viewer
