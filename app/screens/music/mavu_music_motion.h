// The player views' moving pictures: the equaliser (four bars, a playing
// indicator only) and the turning disc drawn for a missing cover. Both run
// only while the backend plays, the control is shown and the system allows
// motion; a pause stops them where they are.
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

class MavuMusicPlayer;

class MavuMusicMotion : public QWidget {
  Q_OBJECT
 public:
  // One full turn of `period` ms, repeating.
  MavuMusicMotion(MavuMusicPlayer& player, int periodMs, QWidget* parent);

  bool running() const { return _run.state() == QAbstractAnimation::Running; }
  // 0..1 of the current turn.
  qreal progress() const { return _run.currentValue().toReal(); }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void follow();

  QPointer<MavuMusicPlayer> _player;
  QVariantAnimation _run;
};

class MusicEqualizer : public MavuMusicMotion {
  Q_OBJECT
 public:
  explicit MusicEqualizer(MavuMusicPlayer& player, QColor color = {},
                              QWidget* parent = nullptr);
  QSize sizeHint() const override { return {24, 24}; }
  // Bar i's height at turn t: 5 + 7 × (1 + sin(2πt + 1.4i)).
  static qreal barHeight(qreal t, int i);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor _color;
};

class MusicDisc : public MavuMusicMotion {
  Q_OBJECT
 public:
  explicit MusicDisc(MavuMusicPlayer& player, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};
