// The recording and the lost and regained link, told in the window rather than in a second box.
#include "window/link_status.h"

#include <QFileInfo>
#include <QFontMetrics>

#include "qtcore_shared/locale_texts.h"
#include "serial/acquisition_loop.h"

namespace morvane {
LinkStatus::LinkStatus(QWidget* parent, QPoint bottomLeft)
    : QLabel(parent), bottomLeft_(bottomLeft) {
    QFont small = font();
    small.setBold(true);
    setFont(small);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, QColor(160, 0, 0));
    setPalette(palette);
    // Stays hidden until Update has something to say.
    hide();
}

void LinkStatus::SetToday(const QDate& today) {
    if (today == today_)
        return;
    today_ = today;
    // A time of yesterday said without its date would read as one of today.
    if (link_ != Link::None)
        Update();
}

// The new name and the silent channels belong to an earlier return, so a new loss drops them.
// losses_ keeps counting until Clear, which lets LinkText number the outages.
void LinkStatus::Lost(const QDateTime& when, bool final) {
    link_ = final ? Link::LostForGood : Link::Lost;
    lostAt_ = when;
    newName_.clear();
    silent_.clear();
    ++losses_;
    Update();
}

// lostAt_ is left as Lost set it, because the text for a return gives both times.
void LinkStatus::Back(const QDateTime& when, const QString& newName) {
    link_ = Link::Back;
    backAt_ = when;
    newName_ = newName;
    Update();
}

// The list shows only in the Back state, since LinkText returns before reaching it in the others.
void LinkStatus::Silent(const QList<int>& channels) {
    silent_ = channels;
    Update();
}

// Ends the link's story only: the recording, the clock note and the hour pass stay on the line.
void LinkStatus::Clear() {
    link_ = Link::None;
    losses_ = 0;
    newName_.clear();
    silent_.clear();
    Update();
}

void LinkStatus::SetRecording(const QString& fileName) {
    const QString name = fileName.isEmpty() ? QString() : QFileInfo(fileName).fileName();
    if (name == recording_)
        return;
    recording_ = name;
    setAccessibleDescription(fileName);
    Update();
}

void LinkStatus::SetClockNote(const QString& note) {
    clockNote_ = note;
    Update();
}

void LinkStatus::SetHourPass(const QString& pass) {
    if (pass == hourPass_)
        return;
    hourPass_ = pass;
    Update();
}

// With today_ at 5 March, a moment on 5 March gives the time alone and one on 4 March gives the
// date, then the time.
QString LinkStatus::When(const QDateTime& moment) const {
    const QString time = LocaleTimeText(moment.time());
    if (moment.date() == today_)
        return time;
    return QStringLiteral("%1 %2").arg(LocaleDateText(moment.date()), time);
}

QString LinkStatus::LinkText() const {
    switch (link_) {
        case Link::None:
            return {};
        case Link::Lost:
            return QStringLiteral("Liaison perdue à %1, en attente").arg(When(lostAt_));
        case Link::LostForGood:
            return QStringLiteral("Liaison perdue à %1, définitivement (pty sans lien)")
                .arg(When(lostAt_));
        case Link::Back:
            break;
    }
    // The first outage is told without a number; with losses_ at 2 the text starts "Coupure n°2".
    // There the number fills %1 first, and the two times then take %2 and %3.
    QString text = losses_ > 1 ? QStringLiteral("Coupure n°%1 à %2, rétablie à %3")
                                     .arg(losses_)
                                     .arg(When(lostAt_), When(backAt_))
                               : QStringLiteral("Liaison perdue à %1, rétablie à %2")
                                     .arg(When(lostAt_), When(backAt_));
    if (!newName_.isEmpty())
        text += QStringLiteral(" sur %1").arg(newName_);
    if (!silent_.isEmpty())
        text += QStringLiteral(", ") + SilentChannelsText(silent_);
    return text;
}

// Rebuilds the whole line from the fields, so setters need only store their value and call this.
// The order is recording, link, clock note, hour pass.
void LinkStatus::Update() {
    QString link = LinkText();
    if (!clockNote_.isEmpty())
        link = link.isEmpty() ? clockNote_ : link + QStringLiteral("   —   ") + clockNote_;
    if (!hourPass_.isEmpty()) {
        const QString pass = QStringLiteral("Heure répétée : ") + hourPass_;
        link = link.isEmpty() ? pass : link + QStringLiteral("   —   ") + pass;
    }
    if (recording_.isEmpty() && link.isEmpty()) {
        setText(QString());
        hide();
        return;
    }
    // Kept on one line within the window: a long file name is cut in its middle first, so that
    // the link's times stay whole.
    const int room = parentWidget()->width() - bottomLeft_.x();
    const QFontMetrics metrics = fontMetrics();
    QStringList full, shown;
    if (!recording_.isEmpty()) {
        const QString label = QStringLiteral("Enregistrement : %1");
        full.append(label.arg(recording_));
        // Beside other text the recording gets a third of the room, label included: of 900 pixels
        // it has 300, and a label of 110 leaves 190 for the name. Alone it may use all 900.
        const int nameRoom = link.isEmpty() ? room : room / 3;
        const int labelWidth = metrics.horizontalAdvance(label.arg(QString()));
        shown.append(
            label.arg(metrics.elidedText(recording_, Qt::ElideMiddle, nameRoom - labelWidth)));
    }
    if (!link.isEmpty()) {
        full.append(link);
        shown.append(link);
    }
    const QString separator = QStringLiteral("   —   ");
    // If the joined line is still too wide, its right end is cut; the accessible name keeps the
    // full text.
    setText(metrics.elidedText(shown.join(separator), Qt::ElideRight, room));
    setAccessibleName(full.join(separator));
    // The size must be settled before the move, which uses height() to put the bottom edge on
    // bottomLeft_.
    adjustSize();
    move(bottomLeft_.x(), bottomLeft_.y() - height());
    show();
}

}  // namespace morvane
