// "Мой список": the titles the user saved, newest first, one list per user
// and server, kept in the preferences store.
#pragma once

#include <QJsonObject>
#include <QList>

#include <QCoro/QCoroTask>

#include <optional>

#include "services/cinema/mavu_cinema_store.h"
#include "services/cinema/mavu_movie_records.h"
#include "services/gateway/mavu_json.h"

class MavuCinemaList : public MavuCinemaStore {
  Q_OBJECT

 public:
  // "mavu.cinema.saved.v1." + site name + "." + user id.
  static QString keyFor(const QString& siteName, const QString& userId);

  MavuCinemaList(QString key, std::shared_ptr<MavuCinemaStorage> storage);

  // Summaries {id, title, content_type, year, poster}, in that key order.
  const QList<MavuOrderedObject>& items() const { return _items; }
  bool loading() const { return _loading; }
  bool contains(qint64 id) const;
  // Saves a title (the map as the catalogue or the title page holds it; `id`
  // wins over its own) or removes it with none. Episodes, blank titles and ids
  // below 1 change nothing. Fails with "Cinema list write failed" when the
  // store refuses the value.
  QCoro::Task<void> update(qint64 id, std::optional<QJsonObject> movie);
  // Saves the title a title page shows, by the same rules.
  QCoro::Task<void> save(qint64 id, MavuMovieDetail detail);

  // The summary of a title map; none for an episode, a blank title or id < 1.
  static std::optional<MavuOrderedObject> summary(const QJsonObject& movie);

 protected:
  void take(const QJsonValue& decoded) override;
  void loadEnded() override;

 private:
  void updateNow(qint64 id, const std::optional<QJsonObject>& movie);

  QList<MavuOrderedObject> _items;
  bool _loading = true;
};
