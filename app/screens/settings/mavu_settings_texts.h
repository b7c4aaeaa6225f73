// The settings text table: the hub's texts, the page titles, the message
// page and the language page's messages, keyed by the exact Russian text,
// one column per interface language other than Russian (settings_texts.json).
#pragma once

#include <QtCore/QString>

class MavuTextTable;

const MavuTextTable& mavuSettingsTable();

// The text in the current interface language, or the Russian text itself.
QString mavuSettingsText(const QString& russian);
