// The minute row's merging, statistics and PostgreSQL texts.
#include "site_db/minute_rows.h"

#include <algorithm>
#include <charconv>

namespace morvane::site_db {

void ChannelStats::Add(const Tick& tick) {
    for (int c = 0; c < kChannels; ++c) {
        if ((tick.known >> c & 1) == 0)
            continue;
        const std::int32_t value = tick.mv[c];
        if (n[c]++ == 0) {
            lo[c] = hi[c] = value;
        } else {
            lo[c] = std::min(lo[c], value);
            hi[c] = std::max(hi[c], value);
        }
        sum[c] += value;
    }
}

void ChannelStats::Add(const ChannelStats& other) {
    for (int c = 0; c < kChannels; ++c) {
        if (other.n[c] == 0)
            continue;
        if (n[c] == 0) {
            lo[c] = other.lo[c];
            hi[c] = other.hi[c];
        } else {
            lo[c] = std::min(lo[c], other.lo[c]);
            hi[c] = std::max(hi[c], other.hi[c]);
        }
        n[c] += other.n[c];
        sum[c] += other.sum[c];
    }
}

bool SameReading(const Tick& a, const Tick& b) {
    const std::uint8_t known = a.known & 0x7f;
    if (known != (b.known & 0x7f))
        return false;
    for (int c = 0; c < kChannels; ++c)
        if ((known >> c & 1) != 0 && a.mv[c] != b.mv[c])
            return false;
    return true;
}

bool MinuteRow::Put(const Tick& tick) {
    const int slot = SlotOf(tick.epoch);
    if (Has(slot))
        return false;
    present |= std::uint64_t{1} << slot;
    for (int c = 0; c < kChannels; ++c)
        mv[slot * kChannels + c] = (tick.known >> c & 1) != 0 ? tick.mv[c] : 0;
    known[slot] = tick.known & 0x7f;
    measured[slot] = tick.measured & tick.known & 0x7f;
    return true;
}

Tick MinuteRow::At(int slot) const {
    Tick tick;
    tick.epoch = std::int64_t{minute} * 60 + slot;
    for (int c = 0; c < kChannels; ++c)
        tick.mv[c] = mv[slot * kChannels + c];
    tick.known = known[slot];
    tick.measured = measured[slot];
    return tick;
}

ChannelStats MinuteRow::Stats() const {
    ChannelStats stats;
    for (int slot = 0; slot < kSlots; ++slot)
        if (Has(slot))
            stats.Add(At(slot));
    return stats;
}

// A second that is absent, or a value never measured, is NULL.
std::string MvArrayText(const MinuteRow& row) {
    std::string text = "{";
    text.reserve(kSlots * kChannels * 6);
    for (int slot = 0; slot < kSlots; ++slot) {
        for (int c = 0; c < kChannels; ++c) {
            if (slot + c > 0)
                text += ',';
            if (row.Has(slot) && (row.known[slot] >> c & 1) != 0)
                text += std::to_string(row.mv[slot * kChannels + c]);
            else
                text += "NULL";
        }
    }
    return text + "}";
}

std::string ByteaText(const std::uint8_t* bytes, std::size_t count) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text = "\\x";
    for (std::size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

std::optional<std::vector<std::optional<std::int64_t>>> ParseIntArray(std::string_view text) {
    if (text.size() < 2 || text.front() != '{' || text.back() != '}')
        return std::nullopt;
    std::vector<std::optional<std::int64_t>> values;
    std::string_view rest = text.substr(1, text.size() - 2);
    if (rest.empty())
        return values;
    while (true) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        if (item == "NULL") {
            values.emplace_back();
        } else {
            std::int64_t value = 0;
            const auto [end, error] =
                std::from_chars(item.data(), item.data() + item.size(), value);
            if (error != std::errc() || end != item.data() + item.size() || item.empty())
                return std::nullopt;
            values.emplace_back(value);
        }
        if (comma == std::string_view::npos)
            return values;
        rest.remove_prefix(comma + 1);
    }
}

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool FitsInt32(std::int64_t value) {
    return value >= INT32_MIN && value <= INT32_MAX;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ParseByteaHex(std::string_view text) {
    if (text.size() < 2 || text.substr(0, 2) != "\\x" || text.size() % 2 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 2; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return bytes;
}

std::optional<MinuteRow> RowFromTexts(std::int16_t bench, std::int32_t minute,
                                      std::string_view present, std::string_view mv,
                                      std::string_view measured) {
    MinuteRow row;
    row.bench = bench;
    row.minute = minute;
    std::int64_t presentBits = 0;
    const auto [end, error] =
        std::from_chars(present.data(), present.data() + present.size(), presentBits);
    if (error != std::errc() || end != present.data() + present.size() || presentBits < 0 ||
        presentBits >= (std::int64_t{1} << kSlots))
        return std::nullopt;
    row.present = static_cast<std::uint64_t>(presentBits);
    const auto values = ParseIntArray(mv);
    const auto flags = ParseByteaHex(measured);
    if (!values || values->size() != row.mv.size() || !flags || flags->size() != kSlots)
        return std::nullopt;
    for (int slot = 0; slot < kSlots; ++slot) {
        row.measured[slot] = (*flags)[slot] & 0x7f;
        for (int c = 0; c < kChannels; ++c) {
            const auto& value = (*values)[slot * kChannels + c];
            if (!value)
                continue;
            if (!FitsInt32(*value))
                return std::nullopt;
            row.mv[slot * kChannels + c] = static_cast<std::int32_t>(*value);
            row.known[slot] |= static_cast<std::uint8_t>(1 << c);
        }
        row.measured[slot] &= row.known[slot];
    }
    return row;
}

std::optional<ChannelStats> StatsFromTexts(std::string_view n, std::string_view lo,
                                           std::string_view hi, std::string_view sum) {
    const auto ns = ParseIntArray(n);
    const auto los = ParseIntArray(lo);
    const auto his = ParseIntArray(hi);
    const auto sums = ParseIntArray(sum);
    for (const auto* values : {&ns, &los, &his, &sums})
        if (!*values || (*values)->size() != kChannels)
            return std::nullopt;
    ChannelStats stats;
    for (int c = 0; c < kChannels; ++c) {
        if (!(*ns)[c] || !(*los)[c] || !(*his)[c] || !(*sums)[c] || !FitsInt32(*(*ns)[c]) ||
            !FitsInt32(*(*los)[c]) || !FitsInt32(*(*his)[c]))
            return std::nullopt;
        stats.n[c] = static_cast<std::int32_t>(*(*ns)[c]);
        stats.lo[c] = static_cast<std::int32_t>(*(*los)[c]);
        stats.hi[c] = static_cast<std::int32_t>(*(*his)[c]);
        stats.sum[c] = *(*sums)[c];
    }
    return stats;
}

}  // namespace morvane::site_db
