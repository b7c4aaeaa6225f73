// The assistant's clock stepped by hand: `advance` runs every due call in
// time order, each at its own moment.
#pragma once

#include <chrono>
#include <functional>
#include <map>

#include "services/assistant/mavu_assistant_clock.h"

// Time stands still until `advance` is called. `schedule` stores a call under a fresh id with its
// absolute due time, and `cancel` erases it by that id. Calls run inside `advance`, where `nowMs`
// shows them their own due time.
class SteppedClock : public MavuAssistantClock {
 public:
  qint64 nowMs() const override { return _now; }
  int schedule(std::chrono::milliseconds delay, std::function<void()> fire) override {
    const int id = ++_next;
    _due[id] = {_now + delay.count(), std::move(fire)};
    return id;
  }
  void cancel(int id) override { _due.erase(id); }
  void advance(std::chrono::milliseconds by) {
    const qint64 until = _now + by.count();
    for (;;) {
      auto next = _due.end();
      // The strict comparison keeps the lower id on equal times, so calls due together run in the
      // order they were scheduled.
      for (auto it = _due.begin(); it != _due.end(); ++it)
        if (it->second.first <= until &&
            (next == _due.end() || it->second.first < next->second.first))
          next = it;
      if (next == _due.end()) break;
      _now = next->second.first;
      auto fire = std::move(next->second.second);
      // Erased before it runs, so the call may itself schedule or cancel.
      _due.erase(next);
      fire();
    }
    _now = until;
  }

 private:
  qint64 _now = 1'000'000;
  int _next = 0;
  std::map<int, std::pair<qint64, std::function<void()>>> _due;
};
