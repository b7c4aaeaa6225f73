// The title page's state: the detail request (the newest one wins), reload,
// and the readings of the detail that the page shows.
#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

#include "services/cinema/mavu_cinema_history.h"
#include "services/cinema/mavu_cinema_operations.h"

// Minutes as "45 мин", "1 ч 35 мин", "2 ч".
QString mavuCinemaDurationText(qint64 minutes);

class MavuCinemaTitle : public QObject {
  Q_OBJECT

 public:
  MavuCinemaTitle(MavuCinemaOperations operations, qint64 movieId, QString siteName,
                  QObject* parent = nullptr);
  ~MavuCinemaTitle() override;

  // Asks for the detail; an answer to an older request changes nothing.
  QCoro::Task<void> load();
  // One reload at a time; its outcome replaces what is shown.
  QCoro::Task<void> reload();

  qint64 movieId() const { return _movieId; }
  const std::optional<MavuMovieDetail>& detail() const { return _detail; }
  const std::optional<QString>& error() const { return _error; }
  bool waiting() const { return !_detail && !_error; }
  bool reloading() const { return _reloading; }

  // Readings of the shown detail.
  MavuCinemaKind kind() const;
  QString title() const;
  QList<MavuMovieSeason> seasons() const;
  QSet<qint64> episodeIds() const;
  QString episodeLabel() const;
  QStringList genres() const;
  // The `watch_url` when it is https on the site's host with "/movie/" paths.
  QString validLink() const;

  // The season shown first: the picked one, else that of the newest watched
  // episode, else the first.
  static qsizetype initialSeason(const QList<MavuMovieSeason>& seasons,
                                 std::optional<qint64> picked,
                                 const QList<MavuCinemaProgress>* history);

 Q_SIGNALS:
  void changed();

 private:
  MavuCinemaOperations _operations;
  qint64 _movieId;
  QString _siteName;
  quint64 _generation = 0;
  std::optional<MavuMovieDetail> _detail;
  std::optional<QString> _error;
  bool _reloading = false;
};
