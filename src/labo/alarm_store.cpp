// Alarm rows under "alarmes/N/...", numbers and times as the settings store them (no locale).
#include "labo/alarm_store.h"

#include <QString>
#include <cmath>

namespace morvane {
namespace {

// Saves the pending alarms as a settings array and rebuilds them, checking each row on the way in.
// Save replaces the whole array and syncs at once; Load returns the rows in stored order, without
// those that fail a check. Both use the same keys, so a key renamed in one must be renamed in the
// other.
const QString kArray = QStringLiteral("alarmes");

}  // namespace

std::vector<Alarm> AlarmStore::Load() const {
    std::vector<Alarm> rows;
    const int count = settings_.beginReadArray(kArray);
    for (int i = 0; i < count; ++i) {
        settings_.setArrayIndex(i);
        Alarm row;
        row.Bench = settings_.value("banc").toString().toStdString();
        // Gathers the verdict of the required fields, while `read` holds only the latest
        // conversion.
        bool ok = !row.Bench.empty();
        bool read = false;
        row.Channel = settings_.value("canal").toInt(&read);
        ok = ok && read && row.Channel >= StateChannel && row.Channel < ChannelCount;
        if (row.IsState()) {
            const int state = settings_.value("etat").toInt(&read);
            // Both bounds are excluded: neither Online nor Unknown is accepted as an alarm's
            // state.
            ok = ok && read && state > static_cast<int>(BenchStatus::Online) &&
                 state < static_cast<int>(BenchStatus::Unknown);
            row.State = static_cast<BenchStatus>(state);
            row.DelaySeconds = settings_.value("delai").toLongLong();
            // A state's alarm has no voltage, so whatever is stored under these two keys is
            // ignored.
            row.Volts = row.Limit = std::nan("");
        } else {
            row.Volts = settings_.value("valeur").toDouble(&read);
            ok = ok && read;
            row.Limit = settings_.value("seuil").toDouble(&read);
            ok = ok && read && std::isfinite(row.Limit);
        }
        row.Above = settings_.value("au_dessus").toBool();
        row.EpochSeconds = settings_.value("premiere").toLongLong(&read);
        ok = ok && read;
        row.OffsetMinutes = settings_.value("premiere_decalage").toInt();
        // A missing last time falls back to the first one, and a missing count to 1, without
        // rejecting the row.
        row.LastEpochSeconds =
            settings_.value("derniere", qlonglong(row.EpochSeconds)).toLongLong();
        row.LastOffsetMinutes = settings_.value("derniere_decalage", row.OffsetMinutes).toInt();
        row.Count = settings_.value("fois", 1).toULongLong();
        if (ok)
            rows.push_back(std::move(row));  // a row edited by hand into nonsense is left out
    }
    settings_.endArray();
    return rows;
}

void AlarmStore::Save(const std::deque<Alarm>& rows) {
    // Clears the old rows first: going from three alarms to one would otherwise leave the keys of
    // the other two behind.
    settings_.remove(kArray);
    settings_.beginWriteArray(kArray, static_cast<int>(rows.size()));
    int i = 0;
    for (const Alarm& row : rows) {
        settings_.setArrayIndex(i++);
        settings_.setValue("banc", QString::fromStdString(row.Bench));
        settings_.setValue("canal", row.Channel);
        if (row.IsState()) {
            settings_.setValue("etat", static_cast<int>(row.State));
            settings_.setValue("delai", qlonglong(row.DelaySeconds));
        }
        settings_.setValue("valeur", row.Volts);
        settings_.setValue("seuil", row.Limit);
        settings_.setValue("au_dessus", row.Above);
        settings_.setValue("premiere", qlonglong(row.EpochSeconds));
        settings_.setValue("premiere_decalage", row.OffsetMinutes);
        settings_.setValue("derniere", qlonglong(row.LastEpochSeconds));
        settings_.setValue("derniere_decalage", row.LastOffsetMinutes);
        settings_.setValue("fois", qulonglong(row.Count));
    }
    settings_.endArray();
    // Written out now rather than when the event loop next gets to it, so a crash just after loses
    // nothing.
    settings_.sync();
}

}  // namespace morvane
