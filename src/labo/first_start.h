// The lab view started with no configuration (from its menu entry): a dialog asks for the
// broker and the prefix, checks them and writes the user's configuration file, which the next
// starts read.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;

namespace morvane {

// $XDG_CONFIG_HOME/morvane/labo.conf, or ~/.config/morvane/labo.conf; empty when neither is
// known.
std::string UserLaboConfigPath();
// The arguments of a start with none: the user's configuration, else the site's, else none.
std::vector<std::string> DefaultLaboArguments();

struct FirstStartAnswers {
    std::string Broker;  // "hôte" or "hôte:port"
    std::string Prefix;
    std::string User;          // may be empty
    std::string PasswordFile;  // may be empty
    std::string CaFile;        // may be empty
    std::string AlarmCommand;  // may be empty: a program's full path
    std::string Benches;       // may be empty: names or patterns, separated by commas
};

// The answers checked as the command line would be, then written to `path` (mode 0600, through
// a file renamed into place) and read back; empty on success, else why, in French.
std::string SaveFirstStart(const FirstStartAnswers& answers, const std::string& path);
// The same reason with each option named by the dialog's field instead ("--mqtt-cafile" becomes
// "« Autorité TLS »").
QString ReasonInFields(const std::string& reason);

class FirstStartDialog final : public QDialog {
    Q_OBJECT
  public:
    explicit FirstStartDialog(std::string configPath, QWidget* parent = nullptr);
    QLineEdit& BrokerEdit() const { return *broker_; }
    QLineEdit& PrefixEdit() const { return *prefix_; }
    QLineEdit& UserEdit() const { return *user_; }
    QLineEdit& PasswordFileEdit() const { return *passwordFile_; }
    QLineEdit& CaFileEdit() const { return *caFile_; }
    QLineEdit& AlarmCommandEdit() const { return *alarmCommand_; }
    QLineEdit& BenchesEdit() const { return *benches_; }
    QPushButton& SaveButton() const { return *save_; }
    QLabel& Message() const { return *message_; }

  private:
    void Save();

    std::string configPath_;
    QLineEdit* broker_;
    QLineEdit* prefix_;
    QLineEdit* user_;
    QLineEdit* passwordFile_;
    QLineEdit* caFile_;
    QLineEdit* alarmCommand_;
    QLineEdit* benches_;
    QPushButton* save_;
    QLabel* message_;
};

}  // namespace morvane
