// The reading of the lines nearly every line of a file is like, inline where a file's lines are
// read one after the other so that they cost no call each.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "viewer/recording_line.h"

namespace morvane::viewer::usual {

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
inline constexpr ValuesForm kValuesForm = MakeValuesForm();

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

// The usual line at `p` read: see ParseUsualLine.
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

}  // namespace morvane::viewer::usual

namespace morvane::viewer {

[[gnu::always_inline]] inline LineResult LineReader::Next(std::string_view bytes, std::size_t& pos,
                                                          std::string_view& line, ParsedLine& out) {
    const char* start = bytes.data() + pos;
    if (usualMark_ != 0) {
        if (const char* next =
                usual::UsualLine(start, bytes.data() + bytes.size(), usualMark_, memo_, out)) {
            const std::size_t size = static_cast<std::size_t>(next - start);
            line = std::string_view(start, size - (next[-2] == '\r' ? 2 : 1));
            pos += size;
            return LineResult::Read;
        }
    }
    return NextGeneral(bytes, pos, line, out);
}

}  // namespace morvane::viewer
