/*
 * Turns song jobs into what a works list shows: which jobs pass a filter key and a search, in what
 * order, and the badge, progress and details texts of one tile. Listing runs the key test and then
 * the text test on a job, and the text test puts both the query and the job's words through one
 * normaliser so that they compare alike. The text builders read the job they are given and keep
 * nothing between calls, so a tile can ask again whenever the job changes.
 */
#include "screens/music_studio/mavu_music_studio_library.h"

#include <QtCore/QStringList>

#include <algorithm>
#include <cmath>

#include "services/music/mavu_song_phases.h"

// Built on the first call and then shared, so the reference stays good for the rest of the
// program. The keys are the ones mavuStudioJobInFilter compares with; a renamed key would fall
// through there and list everything.
const QList<MavuLibraryFilter>& mavuLibraryFilters() {
  static const QList<MavuLibraryFilter> filters{
      {QStringLiteral("all"), QStringLiteral("Все")},
      {QStringLiteral("ready"), QStringLiteral("Песни")},
      {QStringLiteral("tracks"), QStringLiteral("Созданные треки")},
      {QStringLiteral("active"), QStringLiteral("В процессе")},
      {QStringLiteral("remix"), QStringLiteral("Ремиксы")},
      {QStringLiteral("lyrics"), QStringLiteral("Тексты")},
      {QStringLiteral("retry"), QStringLiteral("Можно повторить")}};
  return filters;
}

QString mavuLibrarySearchText(const QString& text) {
  QString lower = text.toLower();
  // Must follow toLower: only the small letter U+0451 is replaced, so a capital one has to be
  // lowered first to be caught.
  lower.replace(QChar(0x0451), QChar(0x0435));
  return lower;
}

bool mavuStudioJobInFilter(const MavuSongJob& job, const QString& key) {
  // Asks for finished versions, not for the status: a failed job that still made one of its two
  // versions is listed here and under "retry" too.
  if (key == QLatin1String("ready")) return !job.isLyrics() && !job.versions().isEmpty();
  if (key == QLatin1String("active")) return job.isPending();
  if (key == QLatin1String("remix")) return job.sourceId().has_value();
  if (key == QLatin1String("lyrics")) return job.isLyrics();
  if (key == QLatin1String("retry")) {
    return job.status() == QLatin1String("failed") || job.status() == QLatin1String("cancelled");
  }
  // "all", "tracks" and any unknown key have no test of their own and let the job through.
  return true;
}

bool mavuStudioJobMatches(const MavuSongJob& job, const QString& search) {
  // Trimmed before the test for empty, so a query of blanks alone matches like an empty one.
  const QString query = mavuLibrarySearchText(search.trimmed());
  if (query.isEmpty()) return true;
  // The blank keeps neighbouring fields from running into one word, yet a query may span two of
  // them: title "Мой дом" and source title "Лето" match "дом лето".
  const QString text =
      QStringList{job.title(), job.sourceTitle(), job.description(), job.style()}.join(
          QLatin1Char(' '));
  return mavuLibrarySearchText(text).contains(query);
}

QList<MavuSongJob> mavuListedJobs(const QList<MavuSongJob>& jobs, const QString& filter,
                                  const QString& search, bool oldestFirst) {
  QList<MavuSongJob> listed;
  for (const MavuSongJob& job : jobs) {
    if (mavuStudioJobInFilter(job, filter) && mavuStudioJobMatches(job, search)) listed.append(job);
  }
  // No dates are compared: the given order is kept or turned round, so the result is oldest first
  // only if the jobs came newest first.
  if (oldestFirst) std::reverse(listed.begin(), listed.end());
  return listed;
}

QString mavuStudioJobBadgeText(const MavuSongJob& job) {
  const QString status = job.status();
  if (status == QLatin1String("cancelled")) return QStringLiteral("Отменено");
  if (status == QLatin1String("ready")) {
    return job.isLyrics() ? QStringLiteral("Черновик готов")
                          : QStringLiteral("Готово · в «Моих треках»");
  }
  if (status == QLatin1String("failed")) {
    // A failed order may still have finished versions, and then their count is shown in place of
    // the failure.
    const qsizetype versions = job.versions().size();
    if (versions > 0)
      return QStringLiteral("Готово %1 из %2").arg(versions).arg(job.variantCount());
    return QStringLiteral("Генерация не удалась");
  }
  // Any other status, "working" and "queued" among them, is described by the job's phase.
  return MavuSongPhase::of(job.phase()).title;
}

QString mavuStudioJobProgressLine(const MavuSongJob& job) {
  if (const std::optional<double> fraction = job.uploadFraction()) {
    // Rounds to the nearest whole number, halves up: 1536 bytes are 1.5 and show as 2. The
    // percentage comes from the job's own fraction, not from these rounded figures, and a missing
    // byte count shows as 0.
    const auto kilobytes = [](qint64 bytes) { return std::llround(double(bytes) / 1024.0); };
    return QStringLiteral("%1% · %2 из %3 КБ")
        .arg(std::llround(*fraction * 100))
        .arg(kilobytes(job.uploadedBytes().value_or(0)))
        .arg(kilobytes(job.totalBytes().value_or(0)));
  }
  return MavuSongPhase::of(job.phase()).explanation;
}

QString mavuStudioJobDetailsLine(const MavuSongJob& job) {
  QStringList parts;
  const QString status = job.status();
  const bool active = job.isPending();
  const bool working = status == QLatin1String("working");
  if (!job.isLyrics()) {
    if (const std::optional<int> duration = job.workDuration()) {
      parts.append(
          (job.instrumental() ? QStringLiteral("Инструментал") : QStringLiteral("С вокалом")) +
          QStringLiteral(" · ") + mavuSongTimeLabel(*duration));
    }
  }
  if (active && job.variantCount() > 1)
    parts.append(
        QStringLiteral("Вариант %1 из %2").arg(job.variantIndex()).arg(job.variantCount()));
  const std::optional<int> part = job.partIndex();
  const std::optional<int> count = job.partCount();
  // A part is named only when it makes sense: 2 of 3 is shown, while 0 of 3, 4 of 3 and 1 of 1 are
  // left out.
  if (working && part && count && *count > 1 && *part >= 1 && *part <= *count)
    parts.append(QStringLiteral("Часть %1 из %2").arg(*part).arg(*count));
  const qsizetype versions = job.versions().size();
  if (status == QLatin1String("ready") && job.variantCount() > 1 && versions > 0)
    parts.append(QStringLiteral("Готово %1 из %2").arg(versions).arg(job.variantCount()));
  if (status == QLatin1String("queued")) {
    if (const std::optional<int> place = job.queuePosition())
      parts.append(QStringLiteral("Место в очереди %1").arg(*place));
  }
  if (active) {
    if (const std::optional<int> elapsed = job.elapsedSeconds())
      parts.append(QStringLiteral("Прошло ") + mavuSongTimeLabel(*elapsed));
  }
  if (working) {
    if (const std::optional<int> seconds = job.phaseSeconds())
      parts.append(QStringLiteral("На этапе ") + mavuSongTimeLabel(*seconds));
  }
  return parts.join(QStringLiteral(" · "));
}
