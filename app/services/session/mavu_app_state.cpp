#include "services/session/mavu_app_state.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>

#include "services/profile/mavu_profile_operations.h"
#include "services/session/mavu_fcm_push.h"
#include "services/session/mavu_session_operations.h"
#include "theme/mavu_appearance.h"

namespace {
Q_LOGGING_CATEGORY(lcSession, "mavu.session")
}

MavuAppState::MavuAppState(MavuApiOptions options, MavuSessionHooks hooks, QObject* parent)
    : QObject(parent),
      _api(std::make_unique<MavuApi>(std::move(options))),
      _hooks(std::move(hooks)) {}

MavuAppState::~MavuAppState() { _api->dispose(); }

QCoro::Task<void> MavuAppState::restore() {
  QPointer<MavuAppState> self(this);
  MavuApi& api = *_api;
  MavuSessionOperations session(api);
  bool held = false;
  try {
    co_await session.restoreSession();
    held = api.isAuthenticated();
  } catch (const std::exception& e) {
    qCInfo(lcSession) << "No stored session:" << e.what();
  }
  if (!self) co_return;
  _authenticated = held;
  _restoring = false;
  Q_EMIT changed();
  if (held) startSessionServices();
}

void MavuAppState::signedIn() {
  _authenticated = true;
  Q_EMIT changed();
  startSessionServices();
}

void MavuAppState::startSessionServices() {
  MavuAppearance::instance().synchronize(*_api);
  if (_hooks.attach) _hooks.attach(*_api);
  loadAccountName();
}

QCoro::Task<void> MavuAppState::loadAccountName() {
  QPointer<MavuAppState> self(this);
  MavuApi& api = *_api;
  MavuProfileOperations profile(api);
  _accountName = MavuSessionOperations(api).sessionUserId().value_or(QString());
  Q_EMIT changed();
  QString name;
  try {
    const QJsonObject answer = co_await profile.settings();
    const QJsonObject user =
        answer.value(QLatin1String("data")).toObject().value(QLatin1String("user")).toObject();
    if (!user.isEmpty()) name = displayName(user);
  } catch (const std::exception& e) {
    qCInfo(lcSession) << "Account name not loaded:" << e.what();
  }
  if (!self || !_authenticated || name.isEmpty()) co_return;
  _accountName = name;
  Q_EMIT changed();
}

QCoro::Task<void> MavuAppState::logout() {
  QPointer<MavuAppState> self(this);
  MavuApi& api = *_api;
  MavuSessionOperations session(api);
  const MavuSessionHooks hooks = _hooks;
  MavuAppearance::instance().cancelSynchronization();
  if (hooks.detach) {
    try {
      co_await hooks.detach();
    } catch (const std::exception& e) {
      qCWarning(lcSession) << "PC host detach failed:" << e.what();
    }
  }
  try {
    co_await MavuFcmPush::instance().disable(api);
  } catch (const std::exception& e) {
    qCWarning(lcSession) << "Push switch-off failed:" << e.what();
  }
  bool signedOut = false;
  try {
    co_await session.signOut();
    signedOut = true;
  } catch (const std::exception& e) {
    qCInfo(lcSession) << "Server sign-out failed:" << e.what();
  }
  if (!signedOut) {
    // The local session must be gone in every case.
    try {
      co_await session.clearSession();
    } catch (const std::exception& e) {
      qCWarning(lcSession) << "Clearing the session failed:" << e.what();
    }
  }
  if (!self) co_return;
  _authenticated = false;
  _accountName.clear();
  Q_EMIT changed();
}
