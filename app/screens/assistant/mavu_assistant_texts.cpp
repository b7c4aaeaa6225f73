/*
 * Looks up the panel's texts in a table built once, at first use, after its resource is
 * registered.
 */
#include "screens/assistant/mavu_assistant_texts.h"

#include <mutex>

#include "l10n/mavu_text.h"

// A function at global scope, because Q_INIT_RESOURCE cannot be used inside a namespace.
static void initAssistantTexts() { Q_INIT_RESOURCE(mavu_assistant_texts); }

const MavuTextTable& mavuAssistantTable() {
  static std::once_flag once;
  std::call_once(once, initAssistantTexts);
  static const MavuTextTable table(QStringLiteral(":/mavu/assistant/texts.json"));
  return table;
}

QString mavuAssistantText(const QString& russian) {
  return mavuText(russian, mavuAssistantTable());
}
