// The group box's kept picture stands in for a paint beneath a child and looks the same.
#include <gtest/gtest.h>
#include <QImage>

#include "support/qt_app.h"
#include "window/group_box.h"

namespace morvane {
namespace {

// The box's paint of `area` alone, as an update beneath a child asks for it.
QImage Painted(QGroupBox& box, const QRect& area) {
    QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::magenta);
    box.render(&image, QPoint(), QRegion(area));
    return image;
}

TEST(GroupBoxTest, APaintInsideOrAcrossTheFrameLooksAsAPlainGroupBox) {
    testing::EnsureApplication();
    QWidget window;
    QGroupBox plain(QStringLiteral("Tension (V)"), &window);
    GroupBox kept(QStringLiteral("Tension (V)"), &window);
    for (QGroupBox* box : std::initializer_list<QGroupBox*>{&plain, &kept})
        box->setGeometry(0, 0, 113, 241);
    const QRect beneathAReadout(56, 48, 49, 24);
    const QRect acrossTheTitle(0, 0, 60, 30);
    for (const QRect& area : {beneathAReadout, acrossTheTitle}) {
        EXPECT_EQ(Painted(kept, area), Painted(plain, area)) << area.x() << "," << area.y();
    }
    // A new title is drawn, not the old picture.
    Painted(kept, beneathAReadout);
    kept.setTitle(QStringLiteral("Canal"));
    plain.setTitle(QStringLiteral("Canal"));
    kept.setEnabled(false);
    plain.setEnabled(false);
    EXPECT_EQ(Painted(kept, beneathAReadout), Painted(plain, beneathAReadout));
}

}  // namespace
}  // namespace morvane
