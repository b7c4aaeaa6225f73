// The profile screens' text table (profile_texts.json), keyed by the exact
// Russian text.
#pragma once

#include <QtCore/QString>

class MavuTextTable;

const MavuTextTable& mavuProfileTable();

// The text in the current interface language, or the Russian text itself.
QString mavuProfileText(const QString& russian);
QString mavuProfileText(const char* russian);
