// A status icon that grows to 117 % and back over 900 ms, once or every 6 s
// from the start of each pulse. Still (scale 1) while hidden or under reduced
// motion; shown again with motion allowed, it pulses at once.
#pragma once

#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

// The scale at `progress` (0 to 1 over the pulse): eased in and out, then
// 1.0 to 1.17 in the first half and back to 1.0 in the second.
qreal mavuActivityPulseScale(qreal progress);

class MavuActivityPulse : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kDurationMs = 900;
  static constexpr int kRepeatMs = 6000;

  MavuActivityPulse(QString icon, qreal size, QColor color, bool repeat, QWidget* parent = nullptr);

  // A change of icon or repeat flag pulses at once while motion is allowed.
  void setIcon(const QString& icon);
  void setRepeat(bool repeat);
  void setColor(const QColor& color);

  const QString& icon() const { return _icon; }
  qreal scale() const { return _scale; }
  bool animating() const { return _animation.state() == QAbstractAnimation::Running; }
  bool waiting() const { return _repeatTimer.isActive(); }
  QTimer& repeatTimer() { return _repeatTimer; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void pulse();
  void updateEnabled();
  bool motionAllowed() const;

  QString _icon;
  qreal _size;
  QColor _color;
  bool _repeat;
  bool _enabled = false;
  qreal _scale = 1;
  QVariantAnimation _animation;
  QTimer _repeatTimer;
};
