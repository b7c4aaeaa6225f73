// The music screens' text table (music_texts.json), keyed by the exact
// Russian text.
#pragma once

#include <QtCore/QString>

class MavuTextTable;

const MavuTextTable& mavuMusicTable();

// The text in the current interface language, or the Russian text itself.
QString mavuMusicText(const QString& russian);
