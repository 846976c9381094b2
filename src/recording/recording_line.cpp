// Record lines read back: dates and times in the forms locales write them, values as integers.
#include "recording/recording_line.h"

#include <cstring>
#include <limits>

#include "recording/meridiem_words.h"

namespace morvane::viewer {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

struct Group {
    int value = 0;
    int digits = 0;  // 0 for a word
    std::string_view word;
};

// The first zero of each run of ten decimal digits that locales write besides ASCII's (Arabic,
// Persian, Devanagari, Bengali, Myanmar, Tibetan, Chakma, Adlam...).
constexpr std::uint32_t kZeros[] = {
    0x0660,  0x06F0,  0x07C0,  0x0966,  0x09E6,  0x0A66,  0x0AE6,  0x0B66,  0x0BE6,  0x0C66,
    0x0CE6,  0x0D66,  0x0DE6,  0x0E50,  0x0ED0,  0x0F20,  0x1040,  0x1090,  0x17E0,  0x1810,
    0x1946,  0x19D0,  0x1A80,  0x1A90,  0x1B50,  0x1BB0,  0x1C40,  0x1C50,  0xA620,  0xA8D0,
    0xA900,  0xA9D0,  0xA9F0,  0xAA50,  0xABF0,  0xFF10,  0x104A0, 0x10D30, 0x11066, 0x110F0,
    0x11136, 0x111D0, 0x112F0, 0x11450, 0x114D0, 0x11650, 0x116C0, 0x11730, 0x118E0, 0x11950,
    0x11C50, 0x11D50, 0x11DA0, 0x16A60, 0x16AC0, 0x16B50, 0x1E140, 0x1E2F0, 0x1E950, 0x1FBF0};

constexpr std::uint32_t kNotUtf8 = 0xFFFD;

// The code point at `i` and its length in bytes; kNotUtf8 for a byte that starts no valid
// sequence, taken alone.
std::uint32_t CodePointAt(std::string_view text, std::size_t i, std::size_t& length) {
    const auto lead = static_cast<unsigned char>(text[i]);
    length = 1;
    if (lead < 0x80)
        return lead;
    const std::size_t need = lead >= 0xF8   ? 0
                             : lead >= 0xF0 ? 4
                             : lead >= 0xE0 ? 3
                             : lead >= 0xC0 ? 2
                                            : 0;
    if (need == 0 || i + need > text.size())
        return kNotUtf8;
    std::uint32_t point = lead & (0x7F >> need);
    for (std::size_t k = 1; k < need; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80)
            return kNotUtf8;
        point = point << 6 | (next & 0x3F);
    }
    length = need;
    return point;
}

// A decimal digit's value in any of the scripts above, or -1.
int DigitOf(std::uint32_t point) {
    if (point >= '0' && point <= '9')
        return static_cast<int>(point - '0');
    if (point < 0x0660)
        return -1;
    for (const std::uint32_t zero : kZeros) {
        if (point >= zero && point < zero + 10)
            return static_cast<int>(point - zero);
    }
    return -1;
}

// Blanks, punctuation and direction marks, which part groups and are no part of a word.
bool IsSeparator(std::uint32_t point) {
    if (point < 0x80)
        return !IsLetter(static_cast<char>(point)) && !IsDigit(static_cast<char>(point));
    return point == 0x00A0 || point == 0x061C || point == 0x3000 || point == 0xFEFF ||
           point == kNotUtf8 || (point >= 0x2000 && point <= 0x206F);
}

// Splits a field into its runs of digits (of any script) and its words; blanks and punctuation
// separate them. Returns the number of runs, or -1 when there are more than `capacity`.
int SplitGroups(std::string_view field, Group* groups, int capacity) {
    int count = 0;
    std::size_t i = 0;
    Group* open = nullptr;
    while (i < field.size()) {
        std::size_t length = 1;
        const std::uint32_t point = CodePointAt(field, i, length);
        const int digit = DigitOf(point);
        if (digit < 0 && IsSeparator(point)) {
            open = nullptr;
            i += length;
            continue;
        }
        const bool isDigit = digit >= 0;
        if (open == nullptr || (open->digits > 0) != isDigit) {
            if (count == capacity)
                return -1;
            open = &groups[count++];
            *open = Group{};
            open->word = field.substr(i, 0);
        }
        if (isDigit) {
            if (open->digits == 6)
                return -1;
            open->value = open->value * 10 + digit;
            ++open->digits;
        } else {
            open->word = std::string_view(
                open->word.data(),
                static_cast<std::size_t>(field.data() + i + length - open->word.data()));
        }
        i += length;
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

bool ParseDate(std::string_view field, DateKey& key) {
    constexpr int kMost = 8;
    Group all[kMost];
    const int count = SplitGroups(field, all, kMost);
    if (count < 3)
        return false;
    // Three numbers, or two and an English month name (the C locale writes "16 Dec 2026"); other
    // words, such as the "г" of a Bulgarian year, say nothing of the date.
    Group groups[3];
    int n = 0;
    for (int g = 0; g < count; ++g) {
        if (all[g].digits == 0 && MonthOfName(all[g].word) == 0)
            continue;
        if (n == 3)
            return false;
        groups[n++] = all[g];
    }
    if (n != 3)
        return false;
    // The year is the long number, or the first when it cannot be a day, or else the last one
    // (12/16/26, 16.12.26); a year of two digits that may stand first is told by the flag.
    int yearAt = 2;
    bool allShort = true;
    for (int g = 0; g < 3; ++g) {
        if (groups[g].digits >= 3) {
            yearAt = g;
            allShort = false;
            break;
        }
        allShort = allShort && groups[g].digits > 0;
    }
    if (allShort && groups[0].value > 31)
        yearAt = 0;
    const Group& year = groups[yearAt];
    if (year.digits == 0 || year.value > 9999)
        return false;
    const int fullYear = year.digits <= 2 ? 2000 + year.value : year.value;
    Group rest[2];
    int r = 0;
    for (int g = 0; g < 3; ++g) {
        if (g != yearAt)
            rest[r++] = groups[g];
    }
    int monthAt = yearAt == 0 ? 1 : 0;  // a year first is always followed by its month
    int numbers[2];
    for (int k = 0; k < 2; ++k) {
        if (rest[k].digits == 0) {
            numbers[k] = MonthOfName(rest[k].word);
            if (numbers[k] == 0 || monthAt != 0)
                return false;
            monthAt = k + 1;
        } else {
            numbers[k] = rest[k].value;
        }
        if (numbers[k] < 1 || numbers[k] > 31)
            return false;
    }
    key = DateKey::Make(numbers[0], numbers[1], fullYear, monthAt,
                        allShort && yearAt == 2 && year.value >= 1 && year.value <= 31);
    return true;
}

// The 24-hour form most locales write, HH:MM:SS with any one-byte separator, read at once.
bool ParseTwentyFourHours(std::string_view field, std::int32_t& secondOfDay) {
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
    if (hour > 23 || minute > 59 || second > 60)
        return false;
    // A leap second (23:59:60) stays in its minute, not at the next day's midnight.
    secondOfDay = hour * 3600 + minute * 60 + second - (second == 60);
    return true;
}

// 1 for a morning mark, 2 for an afternoon one, 0 for words that are neither (the "h" of
// "15 h 41 min 18 s"). `words` is the time's `wordCount` words put end to end.
int MeridiemOf(std::string_view words, int wordCount) {
    if (words.empty())
        return 0;
    if (const int known = KnownMeridiem(words); known != 0)
        return known;
    // One Latin word of A or P as other programs write it: am, PM, a, p...
    if (wordCount == 1 && IsLetter(words[0])) {
        const char first = Lower(words[0]);
        if (first == 'a' || first == 'p')
            return first == 'a' ? 1 : 2;
    }
    return 0;
}

// Hours, minutes and seconds in any digits, with the words a locale writes around them: an AM
// or PM mark in its own script before or after them, or units (15 h 41 min 18 s, 15時41分18秒).
bool ParseTime(std::string_view field, std::int32_t& secondOfDay) {
    if (ParseTwentyFourHours(field, secondOfDay))
        return true;
    constexpr int kMost = 12;
    Group groups[kMost];
    const int count = SplitGroups(field, groups, kMost);
    if (count < 3)
        return false;
    int numbers[3];
    int n = 0;
    char words[64];
    std::size_t wordBytes = 0;
    int wordCount = 0;
    for (int g = 0; g < count; ++g) {
        if (groups[g].digits > 0) {
            if (n == 3 || groups[g].digits > 2)
                return false;
            numbers[n++] = groups[g].value;
            continue;
        }
        if (wordBytes + groups[g].word.size() > sizeof words)
            return false;
        std::memcpy(words + wordBytes, groups[g].word.data(), groups[g].word.size());
        wordBytes += groups[g].word.size();
        ++wordCount;
    }
    if (n != 3)
        return false;
    const int meridiem = MeridiemOf(std::string_view(words, wordBytes), wordCount);
    int hour = numbers[0];
    if (meridiem != 0) {
        if (hour < 1 || hour > 12)
            return false;
        hour = hour % 12 + (meridiem == 2 ? 12 : 0);
    }
    if (hour > 23 || numbers[1] > 59 || numbers[2] > 60)
        return false;
    secondOfDay = hour * 3600 + numbers[1] * 60 + numbers[2] - (numbers[2] == 60);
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
    out = static_cast<Millivolts>(negative ? -value : value);
    return true;
}

}  // namespace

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

namespace {

struct YearMonthDay {
    int year, month, day;
};

YearMonthDay ReadIn(DateKey key, DayOrder order) {
    if (order == DayOrder::YearMonthDay && key.MonthAt() == 0 && key.ShortYearLast())
        return {2000 + key.First(), key.Second(), key.Year() - 2000};
    const bool monthFirst =
        key.MonthAt() == 1 || (key.MonthAt() == 0 && order == DayOrder::MonthDay);
    return {key.Year(), monthFirst ? key.First() : key.Second(),
            monthFirst ? key.Second() : key.First()};
}

}  // namespace

std::int64_t DayOf(DateKey key, DayOrder order) {
    const YearMonthDay d = ReadIn(key, order);
    return DaysFromCivil(d.year, d.month, d.day);
}

bool ValidIn(DateKey key, DayOrder order) {
    if (order == DayOrder::YearMonthDay && (key.MonthAt() != 0 || !key.ShortYearLast()))
        return false;
    const YearMonthDay d = ReadIn(key, order);
    if (d.month < 1 || d.month > 12 || d.day < 1)
        return false;
    const int next = d.month == 12 ? 1 : d.month + 1;
    const int nextYear = d.month == 12 ? d.year + 1 : d.year;
    return DaysFromCivil(d.year, d.month, d.day) < DaysFromCivil(nextYear, next, 1);
}

bool ParseRecordLine(std::string_view line, std::string_view mark, DateMemo& memo,
                     ParsedLine& out) {
    const auto dateEnd = line.find('\t');
    if (dateEnd == std::string_view::npos)
        return false;
    const std::string_view date = line.substr(0, dateEnd);
    if (!memo.valid || date != memo.text) {
        if (date.size() > 40 || !ParseDate(date, memo.key)) {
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
    out.measured = kAllMeasured;
    for (int c = 0; c < kChannels; ++c) {
        Millivolts& value = out.values[static_cast<std::size_t>(c)];
        if (p == end || *p == '\t') {
            value = 0;
            out.measured = static_cast<std::uint8_t>(out.measured & ~(1u << c));
        } else if (!ParseValue(p, end, mark, value)) {
            return false;
        }
        if (c + 1 < kChannels) {
            if (p == end || *p != '\t')
                return false;
            ++p;
        }
    }
    return p == end;
}

const char* ParseUsualLine(const char* p, const char* end, char mark, const DateMemo& memo,
                           ParsedLine& out) {
    return usual::UsualLine(p, end, usual::MakeUsualValuesForm(mark), memo, out);
}

LineReader::LineReader(std::string_view mark) : mark_(mark) {
    if (mark.size() == 1 && !IsDigit(mark[0]) && mark[0] != '\t' && mark[0] != '\r' &&
        mark[0] != '\n') {
        usualMark_ = mark[0];
        usualForm_ = usual::MakeUsualValuesForm(usualMark_);
    }
}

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

LineResult LineReader::NextGeneral(std::string_view bytes, std::size_t& pos, std::string_view& line,
                                   ParsedLine& out) {
    if (!NextLine(bytes, pos, line))
        return LineResult::NoLineEnd;
    if (ParseRecordLine(line, mark_, memo_, out))
        return LineResult::Read;
    // A file appended to under another locale: each line is read with its own mark.
    std::string own;
    if (FindDecimalMark(line, own) && own != mark_ && ParseRecordLine(line, own, memo_, out))
        return LineResult::Read;
    return LineResult::Unreadable;
}

bool FindDecimalMark(std::string_view line, std::string& mark) {
    auto start = line.find('\t');
    start = start == std::string_view::npos ? start : line.find('\t', start + 1);
    if (start == std::string_view::npos)
        return false;
    // The first value given: a channel never measured leaves its field empty.
    std::string_view value;
    for (std::string_view rest = line.substr(start + 1); value.empty() && !rest.empty();) {
        const auto tab = rest.find('\t');
        value = rest.substr(0, tab);
        rest = tab == std::string_view::npos ? std::string_view{} : rest.substr(tab + 1);
    }
    std::size_t i = value.empty() || value[0] != '-' ? 0 : 1;
    const std::size_t digitsStart = i;
    while (i < value.size() && IsDigit(value[i]))
        ++i;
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
