// "Сообщения": the message-input options a user looks for first; every text
// but the two language names passes through the settings table.
#pragma once

#include "screens/settings/mavu_settings_scaffold.h"

class QRadioButton;
class MavuSwitchRow;

class MavuMessageSettings : public MavuSettingsScaffold {
  Q_OBJECT

 public:
  explicit MavuMessageSettings(MavuSettingsNavigationRef navigation, QWidget* parent = nullptr);

  MavuSwitchRow* customKeyboard() const { return _custom; }
  MavuSwitchRow* enterToSend() const { return _enter; }
  MavuSwitchRow* autoCapitalize() const { return _capitals; }
  QRadioButton* russianChoice() const { return _russian; }
  QRadioButton* englishChoice() const { return _english; }

 private:
  void refresh();

  MavuSwitchRow* _custom;
  MavuSwitchRow* _enter;
  MavuSwitchRow* _capitals;
  QRadioButton* _russian;
  QRadioButton* _english;
};
