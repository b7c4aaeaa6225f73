/*
 * Runs one-shot callbacks on QTimer under integer ids, and wraps one such id in a restartable
 * timer whose pending call is dropped when it stops.
 */
#include "services/assistant/mavu_assistant_clock.h"

#include <QtCore/QTimer>

std::shared_ptr<MavuAssistantClock> MavuAssistantClock::system() {
  return std::make_shared<MavuSystemAssistantClock>();
}

MavuSystemAssistantClock::MavuSystemAssistantClock() { _started.start(); }

int MavuSystemAssistantClock::schedule(std::chrono::milliseconds delay,
                                       std::function<void()> fire) {
  // Ids count up from 1, which leaves 0 free to mean no pending call in MavuAssistantTimer.
  const int id = ++_next;
  auto* timer = new QTimer(this);
  timer->setSingleShot(true);
  connect(timer, &QTimer::timeout, this, [this, id, timer, fire = std::move(fire)] {
    // Forgotten before fire runs, so a cancel of this id from inside fire finds nothing;
    // deleteLater keeps this closure alive until fire returns.
    _timers.erase(id);
    timer->deleteLater();
    fire();
  });
  _timers[id] = timer;
  timer->start(delay);
  return id;
}

void MavuSystemAssistantClock::cancel(int id) {
  const auto found = _timers.find(id);
  if (found == _timers.end()) return;
  found->second->deleteLater();
  static_cast<QTimer*>(found->second)->stop();
  _timers.erase(found);
}

void MavuAssistantTimer::start(std::chrono::milliseconds delay, std::function<void()> fire) {
  stop();
  _id = _clock->schedule(delay, [this, fire = std::move(fire)] {
    // Cleared first, so that fire may start this timer again without losing the new id.
    _id = 0;
    fire();
  });
}

void MavuAssistantTimer::stop() {
  if (_id) _clock->cancel(std::exchange(_id, 0));
}
