// Record lines read back: dates and times in the forms locales write them, values as integers.
#include "viewer/recording_line.h"

#include <bit>
#include <cstring>

namespace morvane::viewer {
namespace {

// Sets `value` to the digit `c` stands for; false when it is no digit.
inline bool DigitValue(char c, int& value) {
    value = c - '0';
    return static_cast<unsigned>(value) < 10;
}

// A byte between two numbers of a time that the general reading takes as a separator too, and
// that cannot end the field or the line.
inline bool IsTimeSeparator(char c) {
    return !(c >= '0' && c <= '9') && !((c | 0x20) >= 'a' && (c | 0x20) <= 'z') && c != '\t' &&
           c != '\r' && c != '\n';
}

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
            if (numbers[k] == 0 || monthAt != 0)
                return false;
            monthAt = k + 1;
        } else {
            numbers[k] = rest[k].value;
        }
        if (numbers[k] < 1 || numbers[k] > 31)
            return false;
    }
    key = DateKey::Make(numbers[0], numbers[1], fullYear, monthAt);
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
        hour = hour % 12 + (meridiem == 2 ? 12 : 0);
    }
    if (hour > 23 || numbers[1] > 59 || numbers[2] > 60)
        return false;
    secondOfDay = hour * 3600 + numbers[1] * 60 + numbers[2];
    return true;
}

// A value with exactly three decimals: [-]digits MARK ddd, read as an integer of millivolts.
// Seven digits before the mark at most, far beyond any voltage the board gives.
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
    const std::int32_t value = whole * 1000 + thousandths;
    out = negative ? -value : value;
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

std::int64_t DayOf(DateKey key, DayOrder order) {
    const bool monthFirst =
        key.MonthAt() == 1 || (key.MonthAt() == 0 && order == DayOrder::MonthDay);
    const int month = monthFirst ? key.First() : key.Second();
    const int day = monthFirst ? key.Second() : key.First();
    return DaysFromCivil(key.Year(), month, day);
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
    for (int c = 0; c < kChannels; ++c) {
        if (!ParseValue(p, end, mark, out.values[static_cast<std::size_t>(c)]))
            return false;
        if (c + 1 < kChannels) {
            if (p == end || *p != '\t')
                return false;
            ++p;
        }
    }
    return p == end;
}

namespace {

// Eight bytes from `p`, the first in the lowest byte.
inline std::uint64_t Load8(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big)
        word = __builtin_bswap64(word);
    return word;
}

// HH:MM:SS and its TAB, the time most lines have, checked and read in one word: false when the
// nine bytes at `p` have another form or an hour, minute or second out of range.
inline bool ParseColonTime(const char* p, std::int32_t& secondOfDay) {
    constexpr std::uint64_t kPattern = 0x30303a30303a3030;     // "00:00:00"
    constexpr std::uint64_t kDigitBytes = 0xffff00ffff00ffff;  // all but the colons
    constexpr std::uint64_t kColons = 0x0000ff0000ff0000;
    constexpr std::uint64_t kToTen = 0x7676007676007676;  // a digit byte under 10 stays < 0x80
    constexpr std::uint64_t kHighBits = 0x8080008080008080;
    const std::uint64_t x = Load8(p) ^ kPattern;
    if (((x & kColons) | ((x | ((x & kDigitBytes) + kToTen)) & kHighBits)) != 0 || p[8] != '\t')
        return false;
    // Each pair of digits as one number in its first byte: hours in byte 0, minutes in 3,
    // seconds in 6.
    const std::uint64_t pairs = x * 10 + (x >> 8);
    const auto hour = static_cast<std::int32_t>(pairs & 0xff);
    const auto minute = static_cast<std::int32_t>(pairs >> 24 & 0xff);
    const auto second = static_cast<std::int32_t>(pairs >> 48 & 0xff);
    if (hour > 23 || minute > 59 || second > 60)
        return false;
    secondOfDay = hour * 3600 + minute * 60 + second;
    return true;
}

// H:MM:SS or HH:MM:SS, with " AM" or " PM" after it or nothing, then a TAB; `p` moves past the TAB.
inline bool ParseUsualTime(const char*& p, const char* end, std::int32_t& secondOfDay) {
    if (end - p < 12)
        return false;
    if (ParseColonTime(p, secondOfDay)) {
        p += 9;
        return true;
    }
    int d[6];
    if (!DigitValue(p[0], d[0]))
        return false;
    int hour = d[0];
    const char* q = p + 1;
    if (DigitValue(*q, d[1])) {
        hour = hour * 10 + d[1];
        ++q;
    }
    if (!IsTimeSeparator(q[0]) || !DigitValue(q[1], d[2]) || !DigitValue(q[2], d[3]) ||
        !IsTimeSeparator(q[3]) || !DigitValue(q[4], d[4]) || !DigitValue(q[5], d[5]))
        return false;
    const int minute = d[2] * 10 + d[3];
    const int second = d[4] * 10 + d[5];
    q += 6;
    if (*q == ' ') {
        const char m = static_cast<char>(q[1] | 0x20);
        if ((m != 'a' && m != 'p') || (q[2] | 0x20) != 'm' || q[3] != '\t' || hour < 1 || hour > 12)
            return false;
        hour = hour % 12 + (m == 'p' ? 12 : 0);
        q += 3;
    }
    if (*q != '\t' || hour > 23 || minute > 59 || second > 60)
        return false;
    secondOfDay = hour * 3600 + minute * 60 + second;
    p = q + 1;
    return true;
}

// Sixteen bytes, compared and combined at once (two halves of a word on processors without).
using Bytes16 = unsigned char __attribute__((vector_size(16)));

// The seven values of a usual line and the byte after them: d MARK ddd TAB six times, then
// d MARK ddd. Per byte: what it is XORed with (a digit '0', a TAB; the mark is added), whether
// it is the mark, and the greatest it may be then (9 for a digit, 0 for an exact byte, any for
// the last byte, CR or LF, checked apart).
constexpr std::size_t kValuesBytes = kChannels * 6;
struct ValuesForm {
    unsigned char base[kValuesBytes] = {};
    unsigned char markAt[kValuesBytes] = {};
    unsigned char most[kValuesBytes] = {};
};
constexpr ValuesForm MakeValuesForm() {
    ValuesForm form;
    for (std::size_t i = 0; i < kValuesBytes; ++i) {
        const std::size_t at = i % 6;
        form.base[i] = at == 5 ? '\t' : at == 1 ? 0 : '0';
        form.markAt[i] = at == 1 ? 0xff : 0;
        form.most[i] = at == 5 || at == 1 ? 0 : 9;
    }
    form.base[kValuesBytes - 1] = 0;
    form.most[kValuesBytes - 1] = 0xff;
    return form;
}
constexpr ValuesForm kValuesForm = MakeValuesForm();

inline Bytes16 Load16(const void* p) {
    Bytes16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Whether the 42 bytes at `p` are a usual line's values and the byte after them, checked in
// three pieces of sixteen (the last overlapping the second).
inline bool UsualValues(const char* p, char mark) {
    const Bytes16 marks = Bytes16{} + static_cast<unsigned char>(mark);
    Bytes16 wrong{};
    for (const std::size_t at : {std::size_t{0}, std::size_t{16}, kValuesBytes - 16}) {
        const Bytes16 form =
            Load16(kValuesForm.base + at) | (Load16(kValuesForm.markAt + at) & marks);
        wrong |= static_cast<Bytes16>((Load16(p + at) ^ form) > Load16(kValuesForm.most + at));
    }
    std::uint64_t halves[2];
    std::memcpy(halves, &wrong, sizeof halves);
    return (halves[0] | halves[1]) == 0;
}

// The four digits of a usual value (the bytes 0, 2, 3 and 4 of its eight bytes XORed with '0')
// next to each other in 32 bits.
inline std::uint64_t UsualDigits(std::uint64_t x) {
    return (x & 0xff) | (x >> 8 & 0xffffff00);
}

// The values of two usual values' digits at once, one in each half of a word: tens first
// (10 d0 + d1 and 10 d2 + d3 in bytes), then hundreds (their 16-bit lanes weighed 100 and 1).
inline void UsualValuePair(std::uint64_t xa, std::uint64_t xb, Millivolts& a, Millivolts& b) {
    const std::uint64_t digits = UsualDigits(xa) | UsualDigits(xb) << 32;
    const std::uint64_t tens = (digits * 10 + (digits >> 8)) & 0x00ff00ff00ff00ff;
    const std::uint64_t values = tens * (100 << 16 | 1);
    a = static_cast<Millivolts>(values >> 16 & 0xffff);
    b = static_cast<Millivolts>(values >> 48);
}

// Whether the `size` bytes at `a` and `b` are the same: two words that may overlap when the
// text has eight to sixteen bytes, as dates have.
inline bool SameBytes(const char* a, const char* b, std::size_t size) {
    if (size >= 8 && size <= 16)
        return Load8(a) == Load8(b) && Load8(a + size - 8) == Load8(b + size - 8);
    return std::memcmp(a, b, size) == 0;
}

// The usual line at `p` read: see ParseUsualLine. Inlined where the lines of a file are read one
// after the other, so that they cost no call each.
[[gnu::always_inline]] inline const char* UsualLine(const char* p, const char* end, char mark,
                                                    const DateMemo& memo, ParsedLine& out) {
    const std::size_t dateSize = memo.text.size();
    if (!memo.valid || static_cast<std::size_t>(end - p) <= dateSize)
        return nullptr;
    if (!SameBytes(p, memo.text.data(), dateSize) || p[dateSize] != '\t')
        return nullptr;
    out.date = memo.key;
    p += dateSize + 1;
    if (!ParseUsualTime(p, end, out.secondOfDay))
        return nullptr;
    if (end - p < static_cast<std::ptrdiff_t>(kValuesBytes) || !UsualValues(p, mark))
        return nullptr;
    // Eight bytes read at each of the first six values; the seventh's five bytes are the top of
    // the word that ends with them, as what follows may be the end of the bytes.
    constexpr std::uint64_t kZeros = 0x0000003030300030;
    std::uint64_t x[kChannels + 1];
    for (std::size_t c = 0; c + 1 < kChannels; ++c)
        x[c] = Load8(p + c * 6) ^ kZeros;
    constexpr std::size_t kLast = kChannels - 1;
    x[kLast] = (Load8(p + kLast * 6 - 3) >> 24) ^ kZeros;
    x[kLast + 1] = 0;
    Millivolts unused;
    for (std::size_t c = 0; c + 1 < kChannels; c += 2)
        UsualValuePair(x[c], x[c + 1], out.values[c], out.values[c + 1]);
    UsualValuePair(x[kLast], x[kLast + 1], out.values[kLast], unused);
    p += kLast * 6 + 5;  // the byte after the last value
    if (*p == '\n')
        return p + 1;
    if (*p == '\r' && end - p >= 2 && p[1] == '\n')
        return p + 2;
    return nullptr;
}

}  // namespace

const char* ParseUsualLine(const char* p, const char* end, char mark, const DateMemo& memo,
                           ParsedLine& out) {
    return UsualLine(p, end, mark, memo, out);
}

LineReader::LineReader(std::string_view mark) : mark_(mark) {
    if (mark.size() == 1 && !IsDigit(mark[0]) && mark[0] != '\t' && mark[0] != '\r' &&
        mark[0] != '\n')
        usualMark_ = mark[0];
}

LineResult LineReader::Next(std::string_view bytes, std::size_t& pos, std::string_view& line,
                            ParsedLine& out) {
    const char* start = bytes.data() + pos;
    if (usualMark_ != 0) {
        if (const char* next =
                UsualLine(start, bytes.data() + bytes.size(), usualMark_, memo_, out)) {
            const std::size_t size = static_cast<std::size_t>(next - start);
            line = std::string_view(start, size - (next[-2] == '\r' ? 2 : 1));
            pos += size;
            return LineResult::Read;
        }
    }
    const void* nl = std::memchr(start, '\n', bytes.size() - pos);
    if (nl == nullptr)
        return LineResult::NoLineEnd;
    const char* lineEnd = static_cast<const char*>(nl);
    pos = static_cast<std::size_t>(lineEnd - bytes.data()) + 1;
    if (lineEnd > start && lineEnd[-1] == '\r')
        --lineEnd;
    line = std::string_view(start, static_cast<std::size_t>(lineEnd - start));
    return ParseRecordLine(line, mark_, memo_, out) ? LineResult::Read : LineResult::Unreadable;
}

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
