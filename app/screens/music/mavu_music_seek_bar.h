// The player's position slider with its elapsed and total time (the compact
// form is the slider alone). It follows the backend's position and seeks when
// the thumb is let go or a key moves it; while dragging, positions do not
// move the thumb. Hosts make a new one for every current track.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class MavuMusicBackend;
class MavuMusicPlayer;
class MavuSlider;
class QLabel;

class MavuMusicSeekBar : public QWidget {
  Q_OBJECT
 public:
  MavuMusicSeekBar(MavuMusicPlayer& player, bool compact, QWidget* parent = nullptr);
  // Over any backend; `seek` goes to the released value (a failure shows a
  // snack bar).
  using Seek = std::function<QCoro::Task<>(qint64)>;
  MavuMusicSeekBar(MavuMusicBackend& media, Seek seek, bool compact, QWidget* parent = nullptr);

  // Off: the slider stays disabled whatever the duration.
  void setControlsEnabled(bool enabled);

  MavuSlider* slider() const { return _slider; }
  QString valueText() const;
  QString durationText() const;

 private:
  void display();
  void commit(qint64 value);

  QPointer<MavuMusicBackend> _media;
  Seek _seek;
  bool _controlsEnabled = true;
  MavuSlider* _slider = nullptr;
  QLabel* _value = nullptr;
  QLabel* _duration = nullptr;
  std::optional<qint64> _dragValue;
};
