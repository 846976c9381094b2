// A strict reader of the recorder's own JSON: a cursor over the text that expects each of the
// writer's bytes in turn, so that a hostile payload costs one pass and no allocation.
#include "mqtt/measurement_reader.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "mqtt/measurement_json.h"
#include "mqtt/measurement_message.h"

namespace morvane {
namespace {

// A position over a view of the text, which must outlive the cursor. Unlike the general reader it
// skips no whitespace, so one extra space makes a match fail. Its methods leave the position
// unchanged on failure, which lets Volts and Boolean try one form after another.
class Cursor {
  public:
    explicit Cursor(std::string_view text) : text_(text) {}

    bool Expect(std::string_view literal) {
        if (text_.substr(at_, literal.size()) != literal)
            return false;
        at_ += literal.size();
        return true;
    }

    // A run of exactly `digits` decimal digits.
    std::optional<int> Digits(int digits) {
        // Tested before the loop, which indexes without further checks. The position moves only
        // once every digit has been accepted.
        if (at_ + static_cast<std::size_t>(digits) > text_.size())
            return std::nullopt;
        int value = 0;
        for (int k = 0; k < digits; ++k) {
            const char c = text_[at_ + static_cast<std::size_t>(k)];
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + (c - '0');
        }
        at_ += static_cast<std::size_t>(digits);
        return value;
    }

    std::optional<char> OneOf(std::string_view choices) {
        // The bounds test comes first because text_[at_] must not be read at the end of the text.
        if (at_ >= text_.size() || choices.find(text_[at_]) == std::string_view::npos)
            return std::nullopt;
        return text_[at_++];
    }

    // A finite number in fixed notation, or null (NaN); nothing for anything else.
    std::optional<double> Volts() {
        if (Expect("null"))
            return std::numeric_limits<double>::quiet_NaN();
        // The grammar is settled first, then exactly those bytes are converted. An exponent is not
        // part of the length: in "1.5e3" only "1.5" is read, and the caller then fails on the "e"
        // where it expects the next key.
        const std::size_t length = FixedLength();
        if (length == 0)
            return std::nullopt;
        double value = 0;
        const char* first = text_.data() + at_;
        const char* last = first + length;
        const auto [end, error] = std::from_chars(first, last, value, std::chars_format::fixed);
        // A number of hundreds of digits can have the right form and still not fit a double;
        // from_chars reports that as an error.
        if (error != std::errc() || end != last || !std::isfinite(value))
            return std::nullopt;
        at_ += static_cast<std::size_t>(end - first);
        return value;
    }

    std::optional<bool> Boolean() {
        if (Expect("true"))
            return true;
        if (Expect("false"))
            return false;
        return std::nullopt;
    }

    bool AtEnd() const { return at_ == text_.size(); }

  private:
    // Bytes of the JSON number in fixed notation that starts here, -?(0|[1-9][0-9]*).[0-9]+,
    // 0 if none: from_chars alone would also take "01.5", ".5" or "1.".
    std::size_t FixedLength() const {
        const auto digit = [this](std::size_t k) {
            return k < text_.size() && text_[k] >= '0' && text_[k] <= '9';
        };
        std::size_t k = at_;
        if (k < text_.size() && text_[k] == '-')
            ++k;
        if (!digit(k))
            return 0;
        // A leading zero must stand alone before the point, so "01.5" finds a 1 where the point
        // should be and gives 0.
        if (text_[k] == '0') {
            ++k;
        } else {
            while (digit(k))
                ++k;
        }
        // The point and a digit after it are both required, so a plain "12" gives 0 here and is
        // left to the general reader.
        if (k >= text_.size() || text_[k] != '.' || !digit(k + 1))
            return 0;
        ++k;
        while (digit(k))
            ++k;
        return k - at_;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

// EpochSeconds counts in UTC; OffsetMinutes is positive east of it and allows the publisher's
// local time to be found again.
struct LocalTime {
    std::int64_t EpochSeconds;
    int OffsetMinutes;
};

// "2026-12-16T14:03:55+01:00"
std::optional<LocalTime> ReadIsoTime(Cursor& in) {
    // All fields are read before any is judged. After a failure the later reads may fail as well
    // or match by chance, but the test below needs every one of them. Neither "Z" nor a fraction
    // of a second is taken here.
    const auto year = in.Digits(4);
    const bool dash1 = in.Expect("-");
    const auto month = in.Digits(2);
    const bool dash2 = in.Expect("-");
    const auto day = in.Digits(2);
    const bool t = in.Expect("T");
    const auto hour = in.Digits(2);
    const bool colon1 = in.Expect(":");
    const auto minute = in.Digits(2);
    const bool colon2 = in.Expect(":");
    const auto second = in.Digits(2);
    const auto sign = in.OneOf("+-");
    const auto offsetHours = in.Digits(2);
    const bool colon3 = in.Expect(":");
    const auto offsetMinutes = in.Digits(2);
    if (!(year && dash1 && month && dash2 && day && t && hour && colon1 && minute && colon2 &&
          second && sign && offsetHours && colon3 && offsetMinutes))
        return std::nullopt;
    using namespace std::chrono;
    const year_month_day date{std::chrono::year{*year}, std::chrono::month(unsigned(*month)),
                              std::chrono::day(unsigned(*day))};
    // Digits bounds only the number of figures, so 99 minutes or month 13 gets this far and is
    // refused here, before the arithmetic.
    if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59 || *offsetHours > 23 ||
        *offsetMinutes > 59)
        return std::nullopt;
    // The sign applies to the whole offset: "-03:30" is -(3 * 60 + 30) = -210 minutes.
    const int offset = (*sign == '-' ? -1 : 1) * (*offsetHours * 60 + *offsetMinutes);
    const std::int64_t local = sys_days(date).time_since_epoch().count() * 86400LL +
                               *hour * 3600LL + *minute * 60LL + *second;
    // Local time runs ahead of UTC by the offset, so it is subtracted: 14:03:55 at +01:00 becomes
    // 13:03:55 UTC.
    return LocalTime{local - offset * 60LL, offset};
}

// Both ends are included, so a single character has the same value twice.
struct CodeRange {
    char32_t first, last;
};

// Characters that show nothing, or change how the others show, so that a name holding one can
// look like another name or reverse its neighbours: the format characters (category Cf, Unicode
// 15), the blanks other than the plain space, the fillers and variation selectors that draw
// nothing, the private use areas, which no font draws alike, and the noncharacters.
constexpr CodeRange Unseen[] = {
    {0x00a0, 0x00a0},   {0x00ad, 0x00ad},   {0x034f, 0x034f},   {0x0600, 0x0605},
    {0x061c, 0x061c},   {0x06dd, 0x06dd},   {0x070f, 0x070f},   {0x0890, 0x0891},
    {0x08e2, 0x08e2},   {0x115f, 0x1160},   {0x1680, 0x1680},   {0x17b4, 0x17b5},
    {0x180b, 0x180f},   {0x2000, 0x200f},   {0x2028, 0x202f},   {0x205f, 0x206f},
    {0x2800, 0x2800},   {0x3000, 0x3000},   {0x3164, 0x3164},   {0xe000, 0xf8ff},
    {0xfdd0, 0xfdef},   {0xfe00, 0xfe0f},   {0xfeff, 0xfeff},   {0xffa0, 0xffa0},
    {0xfff0, 0xfffb},   {0x110bd, 0x110bd}, {0x110cd, 0x110cd}, {0x13430, 0x1343f},
    {0x1bca0, 0x1bca3}, {0x1d173, 0x1d17a}, {0xe0000, 0xe0fff}, {0xf0000, 0x10ffff},
};

bool IsUnseen(char32_t code) {
    // The mask drops the plane and the lowest bit: 0x1ffff becomes 0xfffe and matches, while
    // 0x1fffd becomes 0xfffc and does not.
    if ((code & 0xfffe) == 0xfffe)  // U+FFFE, U+FFFF and their likes in every plane
        return true;
    for (const CodeRange& range : Unseen) {
        if (code >= range.first && code <= range.last)
            return true;
    }
    return false;
}

// At least four hexadecimal digits, as in "U+00AD". The longest result for a Unicode character,
// "U+10FFFF", fits the buffer easily.
std::string CodePoint(char32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
    return text;
}

// Well-formed UTF-8 with no control character and nothing unseen: a name shown on a tile, in
// captions and saved pictures, and kept as a key of the user's configuration.
std::optional<std::string> ShowableNameProblem(std::string_view name) {
    // The name must not be empty, since front() and back() are undefined on an empty view;
    // BenchNameProblem tests that first. Only the plain space needs this test at the ends, as the
    // other blanks in the table are refused anywhere.
    if (name.front() == ' ' || name.back() == ' ')
        return "espace au début ou à la fin du nom";
    std::size_t k = 0;
    while (k < name.size()) {
        const auto lead = static_cast<unsigned char>(name[k]);
        if (lead < 0x20 || lead == 0x7f)
            return "caractère de contrôle dans le nom";
        // A lead below 0x80 keeps length 1. The last branch catches what cannot start a character:
        // continuation bytes, 0xc0, 0xc1 and everything from 0xf5 up.
        std::size_t length = 1;
        if (lead >= 0xc2 && lead <= 0xdf)
            length = 2;
        else if (lead >= 0xe0 && lead <= 0xef)
            length = 3;
        else if (lead >= 0xf0 && lead <= 0xf4)
            length = 4;
        else if (lead >= 0x80)
            return "nom qui n'est pas de l'UTF-8 valide";
        if (k + length > name.size())
            return "nom qui n'est pas de l'UTF-8 valide";
        // For "é", bytes c3 a9, the mask 0x1f leaves 3, and the loop makes it (3 << 6) | 0x29 =
        // 0xe9.
        char32_t code = length == 1 ? lead : lead & (0x7f >> length);
        for (std::size_t c = 1; c < length; ++c) {
            const auto next = static_cast<unsigned char>(name[k + c]);
            if ((next & 0xc0) != 0x80)
                return "nom qui n'est pas de l'UTF-8 valide";
            code = (code << 6) | (next & 0x3f);
        }
        // Overlong forms, surrogates, beyond Unicode, and the C1 controls.
        const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        // `least` is indexed by the length in bytes: a two-byte form must reach 0x80, a three-byte
        // one 0x800. A value below that had a shorter encoding, and accepting it would let two
        // byte sequences stand for one name.
        if (code < least[length] || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff)
            return "nom qui n'est pas de l'UTF-8 valide";
        // These controls take two bytes in UTF-8, so the test on the lead byte cannot see them.
        if (code >= 0x80 && code <= 0x9f)
            return "caractère de contrôle dans le nom";
        if (IsUnseen(code))
            return "caractère invisible ou trompeur (" + CodePoint(code) + ") dans le nom";
        k += length;
    }
    return std::nullopt;
}

// The size is compared first because the subtraction would wrap round for a text shorter than
// `end`.
bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

// With the prefix "labo", "labo/banc1/mesures" leaves "/banc1/mesures", then "/banc1" once the
// ending is cut, and finally the name "banc1" with the kind Measurements.
std::optional<BenchTopic> SplitBenchTopic(std::string_view topic, std::string_view prefix) {
    // The character after the prefix must be a slash, otherwise "labo2/banc1/mesures" would pass
    // for a topic under "labo". The size test comes first so that this character exists.
    if (topic.size() <= prefix.size() + 1 || topic.substr(0, prefix.size()) != prefix ||
        topic[prefix.size()] != '/')
        return std::nullopt;
    std::string_view rest = topic.substr(prefix.size());  // "/NAME/mesures"
    MessageKind kind;
    if (EndsWith(rest, MeasurementsTopic)) {
        kind = MessageKind::Measurements;
        rest.remove_suffix(std::string_view(MeasurementsTopic).size());
    } else if (EndsWith(rest, StateTopic)) {
        kind = MessageKind::State;
        rest.remove_suffix(std::string_view(StateTopic).size());
    } else {
        return std::nullopt;
    }
    rest.remove_prefix(1);
    if (BenchNameProblem(rest))
        return std::nullopt;
    return BenchTopic{rest, kind};
}

std::optional<std::string> BenchNameProblem(std::string_view name) {
    // Must stay ahead of ShowableNameProblem, which reads the first and last characters.
    if (name.empty())
        return "nom de banc vide";
    // The limit counts bytes, not characters: an "é" takes two.
    if (name.size() > MaxBenchNameBytes)
        return "nom de banc de " + std::to_string(name.size()) + " octets (" +
               std::to_string(MaxBenchNameBytes) + " au plus)";
    // In MQTT "/" separates topic levels, and "+" and "#" are wildcards in subscriptions, so a
    // name holding one could not stand as a single level.
    if (name.find_first_of("/+#") != std::string_view::npos)
        return "nom de banc avec « / », « + » ou « # »";
    if (auto problem = ShowableNameProblem(name))
        return "nom de banc refusé : " + *problem;
    return std::nullopt;
}

// Explains a refusal by SplitBenchTopic; a topic that it accepts has no problem. A bad name is
// reported in preference to the general message.
std::optional<std::string> BenchTopicProblem(std::string_view topic, std::string_view prefix) {
    if (SplitBenchTopic(topic, prefix))
        return std::nullopt;
    const bool ours = topic.size() > prefix.size() + 1 &&
                      topic.substr(0, prefix.size()) == prefix && topic[prefix.size()] == '/';
    const auto lastSlash = topic.rfind('/');
    // A last slash that is the prefix's own leaves no level to take as a name.
    if (!ours || lastSlash <= prefix.size())
        return "sujet hors de ceux d'un banc";
    // Everything between the prefix's slash and the last one: in "labo/banc1/autre" it starts at 5
    // and runs for 10 - 4 - 1 = 5 characters, "banc1". In "labo/a/b/mesures" it is "a/b", which is
    // refused for its slash.
    const std::string_view name = topic.substr(prefix.size() + 1, lastSlash - prefix.size() - 1);
    if (auto problem = BenchNameProblem(name))
        return problem;
    // The name is acceptable, so the last level is what does not fit.
    return "sujet hors de ceux d'un banc";
}

// The recorder's exact form is tried first. If it is refused, for its size, spacing, key order or
// anything else, the general reader starts again from the first byte with a Measurement of its
// own, so nothing half read carries over.
std::optional<Measurement> ReadMeasurement(std::string_view json) {
    if (auto m = ReadRecorderMeasurement(json))
        return m;
    return ReadMeasurementJson(json);
}

std::optional<Measurement> ReadRecorderMeasurement(std::string_view json) {
    if (json.size() > MaxMeasurementBytes)
        return std::nullopt;
    Cursor in(json);
    if (!in.Expect("{\"heure\":\""))
        return std::nullopt;
    const auto time = ReadIsoTime(in);
    if (!time || !in.Expect("\",\"canaux\":["))
        return std::nullopt;
    Measurement m;
    m.EpochSeconds = time->EpochSeconds;
    m.OffsetMinutes = time->OffsetMinutes;
    for (int channel = 0; channel < ChannelCount; ++channel) {
        // Channels must come in order from 0, which makes a separate check for duplicates or gaps
        // needless. A failed Digits gives an empty optional, which compares unequal to every
        // channel number.
        if (!(channel == 0 || in.Expect(",")) || !in.Expect("{\"canal\":") ||
            in.Digits(1) != channel || !in.Expect(",\"tension\":"))
            return std::nullopt;
        const auto volts = in.Volts();
        if (!volts || !in.Expect(",\"mesure\":"))
            return std::nullopt;
        const auto measured = in.Boolean();
        if (!measured || !in.Expect("}"))
            return std::nullopt;
        m.Volts[static_cast<std::size_t>(channel)] = *volts;
        m.Measured[static_cast<std::size_t>(channel)] = *measured;
    }
    if (!in.Expect("]}") || !in.AtEnd())
        return std::nullopt;
    return m;
}

// The payload must match one of the writer's texts byte for byte; a different case, an added space
// or a newline gives nullopt.
std::optional<PublishedState> ReadState(std::string_view payload) {
    if (payload == StateOnline)
        return PublishedState::Online;
    if (payload == StateOffline)
        return PublishedState::Offline;
    if (payload == StateStopped)
        return PublishedState::Stopped;
    if (payload == StateDeviceAbsent)
        return PublishedState::DeviceAbsent;
    if (payload == StateBoardSilent)
        return PublishedState::BoardSilent;
    if (payload == StateClockWrong)
        return PublishedState::ClockWrong;
    return std::nullopt;
}

}  // namespace morvane
