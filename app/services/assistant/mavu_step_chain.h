// Steps that must never overlap run one after another in the order they were
// queued; each goes on once the one before it has ended, however it ended.
// The chain's owner may go while a step waits: the step then does not run.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

#include "services/tour/mavu_waiter.h"

class MavuStepChain {
 public:
  QCoro::Task<void> run(QObject* owner, std::function<QCoro::Task<void>()> step) {
    const std::shared_ptr<MavuWaiter<bool>> previous = _tail;
    const auto mine = std::make_shared<MavuWaiter<bool>>();
    _tail = mine;
    struct Done {
      std::shared_ptr<MavuWaiter<bool>> waiter;
      ~Done() { waiter->complete(true); }
    } done{mine};
    QPointer<QObject> alive(owner);
    if (previous) {
      auto waiting = mavuAwait(previous, std::chrono::milliseconds(-1));
      co_await std::move(waiting);
      if (!alive) co_return;
    }
    auto running = step();
    co_await std::move(running);
  }

 private:
  std::shared_ptr<MavuWaiter<bool>> _tail;
};
