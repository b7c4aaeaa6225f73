#include "services/session/mavu_app_state.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>

#include "base/mavu_launch.h"
#include "services/appearance/mavu_appearance.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/profile/mavu_profile_operations.h"
#include "services/session/mavu_fcm_push.h"
#include "services/session/mavu_session_operations.h"
#include "services/session/mavu_site_settings.h"

namespace {
Q_LOGGING_CATEGORY(lcSession, "mavu.session")
}

const QString MavuAppState::kSessionRejectedNotice =
    QStringLiteral("Сессия истекла или была завершена. Войдите снова.");

MavuAppState::MavuAppState(std::shared_ptr<MavuServices> services, MavuSessionHooks hooks,
                           QObject* parent)
    : QObject(parent), _services(std::move(services)), _hooks(std::move(hooks)) {}

MavuAppState::MavuAppState(MavuApiOptions options, MavuSessionHooks hooks, QObject* parent)
    : MavuAppState(MavuServices::make(std::move(options)), std::move(hooks), parent) {}

MavuAppState::~MavuAppState() { _services->api().dispose(); }

// Every coroutine below holds the services it uses: the state (and the root
// with it) may go at any suspension.
QCoro::Task<void> MavuAppState::restore() {
  QPointer<MavuAppState> self(this);
  const std::shared_ptr<MavuServices> services = _services;
  // The operations hold the client by reference; `services` keeps it alive.
  MavuSessionOperations session(services->api());
  bool held = false;
  try {
    auto restoring = session.restoreSession();
    co_await std::move(restoring);
    held = services->api().isAuthenticated();
  } catch (const std::exception& e) {
    qCInfo(lcSession) << "No stored session:" << e.what();
  }
  if (!self) co_return;
  _authenticated = held;
  _restoring = false;
  Q_EMIT changed();
  if (held) startSessionServices(true);
}

void MavuAppState::signedIn() {
  _authenticated = true;
  _signedOutNotice.reset();
  Q_EMIT changed();
  startSessionServices(false);
}

void MavuAppState::startSessionServices(bool restored) {
  mavuLaunch(this, MavuAppearance::instance().synchronize(_services->api()),
             "Design synchronisation");
  if (_hooks.attach) _hooks.attach(_services->api());
  mavuLaunch(this, loadAccountName(restored), "Account name");
}

QCoro::Task<void> MavuAppState::loadAccountName(bool restored) {
  QPointer<MavuAppState> self(this);
  const std::shared_ptr<MavuServices> services = _services;
  MavuProfileOperations profile(services->api());
  _accountName = MavuSessionOperations(services->api()).sessionUserId().value_or(QString());
  _sessionChecked = false;
  Q_EMIT changed();
  // A stored token can be long expired: the home would then fail every call.
  // Only the service's own answer counts; an unreachable service keeps the
  // session for offline use. A token issued a moment ago by a sign-in is not
  // checked: an account read without a user then says nothing about it.
  const std::optional<QString> checked = services->api().sessionToken();
  QString name;
  bool rejected = false;
  try {
    auto loading = profile.settings();
    const QJsonObject answer = co_await std::move(loading);
    const MavuSiteSettings site = mavuParseSiteSettings(answer);
    rejected = !site.signedIn;
    name = site.displayName;
  } catch (const MavuApiException& e) {
    rejected = e.statusCode() == 401;
    qCInfo(lcSession) << "Account name not loaded:" << e.what();
  } catch (const std::exception& e) {
    qCInfo(lcSession) << "Account name not loaded:" << e.what();
  }
  if (!self || !_authenticated) co_return;
  // A sign-out and a new sign-in meanwhile hold another token.
  if (services->api().sessionToken() != checked) co_return;
  _sessionChecked = true;
  if (rejected && restored) {
    // A sign-out under way ends the session already.
    if (_signingOut) co_return;
    qCInfo(lcSession) << "The service turned down the stored session";
    _signedOutNotice = kSessionRejectedNotice;
    mavuLaunch(this, logout(), "Sign-out of a rejected session");
    co_return;
  }
  if (!name.isEmpty()) _accountName = name;
  Q_EMIT changed();
}

QCoro::Task<void> MavuAppState::logout() {
  QPointer<MavuAppState> self(this);
  const std::shared_ptr<MavuServices> services = _services;
  MavuSessionOperations session(services->api());
  const MavuSessionHooks hooks = _hooks;
  _signingOut = true;
  MavuAppearance::instance().cancelSynchronization();
  if (hooks.detach) {
    try {
      auto detaching = hooks.detach();
      co_await std::move(detaching);
    } catch (const std::exception& e) {
      qCWarning(lcSession) << "PC host detach failed:" << e.what();
    }
  }
  try {
    auto disabling = MavuFcmPush::instance().disable(services->api());
    co_await std::move(disabling);
  } catch (const std::exception& e) {
    qCWarning(lcSession) << "Push switch-off failed:" << e.what();
  }
  bool signedOut = false;
  try {
    auto signingOut = session.signOut();
    co_await std::move(signingOut);
    signedOut = true;
  } catch (const std::exception& e) {
    qCInfo(lcSession) << "Server sign-out failed:" << e.what();
  }
  if (!signedOut) {
    // The local session must be gone in every case.
    try {
      auto clearing = session.clearSession();
      co_await std::move(clearing);
    } catch (const std::exception& e) {
      qCWarning(lcSession) << "Clearing the session failed:" << e.what();
    }
  }
  if (!self) co_return;
  _signingOut = false;
  _authenticated = false;
  _accountName.clear();
  Q_EMIT changed();
}
