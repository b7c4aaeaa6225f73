/*
 * Registers the sign-in texts' resource once, loads the table from it on first use and looks texts
 * up there.
 */
#include "screens/session/mavu_login_texts.h"

#include <mutex>

#include "l10n/mavu_text.h"

// Stands at global scope because Q_INIT_RESOURCE cannot be used inside a namespace.
static void initSessionTexts() { Q_INIT_RESOURCE(mavu_session_texts); }

const MavuTextTable& mavuLoginTable() {
  static std::once_flag once;
  std::call_once(once, initSessionTexts);
  static const MavuTextTable table(QStringLiteral(":/mavu/login/texts.json"));
  return table;
}

QString mavuLoginText(const QString& russian) { return mavuText(russian, mavuLoginTable()); }
