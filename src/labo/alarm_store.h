// The alarms not yet acknowledged, kept in the user's configuration so that a restart (or a
// crash, or a power cut) does not acknowledge them silently.
#pragma once

#include <QSettings>
#include <deque>
#include <vector>

#include "labo/model/alarm_book.h"

namespace morvane {

class AlarmStore {
  public:
    explicit AlarmStore(QSettings& settings) : settings_(settings) {}
    std::vector<Alarm> Load() const;
    void Save(const std::deque<Alarm>& rows);

  private:
    QSettings& settings_;
};

}  // namespace morvane
