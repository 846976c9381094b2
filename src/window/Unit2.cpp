// The schematic window: the board's circuit diagram, shown modally from the main window.
#include "window/Unit2.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QScreen>

#include "serial/centre_on_screen.h"
#include "window/jpeg_image.h"

namespace {

constexpr int PictureWidth = 946;
constexpr int PictureHeight = 687;
const QString PictureFile = QStringLiteral("schema_electrique.jpg");

QString FirstExisting(const QStringList& paths) {
    for (const QString& path : paths) {
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

}  // namespace

TForm2shema1::TForm2shema1(QWidget* parent) : QDialog(parent) {
    BuildWindow();
    picturePath_ = FirstExisting(PictureCandidates());
}

TForm2shema1::TForm2shema1(const QString& picturePath, QWidget* parent) : QDialog(parent) {
    BuildWindow();
    picturePath_ = picturePath;
}

// The picture is decoded the first time it is wanted, not at start-up: most runs never show
// it, and its pixels would otherwise hold a few megabytes for nothing.
void TForm2shema1::EnsureLoaded() {
    if (loaded_)
        return;
    loaded_ = true;
    if (picturePath_.isEmpty()) {
        ShowError(QStringLiteral("Image du schéma introuvable (%1), cherchée dans :\n%2")
                      .arg(PictureFile, PictureCandidates().join(QLatin1Char('\n'))));
    } else {
        ShowPicture(picturePath_);
    }
}

std::optional<QString> TForm2shema1::LoadError() {
    EnsureLoaded();
    return loadError_;
}

QStringList TForm2shema1::PictureCandidates() {
    const QString exeDir = QCoreApplication::applicationDirPath();
    return {
        QFileInfo(exeDir + QStringLiteral("/../share/morvane/") + PictureFile).absoluteFilePath(),
        exeDir + QLatin1Char('/') + PictureFile,
        QStringLiteral(MORVANE_ASSET_DIR "/") + PictureFile,
    };
}

void TForm2shema1::BuildWindow() {
    // A full frame with minimise and maximise, not the bare frame of a dialog.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Schéma électrique"));
    QPalette buttonFace = palette();
    buttonFace.setColor(QPalette::Window, buttonFace.color(QPalette::Button));
    setPalette(buttonFace);
    setAutoFillBackground(true);
    resize(PictureWidth, PictureHeight);

    // Fixed at the top-left corner: a maximised window shows more button face, not a bigger
    // picture.
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, PictureWidth, PictureHeight);
    Image1->setAlignment(Qt::AlignCenter);
}

void TForm2shema1::ShowPicture(const QString& path) {
    const morvane::JpegFile picture = morvane::LoadJpegFile(path);
    if (picture.error) {
        ShowError(*picture.error);
        return;
    }
    Image1->setPixmap(QPixmap::fromImage(picture.image));
}

void TForm2shema1::ShowError(const QString& message) {
    loadError_ = message;
    Image1->setWordWrap(true);
    Image1->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Image1->setText(message);
}

void TForm2shema1::ShowModal() {
    EnsureLoaded();
    if (lastPosition_) {
        move(*lastPosition_);
    } else {
        CentreOnScreen();
    }
    exec();
}

void TForm2shema1::CentreOnScreen() {
    morvane::CentreOnScreen(
        *this, parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen());
}

void TForm2shema1::hideEvent(QHideEvent* event) {
    // Kept by us rather than left to the window system, which may place a re-shown window anew.
    lastPosition_ = pos();
    QDialog::hideEvent(event);
}

void TForm2shema1::keyPressEvent(QKeyEvent* event) {
    // A dialog closes on Escape; this window closes only from its frame, like any other window.
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}
