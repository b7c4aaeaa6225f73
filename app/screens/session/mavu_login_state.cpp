/*
 * Runs both sign-in steps through one coroutine, signin(), which checks the fields, calls the
 * server and leaves its result in the error line, the pending user id or the signedIn() signal.
 * The pending user id alone decides the step: while it is set, signin() sends the code instead of
 * the login and password.
 */
#include "screens/session/mavu_login_state.h"

#include <QtCore/QPointer>

#include "services/gateway/mavu_api_exception.h"

// An absent status equals none of the numbers and gets the connection text, as 500 does; 401 asks
// to check the code in the code step and the account data before it.
QString mavuLoginFailureMessage(std::optional<int> statusCode, bool codeStep) {
  if (statusCode == 400 || statusCode == 401 || statusCode == 403) {
    return codeStep ? QStringLiteral("Проверьте код подтверждения.")
                    : QStringLiteral("Не удалось войти. Проверьте данные аккаунта.");
  }
  if (statusCode == 429) return QStringLiteral("Слишком много попыток. Попробуйте позже.");
  return QStringLiteral("Не удалось выполнить вход. Проверьте подключение и попробуйте ещё раз.");
}

MavuLoginState::MavuLoginState(MavuSessionOperations session, QObject* parent)
    : QObject(parent), _session(session) {}

QCoro::Task<void> MavuLoginState::signin() {
  if (_busy) co_return;
  QPointer<MavuLoginState> self(this);
  // Copied before the call, since backToCredentials() can clear the member during the wait; the
  // request and its failure text then still belong to the step that started them.
  const std::optional<QString> pending = _pendingUserId;
  const bool codeStep = pending.has_value();
  if (!codeStep && (_login.trimmed().isEmpty() || _password.isEmpty())) {
    _error = QStringLiteral("Введите логин и пароль");
    Q_EMIT changed();
    co_return;
  }
  if (codeStep && _code.trimmed().isEmpty()) {
    _error = QStringLiteral("Введите код подтверждения");
    Q_EMIT changed();
    co_return;
  }
  _busy = true;
  _error.reset();
  Q_EMIT changed();

  // A copy in the coroutine's frame, so the running call does not depend on this object, which may
  // be destroyed meanwhile.
  MavuSessionOperations session = _session;
  std::optional<QString> failure;
  bool signedIn = false;
  try {
    if (!codeStep) {
      const std::optional<QString> userId = co_await session.signIn(_login, _password);
      if (!self) co_return;
      if (userId) {
        _pendingUserId = userId;
        _showPassword = false;
        _code.clear();
        _busy = false;
        Q_EMIT changed();
        Q_EMIT codeStepEntered();
        co_return;
      }
    } else {
      co_await session.twoFactor(_code.trimmed(), *pending);
    }
    signedIn = true;
  } catch (const MavuApiException& e) {
    failure = mavuLoginFailureMessage(e.statusCode(), codeStep);
  } catch (const std::exception&) {
    failure = QStringLiteral("Не удалось подключиться к MAVU. Попробуйте ещё раз.");
  }
  if (!self) co_return;
  if (failure) _error = failure;
  _busy = false;
  Q_EMIT changed();
  // Emitted last, as a listener may destroy this object. The local flag hides the signal's name,
  // hence "this->".
  if (signedIn) Q_EMIT this->signedIn();
}

void MavuLoginState::showNotice(const QString& text) {
  _error = text;
  Q_EMIT changed();
}

void MavuLoginState::backToCredentials() {
  _pendingUserId.reset();
  _code.clear();
  _error.reset();
  Q_EMIT changed();
}

void MavuLoginState::toggleShowPassword() {
  _showPassword = !_showPassword;
  Q_EMIT changed();
}
