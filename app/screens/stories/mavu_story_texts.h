// The story screens' text table (stories_texts.json), keyed by the exact
// Russian text.
#pragma once

#include <QtCore/QString>

class MavuTextTable;

const MavuTextTable& mavuStoryTable();

// The text in the current interface language, or the Russian text itself.
QString mavuStoryText(const QString& russian);
QString mavuStoryText(const char* russian);
