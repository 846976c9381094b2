// Decoding of a JPEG file into a QImage with libjpeg, every failure turned into a message.
#pragma once

#include <QImage>
#include <QString>

#include <optional>

namespace morvane {

// What the file's header said, kept so the asset's format can be checked.
struct JpegHeader {
    int components = 0;   // colour components in the file (3 for YCbCr)
    bool jfif = false;    // a JFIF APP0 marker was present
    int densityUnit = 0;  // JFIF: 0 none, 1 dots per inch, 2 dots per centimetre
    int xDensity = 0;
    int yDensity = 0;
};

struct JpegFile {
    QImage image;  // Format_RGB888; null when `error` is set
    JpegHeader header;
    std::optional<QString> error;  // French, names the file
};

// Reads and decodes `path`. A missing, unreadable, truncated or otherwise damaged file gives an
// error message; libjpeg never gets the chance to end the process or to write on stderr.
JpegFile LoadJpegFile(const QString& path);

}  // namespace morvane
