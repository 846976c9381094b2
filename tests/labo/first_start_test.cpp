// The first start offscreen: the dialog checks the answers and writes the user's configuration
// (mode 0600) that the next start finds and reads; and the options it and the command line share.
#include "labo/first_start.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <iterator>

#include "labo/labo_options.h"
#include "support/mosquitto_broker.h"
#include "support/qt_app.h"

namespace morvane {
namespace {

// The tests answer the first-start dialog as a user would, then load the options from the file it
// wrote and compare the two. Each test has a temporary directory of its own as XDG_CONFIG_HOME,
// and this is what ties the steps together: the path given to the dialog and the lookup made for a
// start without arguments both resolve inside it. Refusals are checked twice, by their text and by
// the absence of a file. The last test hands the written file to the real program and reads the
// broker's log to see what it subscribed to.
class FirstStartTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::EnsureApplication();
        ASSERT_TRUE(dir.isValid());
        // Must come before any call that works out the configuration path; otherwise the test
        // would read and write the real user's settings.
        qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
        // The second line is there to be left out: the password loaded later must be "mot de
        // passe" alone, without the line break.
        std::ofstream(Path("secret")) << "mot de passe\nignoré\n";
    }
    // The environment belongs to the whole process, and this test's directory is deleted with the
    // fixture, so the variable must not outlive it.
    void TearDown() override { qunsetenv("XDG_CONFIG_HOME"); }
    std::string Path(const char* name) const { return dir.filePath(name).toStdString(); }

    QTemporaryDir dir;
};

TEST_F(FirstStartTest, DialogWritesAConfigurationTheNextStartReads) {
    // A machine may have a site-wide file in /etc, so either no default or that file is accepted
    // here. Once the dialog has saved, the user's own file is expected to come first.
    ASSERT_TRUE(DefaultLaboArguments().empty() ||
                DefaultLaboArguments()[1] == "/etc/morvane/labo.conf");
    const std::string path = UserLaboConfigPath();
    EXPECT_EQ(path, Path("morvane/labo.conf"));
    FirstStartDialog dialog(path);
    dialog.BrokerEdit().setText("courtier.labo:1884");
    EXPECT_EQ(dialog.PrefixEdit().text(), "labo");
    dialog.UserEdit().setText("lecteur");
    dialog.PasswordFileEdit().setText(QString::fromStdString(Path("absent")));
    dialog.SaveButton().click();
    // Rejected is also the result of a dialog nobody has answered, so this only shows that it was
    // not accepted; the missing file below shows that nothing was written.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(dialog.Message().text().startsWith("Non enregistré : "))
        << dialog.Message().text().toStdString();
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));

    dialog.PasswordFileEdit().setText(QString::fromStdString(Path("secret")));
    dialog.SaveButton().click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << dialog.Message().text().toStdString();
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions: read and write
    // for the owner, nothing for the others, since the file names the broker's account.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The next start, with no arguments, finds it and reads the same settings.
    const std::vector<std::string> args = DefaultLaboArguments();
    ASSERT_EQ(args, (std::vector<std::string>{"--config", path}));
    const LoadedLaboOptions loaded = LoadLaboOptions(args);
    ASSERT_TRUE(loaded.options) << loaded.error;
    // "courtier.labo:1884" was typed as one answer and comes back as a host and a port.
    EXPECT_EQ(loaded.options->Broker.Host, "courtier.labo");
    EXPECT_EQ(loaded.options->Broker.Port, 1884);
    EXPECT_EQ(loaded.options->Broker.Topic, "labo");
    EXPECT_EQ(loaded.options->Broker.User, "lecteur");
    EXPECT_EQ(loaded.mqttPassword, "mot de passe");
}

TEST_F(FirstStartTest, AnswersRefusedWithTheirReason) {
    // Each case breaks one rule. In the fourth, the line break inside the prefix would put a
    // second "mqtt" setting into the file if it were written as typed.
    const struct {
        FirstStartAnswers answers;
        const char* reason;
    } cases[] = {
        {{"", "labo", "", "", "", "", ""}, "adresse du courtier manquante"},
        {{"courtier", "", "", "", "", "", ""}, "préfixe des bancs manquant, par exemple labo"},
        {{"courtier", "labo", "", Path("secret"), "", "", ""},
         "--mqtt-password-file demande --mqtt-user"},
        {{"courtier", "labo\nmqtt = ailleurs", "", "", "", "", ""}, "plusieurs lignes"},
        {{"courtier", "labo", "", "", Path("absent.pem"), "", ""}, "absent.pem"},
    };
    for (const auto& c : cases) {
        const std::string error = SaveFirstStart(c.answers, Path("morvane/labo.conf"));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    // All the cases aim at the same path, so this one check after the loop covers every refusal.
    EXPECT_FALSE(QFile::exists(dir.filePath("morvane/labo.conf")));
}

// The dialog names its own fields in a refusal, not the options behind them; it shows its
// examples whole and offers the alarm command and the benches shown.
TEST_F(FirstStartTest, DialogNamesItsFieldsAndOffersTheAlarmCommandAndTheBenches) {
    FirstStartDialog dialog(UserLaboConfigPath());
    // The layout gives the fields their real widths only once the dialog is shown and its events
    // are handled; measured earlier, they would mean nothing.
    dialog.show();
    QCoreApplication::processEvents();
    for (QLineEdit* edit : dialog.findChildren<QLineEdit*>()) {
        const QString hint = edit->placeholderText();
        EXPECT_GE(edit->width(), edit->fontMetrics().horizontalAdvance(hint) + 8)
            << hint.toStdString();
    }
    dialog.BrokerEdit().setText("courtier.labo");
    dialog.PasswordFileEdit().setText(QString::fromStdString(Path("secret")));
    dialog.SaveButton().click();
    EXPECT_EQ(dialog.Message().text(),
              "Non enregistré : « Fichier du mot de passe » demande "
              "« Utilisateur »")
        << dialog.Message().text().toStdString();
    // Removes the first reason for refusal, so that the alarm command is the only wrong answer
    // left.
    dialog.PasswordFileEdit().clear();
    dialog.AlarmCommandEdit().setText("prevenir");
    dialog.SaveButton().click();
    EXPECT_TRUE(dialog.Message().text().startsWith(
        "Non enregistré : « Commande d'alarme » : « prevenir » n'est pas le chemin complet"))
        << dialog.Message().text().toStdString();
    // Option names start with "--", so none may show in the message.
    EXPECT_EQ(dialog.Message().text().indexOf("--"), -1);
    dialog.AlarmCommandEdit().setText("/bin/true");
    dialog.BenchesEdit().setText("banc1, salle-b-*");
    dialog.SaveButton().click();
    ASSERT_EQ(dialog.result(), QDialog::Accepted) << dialog.Message().text().toStdString();
    const LoadedLaboOptions loaded = LoadLaboOptions(DefaultLaboArguments());
    ASSERT_TRUE(loaded.options) << loaded.error;
    EXPECT_EQ(loaded.options->AlarmCommand, "/bin/true");
    EXPECT_EQ(loaded.options->Benches, (std::vector<std::string>{"banc1", "salle-b-*"}));
}

TEST_F(FirstStartTest, TopicExampleIsAPrefixAndTheAlarmCommandIsAFullPath) {
    const LoadedLaboOptions noTopic = LoadLaboOptions({"--mqtt", "courtier"});
    EXPECT_NE(noTopic.error.find("par exemple labo"), std::string::npos) << noTopic.error;
    EXPECT_EQ(noTopic.error.find("labo/banc1"), std::string::npos) << noTopic.error;

    const std::string script = Path("alarme.sh");
    std::ofstream(script) << "#!/bin/sh\n";
    // The script exists but was created without execute permission, "true" is not a full path, and
    // Path("") is the temporary directory itself; only /bin/true is an executable file given in
    // full.
    const struct {
        std::string value;
        bool taken;
    } commands[] = {{"/bin/true", true}, {script, false}, {"true", false}, {Path(""), false}};
    for (const auto& c : commands) {
        const LoadedLaboOptions loaded =
            LoadLaboOptions({"--mqtt", "courtier", "--topic", "labo", "--alarm-command", c.value});
        EXPECT_EQ(loaded.options.has_value(), c.taken) << c.value << " " << loaded.error;
        if (loaded.options) {
            EXPECT_EQ(loaded.options->AlarmCommand, c.value);
        }
    }
    // And from a configuration file.
    std::ofstream(Path("labo.conf"))
        << "mqtt = courtier\ntopic = labo\nalarm-command = /bin/true\n";
    const LoadedLaboOptions fromFile = LoadLaboOptions({"--config", Path("labo.conf")});
    ASSERT_TRUE(fromFile.options) << fromFile.error;
    EXPECT_EQ(fromFile.options->AlarmCommand, "/bin/true");
}

// The real program started with no arguments after the dialog: it reads the file and subscribes
// to the prefix on the broker written there.
TEST_F(FirstStartTest, TheProgramStartedAgainReadsWhatTheDialogWrote) {
    testing::MosquittoBroker broker;
    ASSERT_TRUE(broker.Start());
    FirstStartDialog dialog(UserLaboConfigPath());
    dialog.BrokerEdit().setText(QStringLiteral("127.0.0.1:%1").arg(broker.Port()));
    dialog.PrefixEdit().setText("site-b");
    dialog.SaveButton().click();
    ASSERT_EQ(dialog.result(), QDialog::Accepted) << dialog.Message().text().toStdString();

    QProcess labo;
    // The child gets its own copy of the environment, with HOME moved as well, so that it finds no
    // other settings, and needs no screen.
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", dir.path());
    env.insert("HOME", dir.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    labo.setProcessEnvironment(env);
    labo.start(MORVANE_LABO_EXE, {});
    ASSERT_TRUE(labo.waitForStarted(30000));
    // The log is read afresh at each poll. The filter sought is the saved prefix followed by
    // "/+/mesures", which shows that both the address and the prefix were read back.
    const auto subscribed = [&] {
        std::ifstream log(broker.Folder() + "/mosquitto.log");
        const std::string text{std::istreambuf_iterator<char>(log), {}};
        return text.find("site-b/+/mesures") != std::string::npos;
    };
    const bool seen = QTest::qWaitFor(subscribed, 20000);
    // Ended before the check, so that a failure leaves no program running and its whole error
    // output can be shown.
    labo.kill();
    labo.waitForFinished(5000);
    EXPECT_TRUE(seen) << labo.readAllStandardError().toStdString();
}

}  // namespace
}  // namespace morvane
