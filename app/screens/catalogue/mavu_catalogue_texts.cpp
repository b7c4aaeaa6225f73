/*
 * Looks up catalogue texts in one table, built on first use and shared by both overloads.
 */
#include "screens/catalogue/mavu_catalogue_texts.h"

#include "l10n/mavu_text.h"

// Q_INIT_RESOURCE does not work inside a namespace.
static void initCatalogueTexts() { Q_INIT_RESOURCE(mavu_catalogue_texts); }

const MavuTextTable& mavuCatalogueTable() {
  static const MavuTextTable table(QStringLiteral(":/mavu/catalogue/texts.json"),
                                   initCatalogueTexts);
  return table;
}

QString mavuCatalogueText(const QString& russian) {
  return mavuText(russian, mavuCatalogueTable());
}

QString mavuCatalogueText(const char* russian) {
  return mavuCatalogueText(QString::fromUtf8(russian));
}
