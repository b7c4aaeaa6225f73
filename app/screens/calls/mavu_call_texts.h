// The calls' text table (call_texts.json), keyed by the exact Russian text.
#pragma once

#include <QtCore/QString>

class MavuTextTable;

const MavuTextTable& callTextTable();

// The text in the current interface language, or the Russian text itself.
QString callText(const QString& russian);
