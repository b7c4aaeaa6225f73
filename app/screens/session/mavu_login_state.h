// The sign-in screen's state: the two steps (credentials, then the one-time
// code when the account asks for it), the busy flag and the error line. Texts
// are kept in Russian; the screen translates them when it shows them.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <optional>

#include "services/session/mavu_session_operations.h"

// The error line for a failed server call, chosen by its HTTP status; the
// server's own message is not shown.
QString mavuLoginFailureMessage(std::optional<int> statusCode, bool codeStep);

class MavuLoginState : public QObject {
  Q_OBJECT

 public:
  explicit MavuLoginState(MavuSessionOperations session, QObject* parent = nullptr);

  const QString& login() const { return _login; }
  const QString& password() const { return _password; }
  const QString& code() const { return _code; }
  void setLogin(const QString& text) { _login = text; }
  void setPassword(const QString& text) { _password = text; }
  void setCode(const QString& text) { _code = text; }

  bool busy() const { return _busy; }
  bool showPassword() const { return _showPassword; }
  const std::optional<QString>& error() const { return _error; }
  const std::optional<QString>& pendingUserId() const { return _pendingUserId; }
  bool codeStep() const { return _pendingUserId.has_value(); }

  // The primary action of both steps. Does nothing while busy.
  QCoro::Task<void> signin();
  // An error line the root gives (why the session ended); the next attempt
  // replaces it.
  void showNotice(const QString& text);
  // Back from the code step; the login and password stay.
  void backToCredentials();
  // Works also while busy.
  void toggleShowPassword();

 Q_SIGNALS:
  void changed();
  // A session token is held.
  void signedIn();
  // The code step was entered: the code input takes the focus.
  void codeStepEntered();

 private:
  MavuSessionOperations _session;
  QString _login, _password, _code;
  bool _busy = false;
  bool _showPassword = false;
  std::optional<QString> _error;
  std::optional<QString> _pendingUserId;
};
