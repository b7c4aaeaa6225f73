// The progress card of a running answer without widgets: the progress texts
// in the order they came (at most 8), the waiting time from the request's
// start on the brain's clock, and the stop hint after half a minute.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

class MavuAssistantActivityState {
 public:
  static constexpr int kStages = 8;
  static constexpr qint64 kStopHintSeconds = 30;

  MavuAssistantActivityState(const QString& label, std::optional<qint64> startedMs, qint64 nowMs);

  // New parameters: an earlier start replaces the kept one; a changed label
  // is a new stage.
  void update(const QString& label, std::optional<qint64> startedMs, qint64 nowMs);
  void tick(qint64 nowMs);

  const QStringList& stages() const { return _stages; }
  const QString& label() const { return _stages.last(); }
  qint64 elapsedSeconds() const { return _elapsedMs / 1000; }
  // "0:07", "12:00".
  QString timeText() const;
  bool showsStages() const { return _stages.size() >= 2; }
  bool showsStopHint() const { return elapsedSeconds() >= kStopHintSeconds; }

 private:
  QStringList _stages;
  qint64 _startedMs = 0;
  qint64 _elapsedMs = 0;
};
