// The music views' moving pictures: the equaliser (four bars, a playing
// indicator only) and the turning disc drawn for a missing cover, which run
// only while the backend plays, the control is shown and the system allows
// motion (a pause stops them where they are), and the entrance of cards.
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QSequentialAnimationGroup>
#include <QtCore/QVariantAnimation>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

class MavuMusicEntranceEffect;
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
  explicit MusicEqualizer(MavuMusicPlayer& player, QColor color = {}, QWidget* parent = nullptr);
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

// The staggered entrance of the music tab's cards and hero: after the first
// frame the widget is shown in, it waits min(index, 8) × 28 ms, then over
// 340 ms (ease-out cubic) fades in from nothing, rising from 3.5 % of its
// height below and growing from 98.5 %. Until then it is not seen. Drawn
// through a graphics effect, so nothing is laid out again; the effect goes
// at the end. Reduced motion shows the widget at once. Belongs to the widget.
class MavuMusicEntrance : public QObject {
  Q_OBJECT
 public:
  static constexpr int kStepMs = 28;
  static constexpr int kMaxIndex = 8;
  static constexpr int kEnterMs = 340;

  struct Frame {
    qreal opacity = 1;
    qreal shift = 0;  // downwards, in parts of the widget's height
    qreal scale = 1;
  };

  MavuMusicEntrance(QWidget* widget, int index);

  static int delayFor(int index);
  // The look at `progress` (0..1 of the eased time).
  static Frame frameAt(qreal progress);

  // Waiting for its first frame or its delay, or running.
  bool pending() const { return _phase != Phase::done; }
  bool started() const { return _phase == Phase::running || _phase == Phase::done; }
  Frame frame() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class Phase { unshown, delayed, running, done };
  void finish();

  QWidget* _widget;
  Phase _phase = Phase::unshown;
  // The widget owns it, and anything else may replace it.
  QPointer<MavuMusicEntranceEffect> _effect;
  QSequentialAnimationGroup* _run = nullptr;
  QVariantAnimation* _enter = nullptr;
};

// Fades `widget` in from `from` to full over `ms` (ease-out cubic) through an
// opacity effect that goes at the end; a new call starts again from `from`.
// Nothing under reduced motion. The animation is named "musicFade" and
// belongs to the widget.
void mavuMusicFadeIn(QWidget* widget, qreal from, int ms);
