// The conversation screen's text table (chat_texts.json), keyed by the exact
// Russian text.
#pragma once

#include <QtCore/QString>

class MavuTextTable;

const MavuTextTable& chatTextTable();

// The text in the current interface language, or the Russian text itself.
QString chatText(const QString& russian);
