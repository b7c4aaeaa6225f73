#include "screens/assistant/mavu_assistant_button.h"

#include "screens/assistant/mavu_assistant_texts.h"

MavuAssistantButton::MavuAssistantButton(QWidget* parent)
    : MavuIconButton(QStringLiteral("smart_toy"), mavuAssistantText(QStringLiteral("Маву")),
                     parent) {
  setObjectName(QStringLiteral("assistantButton"));
}
