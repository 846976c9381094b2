// The schematic window: the board's circuit diagram, shown modally from the main window.
#pragma once

#include <QDialog>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <optional>

class QLabel;

class TForm2shema1 : public QDialog {
    Q_OBJECT

  public:
    // Finds the picture in the usual places (see PictureCandidates).
    explicit TForm2shema1(QWidget* parent = nullptr);
    // Shows the picture read from `picturePath`.
    TForm2shema1(const QString& picturePath, QWidget* parent);

    // Returns when the operator closes the window; the event loop, and so every timer, keeps
    // running meanwhile. Centred on the screen the first time, then where it was left.
    void ShowModal();

    // Why the picture could not be shown, if it could not; the window then shows this text.
    // The picture is read on the first call of this or of ShowModal.
    std::optional<QString> LoadError();

    // Where the picture is looked for, in order: an installed program's data folder, beside
    // the executable (a build folder), then the source tree.
    static QStringList PictureCandidates();

    QLabel* Image1 = nullptr;

  protected:
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void BuildWindow();
    void ShowPicture(const QString& path);
    void ShowError(const QString& message);
    void CentreOnScreen();

    void EnsureLoaded();

    QString picturePath_;
    bool loaded_ = false;
    std::optional<QString> loadError_;
    std::optional<QPoint> lastPosition_;
};
