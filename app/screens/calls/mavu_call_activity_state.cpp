/*
 * Reads one call by id and keeps the result together with a phase for a page to show. Each reload
 * raises a generation number and starts a read; the read hands its result to apply, which accepts
 * it only if that number is still current. Answering runs the supplied action, then goes through
 * the same reload. Both coroutines check that the object still exists after their wait.
 */
#include "screens/calls/mavu_call_activity_state.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>

#include "base/mavu_launch.h"
#include "screens/calls/mavu_call_texts.h"
#include "services/feed/mavu_friendly_time.h"

MavuCallActivityState::MavuCallActivityState(Load load, QString callId,
                                             std::function<QCoro::Task<void>()> onAnswer,
                                             QObject* parent)
    : QObject(parent),
      _load(std::move(load)),
      _callId(std::move(callId)),
      _onAnswer(std::move(onAnswer)) {
  // The phase is already loading here, so nothing is emitted for the start. A read that finishes
  // without waiting is applied before anyone can connect to changed, so a user of this class has
  // to look at phase() once after connecting.
  reload();
}

QString MavuCallActivityState::statusText(const QString& status) {
  static const QHash<QString, QString> texts{
      {QStringLiteral("ringing"), QStringLiteral("Ожидание ответа")},
      {QStringLiteral("active"), QStringLiteral("Звонок идёт")},
      {QStringLiteral("declined"), QStringLiteral("Отклонён")},
      {QStringLiteral("ended"), QStringLiteral("Завершён")},
      {QStringLiteral("missed"), QStringLiteral("Пропущен")},
  };
  // An unknown or empty status falls back to the text for missing status data.
  return callText(texts.value(status, QStringLiteral("Нет данных о статусе")));
}

QString MavuCallActivityState::name() const {
  return _call.peer && !_call.peer->name.isEmpty() ? _call.peer->name
                                                   : callText(QStringLiteral("Собеседник"));
}

QString MavuCallActivityState::kindLine() const {
  return callText(_call.incoming ? QStringLiteral("Входящий") : QStringLiteral("Исходящий")) +
         QLatin1Char(' ') +
         callText(_call.video ? QStringLiteral("видеозвонок") : QStringLiteral("аудиозвонок"));
}

QString MavuCallActivityState::statusLine(const QDateTime& now) const {
  const QString time = _call.createdAt ? feedFriendlyTime(*_call.createdAt, now) : QString();
  return statusText(_call.status) + QStringLiteral(" · ") + time;
}

bool MavuCallActivityState::canAnswer() const { return _call.canAnswer; }

void MavuCallActivityState::reload() {
  const int generation = ++_generation;
  if (_phase != Phase::loading) {
    _phase = Phase::loading;
    Q_EMIT changed();
  }
  mavuLaunch(this, read(generation), "Call record");
}

QCoro::Task<void> MavuCallActivityState::read(int generation) {
  QPointer<MavuCallActivityState> self(this);
  std::optional<MavuCallRecord> record;
  try {
    auto loading = _load(_callId);
    record = co_await std::move(loading);
  } catch (...) {
    // Shown as the failure line with "Повторить".
  }
  if (self) self->apply(generation, std::move(record));
}

// A record of another call, or an empty one, is a failure like a failed read.
void MavuCallActivityState::apply(int generation, std::optional<MavuCallRecord> record) {
  // With read 1 in flight, a reload makes the current number 2; when read 1 ends, 1 differs from 2
  // and its result is dropped, whichever read finishes first.
  if (generation != _generation) return;
  if (record && record->callId == _callId) {
    _call = std::move(*record);
    _phase = Phase::shown;
  } else {
    // Cleared so that name, person and canAnswer no longer reflect an earlier record.
    _call = {};
    _phase = Phase::failed;
  }
  Q_EMIT changed();
}

QCoro::Task<void> MavuCallActivityState::answer() {
  // One attempt at a time: a second call ends here without running the action or a reload.
  if (_answering) co_return;
  QPointer<MavuCallActivityState> self(this);
  _answering = true;
  Q_EMIT changed();
  std::exception_ptr failure;
  try {
    if (_onAnswer) {
      auto answering = _onAnswer();
      co_await std::move(answering);
    }
  } catch (...) {
    // Kept until the flag is cleared and the reload has started, then rethrown to the awaiting
    // caller.
    failure = std::current_exception();
  }
  if (self) {
    self->_answering = false;
    self->reload();
    // reload() emits nothing if a read was already under way, so the cleared answering flag is
    // announced here.
    Q_EMIT self->changed();
  }
  if (failure) std::rethrow_exception(failure);
}
