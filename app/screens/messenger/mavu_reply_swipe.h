// The sideways drag that starts a reply: others' messages are dragged to the
// right, own ones to the left; 78 px is the whole travel and the swipe arms
// at 0.72 of it. Released armed, it replies; it then springs back (at once
// under reduced motion).
#pragma once

#include <QObject>
#include <QString>
#include <QVariantAnimation>

class MavuReplySwipe : public QObject {
  Q_OBJECT

 public:
  static constexpr double kTravel = 78;
  static constexpr double kArmAt = 0.72;
  static constexpr int kResetMs = 210;

  explicit MavuReplySwipe(QObject* parent = nullptr);

  // A horizontal drag of the row `key` starts.
  void begin(const QString& key, bool own);
  // The pointer moved `dx` logical pixels sideways since the last call.
  void drag(double dx);
  // The drag ended: true when it was armed (the reply runs).
  bool end();
  void cancel();

  const QString& key() const { return _key; }
  bool active() const { return !_key.isEmpty(); }
  bool own() const { return _own; }
  double progress() const { return _progress; }
  bool armed() const { return _armed; }
  // How far the row is shifted: right for others, left for own messages.
  double offset() const { return kTravel * _progress * (_own ? -1 : 1); }

 Q_SIGNALS:
  void changed();
  // The swipe armed; each crossing of the threshold counts.
  void armedNow();

 private:
  void reset();

  QString _key;
  bool _own = false;
  double _progress = 0;
  bool _armed = false;
  QVariantAnimation _back;
};
