/*
 * Looks texts up by their Russian wording in a table built once, on first use, from an embedded
 * resource.
 */
#include "screens/media_cache/mavu_cache_texts.h"

#include "l10n/mavu_text.h"

static void initCacheTexts() { Q_INIT_RESOURCE(mavu_cache_texts); }

const MavuTextTable& mavuCacheTable() {
  static const MavuTextTable table(QStringLiteral(":/mavu/media_cache/texts.json"), initCacheTexts);
  return table;
}

QString mavuCacheText(const QString& russian) { return mavuText(russian, mavuCacheTable()); }
