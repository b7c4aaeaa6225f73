// The account form's state: registration (the site's fields and rules, then
// activation when the site asks for it) or password recovery in three steps.
// Messages are kept in Russian; the page translates the ones the sign-in text
// table has.
#pragma once

#include <QtCore/QDate>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "services/session/mavu_registration_rules.h"
#include "services/session/mavu_session_operations.h"

class MavuAccountFormState : public QObject {
  Q_OBJECT

 public:
  MavuAccountFormState(MavuSessionOperations session, bool registration, QObject* parent = nullptr);

  // The generic line for failures that carry no message of their own.
  static inline const QString kGenericFailure =
      QStringLiteral("Не удалось выполнить запрос. Проверьте подключение и попробуйте ещё раз.");
  static inline const QString kOptionsFailure = QStringLiteral(
      "Не удалось загрузить поля регистрации. Проверьте подключение и повторите попытку.");

  bool registration() const { return _registration; }
  // Inputs and choices; the page writes them as the user edits, then calls
  // notify() when what is shown depends on them (choices, boxes).
  MavuRegistrationValues& values() { return _values; }
  const MavuRegistrationValues& values() const { return _values; }
  const MavuRegistrationSite& site() const { return _site; }
  void notify() { Q_EMIT changed(); }

  bool loadingOptions() const { return _loadingOptions; }
  const std::optional<QString>& optionsError() const { return _optionsError; }
  bool optionsLoaded() const { return _optionsLoaded; }
  // Raised by every successful load (the page then lays out the fields anew).
  int optionsGeneration() const { return _optionsGeneration; }
  bool busy() const { return _busy; }
  bool codeSent() const { return _codeSent; }
  bool codeConfirmed() const { return _codeConfirmed; }
  bool awaitingActivation() const { return _awaitingActivation; }
  const std::optional<QString>& message() const { return _message; }
  bool showPassword() const { return _showPassword; }
  bool showRepeat() const { return _showRepeat; }
  void toggleShowPassword();
  void toggleShowRepeat();

  // Whether the primary button is shown.
  bool primaryShown() const;
  // Russian texts of the heading, the line under it and the primary button.
  QString title() const;
  QString heading() const;
  QString subheading() const;
  QString primaryText() const;

  QCoro::Task<void> loadRegistrationOptions();
  QCoro::Task<void> submit();
  QCoro::Task<void> resend();

  // Tests fix the current date of the age check and the year list.
  void setTodayForTesting(QDate today) { _today = today; }
  QDate today() const { return _today.isValid() ? _today : QDate::currentDate(); }

 Q_SIGNALS:
  void changed();
  // The page closes; `signedIn` when a session resulted (the root then shows
  // the home screen).
  void finished(bool signedIn);

 private:
  MavuSessionOperations _session;
  const bool _registration;
  MavuRegistrationSite _site;
  MavuRegistrationValues _values;
  bool _loadingOptions = false;
  bool _optionsLoaded = false;
  int _optionsGeneration = 0;
  std::optional<QString> _optionsError;
  bool _busy = false;
  bool _codeSent = false;
  bool _codeConfirmed = false;
  bool _awaitingActivation = false;
  bool _showPassword = false;
  bool _showRepeat = false;
  std::optional<QString> _message;
  QDate _today;
};
