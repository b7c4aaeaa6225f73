// The assistant's round button in the home's header: the robot's face; a
// tap opens the assistant panel.
#pragma once

#include "widgets/common/mavu_icon_button.h"

class MavuAssistantButton : public MavuIconButton {
  Q_OBJECT

 public:
  explicit MavuAssistantButton(QWidget* parent = nullptr);
};
