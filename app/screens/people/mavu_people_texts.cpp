/*
 * Translates the friends texts through a table built from an embedded resource on first use and
 * kept until exit.
 */
#include "screens/people/mavu_people_texts.h"

#include "l10n/mavu_text.h"

static void initPeopleTexts() { Q_INIT_RESOURCE(mavu_people_texts); }

const MavuTextTable& mavuPeopleTable() {
  static const MavuTextTable table(QStringLiteral(":/mavu/people/texts.json"), initPeopleTexts);
  return table;
}

QString mavuPeopleText(const QString& russian) { return mavuText(russian, mavuPeopleTable()); }
