// The watching history: where the user stopped in each title, newest first,
// one per user and server, kept in the preferences store.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

#include "services/cinema/mavu_cinema_store.h"

// One watching-progress record; valid only when id >= 1, position >= 5 s and
// position < duration.
struct MavuCinemaProgress {
  qint64 id = 0;
  QString title;
  QString poster;
  QString episode;
  std::chrono::milliseconds position{0};
  std::chrono::milliseconds duration{0};

  bool valid() const;
  double fraction() const;
  // Keys in their stored order: id, title, poster, episode, position_ms, duration_ms.
  QByteArray toJson() const;
  static std::optional<MavuCinemaProgress> fromJson(const QJsonObject& record);

  bool operator==(const MavuCinemaProgress&) const = default;
};

// "m:ss" below an hour, "h:mm:ss" from one hour on.
QString mavuCinemaTime(std::chrono::milliseconds duration);

class MavuCinemaHistory : public MavuCinemaStore {
  Q_OBJECT

 public:
  static constexpr int kLimit = 50;

  // "mavu.cinema.progress.v1." + site name + "." + user id.
  static QString keyFor(const QString& siteName, const QString& userId);

  // Loads at once (the preferences store answers synchronously).
  MavuCinemaHistory(QString key, std::shared_ptr<MavuCinemaStorage> storage);

  const QList<MavuCinemaProgress>& items() const { return _entries; }
  std::optional<MavuCinemaProgress> item(qint64 id) const;
  // The record once every write queued until now has finished.
  QCoro::Task<std::optional<MavuCinemaProgress>> read(qint64 id);
  // Records progress for a title, or removes it with none. Fails with
  // "Cinema progress write failed" when the store refuses the value.
  QCoro::Task<void> write(qint64 id, std::optional<MavuCinemaProgress> progress);

 protected:
  void take(const QJsonValue& decoded) override;

 private:
  void writeNow(qint64 id, const std::optional<MavuCinemaProgress>& progress);

  QList<MavuCinemaProgress> _entries;
};
