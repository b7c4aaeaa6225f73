/*
 * Turns stored JSON into watching-progress records and writes the whole list back after a change.
 * Loading hands the decoded value to take(), which drops what fromJson() rejects. write() queues
 * writeNow(), which sends the new record through the same fromJson(), so a record looks alike
 * whether just written or loaded later. The list in memory is replaced after the store call
 * returns, and changed() follows.
 */
#include "services/cinema/mavu_cinema_history.h"

#include "services/cinema/mavu_cinema_pictures.h"
#include "services/gateway/mavu_json.h"

namespace {

QString trimmedTextOf(const QJsonObject& record, const char* key) {
  return mavuValueText(record.value(QLatin1String(key))).trimmed();
}

}  // namespace

// Position below duration also rules out a zero duration: with at least 5000 ms watched, the
// duration is at least 5001 ms.
bool MavuCinemaProgress::valid() const {
  return id >= 1 && position.count() >= 5000 && position < duration;
}

// Divides without checking, so it relies on valid() holding; the result then lies above 0 and
// below 1. 30000 of 120000 ms gives 0.25.
double MavuCinemaProgress::fraction() const {
  return static_cast<double>(position.count()) / static_cast<double>(duration.count());
}

QByteArray MavuCinemaProgress::toJson() const {
  return MavuOrderedObject{{QStringLiteral("id"), id},
                           {QStringLiteral("title"), title},
                           {QStringLiteral("poster"), poster},
                           {QStringLiteral("episode"), episode},
                           {QStringLiteral("position_ms"), qint64(position.count())},
                           {QStringLiteral("duration_ms"), qint64(duration.count())}}
      .toJson();
}

// A number that can't be read becomes 0, which valid() then refuses for the id, the position and
// the duration alike. Texts are read after that check because they can't make a record invalid.
std::optional<MavuCinemaProgress> MavuCinemaProgress::fromJson(const QJsonObject& record) {
  MavuCinemaProgress progress;
  progress.id = mavuJsonWhole(record.value(QLatin1String("id"))).value_or(0);
  progress.position = std::chrono::milliseconds(
      mavuJsonWhole(record.value(QLatin1String("position_ms"))).value_or(0));
  progress.duration = std::chrono::milliseconds(
      mavuJsonWhole(record.value(QLatin1String("duration_ms"))).value_or(0));
  if (!progress.valid()) return std::nullopt;
  progress.poster = mavuCinemaPoster(mavuValueText(record.value(QLatin1String("poster"))));
  progress.title = trimmedTextOf(record, "title");
  progress.episode = trimmedTextOf(record, "episode");
  return progress;
}

// Part seconds are cut off and negative times count as zero. 3725999 ms gives 3725 s: 1 hour, 62 -
// 60 = 2 minutes, 3725 - 3720 = 5 seconds, so "1:02:05".
QString mavuCinemaTime(std::chrono::milliseconds duration) {
  const qint64 total = std::max<qint64>(0, duration.count() / 1000);
  const qint64 hours = total / 3600;
  const qint64 minutes = total / 60 - hours * 60;
  const qint64 seconds = total - total / 60 * 60;
  const QString ss = QStringLiteral("%1").arg(seconds, 2, 10, QLatin1Char('0'));
  if (hours == 0) return QStringLiteral("%1:%2").arg(minutes).arg(ss);
  return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QLatin1Char('0')).arg(ss);
}

QString MavuCinemaHistory::keyFor(const QString& siteName, const QString& userId) {
  return QStringLiteral("mavu.cinema.progress.v1.") + siteName + QLatin1Char('.') + userId;
}

MavuCinemaHistory::MavuCinemaHistory(QString key, std::shared_ptr<MavuCinemaStorage> storage)
    : MavuCinemaStore(std::move(key), std::move(storage)) {
  // Called here because a virtual call made while the base class is being constructed would not
  // reach this class's take().
  load();
}

// Builds the new list aside and swaps it in at the end. Of records sharing an id the first stays,
// which is the newest in the stored order; rejected and repeated records don't count towards
// kLimit.
void MavuCinemaHistory::take(const QJsonValue& decoded) {
  QList<MavuCinemaProgress> entries;
  for (const QJsonObject& record : asRecords(decoded)) {
    const auto progress = MavuCinemaProgress::fromJson(record);
    if (!progress) continue;
    const bool held =
        std::any_of(entries.cbegin(), entries.cend(),
                    [&](const MavuCinemaProgress& e) { return e.id == progress->id; });
    if (held) continue;
    entries.append(*progress);
    if (entries.size() >= kLimit) break;
  }
  _entries = std::move(entries);
}

std::optional<MavuCinemaProgress> MavuCinemaHistory::item(qint64 id) const {
  for (const MavuCinemaProgress& entry : _entries) {
    if (entry.id == id) return entry;
  }
  return std::nullopt;
}

QCoro::Task<std::optional<MavuCinemaProgress>> MavuCinemaHistory::read(qint64 id) {
  // The lookup comes after the wait, so it sees the list as the queued writes left it.
  QCoro::Task<void> settling = settled();
  co_await std::move(settling);
  co_return item(id);
}

QCoro::Task<void> MavuCinemaHistory::write(qint64 id, std::optional<MavuCinemaProgress> progress) {
  QCoro::Task<void> writing = chained([this, id, progress]() { writeNow(id, progress); });
  co_await std::move(writing);
}

void MavuCinemaHistory::writeNow(qint64 id, const std::optional<MavuCinemaProgress>& progress) {
  // A record for another title is ignored without an error, a store write or a signal.
  if (progress && progress->id != id) return;
  std::optional<MavuCinemaProgress> normalised;
  if (progress) {
    // The round trip through JSON applies the trimming and poster handling of a load, and refuses
    // an invalid record before anything changes.
    normalised = MavuCinemaProgress::fromJson(
        decodeMavuJsonNow(QString::fromUtf8(progress->toJson())).toObject());
    if (!normalised) return;
  } else if (!item(id)) {
    return;
  }
  // The written record goes first and its old entry is skipped, so ids stay unique. With 50
  // entries held, a new id keeps 49 of them and the last drops out.
  QList<MavuCinemaProgress> kept;
  if (normalised) kept.append(*normalised);
  for (const MavuCinemaProgress& entry : _entries) {
    if (kept.size() >= kLimit) break;
    if (entry.id != id) kept.append(entry);
  }
  QList<QByteArray> members;
  for (const auto& member : kept) members.append(member.toJson());
  // Must come before the assignment: if it throws, the list in memory stays as it was and
  // changed() is not emitted.
  storeArray(members, "Cinema progress write failed");
  _entries = std::move(kept);
  Q_EMIT changed();
}
