// Limits under "seuils/BENCH/canalN/min|max|bande|duree", numbers as the settings store them (no
// locale).
#include "labo/threshold_store.h"

#include <QString>
#include <algorithm>
#include <cmath>

namespace morvane {
namespace {

// Moves alarm limits between a QSettings store and the Lab model. Loading takes the general
// patterns first, then each bench's own limits; a channel reaches the model only if it has a
// minimum or a maximum. Saving goes the other way, removes the keys that no longer apply, and ends
// with a sync. Each method moves the current group of the shared QSettings, so every begin needs
// its matching end, or later keys land under the wrong path.
const QString kGroup = QStringLiteral("seuils");
const QString kGeneral = QStringLiteral("seuils-generaux");

QString ChannelKey(int channel) {
    return QStringLiteral("canal%1").arg(channel);
}

std::optional<double> Read(QSettings& settings, const QString& key) {
    if (!settings.contains(key))
        return std::nullopt;
    bool ok = false;
    const double value = settings.value(key).toDouble(&ok);
    // Text such as "nan" or "inf" converts without error, so the finite test is needed too; either
    // way the key counts as absent.
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

void Write(QSettings& settings, const QString& key, const std::optional<double>& value) {
    if (value)
        settings.setValue(key, *value);
    else
        settings.remove(key);
}

Limits ReadLimits(QSettings& settings, int c) {
    Limits limits{Read(settings, ChannelKey(c) + "/min"), Read(settings, ChannelKey(c) + "/max")};
    if (const auto band = Read(settings, ChannelKey(c) + "/bande"); band && *band >= 0)
        limits.DeadBandVolts = *band;
    // A missing or negative duration keeps the default of Limits. The cap at one day comes before
    // the cast, since converting a huge double to an integer is undefined: 1e30 gives 86400, and
    // 59.9 gives 59.
    if (const auto held = Read(settings, ChannelKey(c) + "/duree"); held && *held >= 0)
        limits.MinimumSeconds = static_cast<std::int64_t>(std::min(*held, 86400.0));
    return limits;
}

void WriteLimits(QSettings& settings, int channel, const Limits& limits) {
    Write(settings, ChannelKey(channel) + "/min", limits.Min);
    Write(settings, ChannelKey(channel) + "/max", limits.Max);
    // Without a bound, the band and duration go as well, so clearing a channel leaves none of its
    // four keys.
    const bool any = limits.Min || limits.Max;
    Write(settings, ChannelKey(channel) + "/bande",
          any ? std::optional<double>(limits.DeadBandVolts) : std::nullopt);
    Write(settings, ChannelKey(channel) + "/duree",
          any ? std::optional<double>(static_cast<double>(limits.MinimumSeconds)) : std::nullopt);
}

void LoadGeneralInto(QSettings& settings, Lab& lab) {
    const int count = settings.beginReadArray(kGeneral);
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        const std::string pattern = settings.value("motif").toString().toStdString();
        // An entry without a pattern is skipped whole, by the loop condition.
        for (int c = 0; c < ChannelCount && !pattern.empty(); ++c) {
            const Limits limits = ReadLimits(settings, c);
            if (limits.Min || limits.Max)
                lab.SetGeneralLimits(pattern, c, limits);
        }
    }
    settings.endArray();
}

}  // namespace

void ThresholdStore::SaveGeneral(const std::vector<GeneralLimits>& general) {
    // Emptied before rewriting: going from five patterns to three would otherwise leave the last
    // two entries in the store.
    settings_.remove(kGeneral);
    settings_.beginWriteArray(kGeneral, static_cast<int>(general.size()));
    int i = 0;
    for (const GeneralLimits& g : general) {
        settings_.setArrayIndex(i++);
        settings_.setValue("motif", QString::fromStdString(g.Pattern));
        for (int c = 0; c < ChannelCount; ++c)
            WriteLimits(settings_, c, g.Limits[static_cast<std::size_t>(c)]);
    }
    settings_.endArray();
    settings_.sync();
}

void ThresholdStore::LoadInto(Lab& lab) const {
    LoadGeneralInto(settings_, lab);
    settings_.beginGroup(kGroup);
    // The names are listed once, before the loop enters a bench's group.
    for (const QString& bench : settings_.childGroups()) {
        settings_.beginGroup(bench);
        for (int c = 0; c < ChannelCount; ++c) {
            const Limits limits = ReadLimits(settings_, c);
            if (limits.Min || limits.Max)
                lab.SetLimits(bench.toStdString(), c, limits);
        }
        settings_.endGroup();
    }
    settings_.endGroup();
}

// Touches this channel only; the bench's other channels keep their keys.
void ThresholdStore::Save(std::string_view bench, int channel, const Limits& limits) {
    settings_.beginGroup(kGroup);
    settings_.beginGroup(QString::fromUtf8(bench.data(), static_cast<qsizetype>(bench.size())));
    WriteLimits(settings_, channel, limits);
    settings_.endGroup();
    settings_.endGroup();
    settings_.sync();
}

}  // namespace morvane
