// The fade of a cinema picture: one that arrives from the network comes in
// from transparent over 220 ms along an ease-out curve; one the image loader
// had in memory (it answers at once then), or any under reduced motion,
// stands at once.
#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>
#include <QtCore/QVariantAnimation>

#include <functional>

class QWidget;

class CinemaImageFade : public QObject {
  Q_OBJECT

 public:
  static constexpr int kDurationMs = 220;

  // `target` is repainted on every step.
  explicit CinemaImageFade(QWidget* target);

  // The picture is gone: the next one fades in again.
  void reset();
  // The picture is there; `immediate` when it was answered from memory.
  void arrived(bool immediate);
  qreal opacity() const { return _opacity; }
  bool running() const { return _animation.state() == QAbstractAnimation::Running; }

  // For pictures painted without a widget of their own: the opacity
  // `elapsedMs` after the picture arrived.
  static qreal opacityAfter(qint64 elapsedMs);
  // A steady clock in milliseconds for those; tests may drive their own.
  static qint64 now();
  static void setClockForTesting(std::function<qint64()> clock);

 private:
  QWidget* _target;
  qreal _opacity = 0;
  QVariantAnimation _animation;
};
