// The assistant's time: a monotonic clock and one-shot timers on it, so that
// its windows and limits can be stepped through in suites. The product's runs
// on QElapsedTimer and QTimer. UI thread.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>
#include <QtCore/QTimeZone>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

class MavuAssistantClock : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // Milliseconds since a fixed start.
  virtual qint64 nowMs() const = 0;
  // Calls `fire` once `delay` has passed; the id cancels it.
  virtual int schedule(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
  virtual void cancel(int id) = 0;

  // The moment the dialogue and the companion compare with.
  QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(nowMs(), QTimeZone::utc()); }

  static std::shared_ptr<MavuAssistantClock> system();
};

class MavuSystemAssistantClock : public MavuAssistantClock {
 public:
  MavuSystemAssistantClock();
  qint64 nowMs() const override { return _started.elapsed(); }
  int schedule(std::chrono::milliseconds delay, std::function<void()> fire) override;
  void cancel(int id) override;

 private:
  QElapsedTimer _started;
  std::map<int, QObject*> _timers;
  int _next = 0;
};

// One timer on a clock; stopping or restarting drops the pending call.
class MavuAssistantTimer {
 public:
  explicit MavuAssistantTimer(MavuAssistantClock* clock) : _clock(clock) {}
  ~MavuAssistantTimer() { stop(); }
  MavuAssistantTimer(const MavuAssistantTimer&) = delete;
  MavuAssistantTimer& operator=(const MavuAssistantTimer&) = delete;

  void start(std::chrono::milliseconds delay, std::function<void()> fire);
  void stop();
  bool active() const { return _id != 0; }

 private:
  MavuAssistantClock* _clock;
  int _id = 0;
};
