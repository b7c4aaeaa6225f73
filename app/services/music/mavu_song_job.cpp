/*
 * Answers questions about a song job by looking up its JSON map at the moment of the call; nothing
 * is parsed ahead or cached. The helpers below settle what a value of the wrong type turns into:
 * an empty or missing text, a missing number, or false. The later methods combine those readings:
 * versions() gives the finished tracks, workDuration() takes its length from them, and
 * versionTrack() turns one of them into a track record for display. The map is left unchanged
 * throughout.
 */
#include "services/music/mavu_song_job.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

#include "services/gateway/mavu_json.h"

namespace {

// A missing key, a null and a number all come back as an empty string, so a caller cannot tell
// them from an empty text. Where that difference matters, use jobPresentText.
QString jobText(const QJsonObject& map, QLatin1String key) {
  const QJsonValue value = map.value(key);
  return value.isString() ? value.toString() : QString();
}

// Keeps "sent but empty" apart from "not sent as a text": the first is an empty string, the second
// is none.
std::optional<QString> jobPresentText(const QJsonObject& map, QLatin1String key) {
  const QJsonValue value = map.value(key);
  if (!value.isString()) return std::nullopt;
  return value.toString();
}

std::optional<qint64> jobWhole(const QJsonObject& map, QLatin1String key) {
  return mavuJsonInteger(map.value(key));
}

std::optional<int> jobInt(const QJsonObject& map, QLatin1String key) {
  const std::optional<qint64> whole = jobWhole(map, key);
  // The range is checked before narrowing, so 3000000000 reads as none instead of turning into
  // some unrelated int.
  if (!whole || *whole < std::numeric_limits<int>::min() ||
      *whole > std::numeric_limits<int>::max()) {
    return std::nullopt;
  }
  return static_cast<int>(*whole);
}

// QJsonValue compares type as well as value, so 1 and "true" read as false here, just like a
// missing key.
bool jobFlag(const QJsonObject& map, QLatin1String key) {
  return map.value(key) == QJsonValue(true);
}

}  // namespace

QString MavuSongJob::id() const { return mavuValueText(_map.value(QLatin1String("id"))); }
bool MavuSongJob::hasTextId() const { return _map.value(QLatin1String("id")).isString(); }
QString MavuSongJob::kind() const { return jobText(_map, QLatin1String("kind")); }
bool MavuSongJob::isLyrics() const { return kind() == QLatin1String("lyrics"); }
QString MavuSongJob::status() const { return jobText(_map, QLatin1String("status")); }

bool MavuSongJob::isPending() const {
  const QString value = status();
  return value == QLatin1String("queued") || value == QLatin1String("working");
}

std::optional<QString> MavuSongJob::sentPhase() const {
  return jobPresentText(_map, QLatin1String("phase"));
}

std::optional<QString> MavuSongJob::phase() const {
  const std::optional<QString> sent = sentPhase();
  // The substitute applies only when no text was sent. An empty text is passed on as it is, and a
  // queued job without a phase stays at none.
  if (!sent && status() == QLatin1String("working")) return QStringLiteral("synthesizing");
  return sent;
}

QString MavuSongJob::title() const { return jobText(_map, QLatin1String("title")); }
std::optional<QString> MavuSongJob::titleText() const {
  return jobPresentText(_map, QLatin1String("title"));
}
QString MavuSongJob::description() const { return jobText(_map, QLatin1String("description")); }
bool MavuSongJob::hasDescription() const { return _map.contains(QLatin1String("description")); }
QString MavuSongJob::style() const { return jobText(_map, QLatin1String("style")); }
QString MavuSongJob::lyrics() const { return jobText(_map, QLatin1String("lyrics")); }
QString MavuSongJob::generatedLyrics() const {
  return jobText(_map, QLatin1String("generated_lyrics"));
}
QString MavuSongJob::language() const { return jobText(_map, QLatin1String("language")); }
QString MavuSongJob::voice() const { return jobText(_map, QLatin1String("voice")); }
bool MavuSongJob::instrumental() const { return jobFlag(_map, QLatin1String("instrumental")); }
std::optional<int> MavuSongJob::duration() const { return jobInt(_map, QLatin1String("duration")); }
int MavuSongJob::variantCount() const {
  // The 1 also stands in for a value that is not a number or does not fit an int. Use
  // sentVariantCount() to see whether a usable count was really sent.
  return jobInt(_map, QLatin1String("variant_count")).value_or(1);
}
std::optional<int> MavuSongJob::sentVariantCount() const {
  return jobInt(_map, QLatin1String("variant_count"));
}
int MavuSongJob::variantIndex() const {
  return jobInt(_map, QLatin1String("variant_index")).value_or(1);
}

QList<MavuSongVersion> MavuSongJob::versions() const {
  QList<MavuSongVersion> versions;
  for (const QJsonObject& entry : asRecords(_map.value(QLatin1String("tracks")))) {
    const QJsonValue id = entry.value(QLatin1String("id"));
    // An entry without a text id is dropped, while the order of the others is kept.
    if (!id.isString()) continue;
    MavuSongVersion version;
    version.id = id.toString();
    version.variant = jobInt(entry, QLatin1String("variant")).value_or(1);
    const QJsonValue duration = entry.value(QLatin1String("duration"));
    // The duration stays a double here, fractions included; rounding is left to workDuration(). A
    // duration sent as text is ignored.
    if (duration.isDouble()) version.duration = duration.toDouble();
    version.map = entry;
    versions.append(std::move(version));
  }
  // The fallback below looks at the raw list, not at the filtered result. If `tracks` has entries
  // but none of them is usable, the answer is an empty list even when `track_id` is set. toArray()
  // gives an empty array for a missing or non-array value, so those cases do reach the fallback.
  if (!versions.isEmpty()) return versions;
  const QJsonArray tracks = _map.value(QLatin1String("tracks")).toArray();
  const QJsonValue trackId = _map.value(QLatin1String("track_id"));
  if (tracks.isEmpty() && trackId.isString() && !trackId.toString().isEmpty()) {
    MavuSongVersion version;
    version.id = trackId.toString();
    // Builds a minimal entry so that this version has a map too; MavuSongVersion's equality
    // compares maps, so versions with an empty one would all look equal.
    version.map = QJsonObject{{QStringLiteral("id"), version.id}, {QStringLiteral("variant"), 1}};
    versions.append(std::move(version));
  }
  return versions;
}

QString MavuSongJob::trackId() const {
  const QJsonValue trackId = _map.value(QLatin1String("track_id"));
  // The order is the reverse of versions(): here a non-empty `track_id` wins over the list, which
  // is searched only without one.
  if (trackId.isString() && !trackId.toString().isEmpty()) return trackId.toString();
  for (const QJsonObject& entry : asRecords(_map.value(QLatin1String("tracks")))) {
    const QJsonValue id = entry.value(QLatin1String("id"));
    if (id.isString()) return id.toString();
  }
  return {};
}

bool MavuSongJob::hasTrack(const QString& id) const {
  if (jobText(_map, QLatin1String("track_id")) == id) return true;
  for (const QJsonObject& entry : asRecords(_map.value(QLatin1String("tracks")))) {
    // Comparing as QJsonValue means that an entry whose id is a number does not match, even if its
    // digits are the same.
    if (entry.value(QLatin1String("id")) == QJsonValue(id)) return true;
  }
  return false;
}

std::optional<QString> MavuSongJob::sourceId() const {
  return jobPresentText(_map, QLatin1String("source_id"));
}
QString MavuSongJob::sourceTitle() const { return jobText(_map, QLatin1String("source_title")); }
QString MavuSongJob::remixMode() const { return jobText(_map, QLatin1String("remix_mode")); }
std::optional<int> MavuSongJob::sourceStrength() const {
  return jobInt(_map, QLatin1String("source_strength"));
}
bool MavuSongJob::keepOriginalVocals() const {
  return jobFlag(_map, QLatin1String("keep_original_vocals"));
}
std::optional<int> MavuSongJob::elapsedSeconds() const {
  return jobInt(_map, QLatin1String("elapsed_seconds"));
}
std::optional<int> MavuSongJob::phaseSeconds() const {
  return jobInt(_map, QLatin1String("phase_seconds"));
}
std::optional<int> MavuSongJob::partIndex() const {
  return jobInt(_map, QLatin1String("part_index"));
}
std::optional<int> MavuSongJob::partCount() const {
  return jobInt(_map, QLatin1String("part_count"));
}
std::optional<int> MavuSongJob::queuePosition() const {
  return jobInt(_map, QLatin1String("queue_position"));
}
std::optional<qint64> MavuSongJob::uploadedBytes() const {
  return jobWhole(_map, QLatin1String("uploaded_bytes"));
}
std::optional<qint64> MavuSongJob::totalBytes() const {
  return jobWhole(_map, QLatin1String("total_bytes"));
}
bool MavuSongJob::canCancel() const { return jobFlag(_map, QLatin1String("can_cancel")); }
std::optional<QString> MavuSongJob::message() const {
  return jobPresentText(_map, QLatin1String("message"));
}
std::optional<qint64> MavuSongJob::created() const {
  return jobWhole(_map, QLatin1String("created"));
}

std::optional<int> MavuSongJob::workDuration() const {
  const QList<MavuSongVersion> tracks = versions();
  // With two or more versions there is no one length for the job, so the ordered duration is used.
  // The finite check keeps NaN and infinity away from the cast below.
  if (tracks.size() == 1 && tracks.first().duration && std::isfinite(*tracks.first().duration)) {
    const double rounded = std::round(*tracks.first().duration);
    // Casting a double outside the range of int is undefined behaviour, so a length such as 3e9
    // falls through to the ordered duration. A length of 184.5 gives 185.
    if (std::abs(rounded) < std::numeric_limits<int>::max()) return static_cast<int>(rounded);
  }
  return duration();
}

QString MavuSongJob::workLyrics() const {
  const QString generated = generatedLyrics().trimmed();
  // Trimming comes before the test, so generated lyrics made up only of whitespace give way to the
  // ordered ones.
  return generated.isEmpty() ? lyrics().trimmed() : generated;
}

std::optional<double> MavuSongJob::uploadFraction() const {
  // A missing phase compares unequal to the text, so it ends here as well.
  if (phase() != QStringLiteral("uploading")) return std::nullopt;
  const std::optional<qint64> uploaded = uploadedBytes();
  const std::optional<qint64> total = totalBytes();
  // A total of zero or less would make the division below meaningless.
  if (!uploaded || !total || *total < 1) return std::nullopt;
  // 512 of 2048 bytes gives 0.25. The clamp keeps the share at 1.0 if more bytes are reported than
  // the total.
  return std::clamp(static_cast<double>(*uploaded) / static_cast<double>(*total), 0.0, 1.0);
}

MavuTrackRecord MavuSongJob::versionTrack(const MavuSongVersion& version) const {
  QString name = title();
  // Goes by the ordered count, not by how many versions finished: a job ordered with two variants
  // keeps the suffix even if just one came out.
  if (variantCount() != 1) name += QStringLiteral(" · Вариант %1").arg(version.variant);
  QJsonObject track{{QStringLiteral("id"), version.id}, {QStringLiteral("title"), name}};
  // The version's own length goes in unrounded. When neither the version nor the job has a length,
  // the key is left out altogether.
  if (version.duration) {
    track.insert(QStringLiteral("duration"), *version.duration);
  } else if (const std::optional<int> ordered = duration()) {
    track.insert(QStringLiteral("duration"), *ordered);
  }
  return MavuTrackRecord(track);
}

MavuTrackRecord MavuSongJob::sourceTrack(const MavuTrackRecord* found) const {
  const QString id = sourceId().value_or(QString());
  if (!found) {
    return MavuTrackRecord(
        QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("title"), sourceTitle()}});
  }
  // Works on a copy, so the inserts below do not touch the caller's record, and the catalogue's
  // other keys are carried along.
  QJsonObject track = found->map();
  // The job's id replaces the one in the found map; it is an empty string when `source_id` was not
  // sent as a text.
  track.insert(QStringLiteral("id"), id);
  track.insert(QStringLiteral("title"), found->map().value(QLatin1String("title")));
  return MavuTrackRecord(track);
}
