// The reading of the lines nearly every line of a file is like, inline where a file's lines are
// read one after the other so that they cost no call each.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "recording/recording_line.h"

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
    // Each number (99 at most) pushed to 128 and over when out of range: hours above 23, minutes
    // above 59, seconds above 60 (a leap second).
    constexpr std::uint64_t kOutOfRange = 0x0043000044000068;
    if (((pairs + kOutOfRange) & 0x0080000080000080) != 0)
        return false;
    const auto hour = static_cast<std::int32_t>(pairs & 0xff);
    const auto minute = static_cast<std::int32_t>(pairs >> 24 & 0xff);
    const auto second = static_cast<std::int32_t>(pairs >> 48 & 0xff);
    secondOfDay =
        hour * 3600 + minute * 60 + second - (second == 60);  // a leap second stays in its minute
    return true;
}

// H:MM:SS or HH:MM:SS, with " AM" or " PM" after it or nothing, then a TAB, when it is not
// HH:MM:SS alone (see ParseColonTime); `p` moves past the TAB.
inline bool ParseOtherTime(const char*& p, const char* end, std::int32_t& secondOfDay) {
    if (end - p < 12)
        return false;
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
    secondOfDay =
        hour * 3600 + minute * 60 + second - (second == 60);  // a leap second stays in its minute
    p = q + 1;
    return true;
}

// Sixteen bytes, compared and combined at once (two halves of a word on processors without).
using Bytes16 = unsigned char __attribute__((vector_size(16)));
// The same bytes as eight 16-bit lanes.
using Lanes16 = std::uint16_t __attribute__((vector_size(16)));

// Sixteen bytes from `p` (or the bytes of another vector) as the vector type `V`.
template <typename V>
inline V Load16(const void* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Bytes that are not zero where `x` is greater than `most`.
inline Bytes16 Excess(Bytes16 x, Bytes16 most) {
#if defined(__SSE2__)
    // One subtraction that stops at zero, where comparing bytes without sign takes three steps.
    return reinterpret_cast<Bytes16>(
        _mm_subs_epu8(reinterpret_cast<__m128i>(x), reinterpret_cast<__m128i>(most)));
#else
    return static_cast<Bytes16>(x > most);
#endif
}

// The seven values of a usual line and the CR after them (d MARK ddd TAB six times, then
// d MARK ddd CR) are taken as four pieces of sixteen bytes from these places: the pieces at 0, 12
// and 24 hold two values each, in their 16-bit lanes 0-2 and 3-5; the piece at 26 holds the
// seventh in its lanes 5-7. A value's three lanes hold, once the digits are XORed with '0' and
// the mark and TAB with themselves: d0, d2 + 256 d3, d4.
inline constexpr std::size_t kValuesBytes = kChannels * 6;
inline constexpr std::size_t kValuesAt[kValuePieces] = {0, 12, 24, 26};
// The lane where each piece's first value starts.
inline constexpr std::size_t kFirstLane[kValuePieces] = {0, 0, 0, 5};

constexpr UsualValuesForm MakeUsualValuesForm(char mark) {
    UsualValuesForm form;
    for (std::size_t k = 0; k < kValuePieces; ++k) {
        for (std::size_t i = 0; i < 16; ++i) {
            const std::size_t byte = kValuesAt[k] + i;
            const std::size_t at = byte % 6;
            // What the byte is XORed with, and the greatest it may be then: 9 for a digit, 0 for
            // the mark, the TABs and the CR.
            form.expected[k][i] = at == 5   ? static_cast<unsigned char>('\t')
                                  : at == 1 ? static_cast<unsigned char>(mark)
                                            : static_cast<unsigned char>('0');
            form.most[k][i] = at == 5 || at == 1 ? 0 : 9;
            if (byte == kValuesBytes - 1) {
                form.expected[k][i] = '\r';
                form.most[k][i] = 0;
            }
        }
    }
    return form;
}

// The lanes' weights in each piece: the low bytes of a value's three lanes weigh 1000, 100 and 1
// (d0, d2, d4), the high byte of its middle lane 10 (d3); lanes before the piece's first value
// nothing.
// Taken as lane × low + (lane >> 8) × (high - 256 low), which wraps to the same in 16 bits and
// needs no mask of the low bytes.
struct LaneWeights {
    alignas(16) std::uint16_t whole[kValuePieces][8] = {};
    alignas(16) std::uint16_t high[kValuePieces][8] = {};
};
constexpr LaneWeights MakeLaneWeights() {
    constexpr std::uint16_t kLow[3] = {1000, 100, 1};
    LaneWeights w;
    for (std::size_t k = 0; k < kValuePieces; ++k) {
        for (std::size_t lane = kFirstLane[k]; lane < 8; ++lane) {
            const unsigned low = kLow[(lane - kFirstLane[k]) % 3];
            const unsigned high = (lane - kFirstLane[k]) % 3 == 1 ? 10 : 0;
            w.whole[k][lane] = static_cast<std::uint16_t>(low);
            w.high[k][lane] = static_cast<std::uint16_t>(high - 256 * low);
        }
    }
    return w;
}
inline constexpr LaneWeights kLaneWeights = MakeLaneWeights();

// The values from the pieces' sums: the first two lanes (0 and 3) of each of the first three,
// the last lane (5) of the fourth.
inline void StoreValues(const Lanes16 (&sums)[kValuePieces], ChannelArray& values) {
    static_assert(kFirstLane[kValuePieces - 1] == 5 && kChannels == 7);
#if defined(__SSE2__)
    // The sums' lanes widened (no value is negative) and picked four at a time, one piece of
    // sixteen bytes stored for the first four values.
    const __m128i none = _mm_setzero_si128();
    const auto words = [&](Lanes16 v, bool upper) {
        const auto lanes = reinterpret_cast<__m128i>(v);
        return _mm_castsi128_ps(upper ? _mm_unpackhi_epi16(lanes, none)
                                      : _mm_unpacklo_epi16(lanes, none));
    };
    const __m128i firstFour = _mm_castps_si128(
        _mm_shuffle_ps(words(sums[0], false), words(sums[1], false), _MM_SHUFFLE(3, 0, 3, 0)));
    const __m128i lastThree = _mm_castps_si128(
        _mm_shuffle_ps(words(sums[2], false), words(sums[3], true), _MM_SHUFFLE(1, 1, 3, 0)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values.data()), firstFour);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(values.data() + 4), lastThree);
    values[6] = _mm_cvtsi128_si32(_mm_shuffle_epi32(lastThree, _MM_SHUFFLE(2, 2, 2, 2)));
#else
    for (std::size_t k = 0; k + 1 < kValuePieces; ++k) {
        values[2 * k] = sums[k][0];
        values[2 * k + 1] = sums[k][3];
    }
    values[6] = sums[kValuePieces - 1][5];
#endif
}

// Checks the 42 bytes at `p` as a usual line's values and their CR, and reads the values into
// `values`: false, `values` left as they were, when they have another form.
inline bool UsualValues(const char* p, const UsualValuesForm& form, ChannelArray& values) {
    Bytes16 wrong{};
    Lanes16 sums[kValuePieces];
    for (std::size_t k = 0; k < kValuePieces; ++k) {
        const Bytes16 x = Load16<Bytes16>(p + kValuesAt[k]) ^ Load16<Bytes16>(form.expected[k]);
        wrong |= Excess(x, Load16<Bytes16>(form.most[k]));
        Lanes16 lanes = Load16<Lanes16>(&x);
        // A lane's first byte is its low one, as the weights expect.
        if constexpr (std::endian::native == std::endian::big)
            lanes = lanes << 8 | lanes >> 8;
        const Lanes16 weighed = lanes * Load16<Lanes16>(kLaneWeights.whole[k]) +
                                (lanes >> 8) * Load16<Lanes16>(kLaneWeights.high[k]);
        // Each lane plus the two after it: a value's three lanes summed in its first.
        const Lanes16 none{};
        sums[k] = weighed + __builtin_shufflevector(weighed, none, 1, 2, 3, 4, 5, 6, 7, 8) +
                  __builtin_shufflevector(weighed, none, 2, 3, 4, 5, 6, 7, 8, 9);
    }
    std::uint64_t halves[2];
    std::memcpy(halves, &wrong, sizeof halves);
    if ((halves[0] | halves[1]) != 0)
        return false;
    StoreValues(sums, values);
    return true;
}

// Whether the `size` bytes at `a` and `b` are the same: two words that may overlap when the
// text has eight to sixteen bytes, as dates have.
inline bool SameBytes(const char* a, const char* b, std::size_t size) {
    if (size >= 8 && size <= 16)
        return Load8(a) == Load8(b) && Load8(a + size - 8) == Load8(b + size - 8);
    return std::memcmp(a, b, size) == 0;
}

// The usual line at `p` read: see ParseUsualLine.
[[gnu::always_inline]] inline const char* UsualLine(const char* p, const char* end,
                                                    const UsualValuesForm& form,
                                                    const DateMemo& memo, ParsedLine& out) {
    // What follows the time: the values, their CR and the LF.
    constexpr std::ptrdiff_t kAfterTime = kValuesBytes + 1;
    // The shortest usual line, a time of H:MM:SS, checked once for the date and the time.
    constexpr std::size_t kShortestTime = 8;  // with its TAB
    const std::size_t dateSize = memo.text.size();
    if (!memo.valid ||
        static_cast<std::size_t>(end - p) < dateSize + 1 + kShortestTime + kAfterTime)
        return nullptr;
    if (!SameBytes(p, memo.text.data(), dateSize) || p[dateSize] != '\t')
        return nullptr;
    out.date = memo.key;
    p += dateSize + 1;
    if (ParseColonTime(p, out.secondOfDay))
        p += 9;
    else if (!ParseOtherTime(p, end, out.secondOfDay))
        return nullptr;
    if (end - p < kAfterTime)
        return nullptr;
    if (!UsualValues(p, form, out.values) || p[kValuesBytes] != '\n')
        return nullptr;
    return p + kAfterTime;
}

}  // namespace morvane::viewer::usual

namespace morvane::viewer {

[[gnu::always_inline]] inline const char* LineReader::NextUsual(const char* p, const char* end,
                                                                ParsedLine& out) const {
    return usualMark_ == 0 ? nullptr : usual::UsualLine(p, end, usualForm_, memo_, out);
}

[[gnu::always_inline]] inline LineResult LineReader::Next(std::string_view bytes, std::size_t& pos,
                                                          std::string_view& line, ParsedLine& out) {
    const char* start = bytes.data() + pos;
    if (const char* next = NextUsual(start, bytes.data() + bytes.size(), out)) {
        out.measured = kAllMeasured;  // NextUsual alone leaves it: its lines all have seven
        const std::size_t size = static_cast<std::size_t>(next - start);
        line = std::string_view(start, size - (next[-2] == '\r' ? 2 : 1));
        pos += size;
        return LineResult::Read;
    }
    return NextGeneral(bytes, pos, line, out);
}

}  // namespace morvane::viewer
