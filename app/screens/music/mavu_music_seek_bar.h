// The player's position slider with its elapsed and total time (the compact
// form is the slider alone). It follows the backend's position and seeks when
// the thumb is let go or a key moves it; while dragging, positions do not
// move the thumb. Hosts make a new one for every current track.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <optional>

class MavuMusicPlayer;
class MavuSlider;
class QLabel;

class MavuMusicSeekBar : public QWidget {
  Q_OBJECT
 public:
  MavuMusicSeekBar(MavuMusicPlayer& player, bool compact, QWidget* parent = nullptr);

  MavuSlider* slider() const { return _slider; }
  QString valueText() const;
  QString durationText() const;

 private:
  void display();
  void commit(qint64 value);

  QPointer<MavuMusicPlayer> _player;
  MavuSlider* _slider = nullptr;
  QLabel* _value = nullptr;
  QLabel* _duration = nullptr;
  std::optional<qint64> _dragValue;
};
