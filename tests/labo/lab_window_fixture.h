// A lab window on Qt's offscreen platform with the test's own clocks and a temporary user
// configuration, fed with the recorder's ticks for any bench name.
#pragma once

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDateTime>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimeZone>
#include <cstdio>
#include <memory>
#include <string>

#include "labo/lab_window.h"
#include "support/qt_app.h"

namespace morvane::testing {

constexpr std::int64_t WindowT0 = 1797426235;  // 2026-12-16 13:03:55 UTC

// A tick at WindowT0 + `second` with channel 0 at `volts0` and the others at fixed values.
inline std::string WindowTick(std::int64_t second, double volts0) {
    const std::int64_t t = WindowT0 + second;
    const QString heure = QDateTime::fromSecsSinceEpoch(t, QTimeZone::utc())
                              .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss+00:00"));
    char json[700];
    std::snprintf(json, sizeof json,
                  "{\"heure\":\"%s\",\"canaux\":[{\"canal\":0,\"tension\":%.3f,\"mesure\":true},"
                  "{\"canal\":1,\"tension\":1.000,\"mesure\":true},"
                  "{\"canal\":2,\"tension\":2.000,\"mesure\":true},"
                  "{\"canal\":3,\"tension\":3.000,\"mesure\":true},"
                  "{\"canal\":4,\"tension\":4.000,\"mesure\":true},"
                  "{\"canal\":5,\"tension\":5.000,\"mesure\":true},"
                  "{\"canal\":6,\"tension\":0.500,\"mesure\":true}]}",
                  heure.toStdString().c_str(), volts0);
    return json;
}

inline QString AccessibleTextOf(QObject* object, QAccessible::Text kind) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
    return face ? face->text(kind) : QString();
}

class LabWindowFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        EnsureApplication();
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        window = MakeWindow();
    }
    std::unique_ptr<LabWindow> MakeWindow() {
        auto made = std::make_unique<LabWindow>("labo", "127.0.0.1:1883", settings);
        made->Clock = [this] { return nowMs; };
        made->WallClock = [this] { return wallClock; };
        return made;
    }
    void Send(const std::string& bench, std::int64_t second, double volts0) {
        nowMs = second * 1000;
        window->Receive("labo/" + bench + "/mesures", WindowTick(second, volts0));
    }
    // Limits on channel 0 that raise an alarm at the first tick beyond.
    void AlarmAtOnce(const std::string& bench, double max) {
        window->Model().SetLimits(bench, 0, Limits{std::nullopt, max, 0.0, 0});
    }

    QTemporaryDir dir;
    QSettings settings{dir.filePath("labo.conf"), QSettings::IniFormat};
    std::int64_t nowMs = 0;
    QDateTime wallClock = QDateTime::fromSecsSinceEpoch(WindowT0 + 3600, QTimeZone::utc());
    std::unique_ptr<LabWindow> window;
};

}  // namespace morvane::testing
