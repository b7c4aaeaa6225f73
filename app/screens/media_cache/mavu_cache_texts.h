// The text table of the downloads, cache-limits and offline-media pages,
// keyed by the exact Russian text (media_cache_texts.json).
#pragma once

#include <QtCore/QString>

class MavuTextTable;

const MavuTextTable& mavuCacheTable();

// The text in the current interface language, or the Russian text itself.
QString mavuCacheText(const QString& russian);
