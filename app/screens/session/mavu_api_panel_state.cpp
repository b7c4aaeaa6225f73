/*
 * Runs one gateway check as a coroutine and emits changed() first with a placeholder text, then
 * with the answer or error text.
 */
#include "screens/session/mavu_api_panel_state.h"

#include <QtCore/QPointer>

#include "services/gateway/mavu_api_exception.h"

MavuApiPanelState::MavuApiPanelState(MavuDiagnosticsOperations diagnostics, QObject* parent)
    : QObject(parent), _diagnostics(diagnostics) {}

const QList<QPair<MavuApiPanelState::Check, QString>>& MavuApiPanelState::checks() {
  static const QList<QPair<Check, QString>> list = {
      {Check::health, QStringLiteral("Диагностика шлюза")},
      {Check::routes, QStringLiteral("Проверить маршруты")},
      {Check::ping, QStringLiteral("Ping Mavu")},
      {Check::feed, QStringLiteral("Лента MAVU")},
      {Check::settings, QStringLiteral("Настройки")},
      {Check::calls, QStringLiteral("История звонков")},
  };
  return list;
}

QString MavuApiPanelState::siteName() const { return _diagnostics.siteName(); }

QCoro::Task<void> MavuApiPanelState::check(Check which) {
  if (_busy) co_return;
  QPointer<MavuApiPanelState> self(this);
  _busy = true;
  _result = QStringLiteral("Выполняется запрос…");
  Q_EMIT changed();
  // This copy lives in the coroutine frame, so it outlasts a state deleted during the await.
  MavuDiagnosticsOperations diagnostics = _diagnostics;
  QString result;
  try {
    auto running = diagnostics.run(which);
    result = co_await std::move(running);
  } catch (const std::exception& e) {
    // The failure becomes the result text; an exception escaping here would leave _busy set and
    // block later checks.
    result = QStringLiteral("Ошибка: ") + mavuFailureText(e);
  }
  // Null once the state was deleted during the await; its members must not be touched then.
  if (!self) co_return;
  _result = result;
  _busy = false;
  Q_EMIT changed();
}
