// The state of the application's root: whether the stored session is still
// being looked at, whether a session is held, and the application's services
// (its single gateway client among them). Sign-in and sign-out go through
// here; the root view shows the spinner, the sign-in screen or the signed-in
// screen from it. A restore or sign-out that is still running when the state
// goes keeps the services alive until it has finished, so the session is
// cleared whatever happens to the window.
#pragma once

#include <QtCore/QObject>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "services/session/mavu_services.h"

class MavuApi;
struct MavuApiOptions;

// What the signed-in session starts and stops besides the design: the video
// studio's PC host attaches after sign-in and detaches before sign-out. Empty
// until the studio is part of the build.
struct MavuSessionHooks {
  std::function<void(MavuApi&)> attach;
  std::function<QCoro::Task<void>()> detach;
};

class MavuAppState : public QObject {
  Q_OBJECT

 public:
  explicit MavuAppState(std::shared_ptr<MavuServices> services, MavuSessionHooks hooks = {},
                        QObject* parent = nullptr);
  // Services of its own over `options`.
  explicit MavuAppState(MavuApiOptions options, MavuSessionHooks hooks = {},
                        QObject* parent = nullptr);
  // Closes the client's connections; a running sign-out still clears the
  // local session.
  ~MavuAppState() override;

  MavuServices& services() const { return *_services; }
  // For pages that may outlive a call into them (their tasks hold the context).
  const std::shared_ptr<MavuServices>& sharedServices() const { return _services; }
  MavuApi& api() const { return _services->api(); }
  bool restoring() const { return _restoring; }
  bool authenticated() const { return _authenticated; }
  // The signed-in account's name once known (the user id until then).
  const QString& accountName() const { return _accountName; }
  // Why the sign-in screen is shown, when the service turned down the session
  // the root held; cleared by the next sign-in.
  const std::optional<QString>& signedOutNotice() const { return _signedOutNotice; }
  static const QString kSessionRejectedNotice;
  // The held session's check has answered or failed (see loadAccountName).
  bool sessionChecked() const { return _sessionChecked; }

  // Reads the stored token; any failure counts as signed out.
  QCoro::Task<void> restore();
  // The sign-in screen holds a session now.
  void signedIn();
  // Strictly in order: stop the design synchronisation, detach the PC host,
  // switch push off, sign out on the server (clearing the local session even
  // when that fails). Always ends signed out.
  QCoro::Task<void> logout();

 Q_SIGNALS:
  void changed();

 private:
  // `restored`: the session came from the store and its token is checked.
  void startSessionServices(bool restored);
  // Also the session's check: an account read the service answers as
  // signed out (no user, or HTTP 401) ends the session like a sign-out.
  QCoro::Task<void> loadAccountName(bool restored);

  std::shared_ptr<MavuServices> _services;
  MavuSessionHooks _hooks;
  bool _restoring = true;
  bool _authenticated = false;
  QString _accountName;
  std::optional<QString> _signedOutNotice;
  bool _sessionChecked = false;
  bool _signingOut = false;
};
