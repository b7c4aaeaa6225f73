/*
 * Builds the shared controls' text table on first use and looks texts up in it through mavuText.
 */
#include "widgets/common/mavu_common_texts.h"

#include <mutex>

#include "l10n/mavu_text.h"

static void initCommonTexts() { Q_INIT_RESOURCE(mavu_common_texts); }

const MavuTextTable& mavuCommonTable() {
  static std::once_flag once;
  // The resource has to be registered before the table below opens its path.
  std::call_once(once, initCommonTexts);
  static const MavuTextTable table(QStringLiteral(":/mavu/common/texts.json"));
  return table;
}

QString mavuCommonText(const QString& russian) { return mavuText(russian, mavuCommonTable()); }
