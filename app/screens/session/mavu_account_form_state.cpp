/*
 * Holds the account form's values and flags and runs its server calls as coroutines. Each call
 * raises a flag and emits `changed`, waits, then stores the outcome and emits `changed` again;
 * submit() picks its step from the flags that earlier successes have set. The object may be
 * destroyed while a call waits, so the coroutines work on their own copy of the session operations
 * and check a QPointer before touching members again.
 */
#include "screens/session/mavu_account_form_state.h"

#include <QtCore/QPointer>

#include "services/gateway/mavu_api_exception.h"

namespace {

// The exception has to arrive by reference: a copy made as std::exception would lose its real type
// and the cast would always fail.
QString failureTextOrGeneric(const std::exception& e) {
  if (const auto* api = dynamic_cast<const MavuApiException*>(&e)) return api->message();
  return MavuAccountFormState::kGenericFailure;
}

}  // namespace

MavuAccountFormState::MavuAccountFormState(MavuSessionOperations session, bool registration,
                                           QObject* parent)
    : QObject(parent), _session(session), _registration(registration) {}

void MavuAccountFormState::toggleShowPassword() {
  _showPassword = !_showPassword;
  Q_EMIT changed();
}

void MavuAccountFormState::toggleShowRepeat() {
  _showRepeat = !_showRepeat;
  Q_EMIT changed();
}

// Recovery and activation always have a step to submit. The registration fields need a successful
// load and an open site, so the button is hidden before the first load, during a load and after a
// failed one.
bool MavuAccountFormState::primaryShown() const {
  if (!_registration) return true;
  if (_awaitingActivation) return true;
  return !_loadingOptions && !_optionsError && _optionsLoaded && _site.registrationOpen;
}

QString MavuAccountFormState::title() const {
  return _registration ? QStringLiteral("Регистрация") : QStringLiteral("Восстановление пароля");
}

QString MavuAccountFormState::heading() const {
  if (_registration) {
    return _awaitingActivation ? QStringLiteral("Подтвердите аккаунт")
                               : QStringLiteral("Создайте аккаунт MAVU");
  }
  // The later step is tested first, because `_codeSent` stays true after the code is confirmed.
  if (_codeConfirmed) return QStringLiteral("Новый пароль");
  if (_codeSent) return QStringLiteral("Введите код из письма");
  return QStringLiteral("Восстановление пароля");
}

QString MavuAccountFormState::subheading() const {
  if (!_registration) return QStringLiteral("Укажите email, связанный с аккаунтом");
  if (!_awaitingActivation) return QStringLiteral("Заполните данные, чтобы зарегистрироваться");
  if (_site.smsActivation) return QStringLiteral("Введите код из SMS на номер ") + _values.phone;
  return QStringLiteral("Введите код из письма ") + _values.email;
}

QString MavuAccountFormState::primaryText() const {
  if (_registration) {
    return _awaitingActivation ? QStringLiteral("Подтвердить аккаунт")
                               : QStringLiteral("Зарегистрироваться");
  }
  if (_codeConfirmed) return QStringLiteral("Сохранить пароль");
  if (_codeSent) return QStringLiteral("Подтвердить код");
  return QStringLiteral("Отправить код");
}

// Fetches the site's rules and presets the values from them. It can be run again after a failure,
// which leaves `_optionsLoaded` and the generation untouched.
QCoro::Task<void> MavuAccountFormState::loadRegistrationOptions() {
  QPointer<MavuAccountFormState> self(this);
  MavuSessionOperations session = _session;
  _loadingOptions = true;
  _optionsError.reset();
  Q_EMIT changed();
  std::optional<QString> error;
  try {
    auto reading = session.registrationSite();
    MavuRegistrationSite site = co_await std::move(reading);
    if (!self) co_return;
    _site = std::move(site);
    _values.preset(_site, today());
    _optionsLoaded = true;
    // Changes the page's layout key even if the new site equals the old one.
    ++_optionsGeneration;
  } catch (const MavuApiException& e) {
    error = e.message();
  } catch (const std::exception&) {
    error = kOptionsFailure;
  }
  // Needed again here, since a failure skips the check inside the try block.
  if (!self) co_return;
  _loadingOptions = false;
  _optionsError = error;
  Q_EMIT changed();
}

// One press runs one step. Recovery takes three: request a code, confirm it, save the password.
// Registration takes one, or two when the site asks for activation. A step that fails leaves its
// flag unset, so the next press repeats it.
QCoro::Task<void> MavuAccountFormState::submit() {
  if (_busy || _loadingOptions) co_return;
  QPointer<MavuAccountFormState> self(this);
  MavuSessionOperations session = _session;
  if (_registration && !_awaitingActivation) {
    // Checked before `_busy` is raised, so a rejected form makes no server call and its inputs
    // stay usable.
    if (auto failure = mavuValidateRegistration(_site, _values, today())) {
      _message = failure;
      Q_EMIT changed();
      co_return;
    }
  }
  if (_registration && _awaitingActivation && _values.code.trimmed().isEmpty()) {
    _message = QStringLiteral("Введите код подтверждения");
    Q_EMIT changed();
    co_return;
  }
  _busy = true;
  _message.reset();
  Q_EMIT changed();

  // Empty means the form stays open for another step or after a failure; true means a session
  // resulted; false means the password was saved and the user still has to sign in.
  std::optional<bool> finishedSignedIn;
  try {
    const MavuRegistrationValues& v = _values;
    if (_registration && !_awaitingActivation) {
      MavuOrderedObject extra;
      for (const auto& [key, value] : mavuRegistrationPayload(_site, v)) extra.insert(key, value);
      // With the name fields hidden there is nothing to send as a name, so the username fills both
      // places.
      const bool hidden = _site.namesHidden;
      co_await session.signUp(v.email, hidden ? v.username : v.firstName,
                              hidden ? v.username : v.lastName, v.password, v.phone, extra,
                              v.username);
      if (!self) co_return;
      if (_site.activationEnabled) {
        // The value may still hold the invitation code, which must not appear as the activation
        // code.
        _values.code.clear();
        _awaitingActivation = true;
      } else {
        finishedSignedIn = true;
      }
    } else if (_registration) {
      co_await session.activateAccount(v.code);
      finishedSignedIn = true;
    } else if (!_codeSent) {
      co_await session.requestPasswordReset(v.email);
      if (self) _codeSent = true;
    } else if (!_codeConfirmed) {
      co_await session.confirmPasswordReset(v.email, v.code);
      if (self) _codeConfirmed = true;
    } else {
      co_await session.resetPassword(v.email, v.code, v.password);
      finishedSignedIn = false;
    }
  } catch (const std::exception& e) {
    // Unlike the server's messages, other failures carry nothing to show;
    // a generic line keeps them from passing silently.
    if (self) _message = failureTextOrGeneric(e);
  }
  if (!self) co_return;
  _busy = false;
  // The page is unlocked first; `finished` comes last because its listener closes the form.
  Q_EMIT changed();
  if (finishedSignedIn) Q_EMIT finished(*finishedSignedIn);
}

// Shares `_busy` with submit(), so a resend and an activation cannot overlap. Success and failure
// both end up in `_message`, the line the page shows above the button.
QCoro::Task<void> MavuAccountFormState::resend() {
  if (_busy || !_awaitingActivation) co_return;
  QPointer<MavuAccountFormState> self(this);
  MavuSessionOperations session = _session;
  _busy = true;
  _message.reset();
  Q_EMIT changed();
  std::optional<QString> message;
  try {
    co_await session.resendActivationCode();
    message = QStringLiteral("Код отправлен повторно");
  } catch (const std::exception& e) {
    message = failureTextOrGeneric(e);
  }
  if (!self) co_return;
  _message = message;
  _busy = false;
  Q_EMIT changed();
}
