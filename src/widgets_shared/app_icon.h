// The application's icon: a black chip with pins on a yellow ground, drawn at any size.
#pragma once

#include <QIcon>
#include <QImage>

namespace morvane {

QImage DrawApplicationIcon(int size);
QIcon ApplicationIcon();

}  // namespace morvane
