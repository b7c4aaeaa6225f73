/*
 * Looks up page texts in a table that is built once, on first use.
 */
#include "screens/notifications/mavu_notification_texts.h"

#include "l10n/mavu_text.h"

// Kept at global scope because Q_INIT_RESOURCE cannot be used inside a namespace.
static void initNotificationTexts() { Q_INIT_RESOURCE(mavu_notification_texts); }

const MavuTextTable& mavuNotificationTable() {
  static const MavuTextTable table(QStringLiteral(":/mavu/notifications/texts.json"),
                                   initNotificationTexts);
  return table;
}

QString mavuNotificationText(const QString& russian) {
  return mavuText(russian, mavuNotificationTable());
}
