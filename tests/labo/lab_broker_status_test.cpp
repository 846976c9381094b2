// The broker's answers as the lab window and its log tell them, against a real mosquitto that
// the test starts on 127.0.0.1 with a password file: a refused password reads as refused.
#include <gtest/gtest.h>

#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <mutex>
#include <string>
#include <vector>

#include "lab_test_support.h"
#include "labo/lab_feed.h"
#include "labo/lab_window.h"
#include "support/mosquitto_broker.h"
#include "support/qt_app.h"

namespace morvane {
namespace {

using testing::MosquittoBroker;

// The test gives the window's feed a wrong password and reads the refusal in two places, the
// status label and the log. KeptLog stores each event as a line and gives them back as one text;
// both sides take the same mutex, so events may arrive from another thread while the test reads.
// The label is polled until the refusal shows, and the other checks then look at the state it
// left.
class KeptLog final : public EventLog {
  public:
    void Event(std::string_view text) override {
        std::lock_guard lock(mutex);
        lines.emplace_back(text);
    }
    std::string All() {
        std::lock_guard lock(mutex);
        std::string all;
        for (const std::string& line : lines)
            all += line + "\n";
        return all;
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

TEST(LabBrokerStatus, ARefusedPasswordReadsAsRefusedAndTheReaderSpeaksOfNoWaitingMessages) {
    testing::EnsureApplication();
    // The broker knows one account, "lecteur" with "bon"; the feed below uses the right name with
    // another password, so only the password can be at fault.
    MosquittoBroker broker(MosquittoBroker::Options{{{"lecteur", "bon"}}});
    ASSERT_TRUE(broker.Start());
    QTemporaryDir dir;
    QSettings settings(dir.filePath("labo.conf"), QSettings::IniFormat);
    const QString where = QStringLiteral("127.0.0.1:%1").arg(broker.Port());
    LabWindow window("labo", where, settings);
    MqttSettings mqtt = testing::LocalBroker(broker.Port());
    mqtt.User = "lecteur";
    mqtt.Password = "mauvais";
    KeptLog log;
    LabFeed feed(mqtt, log, window);
    ASSERT_TRUE(feed.Start());
    QLabel& status = window.BrokerStatus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return status.text().contains("refus"); }, 20000))
        << status.text().toStdString();
    EXPECT_TRUE(status.text().contains("mot de passe")) << status.text().toStdString();
    // The broker did answer, so the label must not call it unreachable or promise a new attempt
    // soon; the regular retry is told in the log alone.
    EXPECT_FALSE(status.text().contains("injoignable")) << status.text().toStdString();
    EXPECT_FALSE(status.text().contains("nouvel essai bientôt")) << status.text().toStdString();
    EXPECT_NE(log.All().find("nouvel essai régulier"), std::string::npos) << log.All();
    EXPECT_EQ(log.All().find("attendent"), std::string::npos) << log.All();
}

}  // namespace
}  // namespace morvane
