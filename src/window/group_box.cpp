// The group box's picture and when it may stand in for a paint.
#include "window/group_box.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionGroupBox>

namespace morvane {

namespace {
// Kept clear of the frame, whose anti-aliased edges depend on what lies beneath the box.
constexpr int FrameClearance = 3;
}  // namespace

GroupBox::GroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

// Marking the picture as out of date is all that happens here; the redraw waits for the next paint
// or Picture() call, so several changes in a row cost one drawing.
void GroupBox::changeEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::FontChange:
        case QEvent::PaletteChange:
        case QEvent::StyleChange:
        case QEvent::EnabledChange:
        case QEvent::ActivationChange:
            changed_ = true;
            break;
        default:
            break;
    }
    QGroupBox::changeEvent(event);
}

QRect GroupBox::Interior() const {
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    const QRect contents =
        style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, this);
    // A contents rectangle at (10, 20) of 200 x 100 becomes one at (13, 23) of 194 x 94.
    return contents.adjusted(FrameClearance, FrameClearance, -FrameClearance, -FrameClearance);
}

void GroupBox::DrawPictureIfOld() {
    // Size and title are compared here because changeEvent does not flag them.
    if (!changed_ && picturedSize_ == size() && picturedTitle_ == title())
        return;
    picture_ = QImage(size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, and the style need not paint them all.
    picture_.fill(palette().color(backgroundRole()));
    QPainter painter(&picture_);
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    style()->drawComplexControl(QStyle::CC_GroupBox, &option, &painter, this);
    picturedSize_ = size();
    picturedTitle_ = title();
    changed_ = false;
}

void GroupBox::paintEvent(QPaintEvent* event) {
    const QRect area = event->region().boundingRect();
    // The bounding rectangle joins separate dirty areas, so one part outside the interior sends
    // the whole event to the ordinary paint.
    if (!Interior().contains(area)) {
        QGroupBox::paintEvent(event);
        return;
    }
    DrawPictureIfOld();
    // Picture and widget share one origin, so the same rectangle serves as target and source.
    QPainter(this).drawImage(area, picture_, area);
}

const QImage& GroupBox::Picture() {
    DrawPictureIfOld();
    return picture_;
}

}  // namespace morvane
