// Waiting for a signal of an object that may go first. QCoro's own signal
// awaiter resumes through the sender: when the sender is destroyed the
// waiting coroutine is never resumed and its frame stays. This wait goes
// through a relay of its own, which also hears the sender's destruction.
#pragma once

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>

// Hears one end, the signal or the sender's destruction, and reports it once.
class MavuSignalRelay : public QObject {
  Q_OBJECT

 public:
  void fire() { finish(true); }
  // For a signal that carries a number (a dialog's result).
  void fireWith(int value) {
    if (!_done) _value = value;
    finish(true);
  }
  void gone() { finish(false); }
  int value() const { return _value; }

 Q_SIGNALS:
  void ended(bool fired);

 private:
  void finish(bool fired) {
    if (_done) return;
    _done = true;
    Q_EMIT ended(fired);
  }

  bool _done = false;
  int _value = 0;
};

// True when `signal` came, false when `sender` was destroyed (or was none).
template <typename Sender, typename Signal>
QCoro::Task<bool> mavuSignalOrGone(Sender* sender, Signal signal) {
  if (!sender) co_return false;
  auto* relay = new MavuSignalRelay;
  QObject::connect(sender, signal, relay, &MavuSignalRelay::fire);
  QObject::connect(sender, &QObject::destroyed, relay, &MavuSignalRelay::gone);
  auto ending = qCoro(relay, &MavuSignalRelay::ended);
  const bool fired = co_await std::move(ending);
  relay->deleteLater();
  co_return fired;
}

// The number `signal` carries (QDialog::finished), or `gone` when `sender`
// was destroyed first (or was none).
template <typename Sender, typename Signal>
QCoro::Task<int> mavuSignalValueOrGone(Sender* sender, Signal signal, int gone) {
  if (!sender) co_return gone;
  auto* relay = new MavuSignalRelay;
  QObject::connect(sender, signal, relay, &MavuSignalRelay::fireWith);
  QObject::connect(sender, &QObject::destroyed, relay, &MavuSignalRelay::gone);
  auto ending = qCoro(relay, &MavuSignalRelay::ended);
  const bool fired = co_await std::move(ending);
  const int value = fired ? relay->value() : gone;
  relay->deleteLater();
  co_return value;
}
