/*
 * Builds the table of music texts on first use and keeps it for later lookups.
 */
#include "screens/music/mavu_music_texts.h"

#include "l10n/mavu_text.h"

// Q_INIT_RESOURCE must be used outside a namespace, hence a static function.
static void initMusicTexts() { Q_INIT_RESOURCE(mavu_music_texts); }

const MavuTextTable& mavuMusicTable() {
  static const MavuTextTable table(QStringLiteral(":/mavu/music/texts.json"), initMusicTexts);
  return table;
}

QString mavuMusicText(const QString& russian) { return mavuText(russian, mavuMusicTable()); }
