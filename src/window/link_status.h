// The status line at the bottom of the window: the running recording's file, and when the
// port's device was lost and when it came back.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QLabel>
#include <QList>
#include <QPoint>

namespace morvane {

class LinkStatus final : public QLabel {
    Q_OBJECT
  public:
    // The line sits on `bottomLeft` and grows to the right, as far as the parent's width.
    LinkStatus(QWidget* parent, QPoint bottomLeft);

    // A time is shown with its date when that date is not `today`.
    void SetToday(const QDate& today);

    // The device vanished at `when`; `final` when it cannot be found again.
    void Lost(const QDateTime& when, bool final);
    // It came back at `when`, under `newName` when that differs from the name it had.
    void Back(const QDateTime& when, const QString& newName);
    // Lines resumed after the return with these channels still silent (none: all answered).
    void Silent(const QList<int>& channels);
    // Nothing to tell of the link: the port was opened or closed by the operator.
    void Clear();

    // The file of the running recording; an empty name when none runs.
    void SetRecording(const QString& fileName);
    // The last word on the wall clock (a step, a clock that cannot be right), kept in view until
    // the next one, so that a reader of the file knows why its times repeat or jump.
    void SetClockNote(const QString& note);
    // Within the hour that the clocks give twice in autumn, which pass the window's time is in
    // ("1er passage, UTC+02:00"); empty elsewhere. The time shown repeats, this says which one.
    void SetHourPass(const QString& pass);

  private:
    QString When(const QDateTime& moment) const;
    QString LinkText() const;
    void Update();

    QPoint bottomLeft_;
    QDate today_ = QDate::currentDate();
    QString recording_;
    QString clockNote_;
    QString hourPass_;
    enum class Link { None, Lost, LostForGood, Back } link_ = Link::None;
    QDateTime lostAt_;
    QDateTime backAt_;
    QString newName_;
    QList<int> silent_;
    int losses_ = 0;
};

}  // namespace morvane
