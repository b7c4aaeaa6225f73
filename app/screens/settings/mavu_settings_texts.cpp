/*
 * Loads the settings text table from an embedded JSON resource on first use and looks texts up in
 * it.
 */
#include "screens/settings/mavu_settings_texts.h"

#include <mutex>

#include "l10n/mavu_text.h"

static void initSettingsTexts() { Q_INIT_RESOURCE(mavu_settings_texts); }

const MavuTextTable& mavuSettingsTable() {
  static std::once_flag once;
  // The resource has to be registered before the table opens its path.
  std::call_once(once, initSettingsTexts);
  static const MavuTextTable table(QStringLiteral(":/mavu/settings/texts.json"));
  return table;
}

QString mavuSettingsText(const QString& russian) { return mavuText(russian, mavuSettingsTable()); }
