/*
 * Builds the story screens' text table on first use and passes it to mavuText with the Russian
 * text; plain literals are read as UTF-8.
 */
#include "screens/stories/mavu_story_texts.h"

#include "l10n/mavu_text.h"

// Q_INIT_RESOURCE must stand outside any namespace, hence this file-level function.
static void initStoryTexts() { Q_INIT_RESOURCE(mavu_story_texts); }

const MavuTextTable& mavuStoryTable() {
  static const MavuTextTable table(QStringLiteral(":/mavu/stories/texts.json"), initStoryTexts);
  return table;
}

QString mavuStoryText(const QString& russian) { return mavuText(russian, mavuStoryTable()); }

QString mavuStoryText(const char* russian) { return mavuStoryText(QString::fromUtf8(russian)); }
