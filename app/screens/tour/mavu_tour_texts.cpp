/*
 * Builds the tour's text table from an embedded resource on first use and looks strings up by
 * their Russian wording.
 */
#include "screens/tour/mavu_tour_texts.h"

#include <mutex>

#include "l10n/mavu_text.h"

static void initTourTexts() { Q_INIT_RESOURCE(mavu_tour_texts); }

const MavuTextTable& mavuTourTable() {
  static std::once_flag once;
  // The resource has to be registered before the table is given its path.
  std::call_once(once, initTourTexts);
  static const MavuTextTable table(QStringLiteral(":/mavu/tour/texts.json"));
  return table;
}

QString mavuTourText(const QString& russian) { return mavuText(russian, mavuTourTable()); }
