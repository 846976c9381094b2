// Limits under "seuils/BENCH/canalN/min|max|bande|duree", numbers as the settings store them (no
// locale).
#include "labo/threshold_store.h"

#include <QString>
#include <algorithm>
#include <cmath>

namespace morvane {
namespace {

const QString kGroup = QStringLiteral("seuils");

QString ChannelKey(int channel) {
    return QStringLiteral("canal%1").arg(channel);
}

std::optional<double> Read(QSettings& settings, const QString& key) {
    if (!settings.contains(key))
        return std::nullopt;
    bool ok = false;
    const double value = settings.value(key).toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

void Write(QSettings& settings, const QString& key, const std::optional<double>& value) {
    if (value)
        settings.setValue(key, *value);
    else
        settings.remove(key);
}

}  // namespace

void ThresholdStore::LoadInto(Lab& lab) const {
    settings_.beginGroup(kGroup);
    for (const QString& bench : settings_.childGroups()) {
        settings_.beginGroup(bench);
        for (int c = 0; c < ChannelCount; ++c) {
            Limits limits{Read(settings_, ChannelKey(c) + "/min"),
                          Read(settings_, ChannelKey(c) + "/max")};
            if (const auto band = Read(settings_, ChannelKey(c) + "/bande"); band && *band >= 0)
                limits.DeadBandVolts = *band;
            if (const auto held = Read(settings_, ChannelKey(c) + "/duree"); held && *held >= 0)
                limits.MinimumSeconds = static_cast<std::int64_t>(std::min(*held, 86400.0));
            if (limits.Min || limits.Max)
                lab.SetLimits(bench.toStdString(), c, limits);
        }
        settings_.endGroup();
    }
    settings_.endGroup();
}

void ThresholdStore::Save(std::string_view bench, int channel, const Limits& limits) {
    settings_.beginGroup(kGroup);
    settings_.beginGroup(QString::fromUtf8(bench.data(), static_cast<qsizetype>(bench.size())));
    Write(settings_, ChannelKey(channel) + "/min", limits.Min);
    Write(settings_, ChannelKey(channel) + "/max", limits.Max);
    const bool any = limits.Min || limits.Max;
    Write(settings_, ChannelKey(channel) + "/bande",
          any ? std::optional<double>(limits.DeadBandVolts) : std::nullopt);
    Write(settings_, ChannelKey(channel) + "/duree",
          any ? std::optional<double>(static_cast<double>(limits.MinimumSeconds)) : std::nullopt);
    settings_.endGroup();
    settings_.endGroup();
    settings_.sync();
}

}  // namespace morvane
