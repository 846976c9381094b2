// Thresholds kept in the user's configuration, so that they are there again at the next start.
#pragma once

#include <QSettings>
#include <string_view>

#include "labo/model/lab_model.h"

namespace morvane {

class ThresholdStore {
  public:
    explicit ThresholdStore(QSettings& settings) : settings_(settings) {}
    // Every kept limit into the model, for benches seen or not yet seen.
    void LoadInto(Lab& lab) const;
    void Save(std::string_view bench, int channel, const Limits& limits);
    // The general thresholds, all of them, under "seuils-generaux/N/motif" and ".../canalK/...".
    void SaveGeneral(const std::vector<GeneralLimits>& general);

  private:
    QSettings& settings_;
};

}  // namespace morvane
