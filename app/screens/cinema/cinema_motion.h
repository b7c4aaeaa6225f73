// The cinema screens' motion beyond the catalogue tiles (whose delegate
// paints its own): cards that fade in and rise into place one after another,
// and pages that come in over the page they cover and go out again. All of it
// stands still under reduced motion.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QVariantAnimation>

#include <functional>

class CinemaRiseEffect;
class MavuBottomSheet;
class QWidget;

// A card's entrance: hidden at once, then after min(index, 8) × 32 ms it
// fades in over 320 ms while it rises from 3.5 % of its height, along an
// ease-out-cubic curve. It belongs to the card: a card that goes before its
// turn leaves no timer behind. Under reduced motion the card just stands.
class CinemaEntrance : public QObject {
  Q_OBJECT

 public:
  static constexpr int kDurationMs = 320;
  static constexpr int kStaggerMs = 32;
  static constexpr int kMaxStaggerSteps = 8;
  static constexpr double kRise = 0.035;

  // Starts the entrance of `card`, rising from `rise` of its height; none
  // under reduced motion.
  static CinemaEntrance* start(QWidget* card, int index, double rise = kRise);
  static int delayFor(int index);
  bool running() const;

 Q_SIGNALS:
  void finished();

 private:
  CinemaEntrance(QWidget* card, int index, double rise);
  void run();

  QWidget* _card;
  CinemaRiseEffect* _effect;
  double _rise;
  QVariantAnimation _animation;
};

// Pages of the cinema screens: one pushed fades in over 380 ms while it
// rises from 2.5 % of its height, over a still picture of the page it covers;
// one closed fades out and sinks back over 260 ms. At once under reduced
// motion (nothing is returned then).
class CinemaPageRoute {
 public:
  static constexpr int kForwardMs = 380;
  static constexpr int kReverseMs = 260;
  static constexpr double kRise = 0.025;

  // `page` has just become the top page over `below`.
  static QVariantAnimation* enter(QWidget* page, QWidget* below);
  // `page` has left its stack but is still shown; `done` runs at the end.
  static QVariantAnimation* leave(QWidget* page, std::function<void()> done);
};

// The cinema screens' sheets rise over 280 ms and go down over 200 ms; at
// once under reduced motion.
void cinemaSheetAnimation(MavuBottomSheet* sheet);
