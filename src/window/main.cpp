// Morvane's entry: the shared state, the application, the two windows, the event loop.
#include <QApplication>
#include <exception>

#include "acquisition/acquisition_state.h"
#include "serial/centre_on_screen.h"
#include "widgets_shared/app_icon.h"
#include "widgets_shared/french_qt.h"
#include "widgets_shared/messages.h"
#include "window/Unit1.h"
#include "window/Unit2.h"
#include "window/termination.h"

namespace {

// The one acquisition record, in its initial state before anything else runs.
morvane::AcquisitionState State;

}  // namespace

int main(int argc, char* argv[]) {
    // The window's updates are small (a lamp, a readout, a few plot columns): X shared memory
    // buys nothing for them and costs a round trip, and so a wake-up, for each one.
    if (qEnvironmentVariableIsEmpty("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication app(argc, argv);
    morvane::SpeakFrench();
    QApplication::setWindowIcon(morvane::ApplicationIcon());
    QApplication::setApplicationName(morvane::ApplicationTitle());
    try {
        morvane::TForm1 Form1(State);
        TForm2shema1 Form2shema1(&Form1);
        Form1.SetSchematicWindow(&Form2shema1);
        morvane::CloseOnTerminationSignals(Form1);
        morvane::CentreOnScreen(Form1, Form1.screen());
        Form1.show();
        QApplication::exec();
    } catch (const std::exception& error) {
        morvane::QtMessages(nullptr).ShowError(error.what());
    }
    return 0;
}
