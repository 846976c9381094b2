// The lost and regained link, told in the window rather than in a second box.
#include "ui/link_status.h"

namespace morvane {

LinkStatus::LinkStatus(QWidget* parent) : QLabel(parent) {
    QFont small = font();
    small.setBold(true);
    setFont(small);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, QColor(160, 0, 0));
    setPalette(palette);
    hide();
}

void LinkStatus::Lost(const QString& time) {
    lostAt_ = time;
    ++losses_;
    Say(QStringLiteral("Liaison perdue à %1, en attente").arg(time));
}

void LinkStatus::Back(const QString& time) {
    // Kept short: it must fit beside the web address, whatever the number of losses.
    if (losses_ > 1) {
        Say(QStringLiteral("Coupure n°%1 à %2, rétablie à %3").arg(losses_).arg(lostAt_, time));
    } else {
        Say(QStringLiteral("Liaison perdue à %1, rétablie à %2").arg(lostAt_, time));
    }
}

void LinkStatus::Clear() {
    lostAt_.clear();
    losses_ = 0;
    setText(QString());
    hide();
}

void LinkStatus::Say(const QString& text) {
    setText(text);
    adjustSize();
    show();
}

}  // namespace morvane
