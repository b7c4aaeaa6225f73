/*
 * Works like numbered tickets: acquire() draws the next number and sleeps until _serving reaches
 * it, rechecking after each advanced() signal.
 */
#include "services/gateway/mavu_serial_queue.h"
#include "base/mavu_signal_wait.h"

#include <QPointer>

QCoro::Task<quint64> MavuSerialQueue::acquire() {
  const quint64 ticket = _next++;
  QPointer<MavuSerialQueue> self(this);
  while (self && self->_serving != ticket) {
    auto pending = mavuSignalOrGone(this, &MavuSerialQueue::advanced);
    co_await std::move(pending);
  }
  co_return ticket;
}

void MavuSerialQueue::release(quint64 ticket) {
  // A second release of the same ticket is ignored, so it cannot let two holders in.
  if (ticket != _serving) return;
  ++_serving;
  Q_EMIT advanced();
}
