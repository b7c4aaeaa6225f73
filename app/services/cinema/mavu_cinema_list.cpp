/*
 * Keeps the saved titles as short summaries and writes the whole list back on each accepted
 * update. Both loaded records and new titles pass through summary(), so one set of rules decides
 * what may be in the list. save() turns a title page's record into a map and goes through
 * update(), which queues updateNow(). The new list replaces the old one after the store call
 * returns, then changed() is emitted.
 */
#include "services/cinema/mavu_cinema_list.h"

#include <QSet>

#include "services/cinema/mavu_cinema_pictures.h"

namespace {

// Relies on summary() having put a positive whole id into the object.
qint64 idOf(const MavuOrderedObject& summary) {
  return summary.value(QStringLiteral("id")).toInteger();
}

}  // namespace

QString MavuCinemaList::keyFor(const QString& siteName, const QString& userId) {
  return QStringLiteral("mavu.cinema.saved.v1.") + siteName + QLatin1Char('.') + userId;
}

MavuCinemaList::MavuCinemaList(QString key, std::shared_ptr<MavuCinemaStorage> storage)
    : MavuCinemaStore(std::move(key), std::move(storage)) {
  load();
}

// A content type other than "series" or "episode", including a missing one, is stored as "movie",
// and a year that can't be read as 0. Neither is a reason to refuse the title.
std::optional<MavuOrderedObject> MavuCinemaList::summary(const QJsonObject& movie) {
  const qint64 id = mavuJsonWhole(movie.value(QLatin1String("id"))).value_or(0);
  const QString title = mavuValueText(movie.value(QLatin1String("title"))).trimmed();
  const QString type = mavuValueText(movie.value(QLatin1String("content_type")));
  if (id <= 0 || title.isEmpty() || type == QLatin1String("episode")) return std::nullopt;
  return MavuOrderedObject{
      {QStringLiteral("id"), id},
      {QStringLiteral("title"), title},
      {QStringLiteral("content_type"),
       type == QLatin1String("series") ? QStringLiteral("series") : QStringLiteral("movie")},
      {QStringLiteral("year"), mavuJsonWhole(movie.value(QLatin1String("year"))).value_or(0)},
      {QStringLiteral("poster"),
       mavuCinemaPoster(mavuValueText(movie.value(QLatin1String("poster"))))}};
}

void MavuCinemaList::take(const QJsonValue& decoded) {
  QList<MavuOrderedObject> items;
  // The set makes the duplicate check independent of the list's length, which has no limit here.
  // The first record with an id wins.
  QSet<qint64> held;
  for (const QJsonObject& record : asRecords(decoded)) {
    auto entry = summary(record);
    if (!entry || held.contains(idOf(*entry))) continue;
    // The id is noted before the entry is moved into the list, since a moved-from object can't be
    // relied on for it.
    held.insert(idOf(*entry));
    items.append(std::move(*entry));
  }
  _items = std::move(items);
}

void MavuCinemaList::loadEnded() {
  // Cleared before the signal so that a listener reading loading() sees the finished state.
  _loading = false;
  Q_EMIT changed();
}

bool MavuCinemaList::contains(qint64 id) const {
  return std::any_of(_items.cbegin(), _items.cend(),
                     [id](const MavuOrderedObject& item) { return idOf(item) == id; });
}

QCoro::Task<void> MavuCinemaList::update(qint64 id, std::optional<QJsonObject> movie) {
  QCoro::Task<void> writing = chained([this, id, movie]() { updateNow(id, movie); });
  co_await std::move(writing);
}

QCoro::Task<void> MavuCinemaList::save(qint64 id, MavuMovieDetail detail) {
  QCoro::Task<void> writing = update(id, mavuMovieListMap(detail));
  co_await std::move(writing);
}

void MavuCinemaList::updateNow(qint64 id, const std::optional<QJsonObject>& movie) {
  std::optional<MavuOrderedObject> entry;
  if (movie) {
    QJsonObject copy = *movie;
    // Set before summary() checks the map, so a map with no usable id of its own can still be
    // saved, and an id below 1 is still refused.
    copy.insert(QStringLiteral("id"), id);
    entry = summary(copy);
    if (!entry) return;
  }
  // Saving a title already held moves it to the front with its new summary. Removing an id that
  // isn't held still stores the unchanged list and emits changed().
  QList<MavuOrderedObject> items;
  if (entry) items.append(*entry);
  for (const MavuOrderedObject& item : _items) {
    if (idOf(item) != id) items.append(item);
  }
  QList<QByteArray> members;
  for (const auto& member : items) members.append(member.toJson());
  // Stored before the list in memory changes: if this throws, items() keeps its old content and
  // listeners hear nothing.
  storeArray(members, "Cinema list write failed");
  _items = std::move(items);
  Q_EMIT changed();
}
