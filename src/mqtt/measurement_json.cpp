// A small strict JSON reader for the tick's shape: one pass over the text, no allocation but
// the decoded strings of keys and of the time, and a depth bound on what it skips.
#include "mqtt/measurement_json.h"

#include <bitset>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include "mqtt/measurement_reader.h"

namespace morvane {
namespace {

// Compares with JSON's four whitespace bytes instead of calling std::isspace, which would also
// take a vertical tab or a form feed and whose answer depends on the locale.
bool IsJsonSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Cuts the code into six-bit groups, the highest going into the lead byte: U+00E9 gives 0xc3 (0xc0
// | 3), then 0xa9 (0x80 | 0x29). Nothing is checked here; Escape has already refused lone
// surrogates, and a pair cannot reach beyond U+10FFFF, so four bytes are enough.
void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xc0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xe0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
}

// A position moving forward over a view, whose text must outlive the cursor. The public methods
// skip the whitespace before their token. A failed String, Number or SkipValue can leave the
// position inside a token, so callers then give up the whole message; only Take, Peek and Literal
// may be tried one after another.
class JsonCursor {
  public:
    explicit JsonCursor(std::string_view text) : text_(text) {}

    void SkipSpace() {
        while (at_ < text_.size() && IsJsonSpace(text_[at_]))
            ++at_;
    }
    // The next byte after any whitespace, which is then consumed if it is `c`.
    bool Take(char c) {
        SkipSpace();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    // Leaves the byte in place for a method that consumes it itself, as String does with its
    // opening quote.
    bool Peek(char c) {
        SkipSpace();
        return at_ < text_.size() && text_[at_] == c;
    }
    // Whitespace after the last token is accepted, so a payload ending in a newline still counts
    // as finished.
    bool AtEnd() {
        SkipSpace();
        return at_ == text_.size();
    }
    bool Literal(std::string_view word) {
        SkipSpace();
        // substr stops at the end of the text, so a truncated word compares unequal. What follows
        // the word is not examined: in "nullx" the x stays for the caller, which finds neither a
        // comma nor a closing bracket there.
        if (text_.substr(at_, word.size()) != word)
            return false;
        at_ += word.size();
        return true;
    }

    // A string, its escapes decoded; the text must be well-formed UTF-8 with no raw control.
    std::optional<std::string> String() {
        if (!Take('"'))
            return std::nullopt;
        std::string out;
        while (at_ < text_.size()) {
            // Without the cast, where char is signed, bytes from 0x80 up would be negative and
            // fall under the control character test below.
            const auto c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                ++at_;
                return out;
            }
            if (c < 0x20)
                return std::nullopt;
            if (c == '\\') {
                // Escape appends the decoded character and moves past the whole escape, so the
                // loop resumes directly on what follows it.
                if (!Escape(out))
                    return std::nullopt;
                continue;
            }
            const std::size_t length = Utf8Length(at_);
            if (length == 0)
                return std::nullopt;
            out.append(text_.substr(at_, length));
            at_ += length;
        }
        // The text ended before the closing quote.
        return std::nullopt;
    }

    // A number as RFC 8259 writes it: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, finite.
    std::optional<double> Number() {
        SkipSpace();
        const std::size_t start = at_;
        if (at_ < text_.size() && text_[at_] == '-')
            ++at_;
        if (at_ >= text_.size() || !IsDigit(text_[at_]))
            return std::nullopt;
        // After a leading zero no other digit is taken: "01" reads as 0, and the 1 left behind
        // makes the caller refuse the message.
        if (text_[at_] == '0')
            ++at_;
        else
            SkipDigits();
        if (at_ < text_.size() && text_[at_] == '.') {
            ++at_;
            if (!SkipDigits())
                return std::nullopt;
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-'))
                ++at_;
            if (!SkipDigits())
                return std::nullopt;
        }
        double value = 0;
        const char* first = text_.data() + start;
        const char* last = text_.data() + at_;
        // The scan above settles the grammar, because from_chars alone would accept "01", "1." or
        // "inf". It must also stop exactly where the scan did. A number too large for a double,
        // such as 1e999, comes back as an error.
        const auto [end, error] = std::from_chars(first, last, value);
        if (error != std::errc() || end != last || !std::isfinite(value))
            return std::nullopt;
        return value;
    }

    // Any value, read and forgotten; nested no deeper than `depth` allows.
    bool SkipValue(int depth) {
        // Tested before any recursion, so that a long run of opening brackets cannot exhaust the
        // stack. Each level passes depth + 1, and a call at MaxJsonDepth + 1 is refused.
        if (depth > MaxJsonDepth)
            return false;
        if (Peek('"'))
            return String().has_value();
        if (Take('{')) {
            // The empty object is handled apart because the loop below demands a member each time
            // round. For the same reason a comma just before the closing brace is refused.
            if (Take('}'))
                return true;
            do {
                if (!String() || !Take(':') || !SkipValue(depth + 1))
                    return false;
            } while (Take(','));
            return Take('}');
        }
        if (Take('[')) {
            if (Take(']'))
                return true;
            do {
                if (!SkipValue(depth + 1))
                    return false;
            } while (Take(','));
            return Take(']');
        }
        if (Literal("true") || Literal("false") || Literal("null"))
            return true;
        return Number().has_value();
    }

  private:
    bool SkipDigits() {
        const std::size_t start = at_;
        while (at_ < text_.size() && IsDigit(text_[at_]))
            ++at_;
        // Tells whether at least one digit was there, which the fraction and the exponent both
        // require.
        return at_ > start;
    }

    std::optional<char32_t> Hex4() {
        // One bounds test for all four digits, so the loop can index freely.
        if (at_ + 4 > text_.size())
            return std::nullopt;
        char32_t code = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text_[at_++];
            const int digit = IsDigit(c)               ? c - '0'
                              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                       : -1;
            if (digit < 0)
                return std::nullopt;
            // "00e9" goes through 0, 0, 14 and 14 * 16 + 9 = 233, which is U+00E9.
            code = code * 16 + static_cast<char32_t>(digit);
        }
        return code;
    }

    // After the backslash: one escape, a surrogate pair whole or refused.
    bool Escape(std::string& out) {
        // String calls this with the position still on the backslash.
        ++at_;
        if (at_ >= text_.size())
            return false;
        const char c = text_[at_++];
        switch (c) {
            case '"':
            case '\\':
            case '/':
                out += c;
                return true;
            case 'b':
                out += '\b';
                return true;
            case 'f':
                out += '\f';
                return true;
            case 'n':
                out += '\n';
                return true;
            case 'r':
                out += '\r';
                return true;
            case 't':
                out += '\t';
                return true;
            case 'u':
                break;
            default:
                return false;
        }
        auto code = Hex4();
        if (!code || (*code >= 0xdc00 && *code <= 0xdfff))
            return false;
        if (*code >= 0xd800 && *code <= 0xdbff) {
            if (text_.substr(at_, 2) != "\\u")
                return false;
            at_ += 2;
            const auto low = Hex4();
            if (!low || *low < 0xdc00 || *low > 0xdfff)
                return false;
            code = 0x10000 + ((*code - 0xd800) << 10) + (*low - 0xdc00);
        }
        AppendUtf8(out, *code);
        return true;
    }

    // Bytes of the well-formed UTF-8 character at `k`, 0 if it is not one.
    std::size_t Utf8Length(std::size_t k) const {
        const auto lead = static_cast<unsigned char>(text_[k]);
        if (lead < 0x80)
            return 1;
        std::size_t length = 0;
        char32_t least = 0;
        // Leads 0xc0 and 0xc1 could only begin overlong forms, and those from 0xf5 up only codes
        // beyond Unicode, so they fall through to 0 along with stray continuation bytes.
        if (lead >= 0xc2 && lead <= 0xdf)
            length = 2, least = 0x80;
        else if (lead >= 0xe0 && lead <= 0xef)
            length = 3, least = 0x800;
        else if (lead >= 0xf0 && lead <= 0xf4)
            length = 4, least = 0x10000;
        else
            return 0;
        if (k + length > text_.size())
            return 0;
        // Keeps the lead's payload bits: the mask is 0x1f for two bytes, 0x0f for three and 0x07
        // for four.
        char32_t code = lead & (0x7f >> length);
        for (std::size_t c = 1; c < length; ++c) {
            const auto next = static_cast<unsigned char>(text_[k + c]);
            if ((next & 0xc0) != 0x80)
                return 0;
            code = (code << 6) | (next & 0x3f);
        }
        // The lead alone does not rule out every bad form: e0 80 80 decodes to 0, below the least
        // value for three bytes, ed a0 80 to the surrogate U+D800, and f4 90 80 80 to 0x110000.
        if (code < least || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff)
            return 0;
        return length;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

// Reads exactly `count` digits and moves `at` past those it read, even when it then fails on
// another character. `at` never passes the end of the text.
std::optional<int> Digits(std::string_view text, std::size_t& at, int count) {
    if (at + static_cast<std::size_t>(count) > text.size())
        return std::nullopt;
    int value = 0;
    for (int k = 0; k < count; ++k) {
        const char c = text[at++];
        if (!IsDigit(c))
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Takes one character, which may be any of `choices`; `at` stays put when it is none of them.
bool Expect(std::string_view text, std::size_t& at, std::string_view choices) {
    if (at >= text.size() || choices.find(text[at]) == std::string_view::npos)
        return false;
    ++at;
    return true;
}

// "2026-12-16T14:03:55+01:00", "2026-12-16T13:03:55Z", "2026-12-16T14:03:55.250+01:00".
bool ReadTime(std::string_view text, Measurement& m) {
    std::size_t at = 0;
    // The fields are read in the order of the text and judged together afterwards. A read after a
    // failed one may give nonsense, but the single test below refuses the time if any of them
    // failed.
    const auto year = Digits(text, at, 4);
    const bool dash1 = Expect(text, at, "-");
    const auto month = Digits(text, at, 2);
    const bool dash2 = Expect(text, at, "-");
    const auto day = Digits(text, at, 2);
    const bool t = Expect(text, at, "Tt");
    const auto hour = Digits(text, at, 2);
    const bool colon1 = Expect(text, at, ":");
    const auto minute = Digits(text, at, 2);
    const bool colon2 = Expect(text, at, ":");
    const auto second = Digits(text, at, 2);
    if (!(year && dash1 && month && dash2 && day && t && hour && colon1 && minute && colon2 &&
          second))
        return false;
    // The fraction is checked for at least one digit and then dropped, not rounded: 55.999 stays
    // second 55.
    if (Expect(text, at, ".")) {
        const std::size_t start = at;
        while (at < text.size() && IsDigit(text[at]))
            ++at;
        if (at == start)
            return false;
    }
    int offset = 0;
    if (!Expect(text, at, "Zz")) {
        if (at >= text.size() || (text[at] != '+' && text[at] != '-'))
            return false;
        const int sign = text[at++] == '-' ? -1 : 1;
        const auto offsetHours = Digits(text, at, 2);
        const bool colon3 = Expect(text, at, ":");
        const auto offsetMinutes = Digits(text, at, 2);
        if (!offsetHours || !colon3 || !offsetMinutes || *offsetHours > 23 || *offsetMinutes > 59)
            return false;
        // The sign covers hours and minutes alike: "-03:30" gives -210.
        offset = sign * (*offsetHours * 60 + *offsetMinutes);
    }
    using namespace std::chrono;
    const year_month_day date{std::chrono::year{*year}, std::chrono::month(unsigned(*month)),
                              std::chrono::day(unsigned(*day))};
    // Nothing may follow the zone. date.ok() refuses days such as 30 February, and a leap second
    // written as 60 is refused too.
    if (at != text.size() || !date.ok() || *hour > 23 || *minute > 59 || *second > 59)
        return false;
    // First the seconds as if the local time were UTC. For 2026-12-16T14:03:55+01:00 that is 20803
    // days * 86400 + 50635 = 1797429835; taking off 60 minutes leaves 1797426235, the same instant
    // as 13:03:55Z.
    const std::int64_t local = sys_days(date).time_since_epoch().count() * 86400LL +
                               *hour * 3600LL + *minute * 60LL + *second;
    m.EpochSeconds = local - offset * 60LL;
    m.OffsetMinutes = offset;
    return true;
}

// An empty member means that its key has not been read yet, which serves to detect both repeated
// and absent keys. A null voltage is therefore stored as a NaN, not as an empty Volts.
struct Channel {
    std::optional<int> Index;
    std::optional<double> Volts;
    std::optional<bool> Measured;
};

std::optional<Channel> ReadChannel(JsonCursor& in) {
    if (!in.Take('{'))
        return std::nullopt;
    Channel channel;
    if (in.Take('}'))
        return std::nullopt;
    do {
        const auto key = in.String();
        if (!key || !in.Take(':'))
            return std::nullopt;
        if (*key == "canal") {
            const auto number = in.Number();
            // The value may be written 2, 2.0 or 2e0, but must be whole. The range is tested
            // before the cast to int, which would be undefined for a huge double.
            if (channel.Index || !number || *number != std::floor(*number) || *number < 0 ||
                *number >= ChannelCount)
                return std::nullopt;
            channel.Index = static_cast<int>(*number);
        } else if (*key == "tension") {
            if (channel.Volts)
                return std::nullopt;
            channel.Volts = in.Literal("null")
                                ? std::optional<double>(std::numeric_limits<double>::quiet_NaN())
                                : in.Number();
            if (!channel.Volts)
                return std::nullopt;
        } else if (*key == "mesure") {
            if (channel.Measured)
                return std::nullopt;
            if (in.Literal("true"))
                channel.Measured = true;
            else if (in.Literal("false"))
                channel.Measured = false;
            else
                return std::nullopt;
        } else if (!in.SkipValue(2)) {
            return std::nullopt;
        }
    } while (in.Take(','));
    // All three known keys are required, whatever their order.
    if (!in.Take('}') || !channel.Index || !channel.Volts || !channel.Measured)
        return std::nullopt;
    return channel;
}

bool ReadChannels(JsonCursor& in, Measurement& m) {
    if (!in.Take('['))
        return false;
    // One bit per channel: a second entry for the same index is refused, and seen.all() at the end
    // refuses a list lacking one. Every element of Volts and Measured is thus written exactly once
    // on success.
    std::bitset<ChannelCount> seen;
    if (in.Take(']'))
        return false;
    do {
        const auto channel = ReadChannel(in);
        if (!channel || seen.test(static_cast<std::size_t>(*channel->Index)))
            return false;
        const auto k = static_cast<std::size_t>(*channel->Index);
        seen.set(k);
        m.Volts[k] = *channel->Volts;
        m.Measured[k] = *channel->Measured;
    } while (in.Take(','));
    return in.Take(']') && seen.all();
}

}  // namespace

std::optional<Measurement> ReadMeasurementJson(std::string_view json) {
    // Bounds the work before the first byte is looked at.
    if (json.size() > MaxGeneralMeasurementBytes)
        return std::nullopt;
    JsonCursor in(json);
    if (!in.Take('{') || in.Peek('}'))
        return std::nullopt;
    Measurement m;
    bool haveTime = false, haveChannels = false;
    do {
        const auto key = in.String();
        if (!key || !in.Take(':'))
            return std::nullopt;
        if (*key == "heure") {
            const auto time = in.String();
            // ReadTime writes to `m` only when the whole time is valid; ReadChannels can leave it
            // half filled, but then `m` is discarded.
            if (haveTime || !time || !ReadTime(*time, m))
                return std::nullopt;
            haveTime = true;
        } else if (*key == "canaux") {
            if (haveChannels || !ReadChannels(in, m))
                return std::nullopt;
            haveChannels = true;
        } else if (!in.SkipValue(1)) {
            return std::nullopt;
        }
    } while (in.Take(','));
    // AtEnd refuses a second value or stray text after the object.
    if (!in.Take('}') || !in.AtEnd() || !haveTime || !haveChannels)
        return std::nullopt;
    return m;
}

}  // namespace morvane
