/*
 * Keeps the stage list and waiting time of a progress card; construction and `update` both end in
 * `tick`, so the time fits a changed start at once.
 */
#include "services/ai_chat/mavu_assistant_activity_state.h"

#include <algorithm>

MavuAssistantActivityState::MavuAssistantActivityState(const QString& label,
                                                       std::optional<qint64> startedMs,
                                                       qint64 nowMs)
    : _stages{label}, _startedMs(startedMs.value_or(nowMs)) {
  tick(nowMs);
}

void MavuAssistantActivityState::update(const QString& label, std::optional<qint64> startedMs,
                                        qint64 nowMs) {
  if (startedMs && *startedMs < _startedMs) _startedMs = *startedMs;
  // Only the last label is compared, so A, B, A makes three stages.
  if (label != _stages.last()) {
    _stages.append(label);
    while (_stages.size() > kStages) _stages.removeFirst();
  }
  tick(nowMs);
}

void MavuAssistantActivityState::tick(qint64 nowMs) {
  _elapsedMs = std::max<qint64>(0, nowMs - _startedMs);
}

QString MavuAssistantActivityState::timeText() const {
  const qint64 seconds = elapsedSeconds();
  // 125 seconds gives "2:05"; minutes don't roll into hours, so 3600 gives "60:00".
  return QString::number(seconds / 60) + u':' +
         QString::number(seconds % 60).rightJustified(2, u'0');
}
