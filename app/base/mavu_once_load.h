// A load that runs once: the first caller starts it, every later caller waits
// for the same run and then returns at once.
#pragma once

#include <QtCore/QObject>

#include <QCoro/QCoroTask>

#include <functional>

class MavuOnceLoad : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // Runs `body` the first time; later calls wait for that run. Failures of the
  // body are swallowed: the load counts as done either way. A run whose load
  // is destroyed meanwhile ends when its body does.
  QCoro::Task<> run(std::function<QCoro::Task<>()> body);

  bool started() const { return _state != State::Idle; }
  bool done() const { return _state == State::Done; }

  // Forgets the run so the next call loads again (tests only).
  void resetForTesting() { _state = State::Idle; }

 Q_SIGNALS:
  void finished();

 private:
  enum class State { Idle, Running, Done };
  State _state = State::Idle;
};
