// The works library's rules: the filter keys with their chips, the search
// over a job's texts, and the lines a job tile shows. Pure.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include "services/music/mavu_song_job.h"

struct MavuLibraryFilter {
  QString key;
  QString chip;
};
// "all", "ready", "tracks", "active", "remix", "lyrics", "retry" in order.
const QList<MavuLibraryFilter>& mavuLibraryFilters();

// Lower case with "ё" as "е".
QString mavuLibrarySearchText(const QString& text);
bool mavuStudioJobInFilter(const MavuSongJob& job, const QString& key);
// Title, source title, description and style joined by blanks contain the
// trimmed, normalised query; an empty query matches.
bool mavuStudioJobMatches(const MavuSongJob& job, const QString& search);
QList<MavuSongJob> mavuListedJobs(const QList<MavuSongJob>& jobs, const QString& filter,
                                  const QString& search, bool oldestFirst);

// The tile's badge: "Отменено", "Готово · в «Моих треках»", "Готово 1 из 2", ...
QString mavuStudioJobBadgeText(const MavuSongJob& job);
// The line under an active job's progress: the upload's "50% · 1000 из 2000
// КБ", else the phase's explanation.
QString mavuStudioJobProgressLine(const MavuSongJob& job);
// The small details line joined by " · "; empty when it has no part.
QString mavuStudioJobDetailsLine(const MavuSongJob& job);
