// Limits under "seuils/BENCH/canalN/min|max", numbers as the settings store them (no locale).
#include "labo/threshold_store.h"

#include <QString>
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
            const Limits limits{Read(settings_, ChannelKey(c) + "/min"),
                                Read(settings_, ChannelKey(c) + "/max")};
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
    settings_.endGroup();
    settings_.endGroup();
    settings_.sync();
}

}  // namespace morvane
