// The general thresholds' dialog: a pattern, then a minimum and a maximum per channel.
#include "labo/general_limits_dialog.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "qtcore_shared/locale_texts.h"

namespace morvane {
namespace {

// Edits the Lab's general thresholds, one pattern at a time. The pattern box is the key: each
// change of its text makes ShowPattern reload the channel boxes from the Lab. Apply goes the other
// way: it reads the boxes into a local array, copies that into the Lab channel by channel, then
// hands the full list to save_ and refreshes the list of patterns. Named serves both directions;
// it compares the pattern's text exactly, without matching wildcards, and gives null for a pattern
// with no entry. The dialog keeps a reference to the Lab, which has to outlive it.
const GeneralLimits* Named(const Lab& lab, const std::string& pattern) {
    for (const GeneralLimits& general : lab.General())
        if (general.Pattern == pattern)
            return &general;
    return nullptr;
}

}  // namespace

// The number format is taken from the locale once, here, and then serves both to show and to
// parse, so a value shown in a box can be read back.
GeneralLimitsDialog::GeneralLimitsDialog(
    Lab& lab, std::function<void(const std::vector<GeneralLimits>&)> save, QWidget* parent)
    : QDialog(parent),
      lab_(lab),
      save_(std::move(save)),
      texts_(LocaleNumberTexts()),
      pattern_(new QLineEdit(QStringLiteral("*"), this)),
      apply_(new QPushButton(QStringLiteral("&Appliquer les seuils généraux"), this)),
      list_(new QLabel(this)),
      message_(new QLabel(this)) {
    setWindowTitle(QStringLiteral("Seuils généraux — Morvane laboratoire"));
    auto* intro = new QLabel(
        QStringLiteral("Seuils de tous les bancs dont le nom correspond au motif (« * » : "
                       "n'importe quels caractères ; « * » seul : tous les bancs). Le seuil "
                       "propre d'un banc sur un canal l'emporte ; entre deux motifs, le plus "
                       "long. Vide : aucun seuil général sur ce canal."),
        this);
    intro->setWordWrap(true);
    auto* patternLabel = new QLabel(QStringLiteral("&Motif des bancs :"), this);
    patternLabel->setBuddy(pattern_);
    pattern_->setAccessibleName(QStringLiteral("Motif des bancs"));
    auto* top = new QFormLayout;
    top->addRow(patternLabel, pattern_);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Minimum (V)"), this), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Maximum (V)"), this), 0, 2);
    // Row 0 holds the headings, so channel c sits on row c + 1: channel 0 on row 1.
    for (int c = 0; c < ChannelCount; ++c) {
        const auto k = static_cast<std::size_t>(c);
        auto* label = new QLabel(QStringLiteral("Canal %1").arg(c), this);
        minimum_[k] = new QLineEdit(this);
        maximum_[k] = new QLineEdit(this);
        minimum_[k]->setAccessibleName(QStringLiteral("Seuil général minimum du canal %1").arg(c));
        maximum_[k]->setAccessibleName(QStringLiteral("Seuil général maximum du canal %1").arg(c));
        label->setBuddy(minimum_[k]);
        grid->addWidget(label, c + 1, 0);
        grid->addWidget(minimum_[k], c + 1, 1);
        grid->addWidget(maximum_[k], c + 1, 2);
    }
    for (QLabel* label : {list_, message_})
        label->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(top);
    layout->addLayout(grid);
    layout->addWidget(apply_);
    layout->addWidget(message_);
    layout->addWidget(list_);
    // The message and the list repeat typed text; as plain text, a "<" in it shows as it is.
    for (QLabel* label : findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    connect(pattern_, &QLineEdit::textChanged, this, &GeneralLimitsDialog::ShowPattern);
    connect(apply_, &QPushButton::clicked, this, &GeneralLimitsDialog::Apply);
    // The pattern's first text, "*", was set before the connection above, so no signal filled the
    // boxes for it.
    ShowPattern();
    ShowList();
}

// Replaces all the boxes, values typed but not yet applied included. It runs while the pattern is
// being typed: on the way to "salle-*", the text "s" is looked up too.
void GeneralLimitsDialog::ShowPattern() {
    const GeneralLimits* general = Named(lab_, pattern_->text().trimmed().toStdString());
    for (std::size_t k = 0; k < ChannelCount; ++k) {
        const Limits none;
        // Binds to the Lab's entry or to the local default without copying, so the loop needs no
        // separate case for an unknown pattern.
        const Limits& limits = general ? general->Limits[k] : none;
        minimum_[k]->setText(limits.Min ? QString::fromStdString(texts_.Volts(*limits.Min))
                                        : QString());
        maximum_[k]->setText(limits.Max ? QString::fromStdString(texts_.Volts(*limits.Max))
                                        : QString());
    }
}

void GeneralLimitsDialog::ShowList() {
    QStringList patterns;
    for (const GeneralLimits& general : lab_.General())
        patterns << QStringLiteral("« %1 »").arg(QString::fromStdString(general.Pattern));
    list_->setText(patterns.isEmpty()
                       ? QStringLiteral("Aucun seuil général.")
                       : QStringLiteral("Motifs ayant des seuils : %1.").arg(patterns.join(", ")));
}

// Every box is read before any threshold changes: one mistyped value changes nothing.
void GeneralLimitsDialog::Apply() {
    // Trimmed as in ShowPattern, so that both look up the same key.
    const std::string pattern = pattern_->text().trimmed().toStdString();
    // Each refusal ends Apply before the Lab is touched, which is what makes the message's "Aucun
    // seuil changé" true.
    const auto refuse = [this](QLineEdit* edit, const QString& why) {
        const QString text = QStringLiteral("%1 Aucun seuil changé.").arg(why);
        message_->setText(text);
        message_->setAccessibleDescription(text);
        edit->setFocus();
    };
    // A bench's name is one level of an MQTT topic, where "/" separates levels and "+" and "#" are
    // wildcards; a pattern holding one of them could match no bench.
    if (pattern.empty() || pattern.find_first_of("/+#") != std::string::npos)
        return refuse(pattern_, QStringLiteral("Motif des bancs : un nom ou un motif, sans « / », "
                                               "« + » ni « # »."));
    // An empty box leaves its entry here as it starts, which is how a threshold gets cleared.
    std::array<Limits, ChannelCount> read{};
    for (int c = 0; c < ChannelCount; ++c) {
        const auto k = static_cast<std::size_t>(c);
        // The tuples are copies, but `target` points into `read`, so the parsed value lands in the
        // array.
        for (auto [edit, target, name] :
             {std::tuple{minimum_[k], &read[k].Min, QStringLiteral("minimum")},
              std::tuple{maximum_[k], &read[k].Max, QStringLiteral("maximum")}}) {
            const QString text = edit->text().trimmed();
            if (text.isEmpty())
                continue;
            *target = texts_.Parse(text.toStdString());
            // The name and the typed text go in through a single two-argument arg() call, so a
            // "%2" typed by the user is shown and not replaced.
            if (!*target)
                return refuse(edit, QStringLiteral("Canal %1, %2 : « %3 » n'est pas un nombre.")
                                        .arg(c)
                                        .arg(name, text));
        }
        // Equal values are refused too: a minimum of 5 with a maximum of 5 fails. One threshold
        // alone is fine.
        if (read[k].Min && read[k].Max && *read[k].Min >= *read[k].Max)
            return refuse(
                minimum_[k],
                QStringLiteral("Canal %1 : le minimum doit être inférieur au maximum.").arg(c));
    }
    // No refusal is left from here on. The entry is looked up again for each channel, so no
    // pointer into the list is held across SetGeneralLimits.
    for (int c = 0; c < ChannelCount; ++c) {
        const Limits& wanted = read[static_cast<std::size_t>(c)];
        Limits limits;
        // The band and the duration of a threshold already set stay; a new one takes the
        // defaults.
        if (const GeneralLimits* general = Named(lab_, pattern))
            limits = general->Limits[static_cast<std::size_t>(c)];
        // Assigned even when empty: if the boxes give a minimum of 1 and no maximum, an earlier
        // maximum goes away while the rest of the channel's settings stay.
        limits.Min = wanted.Min;
        limits.Max = wanted.Max;
        lab_.SetGeneralLimits(pattern, c, limits);
    }
    // Called once, after the last channel, with the thresholds of all patterns and not just this
    // one. An empty function is allowed and skipped; calling it would throw.
    if (save_)
        save_(lab_.General());
    const QString done = QStringLiteral("Seuils généraux appliqués et enregistrés.");
    message_->setText(done);
    message_->setAccessibleDescription(done);
    // The pattern just applied may be new to the list.
    ShowList();
}

}  // namespace morvane
