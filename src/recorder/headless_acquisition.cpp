// Polls, ticks and the file for the recorder, and its words for what the window would show.
#include "recorder/headless_acquisition.h"

#include "settings/tick_interval.h"

namespace morvane {

HeadlessAcquisition::HeadlessAcquisition(const RecorderOptions& options, StatusLogger& status,
                                         TickFollower& follower, const NumberTexts& texts)
    : options_(options),
      status_(status),
      follower_(follower),
      loop_(state_, canvas_, clock_, texts, *this, *this) {
    state_.VrefPlus = state_.VrefPlusAccepted = options.VrefPlus;
    state_.VrefMinus = state_.VrefMinusAccepted = options.VrefMinus;
    FillInitialHistory(state_);
    loop_.Port().Settings() = PortSettingsOf(options);
    loop_.SetTickObserver(this);
    for (QTimer* timer : {&pollTimer_, &tickTimer_})
        timer->setTimerType(Qt::PreciseTimer);
    pollTimer_.setInterval(AcquisitionLoop::PollIntervalMs);
    tickTimer_.setInterval(TickIntervalOf(options.PeriodSeconds));
    connect(&pollTimer_, &QTimer::timeout, this, &HeadlessAcquisition::Poll);
    connect(&tickTimer_, &QTimer::timeout, this, &HeadlessAcquisition::Tick);
    connect(&loop_.Port(), &ComPort::RxChar, this, [this](int waiting) { loop_.Receive(waiting); });
    connect(&loop_, &AcquisitionLoop::DeviceLost, this, [this](const QString& message) {
        status_.Event(message.toStdString() + " En attente de son retour.");
        status_.ShowPortState("en attente du périphérique");
        follower_.OnDeviceAbsent();
    });
    connect(&loop_, &AcquisitionLoop::DeviceBack, this, [this] {
        status_.Event("périphérique revenu, la mesure reprend");
        status_.ShowPortState("ouvert");
        follower_.OnDeviceBack();
    });
    connect(&loop_, &AcquisitionLoop::ReopenFailed, this, [this](const QString& message) {
        status_.Event("périphérique revenu mais refusé : " + message.toStdString());
    });
}

bool HeadlessAcquisition::Start() {
    if (auto error = loop_.Open()) {
        status_.Event("ouverture du port " + options_.Port + " impossible : " + *error);
        return false;
    }
    status_.ShowPortState("ouvert");
    if (!options_.OutputPath.empty()) {
        if (auto error = loop_.Recorder().StartRecording(options_.OutputPath)) {
            status_.Event(*error);
            loop_.Close();
            return false;
        }
        status_.Event("enregistrement dans " + options_.OutputPath);
    }
    pollTimer_.start();
    tickTimer_.start();
    return true;
}

void HeadlessAcquisition::Stop() {
    pollTimer_.stop();
    tickTimer_.stop();
    loop_.Close();
    status_.ShowPortState("fermé");
}

void HeadlessAcquisition::Show(const std::string& text, const std::string& caption) {
    status_.Event(caption + " : " + text);
}

void HeadlessAcquisition::Poll() {
    if (auto error = loop_.Poll())
        status_.Event(*error);
}

void HeadlessAcquisition::Tick() {
    if (auto error = loop_.Tick())
        status_.Event("Erreur 06 : " + *error);
}

void HeadlessAcquisition::OnTick(const TickReport& report) {
    follower_.OnTick(report, loop_.Recorder().LinesWritten());
}

}  // namespace morvane
