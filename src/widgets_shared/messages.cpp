// Modal message boxes with the no-stacking rule.
#include "widgets_shared/messages.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

#include "common/app_texts.h"

namespace morvane {

// A message holds its caller in a modal box until closed, unless the same caption and text are
// already open; the deferred variant instead queues the call for context_'s event loop and returns
// at once.
QString ApplicationTitle() {
    const auto file = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString();
    return QString::fromStdString(morvane::ApplicationTitle(file.empty() ? "morvane" : file));
}

void QtMessages::Show(const std::string& text, const std::string& caption) {
    ShowOnce(QString::fromStdString(text), QString::fromStdString(caption), false);
}

void QtMessages::ShowError(const std::string& message) {
    ShowOnce(QString::fromStdString(WithFullStop(message)), ApplicationTitle(), true);
}

void DeferredMessages::Show(const std::string& text, const std::string& caption) {
    // The strings are copied but `this` is not: it must outlive the queued call, which Qt drops if
    // context_ is destroyed first.
    QMetaObject::invokeMethod(
        context_, [this, text, caption] { target_.Show(text, caption); }, Qt::QueuedConnection);
}

void DeferredMessages::ShowError(const std::string& message) {
    QMetaObject::invokeMethod(
        context_, [this, message] { target_.ShowError(message); }, Qt::QueuedConnection);
}

void QtMessages::ShowOnce(const QString& text, const QString& caption, bool errorIcon) {
    // The null character keeps "ab" + "c" distinct from "a" + "bc".
    const QString key = caption + QChar(0) + text;
    if (open_.contains(key))
        return;
    // Must precede exec(), whose nested event loop can bring the same message again.
    open_.insert(key);
    QMessageBox box(errorIcon ? QMessageBox::Critical : QMessageBox::NoIcon, caption, text,
                    QMessageBox::Ok, parent_);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    // Without this, the message could not be shown again later.
    open_.remove(key);
}

}  // namespace morvane
