// The sleep-timer sheet's content: the status line (refreshed once a second
// while shown), 15/30/45/60 minutes, after the current track, and switching
// the timer off. The timer itself is the player's and outlives the sheet.
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include <functional>

class MavuButton;
class MavuMusicPlayer;
class QLabel;

class MavuMusicSleepTimerSheet : public QWidget {
  Q_OBJECT
 public:
  // `now` is the clock the status line reads (the player's own in the app).
  MavuMusicSleepTimerSheet(MavuMusicPlayer& player, std::function<QDateTime()> now,
                           QWidget* parent = nullptr);

  QString status() const;
  MavuButton* minutesButton(int minutes) const;
  MavuButton* afterTrackButton() const { return _afterTrack; }
  MavuButton* offButton() const { return _off; }

 Q_SIGNALS:
  void closeRequested();

 private:
  void display();

  QPointer<MavuMusicPlayer> _player;
  std::function<QDateTime()> _now;
  QLabel* _status = nullptr;
  QList<MavuButton*> _minutes;
  MavuButton* _afterTrack = nullptr;
  MavuButton* _off = nullptr;
  QTimer _tick;
};

QCoro::Task<> mavuShowPlayerSleepTimer(QWidget* context, MavuMusicPlayer& player);
