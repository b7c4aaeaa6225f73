/*
 * Looks up Russian text in the composer's own table, which is built once, when it is first asked
 * for.
 */
#include "widgets/composer/mavu_composer_texts.h"

#include "l10n/mavu_text.h"

static void initComposerTexts() { Q_INIT_RESOURCE(composer_texts); }

const MavuTextTable& composerTextTable() {
  static const MavuTextTable table(QStringLiteral(":/mavu/composer/texts.json"), initComposerTexts);
  return table;
}

QString composerText(const QString& russian) { return mavuText(russian, composerTextTable()); }
