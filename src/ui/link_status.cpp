// The recording and the lost and regained link, told in the window rather than in a second box.
#include "ui/link_status.h"

#include <QFileInfo>
#include <QFontMetrics>

#include "ui/locale_texts.h"

namespace morvane {
namespace {

// Expects at least one channel, as LinkText calls it only for a non-empty list. The noun and
// adjective follow the count: {3} gives "canal 3 muet", {3, 5} gives "canaux 3, 5 muets".
QString ChannelsText(const QList<int>& channels) {
    QStringList numbers;
    for (int ch : channels)
        numbers.append(QString::number(ch));
    if (channels.size() == 1)
        return QStringLiteral("canal %1 muet").arg(numbers[0]);
    return QStringLiteral("canaux %1 muets").arg(numbers.join(QStringLiteral(", ")));
}

}  // namespace

// `bottomLeft` is the corner that stays fixed in the parent's coordinates. The label stays hidden
// until Update has something to tell.
LinkStatus::LinkStatus(QWidget* parent, QPoint bottomLeft)
    : QLabel(parent), bottomLeft_(bottomLeft) {
    QFont small = font();
    small.setBold(true);
    setFont(small);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, QColor(160, 0, 0));
    setPalette(palette);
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

// The new name and silent channels belong to the previous return of the link, so they are dropped
// here, or the next Back would tell them again. `losses_` grows with each call until Clear.
void LinkStatus::Lost(const QDateTime& when, bool final) {
    link_ = final ? Link::LostForGood : Link::Lost;
    lostAt_ = when;
    newName_.clear();
    silent_.clear();
    ++losses_;
    Update();
}

// `lostAt_` is left as Lost set it, because the text then tells both times.
void LinkStatus::Back(const QDateTime& when, const QString& newName) {
    link_ = Link::Back;
    backAt_ = when;
    newName_ = newName;
    Update();
}

// The list shows only while the link is back; an empty one removes the mention.
void LinkStatus::Silent(const QList<int>& channels) {
    silent_ = channels;
    Update();
}

// Forgets the link's story and restarts the count, but a recording under way stays displayed.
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
    // Only Back gets here. From the second loss on, the text carries its number: with `losses_` at
    // 2 it begins "Coupure n°2 à". The number fills %1 first, which leaves %2 and %3 to the two
    // times.
    QString text = losses_ > 1 ? QStringLiteral("Coupure n°%1 à %2, rétablie à %3")
                                     .arg(losses_)
                                     .arg(When(lostAt_), When(backAt_))
                               : QStringLiteral("Liaison perdue à %1, rétablie à %2")
                                     .arg(When(lostAt_), When(backAt_));
    if (!newName_.isEmpty())
        text += QStringLiteral(" sur %1").arg(newName_);
    if (!silent_.isEmpty())
        text += QStringLiteral(", ") + ChannelsText(silent_);
    return text;
}

// Rebuilds the whole label from the stored state, so every setter ends here. Showing text needs a
// parent widget, whose width sets the room.
void LinkStatus::Update() {
    QStringList parts;
    if (!recording_.isEmpty())
        parts.append(QStringLiteral("Enregistrement : %1").arg(recording_));
    if (const QString link = LinkText(); !link.isEmpty())
        parts.append(link);
    if (parts.isEmpty()) {
        setText(QString());
        hide();
        return;
    }
    // Kept on one line within the window; what does not fit is cut in its middle.
    const int room = parentWidget()->width() - bottomLeft_.x();
    const QString text = parts.join(QStringLiteral("   —   "));
    setText(fontMetrics().elidedText(text, Qt::ElideMiddle, room));
    // The accessible name keeps the full text, even when the visible one is cut.
    setAccessibleName(text);
    adjustSize();
    // Must follow adjustSize, since the top is worked out from the new height: a bottom at 600 and
    // a height of 20 put it at 580.
    move(bottomLeft_.x(), bottomLeft_.y() - height());
    show();
}

}  // namespace morvane
