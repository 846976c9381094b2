// Polls, ticks and the file for the recorder, and its words for what the window would show.
#include "recorder/headless_acquisition.h"

#include "common/system_reason.h"
#include "serial/port_settings.h"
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
    pollTimer_.setTimerType(Qt::PreciseTimer);
    pollTimer_.setInterval(AcquisitionLoop::PollIntervalMs);
    tickTimer_.SetPeriod(std::chrono::milliseconds(TickIntervalOf(options.PeriodSeconds)));
    connect(&pollTimer_, &QTimer::timeout, this, &HeadlessAcquisition::Poll);
    connect(&tickTimer_, &WallClockTicks::Tick, this, &HeadlessAcquisition::Tick);
    connect(&loop_.Port(), &ComPort::RxChar, this, [this](int waiting) { loop_.Receive(waiting); });
    connect(&loop_, &AcquisitionLoop::DeviceLost, this, [this](const QString& message) {
        if (loop_.LossIsFinal()) {
            // A bare pseudo-terminal's number goes to the next terminal: it is never reopened.
            status_.Event(message.toStdString() +
                          " Il ne sera pas rouvert (pty sans lien) : plus aucune ligne.");
            status_.ShowPortState("perdu définitivement (pty sans lien)");
        } else {
            status_.Event(message.toStdString() + " En attente de son retour.");
            status_.ShowPortState("en attente du périphérique");
        }
        follower_.OnDeviceAbsent();
    });
    connect(&loop_, &AcquisitionLoop::SilentAfterReturn, this, [this](const QList<int>& silent) {
        if (silent.isEmpty())
            status_.Event("tous les canaux répondent de nouveau");
        else
            status_.Event("la mesure reprend ; " + SilentChannelsText(silent).toStdString() +
                          " depuis le retour, valeur précédente maintenue");
    });
    connect(&loop_, &AcquisitionLoop::DeviceBack, this, [this] {
        status_.Event("périphérique revenu, la mesure reprend");
        status_.ShowPortState("ouvert");
        follower_.OnDeviceBack();
    });
    connect(&loop_, &AcquisitionLoop::BoardSilent, this, [this] {
        status_.Event(
            "carte muette : aucun canal ne répond (carte éteinte ou en démarrage ?) ; "
            "les canaux jamais mesurés restent vides");
        status_.ShowPortState("ouvert, carte muette");
        follower_.OnBoardSilent();
    });
    connect(&loop_, &AcquisitionLoop::BoardAnswers, this, [this] {
        status_.Event("la carte répond de nouveau");
        status_.ShowPortState("ouvert");
        follower_.OnBoardAnswers();
    });
    connect(&loop_, &AcquisitionLoop::ReopenFailed, this, [this](const QString& message) {
        status_.Event("périphérique revenu mais refusé : " + message.toStdString());
    });
    WatchTheClock();
}

// Whoever reads the file later learns here why its times repeat or jump, and why they are
// dated 1970.
void HeadlessAcquisition::WatchTheClock() {
    connect(&clockWatch_, &ClockWatch::Stepped, this, [this](qint64 stepMs, const QString& text) {
        status_.Event(text.toStdString() + (stepMs >= 0
                                                ? " : les heures sautées n'ont pas de ligne"
                                                : " : les lignes qui suivent répètent ces heures"));
    });
    connect(&clockWatch_, &ClockWatch::PlausibilityTold, this,
            [this](bool plausible, const QString& text) {
                status_.Event(text.toStdString());
                follower_.OnClockPlausible(plausible);
            });
}

HeadlessAcquisition::StartOutcome HeadlessAcquisition::Start() {
    clockWatch_.Check();
    const std::string device = DevicePathFor(options_.Port);
    if (auto failure = loop_.Open()) {
        if (loop_.Port().LastOpenFoundNoDevice()) {
            // A board not plugged in yet, an adapter still being set up after a power cut:
            // waited for as one that went away, with the broker told the same way.
            loop_.WaitForDevice(device, QString::fromStdString("Le port série " + Quoted(device) +
                                                               " est absent au démarrage."));
        } else {
            // The device's own reason when it refused; the line settings' message otherwise.
            const int error = loop_.Port().LastOpenError();
            status_.Event("Impossible d'ouvrir le port série " + Quoted(device) + " : " +
                          (error != 0 ? FrenchReason(error) : *failure) + ".");
            return StartOutcome::Failed;
        }
    } else {
        status_.ShowPortState("ouvert");
    }
    if (!options_.OutputPath.empty() && !StartFile()) {
        loop_.Close();
        return StartOutcome::Refused;
    }
    pollTimer_.start();
    tickTimer_.Start();
    return StartOutcome::Started;
}

// False only for a file of another kind under the name asked for. Any other failure (a full
// disk, a folder not mounted yet) is told once per reason and tried again at every tick: the
// measurements go on to the broker meanwhile, and the ticks without a file are counted.
bool HeadlessAcquisition::StartFile() {
    DataRecorder& recorder = loop_.Recorder();
    const auto refusal =
        recorder.StartAppending(options_.OutputPath, std::chrono::system_clock::now(),
                                [this](const std::string& note) { status_.Event(note); });
    if (!refusal) {
        status_.Event("enregistrement dans " + recorder.Path() +
                      (recorder.ContinuesAFile() ? " (ajouté à la suite)" : " (nouveau fichier)"));
        if (!lastFileFailure_.empty()) {
            status_.Event("le fichier de données est de nouveau utilisable : " +
                          std::to_string(ticksWithoutFile_) + " relevé(s) non enregistré(s)");
        }
        lastFileFailure_.clear();
        ticksWithoutFile_ = 0;
        return true;
    }
    if (refusal->notADataFile && lastFileFailure_.empty()) {
        status_.Event(refusal->message);
        return false;
    }
    if (refusal->message != lastFileFailure_) {
        status_.Event(refusal->message + " Nouvel essai à chaque relevé.");
        lastFileFailure_ = refusal->message;
    }
    return true;
}

void HeadlessAcquisition::Stop() {
    pollTimer_.stop();
    tickTimer_.Stop();
    loop_.Close();
    status_.ShowPortState("fermé");
}

void HeadlessAcquisition::Show(const std::string& text, const std::string& caption) {
    status_.Event(caption + " : " + text);
}

void HeadlessAcquisition::Poll() {
    // The poll's beat serves the clock too: no wake-up of its own.
    clockWatch_.Check();
    tickTimer_.FollowClock();
    if (auto error = loop_.Poll())
        status_.Event(*error);
}

void HeadlessAcquisition::Tick() {
    if (!options_.OutputPath.empty() && !loop_.Recorder().Recording()) {
        StartFile();
        if (!loop_.Recorder().Recording())
            ++ticksWithoutFile_;
    }
    if (auto error = loop_.Tick())
        status_.Event("Erreur 06 : " + *error);
}

void HeadlessAcquisition::OnTick(const TickReport& report) {
    follower_.OnTick(report, loop_.Recorder().LinesWritten());
}

}  // namespace morvane
