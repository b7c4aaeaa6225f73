// The feed screens' text table (feed_texts.json), keyed by the exact Russian
// text.
#pragma once

#include <QtCore/QString>

class MavuTextTable;

const MavuTextTable& mavuFeedTable();

// The text in the current interface language, or the Russian text itself.
QString mavuFeedText(const QString& russian);
QString mavuFeedText(const char* russian);
