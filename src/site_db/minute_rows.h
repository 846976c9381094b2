// A bench's ticks as the archive keeps them: one row per bench and minute holding up to sixty
// ticks, the minute's and the hour's statistics, and the texts that PostgreSQL exchanges.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::site_db {

inline constexpr int kChannels = 7;
inline constexpr int kSlots = 60;  // one tick a second

// One tick: a second since 1970 UTC and seven values in millivolts. A value the recorder never
// measured has no number (its bit of `known` is clear); one held from an earlier period has a
// number but its bit of `measured` is clear.
struct Tick {
    std::int64_t epoch = 0;
    std::array<std::int32_t, kChannels> mv{};
    std::uint8_t measured = 0;
    std::uint8_t known = 0x7f;
    // 0 for the tick of its bench's time line; n for the n-th tick with other values that came
    // for the same second after it.
    std::int32_t arrival = 0;
};

// The same values of the same channels: the same tick, delivered again or read from the data
// file (which cannot tell a held value from a measured one, so the measured bits do not count).
bool SameReading(const Tick& a, const Tick& b);

// Per channel: how many values had a number, their minimum, maximum and sum (millivolts).
struct ChannelStats {
    std::array<std::int32_t, kChannels> n{};
    std::array<std::int32_t, kChannels> lo{};
    std::array<std::int32_t, kChannels> hi{};
    std::array<std::int64_t, kChannels> sum{};

    void Add(const Tick& tick);
    void Add(const ChannelStats& other);
    bool operator==(const ChannelStats&) const = default;
};

inline std::int32_t MinuteOf(std::int64_t epoch) {
    return static_cast<std::int32_t>(epoch >= 0 ? epoch / 60 : (epoch - 59) / 60);
}
inline int SlotOf(std::int64_t epoch) {
    return static_cast<int>(epoch - std::int64_t{MinuteOf(epoch)} * 60);
}
inline std::int32_t HourOf(std::int64_t epoch) {
    return static_cast<std::int32_t>(epoch >= 0 ? epoch / 3600 : (epoch - 3599) / 3600);
}

struct MinuteRow {
    std::int16_t bench = 0;
    std::int32_t minute = 0;
    std::uint64_t present = 0;  // bit s: second s of the minute is there
    std::array<std::int32_t, kChannels * kSlots> mv{};
    std::array<std::uint8_t, kSlots> known{};
    std::array<std::uint8_t, kSlots> measured{};

    bool Has(int slot) const { return (present >> slot & 1) != 0; }
    // Puts the tick in its second unless that second is already there (the first one stays):
    // true when it was added.
    bool Put(const Tick& tick);
    Tick At(int slot) const;
    ChannelStats Stats() const;
};

// PostgreSQL's text forms of the row's columns.
std::string MvArrayText(const MinuteRow& row);
std::string ByteaText(const std::uint8_t* bytes, std::size_t count);
template <typename Int, std::size_t N>
std::string IntArrayText(const std::array<Int, N>& values) {
    std::string text = "{";
    for (std::size_t i = 0; i < N; ++i) {
        if (i > 0)
            text += ',';
        text += std::to_string(values[i]);
    }
    return text + "}";
}

// Reads a one-dimensional integer array's text ("{1,-2,NULL}"); nothing when it is not one.
std::optional<std::vector<std::optional<std::int64_t>>> ParseIntArray(std::string_view text);
// Reads bytea's hex text ("\x00ff"); nothing when it is not one.
std::optional<std::vector<std::uint8_t>> ParseByteaHex(std::string_view text);

// The row stored in the database, from the texts of present, mv and measured; nothing when the
// texts do not hold a row of this shape.
std::optional<MinuteRow> RowFromTexts(std::int16_t bench, std::int32_t minute,
                                      std::string_view present, std::string_view mv,
                                      std::string_view measured);
std::optional<ChannelStats> StatsFromTexts(std::string_view n, std::string_view lo,
                                           std::string_view hi, std::string_view sum);

}  // namespace morvane::site_db
