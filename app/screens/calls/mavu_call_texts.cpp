/*
 * Keeps one lazily built text table for the calls and looks each Russian text up in it.
 */
#include "screens/calls/mavu_call_texts.h"

#include "l10n/mavu_text.h"

static void initCallTexts() { Q_INIT_RESOURCE(call_texts); }

const MavuTextTable& callTextTable() {
  static const MavuTextTable table(QStringLiteral(":/mavu/calls/texts.json"), initCallTexts);
  return table;
}

QString callText(const QString& russian) { return mavuText(russian, callTextTable()); }
