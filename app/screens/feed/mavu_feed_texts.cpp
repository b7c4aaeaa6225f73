/*
 * Looks up the feed's texts in one table, built on first use and then shared.
 */
#include "screens/feed/mavu_feed_texts.h"

#include "l10n/mavu_text.h"

// Kept outside any namespace, as Q_INIT_RESOURCE requires.
static void initFeedTexts() { Q_INIT_RESOURCE(mavu_feed_texts); }

const MavuTextTable& mavuFeedTable() {
  static const MavuTextTable table(QStringLiteral(":/mavu/feed/texts.json"), initFeedTexts);
  return table;
}

QString mavuFeedText(const QString& russian) { return mavuText(russian, mavuFeedTable()); }

QString mavuFeedText(const char* russian) { return mavuFeedText(QString::fromUtf8(russian)); }
