// What a signed-out user sees: one card asking for the login and password and,
// for accounts with two-factor protection, for the one-time code. From it the
// account form opens for registration or password recovery.
#pragma once

#include <QtWidgets/QWidget>

#include <functional>

class MavuServices;
class MavuAccountForm;
class MavuBusyButton;
class MavuLoginState;
class MavuTextField;
class QAction;
class QLabel;
class QPushButton;
class QStackedLayout;
class QVariantAnimation;

class LoginScreen : public QWidget {
  Q_OBJECT

 public:
  // `onSignedIn` runs once a session token is held.
  LoginScreen(MavuServices& services, std::function<void()> onSignedIn, QWidget* parent = nullptr);
  ~LoginScreen() override;

  MavuLoginState& state() const { return *_state; }
  // The open account form, if any.
  MavuAccountForm* accountForm() const { return _form; }
  // The open "MavuShare" page, if any.
  QWidget* sharePage() const { return _share; }
  QPushButton* shareButton() const { return _shareButton; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void build();
  void rebuild();
  void retranslate();
  void signin();
  void openForm(bool registration);
  void closeForm(bool signedIn);
  void openShare();
  void closeShare();
  void animateInputs(bool codeStep);

  MavuServices& _services;
  std::function<void()> _onSignedIn;
  MavuLoginState* _state;

  QStackedLayout* _pages = nullptr;
  QWidget* _column = nullptr;
  QLabel* _heading = nullptr;
  QWidget* _inputs = nullptr;
  MavuTextField* _login = nullptr;
  MavuTextField* _password = nullptr;
  MavuTextField* _code = nullptr;
  QAction* _togglePassword = nullptr;
  QPushButton* _forgot = nullptr;
  QLabel* _error = nullptr;
  MavuBusyButton* _primary = nullptr;
  QPushButton* _back = nullptr;
  QPushButton* _create = nullptr;
  QPushButton* _shareButton = nullptr;
  MavuAccountForm* _form = nullptr;
  QWidget* _share = nullptr;
  QVariantAnimation* _inputsAnimation = nullptr;
  bool _codeStepShown = false;
  bool _entered = false;
};
