// The account form the sign-in screen opens: registration (the site's fields,
// then the activation code when the site asks for one) or password recovery
// in three steps. It emits `closed` when it is done or the user goes back.
#pragma once

#include <QtCore/QHash>
#include <QtWidgets/QWidget>

class MavuAccountFormState;
class MavuServices;
class MavuAppBar;
class MavuBusyButton;
class MavuTextField;
class QLabel;
class QPushButton;
class QVBoxLayout;

class MavuAccountForm : public QWidget {
  Q_OBJECT

 public:
  // Registration loads the site's fields at once.
  MavuAccountForm(MavuServices& services, bool registration, QWidget* parent = nullptr);
  ~MavuAccountForm() override;

  MavuAccountFormState& state() const { return *_state; }

 Q_SIGNALS:
  // `signedIn` when a session resulted.
  void closed(bool signedIn);

 private:
  void rebuild();
  void relayout();
  void retranslate();
  void submit();
  MavuTextField* field(const QString& name, bool obscure = false);
  void addRegistrationFields(QVBoxLayout* column);
  void addCustomField(QVBoxLayout* column, int index);
  void addPasswordToggle(MavuTextField* field, bool repeat);
  QString structureKey() const;

  MavuAccountFormState* _state;
  MavuAppBar* _bar;
  QLabel* _heading;
  QLabel* _subheading;
  QWidget* _bodyHolder;
  QWidget* _body = nullptr;
  QLabel* _message;
  MavuBusyButton* _primary;
  QPushButton* _resend;
  QPushButton* _backToSignIn;
  // Text inputs live as long as the form, whatever is shown.
  QHash<QString, MavuTextField*> _fields;
  QHash<QString, QWidget*> _customInputs;
  QList<QWidget*> _controls;
  QString _shownStructure;
};
