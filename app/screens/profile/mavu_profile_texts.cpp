/*
 * Looks up the profile's texts in one table, built on first use from a JSON resource and shared by
 * both overloads.
 */
#include "screens/profile/mavu_profile_texts.h"

#include "l10n/mavu_text.h"

// Q_INIT_RESOURCE cannot be used inside a namespace, so this function stays at global scope.
static void initProfileTexts() { Q_INIT_RESOURCE(mavu_profile_texts); }

const MavuTextTable& mavuProfileTable() {
  static const MavuTextTable table(QStringLiteral(":/mavu/profile/texts.json"), initProfileTexts);
  return table;
}

QString mavuProfileText(const QString& russian) { return mavuText(russian, mavuProfileTable()); }

QString mavuProfileText(const char* russian) { return mavuProfileText(QString::fromUtf8(russian)); }
