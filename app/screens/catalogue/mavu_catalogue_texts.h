// The catalogue's text table (catalogue_texts.json), keyed by the exact
// Russian text.
#pragma once

#include <QtCore/QString>

class MavuTextTable;

const MavuTextTable& mavuCatalogueTable();

// The text in the current interface language, or the Russian text itself.
QString mavuCatalogueText(const QString& russian);
QString mavuCatalogueText(const char* russian);
