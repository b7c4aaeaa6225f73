#pragma once

#include <QObject>

#include <QCoro/QCoroTask>

// Runs jobs strictly one after another: each acquire() completes when every
// earlier holder has released, whether it succeeded or not.
class MavuSerialQueue : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  QCoro::Task<quint64> acquire();
  void release(quint64 ticket);
  bool idle() const { return _serving == _next; }

 Q_SIGNALS:
  void advanced();

 private:
  quint64 _next = 0;
  quint64 _serving = 0;
};
