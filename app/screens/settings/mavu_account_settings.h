// "Аккаунт и безопасность": whether a Google account is linked; read and
// refreshed here, linked only in the Android app.
#pragma once

#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

#include "screens/settings/mavu_settings_scaffold.h"

class QLabel;
class MavuButton;
class MavuCircularProgress;
class MavuServices;

class MavuAccountSettings : public MavuSettingsScaffold {
  Q_OBJECT

 public:
  MavuAccountSettings(std::shared_ptr<MavuServices> services, MavuSettingsNavigationRef navigation,
                      QWidget* parent = nullptr);

  // The answer comes through read(), a coroutine, so this call can return before linked() has
  // changed; loaded() is the signal to wait for.
  void loadStatus();
  bool loading() const { return _loading; }
  const std::optional<bool>& linked() const { return _linked; }
  QLabel* statusLabel() const { return _status; }
  QLabel* errorLabel() const { return _error; }
  MavuButton* button() const { return _button; }

 Q_SIGNALS:
  void loaded();

 private:
  QCoro::Task<> read();
  void refresh();

  std::shared_ptr<MavuServices> _services;
  // Starts true, so a new page counts as loading before anything has been asked.
  bool _loading = true;
  // Three states: empty while no answer is known, then true or false. Test has_value() before
  // reading it, since empty does not mean "not linked".
  std::optional<bool> _linked;
  std::optional<QString> _errorText;
  MavuCircularProgress* _progress;
  QLabel* _check;
  QLabel* _status;
  QLabel* _error;
  MavuButton* _button;
};
