// The quick reading of a file's usual lines against the general one: on every line the quick one
// takes, both give the same date, time and values and end at the same LF.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recording/recording_line.h"

namespace morvane::viewer {
namespace {

// Holds what either reading made of a line, in one form that the defaulted == compares field by
// field. Usual and General each fill one from the same bytes, or return nothing when they don't
// take the line; ExpectAgreement then compares the two. Both readings need the date memo left by
// an earlier line, which MemoAfter makes. The tricky lines and the mutated lines go through these
// helpers, while the last test checks LineReader directly against ParseRecordLine over several
// lines in a row.
struct Outcome {
    DateKey date;
    std::int32_t secondOfDay = 0;
    ChannelArray values{};
    std::size_t next = 0;  // the byte after the line's LF
    bool operator==(const Outcome&) const = default;
};

// The memo a reader has after `previous` (a whole line without its CR LF) was read.
DateMemo MemoAfter(std::string_view previous, std::string_view mark) {
    // Starts from an empty memo, which ParseRecordLine fills through its reference. A `previous`
    // that can't be read fails the test here, but the memo is still returned and the caller goes
    // on.
    DateMemo memo;
    ParsedLine parsed;
    EXPECT_TRUE(ParseRecordLine(previous, mark, memo, parsed)) << previous;
    return memo;
}

// The memo is taken by value: ParseRecordLine may change it, and the caller's must stay as it was
// for the next comparison.
std::optional<Outcome> General(std::string_view bytes, std::string_view mark, DateMemo memo) {
    // Without an LF there is no line to read, even when all seven values are there, as in the case
    // "torn after values".
    const auto lf = bytes.find('\n');
    if (lf == std::string_view::npos)
        return std::nullopt;
    // Only one CR is taken off. "CR CR LF" therefore keeps a CR after its last value, and the
    // general reading is expected to refuse it.
    std::string_view line = bytes.substr(0, lf);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    ParsedLine parsed;
    if (!ParseRecordLine(line, mark, memo, parsed))
        return std::nullopt;
    // lf + 1 counts from the start of `bytes`, as does the offset Usual works out from its
    // pointer, so the two `next` can be compared.
    return Outcome{parsed.date, parsed.secondOfDay, parsed.values, lf + 1};
}

std::optional<Outcome> Usual(std::string_view bytes, char mark, const DateMemo& memo) {
    ParsedLine parsed;
    // The quick reading gets the whole buffer and finds the line's end itself; null means that it
    // leaves the line to the general reading.
    const char* next =
        ParseUsualLine(bytes.data(), bytes.data() + bytes.size(), mark, memo, parsed);
    if (next == nullptr)
        return std::nullopt;
    return Outcome{parsed.date, parsed.secondOfDay, parsed.values,
                   static_cast<std::size_t>(next - bytes.data())};
}

// The quick reading may leave a line to the general one, never read it otherwise.
void ExpectAgreement(std::string_view bytes, std::string_view mark, const DateMemo& memo) {
    // The quick reading takes the mark as one char, so only marks of one byte can be tested here.
    const auto usual = Usual(bytes, mark[0], memo);
    if (!usual)
        return;
    const auto general = General(bytes, mark, memo);
    // Checked before the comparison because *general needs a value. This ASSERT leaves only this
    // helper: the calling test goes on to its next line.
    ASSERT_TRUE(general.has_value()) << "read only by the quick way: " << bytes;
    EXPECT_EQ(*usual, *general) << bytes;
}

// `quick` and `second` are independent: false with a time is a line that only the general reading
// takes, false with {} a line that both must refuse.
struct TrickyLine {
    const char* what;
    std::string previous;  // the line read before it, which sets the date memo
    std::string bytes;
    const char* mark;
    bool quick;                 // the quick way takes it
    std::optional<int> second;  // the time it reads to, when it is readable
};

class UsualLines : public ::testing::TestWithParam<TrickyLine> {};

TEST_P(UsualLines, AgreeWithTheGeneralReading) {
    const TrickyLine& c = GetParam();
    // The memo comes from a line read just before, since the quick reading depends on it: in
    // "midnight, new date" the date differs from the memo's, and only the general reading takes
    // the line.
    const DateMemo memo = MemoAfter(c.previous, c.mark);
    const auto usual = Usual(c.bytes, c.mark[0], memo);
    const auto general = General(c.bytes, c.mark, memo);
    EXPECT_EQ(usual.has_value(), c.quick);
    // Fatal, so that *c.second below has a value whenever `general` does.
    ASSERT_EQ(general.has_value(), c.second.has_value());
    if (general) {
        EXPECT_EQ(general->secondOfDay, *c.second);
    }
    // The checks above look only at the time; this one also compares the date, the values and the
    // end of the line.
    ExpectAgreement(c.bytes, c.mark, memo);
}

const char* const kFr = "16/12/2026\t14:03:54\t2,500\t0,000\t4,998\t1,237\t3,750\t0,012\t0,500";
const char* const kEn = "12/16/26\t2:03:54 PM\t2.500\t0.000\t4.998\t1.237\t3.750\t0.012\t0.500";
// Begins with a tab, to follow a time directly. Each value takes six bytes with its tab, so
// substr(6) drops "\t2,500" and leaves six values, before which a case puts its own first value,
// or none for "six values".
const std::string kFrValues = "\t2,500\t0,000\t4,998\t1,237\t3,750\t0,012\t0,500";
const std::string kEnValues = "\t2.500\t0.000\t4.998\t1.237\t3.750\t0.012\t0.500";
// 50400 + 180 + 55 = 50635, one second after the time in kFr and kEn.
constexpr int kH14 = 14 * 3600 + 3 * 60 + 55;

// Some cases stand on each side of a limit. 12:00:01 AM is second 1 and 12:00:01 pm second 43201,
// but hours 0 and 13 are refused with AM or PM. Second 60 reads as 86399 at the day's end, and
// second 61 is refused. -2147483,647 gives -2147483647 millivolts, which fits in 32 signed bits;
// 9999999,999 would give 9999999999, which does not, and must be refused rather than wrapped.
INSTANTIATE_TEST_SUITE_P(
    Tricky, UsualLines,
    ::testing::Values(
        TrickyLine{"fr", kFr, "16/12/2026\t14:03:55" + kFrValues + "\r\n", ",", true, kH14},
        TrickyLine{"LF alone", kFr, "16/12/2026\t14:03:55" + kFrValues + "\n", ",", false, kH14},
        TrickyLine{"en PM", kEn, "12/16/26\t2:03:55 PM" + kEnValues + "\r\n", ".", true, kH14},
        TrickyLine{"en midnight", kEn, "12/16/26\t12:00:01 AM" + kEnValues + "\r\n", ".", true, 1},
        TrickyLine{"en noon", kEn, "12/16/26\t12:00:01 pm" + kEnValues + "\r\n", ".", true,
                   12 * 3600 + 1},
        TrickyLine{"13 PM", kEn, "12/16/26\t13:00:00 PM" + kEnValues + "\r\n", ".", false, {}},
        TrickyLine{"0 AM", kEn, "12/16/26\t0:00:00 AM" + kEnValues + "\r\n", ".", false, {}},
        TrickyLine{"PST word", kEn, "12/16/26\t2:03:55 PST" + kEnValues + "\r\n", ".", false, kH14},
        TrickyLine{"de", "16.12.26\t14:03:54" + kFrValues,
                   "16.12.26\t14:03:55" + kFrValues + "\r\n", ",", true, kH14},
        TrickyLine{"C locale", "16 Dec 2026\t14:03:54" + kEnValues,
                   "16 Dec 2026\t14:03:55" + kEnValues + "\r\n", ".", true, kH14},
        TrickyLine{"fi points", kFr, "16/12/2026\t14.03.55" + kFrValues + "\r\n", ",", true, kH14},
        TrickyLine{"one-digit hour", kFr, "16/12/2026\t9:00:00" + kFrValues + "\r\n", ",", true,
                   9 * 3600},
        TrickyLine{"leap second", kFr, "16/12/2026\t23:59:60" + kFrValues + "\r\n", ",", true,
                   86399},  // the last second of its day, not the next day's midnight
        TrickyLine{"hour 24", kFr, "16/12/2026\t24:00:00" + kFrValues + "\r\n", ",", false, {}},
        TrickyLine{"minute 60", kFr, "16/12/2026\t14:60:00" + kFrValues + "\r\n", ",", false, {}},
        TrickyLine{"second 61", kFr, "16/12/2026\t14:03:61" + kFrValues + "\r\n", ",", false, {}},
        TrickyLine{"hour 99", kFr, "16/12/2026\t99:03:55" + kFrValues + "\r\n", ",", false, {}},
        TrickyLine{"clock set back", kFr, "16/12/2026\t13:03:55" + kFrValues + "\r\n", ",", true,
                   kH14 - 3600},
        TrickyLine{"midnight, new date", "16/12/2026\t23:59:59" + kFrValues,
                   "17/12/2026\t00:00:00" + kFrValues + "\r\n", ",", false, 0},
        TrickyLine{"torn", kFr, "16/12/2026\t14:03:55\t2,500\t0,0", ",", false, {}},
        TrickyLine{"torn after values", kFr, "16/12/2026\t14:03:55" + kFrValues, ",", false, {}},
        TrickyLine{"bad digit",
                   kFr,
                   "16/12/2026\t14:03:55\t2,5x0" + kFrValues.substr(6) + "\r\n",
                   ",",
                   false,
                   {}},
        TrickyLine{"other mark",
                   kFr,
                   "16/12/2026\t14:03:55\t2.500" + kFrValues.substr(6) + "\r\n",
                   ",",
                   false,
                   {}},
        TrickyLine{"two decimals",
                   kFr,
                   "16/12/2026\t14:03:55\t2,50" + kFrValues.substr(6) + "\r\n",
                   ",",
                   false,
                   {}},
        TrickyLine{"ten volts", kFr, "16/12/2026\t14:03:55\t12,500" + kFrValues.substr(6) + "\r\n",
                   ",", false, kH14},
        TrickyLine{"largest millivolts", kFr,
                   "16/12/2026\t14:03:55\t-2147483,647" + kFrValues.substr(6) + "\r\n", ",", false,
                   kH14},
        TrickyLine{"beyond millivolts",
                   kFr,
                   "16/12/2026\t14:03:55\t9999999,999" + kFrValues.substr(6) + "\r\n",
                   ",",
                   false,
                   {}},
        TrickyLine{"negative", kFr, "16/12/2026\t14:03:55\t-0,500" + kFrValues.substr(6) + "\r\n",
                   ",", false, kH14},
        TrickyLine{"six values",
                   kFr,
                   "16/12/2026\t14:03:55" + kFrValues.substr(6) + "\r\n",
                   ",",
                   false,
                   {}},
        TrickyLine{"eight values",
                   kFr,
                   "16/12/2026\t14:03:55" + kFrValues + "\t1,000\r\n",
                   ",",
                   false,
                   {}},
        TrickyLine{"CR CR LF", kFr, "16/12/2026\t14:03:55" + kFrValues + "\r\r\n", ",", false, {}},
        TrickyLine{
            "NUL",
            kFr,
            "16/12/2026\t14:03:55" + kFrValues.substr(0, 9) + '\0' + kFrValues.substr(10) + "\r\n",
            ",",
            false,
            {}}),
    [](const ::testing::TestParamInfo<TrickyLine>& info) {
        std::string name;
        // GoogleTest accepts only letters, digits and underscores in these names, and they must
        // differ within the suite: "CR CR LF" becomes CR_CR_LF. Two cases whose `what` differ only
        // in punctuation would clash. The cast is needed because isalnum is undefined for negative
        // chars.
        for (const char c : std::string(info.param.what))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// Every byte of a usual line turned into each byte that matters to either reading.
TEST(UsualLinesMutated, NeverReadOtherwiseThanTheGeneralWay) {
    const std::string bytes[] = {"16/12/2026\t14:03:55" + kFrValues + "\r\n",
                                 "12/16/26\t2:03:55 PM" + kEnValues + "\r\n"};
    const char* previous[] = {kFr, kEn};
    const char* marks[] = {",", "."};
    static const char kReplacements[] = "0519:., \t\r\nAaPpMm-\0\x7f\xff/";
    // The length is given because the list holds a NUL, at which a string made from the pointer
    // alone would stop; the - 1 leaves out the literal's own final NUL.
    const std::string replacements(kReplacements, sizeof kReplacements - 1);
    for (int form = 0; form < 2; ++form) {
        // One memo serves every variant of a form, as neither reading can change it through
        // ExpectAgreement.
        const DateMemo memo = MemoAfter(previous[form], marks[form]);
        for (std::size_t at = 0; at < bytes[form].size(); ++at) {
            for (const char r : replacements) {
                std::string mutated = bytes[form];
                // Each byte gives three variants: replaced, cut just after the replacement, and
                // with the replacement doubled. For the first byte and '0' they begin
                // "06/12/2026", "0" and "006/12/2026". The insertion comes last because it changes
                // `mutated` for good.
                mutated[at] = r;
                ExpectAgreement(mutated, marks[form], memo);
                ExpectAgreement(mutated.substr(0, at + 1), marks[form], memo);
                mutated.insert(at, 1, r);
                ExpectAgreement(mutated, marks[form], memo);
            }
        }
    }
}

TEST(LineReaderOverBytes, ReadsEveryLineAsTheGeneralWayDoes) {
    // Readable lines follow lines that aren't usual, so the reader must recover after a bad digit,
    // an LF alone, a new date and an empty line. The last line has no LF and must stay last, as
    // the loop stops there.
    const std::string lines[] = {
        std::string(kFr) + "\r\n",
        "16/12/2026\t14:03:55" + kFrValues + "\r\n",
        "16/12/2026\t14:03:56\t2,5x0" + kFrValues.substr(6) + "\r\n",
        "16/12/2026\t14:03:57\t12,500" + kFrValues.substr(6) + "\n",
        "17/12/2026\t00:00:00" + kFrValues + "\r\n",
        "17/12/2026\t00:00:01" + kFrValues + "\r\n",
        "\r\n",
        "17/12/2026\t00:00:02" + kFrValues,
    };
    std::string bytes;
    for (const std::string& line : lines)
        bytes += line;
    LineReader reader(",");
    // Used by the general reading alone and kept across the lines, as dates are read in file
    // order; the reader isn't given it.
    DateMemo memo;
    std::size_t pos = 0;
    // Counted from the lengths of the lines, independently of `pos`, which the reader moves.
    std::size_t start = 0;
    for (const std::string& expected : lines) {
        std::string_view line;
        ParsedLine quick;
        const LineResult result = reader.Next(bytes, pos, line, quick);
        const std::string_view whole(expected);
        if (whole.back() != '\n') {
            EXPECT_EQ(result, LineResult::NoLineEnd);
            // A line without its end must leave `pos` at its first byte, so that it can be read
            // again once the rest is there.
            EXPECT_EQ(pos, start);
            break;
        }
        std::string_view bare = whole.substr(0, whole.size() - 1);
        if (!bare.empty() && bare.back() == '\r')
            bare.remove_suffix(1);
        ParsedLine general;
        const bool read = ParseRecordLine(bare, ",", memo, general);
        // An unreadable line still gives its text and moves `pos` past its LF; only its parsed
        // fields are left unchecked.
        EXPECT_EQ(result, read ? LineResult::Read : LineResult::Unreadable) << expected;
        EXPECT_EQ(line, bare);
        if (read) {
            EXPECT_EQ(quick.date, general.date);
            EXPECT_EQ(quick.secondOfDay, general.secondOfDay);
            EXPECT_EQ(quick.values, general.values);
        }
        // The whole length counts, CR and LF included: the first line has 61 bytes of text, so the
        // second starts at 63.
        start += whole.size();
        EXPECT_EQ(pos, start);
    }
}

}  // namespace
}  // namespace morvane::viewer
