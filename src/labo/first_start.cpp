// The first start's dialog and the configuration file it writes: "nom = valeur" lines that
// --config reads, checked by reading them back before they take the file's name.
#include "labo/first_start.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "labo/labo_options.h"

namespace morvane {
namespace {

// Turns the answers of a first start into a configuration file and finds that file again on later
// starts. FirstStartDialog gathers the text, Save passes it to SaveFirstStart, and a refusal comes
// back as a French reason that ReasonInFields rewords with the dialog's labels. SaveFirstStart
// loads the answers twice through LoadLaboOptions, once as arguments and once from the temporary
// file, and compares the two results before the rename. An empty string means success throughout
// the helpers, so a caller tests for a non-empty error. The option names are spelled out in
// ConfigText, FieldNames and SaveFirstStart, which have to agree.
constexpr char SiteConfig[] = "/etc/morvane/labo.conf";

// Empty answers leave no line at all, just as SaveFirstStart leaves their options out of its
// arguments, so both loads see the same set of options. Values are copied as they are, without
// quoting: Writable has to have accepted them first.
std::string ConfigText(const FirstStartAnswers& a) {
    std::string text =
        "# Morvane laboratoire : écrit à la première ouverture ; voir morvane-labo --help.\n";
    // The pairs point at the caller's strings and copy nothing; they are valid as long as the
    // answers are. The names are the command line's options without their two dashes.
    const std::pair<const char*, const std::string*> lines[] = {
        {"mqtt", &a.Broker},        {"topic", &a.Prefix},
        {"mqtt-user", &a.User},     {"mqtt-password-file", &a.PasswordFile},
        {"mqtt-cafile", &a.CaFile}, {"alarm-command", &a.AlarmCommand},
        {"bancs", &a.Benches}};
    for (const auto& [name, value] : lines) {
        if (!value->empty())
            text += std::string(name) + " = " + *value + "\n";
    }
    return text;
}

// A value the file cannot carry (a line end) would become another option.
bool Writable(const FirstStartAnswers& a) {
    // For example an alarm command holding "/bin/x", a line end and "bancs = b" would add a bancs
    // line of its own. A carriage return is refused as well as a line feed.
    for (const std::string* value :
         {&a.Broker, &a.Prefix, &a.User, &a.PasswordFile, &a.CaFile, &a.AlarmCommand, &a.Benches})
        if (value->find_first_of("\r\n") != std::string::npos)
            return false;
    return true;
}

// Writes the whole text and forces it to disk; returns the system's reason on failure, else an
// empty string. SaveFirstStart passes it the temporary name, so truncating here leaves the current
// configuration untouched.
std::string WriteFile(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::strerror(errno);
    ::fchmod(fd, 0600);  // an older file of that name kept its mode
    std::size_t done = 0;
    std::string error;
    // write() may take only part of the text: if it takes 120 bytes of 300, the next turn starts
    // at byte 120. A call interrupted by a signal (EINTR) matches neither branch below, so the
    // same bytes are tried again.
    while (done < text.size() && error.empty()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno != EINTR)
            error = std::strerror(errno);
        else if (n > 0)
            done += static_cast<std::size_t>(n);
    }
    // The data has to reach the disk before SaveFirstStart renames the file, or a power cut could
    // leave the final name on an empty or partial file.
    if (error.empty() && ::fsync(fd) != 0)
        error = std::strerror(errno);
    // close() stands first in the condition so that it runs after a failed write too; the earlier
    // error is then kept, being the cause.
    if (::close(fd) != 0 && error.empty())
        error = std::strerror(errno);
    return error;
}

// Makes the folders above the file, outermost first, since mkdir makes one level at a time. For
// /home/u/.config/morvane/labo.conf it tries /home, /home/u, /home/u/.config and
// /home/u/.config/morvane. The search starts at 1 to skip the root's slash, and the last part,
// with no slash after it, is left for WriteFile.
std::string MakeFolders(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        // A folder already there is the usual case, not an error. New ones are open to their owner
        // alone.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return "dossier « " + folder + " » : " + std::strerror(errno);
    }
    return {};
}

// The dialog's fields by the option each one gives.
struct FieldName {
    // Without the leading dashes, as ReasonInFields captures it.
    const char* option;
    const char* label;
};
// The labels repeat those of the dialog's constructor without the mnemonic's "&" or
// "(facultatif)"; changing one there means changing it here, or a message would name a field the
// user cannot find.
constexpr FieldName FieldNames[] = {{"mqtt", "Courtier"},
                                    {"topic", "Préfixe des bancs"},
                                    {"mqtt-user", "Utilisateur"},
                                    {"mqtt-password-file", "Fichier du mot de passe"},
                                    {"mqtt-cafile", "Autorité TLS"},
                                    {"alarm-command", "Commande d'alarme"},
                                    {"bancs", "Bancs affichés"}};

// Adds one labelled row to the form. The parent owns both widgets, so the returned pointer lives
// as long as the dialog.
QLineEdit* Field(QFormLayout& form, QWidget* parent, const QString& label, const QString& hint) {
    auto* edit = new QLineEdit(parent);
    edit->setPlaceholderText(hint);
    // The example is read whole: the field is at least as wide as it.
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(hint) + 24);
    // A screen reader should hear the name without its punctuation: "&Courtier :" becomes
    // "Courtier".
    edit->setAccessibleName(QString(label).remove(QLatin1Char('&')).remove(QStringLiteral(" :")));
    auto* text = new QLabel(label, parent);
    // The buddy is what makes the label's "&" letter move the focus to the field. The letters C,
    // P, U, F, A, M and B, and E on the save button, are all different; a new field needs a free
    // one.
    text->setBuddy(edit);
    form.addRow(text, edit);
    return edit;
}

}  // namespace

// Copies the reason piece by piece, replacing the options that FieldNames knows and keeping the
// others as they are.
QString ReasonInFields(const std::string& reason) {
    static const QRegularExpression option(QStringLiteral("--([a-z-]+)"));
    QString text = QString::fromStdString(reason);
    QString shown;
    qsizetype from = 0;
    for (auto found = option.globalMatch(text); found.hasNext();) {
        const QRegularExpressionMatch match = found.next();
        // The pattern takes the longest run of letters and dashes and the comparison is exact, so
        // "--mqtt-cafile" is not mistaken for "--mqtt" with something after it.
        const QString name = match.captured(1);
        QString replacement = match.captured(0);
        for (const FieldName& field : FieldNames)
            if (name == QLatin1String(field.option))
                replacement = QStringLiteral("« %1 »").arg(QString::fromUtf8(field.label));
        // `from` is the end of the previous match in the original text, so replacements of another
        // length do not shift the positions.
        shown += text.mid(from, match.capturedStart() - from) + replacement;
        from = match.capturedEnd();
    }
    return shown + text.mid(from);
}

std::string UserLaboConfigPath() {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory specification asks, and
    // HOME is tried instead.
    if (configHome && *configHome == '/')
        return std::string(configHome) + "/morvane/labo.conf";
    if (home && *home)
        return std::string(home) + "/.config/morvane/labo.conf";
    return {};
}

// The first file that exists wins and the two are not merged: a user's file hides the site's whole
// file. Existence alone is tested here; the content is judged when the arguments are loaded.
std::vector<std::string> DefaultLaboArguments() {
    for (const std::string& path : {UserLaboConfigPath(), std::string(SiteConfig)}) {
        if (!path.empty() && ::access(path.c_str(), F_OK) == 0)
            return {"--config", path};
    }
    return {};
}

std::string SaveFirstStart(const FirstStartAnswers& answers, const std::string& path) {
    if (path.empty())
        return "dossier de configuration inconnu (ni XDG_CONFIG_HOME ni HOME)";
    if (!Writable(answers))
        return "une valeur tient sur plusieurs lignes";
    // The answers take the form of a command line so that LoadLaboOptions applies the same checks
    // to them. Optional ones are added only when filled, as an empty value is not the same as an
    // absent option.
    std::vector<std::string> args = {"--mqtt", answers.Broker, "--topic", answers.Prefix};
    if (!answers.User.empty())
        args.insert(args.end(), {"--mqtt-user", answers.User});
    if (!answers.PasswordFile.empty())
        args.insert(args.end(), {"--mqtt-password-file", answers.PasswordFile});
    if (!answers.CaFile.empty())
        args.insert(args.end(), {"--mqtt-cafile", answers.CaFile});
    if (!answers.AlarmCommand.empty())
        args.insert(args.end(), {"--alarm-command", answers.AlarmCommand});
    if (!answers.Benches.empty())
        args.insert(args.end(), {"--bancs", answers.Benches});
    if (answers.Broker.empty())
        return "adresse du courtier manquante, par exemple courtier.labo";
    if (answers.Prefix.empty())
        return "préfixe des bancs manquant, par exemple labo";
    // Checked before any folder or file is made, so refused answers leave nothing on the disk.
    const LoadedLaboOptions given = LoadLaboOptions(args);
    if (!given.options)
        return given.error;
    if (std::string error = MakeFolders(path); !error.empty())
        return error;
    // Written beside, read back, then renamed: a half-written or misread file never takes the
    // name the next start reads.
    const std::string temporary = path + ".nouveau";
    if (std::string error = WriteFile(temporary, ConfigText(answers)); !error.empty())
        return "« " + temporary + " » : " + error;
    const LoadedLaboOptions reread = LoadLaboOptions({"--config", temporary});
    // reread.options is tested first because the comparisons after it dereference it.
    // given.options was checked above.
    const bool same = reread.options && reread.options->Broker.Host == given.options->Broker.Host &&
                      reread.options->Broker.Port == given.options->Broker.Port &&
                      reread.options->Broker.Topic == given.options->Broker.Topic &&
                      reread.options->Broker.User == given.options->Broker.User &&
                      reread.options->AlarmCommand == given.options->AlarmCommand &&
                      reread.options->Benches == given.options->Benches &&
                      reread.mqttPassword == given.mqttPassword;
    if (!same) {
        ::unlink(temporary.c_str());
        // A file that loads with other values gives no error text, hence the fallback wording.
        return "une valeur ne peut pas s'écrire dans le fichier de configuration : " +
               (reread.error.empty() ? std::string("relue autrement") : reread.error);
    }
    // The temporary file is in the same folder, hence on the same file system, which lets rename()
    // replace an older configuration in one step.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        // Kept before unlink(), which may change errno.
        const std::string error = std::strerror(errno);
        ::unlink(temporary.c_str());
        return "« " + path + " » : " + error;
    }
    return {};
}

// The intro reads configPath_, not the parameter, which has been moved from by then.
FirstStartDialog::FirstStartDialog(std::string configPath, QWidget* parent)
    : QDialog(parent), configPath_(std::move(configPath)), message_(new QLabel(this)) {
    setWindowTitle(QStringLiteral("Morvane laboratoire — première ouverture"));
    auto* intro = new QLabel(
        QStringLiteral("Le laboratoire affiche les bancs que morvane-record publie sur un "
                       "courtier MQTT. Indiquez ce courtier ; ces réglages seront enregistrés "
                       "dans %1 et relus aux prochaines ouvertures.")
            .arg(QString::fromStdString(configPath_)),
        this);
    intro->setWordWrap(true);
    auto* form = new QFormLayout;
    broker_ = Field(*form, this, QStringLiteral("&Courtier :"),
                    QStringLiteral("courtier.labo ou courtier.labo:1883"));
    prefix_ = Field(*form, this, QStringLiteral("&Préfixe des bancs :"), QStringLiteral("labo"));
    // A real value, unlike the placeholder of the same text: left alone, it is saved as the
    // prefix.
    prefix_->setText(QStringLiteral("labo"));
    user_ = Field(*form, this, QStringLiteral("&Utilisateur (facultatif) :"), QString());
    passwordFile_ = Field(*form, this, QStringLiteral("&Fichier du mot de passe (facultatif) :"),
                          QStringLiteral("/home/…/.config/morvane/mot-de-passe"));
    caFile_ = Field(*form, this, QStringLiteral("&Autorité TLS (facultatif) :"),
                    QStringLiteral("/etc/ssl/certs/autorite.pem"));
    alarmCommand_ = Field(*form, this, QStringLiteral("Co&mmande d'alarme (facultatif) :"),
                          QStringLiteral("/usr/local/bin/prevenir-astreinte"));
    alarmCommand_->setToolTip(
        QStringLiteral("Programme (chemin complet) lancé à chaque nouvelle alarme, avec pour "
                       "arguments le banc, le canal (ou « etat »), la valeur (ou l'état), le "
                       "seuil (ou le délai) et l'heure."));
    benches_ = Field(*form, this, QStringLiteral("&Bancs affichés (facultatif) :"),
                     QStringLiteral("banc1, salle-b-* (vide : tous les bancs)"));
    message_->setWordWrap(true);
    message_->setAccessibleName(QStringLiteral("Message"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    save_ =
        buttons->addButton(QStringLiteral("&Enregistrer et ouvrir"), QDialogButtonBox::AcceptRole);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Annuler"));
    // The button goes to Save rather than to accept(), so the dialog stays open when the answers
    // are refused.
    connect(buttons, &QDialogButtonBox::accepted, this, &FirstStartDialog::Save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(form);
    layout->addWidget(message_);
    layout->addWidget(buttons);
    // Runs after all the labels exist, those made by Field included. Paths and reasons may hold
    // characters such as "<" that automatic detection could take for rich text.
    for (QLabel* label : findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
}

void FirstStartDialog::Save() {
    const auto text = [](const QLineEdit* edit) { return edit->text().trimmed().toStdString(); };
    // The order is that of FirstStartAnswers' members; all are strings, so a swap would still
    // compile.
    const FirstStartAnswers answers{text(broker_),       text(prefix_), text(user_),
                                    text(passwordFile_), text(caFile_), text(alarmCommand_),
                                    text(benches_)};
    const std::string error = SaveFirstStart(answers, configPath_);
    if (!error.empty()) {
        const QString shown = QStringLiteral("Non enregistré : %1").arg(ReasonInFields(error));
        // The typed values stay in their fields, ready to be corrected.
        message_->setText(shown);
        message_->setAccessibleDescription(shown);
        return;
    }
    accept();
}

}  // namespace morvane
