#include "screens/calls/mavu_call_activity_state.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>

#include "base/mavu_launch.h"
#include "screens/calls/mavu_call_texts.h"
#include "services/feed/mavu_friendly_time.h"
#include "services/gateway/mavu_json.h"

MavuCallActivityState::MavuCallActivityState(Load load, QString callId,
                                             std::function<QCoro::Task<void>()> onAnswer,
                                             QString siteHost, QObject* parent)
    : QObject(parent),
      _load(std::move(load)),
      _callId(std::move(callId)),
      _onAnswer(std::move(onAnswer)),
      _siteHost(std::move(siteHost)) {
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
  return callText(texts.value(status, QStringLiteral("Нет данных о статусе")));
}

QString MavuCallActivityState::name() const {
  return _person && !_person->name.isEmpty() ? _person->name
                                             : callText(QStringLiteral("Собеседник"));
}

QString MavuCallActivityState::kindLine() const {
  const bool incoming = _call.value(QLatin1String("incoming")).toBool();
  const bool video = _call.value(QLatin1String("kind")).toString() == QLatin1String("video");
  return callText(incoming ? QStringLiteral("Входящий") : QStringLiteral("Исходящий")) +
         QLatin1Char(' ') +
         callText(video ? QStringLiteral("видеозвонок") : QStringLiteral("аудиозвонок"));
}

QString MavuCallActivityState::statusLine(const QDateTime& now) const {
  const QJsonValue created = _call.value(QLatin1String("created_at"));
  const QString time = created.isUndefined() || created.isNull()
                           ? QString()
                           : feedFriendlyTime(mavuValueText(created), now);
  return statusText(_call.value(QLatin1String("status")).toString()) + QStringLiteral(" · ") + time;
}

bool MavuCallActivityState::canAnswer() const {
  return _call.value(QLatin1String("can_answer")).toBool();
}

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
  std::optional<QJsonObject> record;
  try {
    auto loading = _load(_callId);
    record = co_await std::move(loading);
  } catch (...) {
    // Shown as the failure line with "Повторить".
  }
  if (self) self->apply(generation, std::move(record));
}

// A record of another call, or an empty one, is a failure like a failed read.
void MavuCallActivityState::apply(int generation, std::optional<QJsonObject> record) {
  if (generation != _generation) return;
  if (record && !record->isEmpty() &&
      mavuValueText(record->value(QLatin1String("call_id"))) == _callId) {
    _call = *record;
    _person = MavuActivityPerson::from(_call.value(QLatin1String("peer")), _siteHost);
    _phase = Phase::shown;
  } else {
    _call = {};
    _person.reset();
    _phase = Phase::failed;
  }
  Q_EMIT changed();
}

QCoro::Task<void> MavuCallActivityState::answer() {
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
    failure = std::current_exception();
  }
  if (self) {
    self->_answering = false;
    self->reload();
    Q_EMIT self->changed();
  }
  if (failure) std::rethrow_exception(failure);
}
