#include "services/cinema/mavu_cinema_title.h"

#include <QPointer>
#include <QUrl>

#include "services/gateway/mavu_api_exception.h"
#include "services/gateway/mavu_json.h"

qint64 mavuCinemaNumber(const QJsonValue& value) {
  if (value.isUndefined() || value.isNull()) return 0;
  return mavuWholeText(mavuValueText(value)).value_or(0);
}

QString mavuCinemaDurationText(qint64 minutes) {
  if (minutes < 60) return QString::number(minutes) + QStringLiteral(" мин");
  QString text = QString::number(minutes / 60) + QStringLiteral(" ч");
  if (minutes % 60 >= 1)
    text += QLatin1Char(' ') + QString::number(minutes % 60) + QStringLiteral(" мин");
  return text;
}

MavuCinemaTitle::MavuCinemaTitle(MavuCinemaOperations operations, qint64 movieId, QString siteName,
                                 QObject* parent)
    : QObject(parent), _operations(operations), _movieId(movieId), _siteName(std::move(siteName)) {}

MavuCinemaTitle::~MavuCinemaTitle() { ++_generation; }

QCoro::Task<void> MavuCinemaTitle::load() {
  const quint64 generation = ++_generation;
  QPointer<MavuCinemaTitle> self(this);
  std::optional<QString> failure;
  try {
    QCoro::Task<QJsonObject> asking = _operations.movieDetail(_movieId);
    QJsonObject detail = co_await std::move(asking);
    if (!self || _generation != generation) co_return;
    _detail = std::move(detail);
    _error.reset();
  } catch (const MavuApiException& error) {
    failure = error.message();
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  }
  if (!self || _generation != generation) co_return;
  if (failure) {
    _detail.reset();
    _error = failure;
  }
  Q_EMIT changed();
}

QCoro::Task<void> MavuCinemaTitle::reload() {
  if (_reloading) co_return;
  _reloading = true;
  Q_EMIT changed();
  QPointer<MavuCinemaTitle> self(this);
  QCoro::Task<void> loading = load();
  co_await std::move(loading);
  if (!self) co_return;
  _reloading = false;
  Q_EMIT changed();
}

MavuCinemaKind MavuCinemaTitle::kind() const {
  const QString type =
      _detail ? mavuValueText(_detail->value(QLatin1String("content_type"))) : QString();
  if (type == QLatin1String("series")) return MavuCinemaKind::series;
  if (type == QLatin1String("episode")) return MavuCinemaKind::episode;
  return MavuCinemaKind::film;
}

QString MavuCinemaTitle::title() const {
  return _detail ? mavuValueText(_detail->value(QLatin1String("title"))).trimmed() : QString();
}

QList<QJsonObject> MavuCinemaTitle::seasons() const {
  return _detail ? asRecords(_detail->value(QLatin1String("seasons"))) : QList<QJsonObject>();
}

qint64 MavuCinemaTitle::recordId(const QJsonObject& record) {
  const QJsonValue id = record.value(QLatin1String("id"));
  return mavuCinemaNumber(id.isUndefined() ? record.value(QLatin1String("movie_id")) : id);
}

QSet<qint64> MavuCinemaTitle::episodeIds() const {
  QSet<qint64> ids;
  for (const QJsonObject& season : seasons()) {
    for (const QJsonObject& episode : asRecords(season.value(QLatin1String("episodes"))))
      ids.insert(recordId(episode));
  }
  return ids;
}

QString MavuCinemaTitle::episodeLabel() const {
  if (!_detail || kind() != MavuCinemaKind::episode) return QString();
  QStringList parts;
  const QString series = mavuValueText(_detail->value(QLatin1String("series_title"))).trimmed();
  if (!series.isEmpty()) parts.append(series);
  const qint64 season = mavuCinemaNumber(_detail->value(QLatin1String("season_number")));
  if (season > 0) parts.append(QStringLiteral("Сезон ") + QString::number(season));
  const qint64 episode = mavuCinemaNumber(_detail->value(QLatin1String("episode_number")));
  if (episode > 0) parts.append(QStringLiteral("Серия ") + QString::number(episode));
  return parts.join(QStringLiteral(" · "));
}

QStringList MavuCinemaTitle::genres() const {
  QStringList names;
  if (!_detail) return names;
  for (const QJsonObject& genre : asRecords(_detail->value(QLatin1String("genres")))) {
    const QString name = mavuValueText(genre.value(QLatin1String("name"))).trimmed();
    if (!name.isEmpty()) names.append(name);
  }
  return names;
}

QString MavuCinemaTitle::validLink() const {
  if (!_detail) return QString();
  const QString text = mavuValueText(_detail->value(QLatin1String("watch_url")));
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host() != _siteName ||
      !url.userInfo().isEmpty() || !url.path().startsWith(QLatin1String("/movie/")))
    return QString();
  return text;
}

qint64 MavuCinemaTitle::seasonNumber(const QJsonObject& season, qsizetype position) {
  const qint64 number = mavuCinemaNumber(season.value(QLatin1String("number")));
  return number > 0 ? number : position + 1;
}

qsizetype MavuCinemaTitle::initialSeason(const QList<QJsonObject>& seasons,
                                         std::optional<qint64> picked,
                                         const QList<MavuCinemaProgress>* history) {
  if (picked) {
    for (qsizetype i = 0; i < seasons.size(); ++i) {
      if (seasonNumber(seasons.at(i), i) == *picked) return i;
    }
  }
  if (!history) return 0;
  QHash<qint64, qsizetype> seasonOf;
  for (qsizetype i = 0; i < seasons.size(); ++i) {
    for (const QJsonObject& episode : asRecords(seasons.at(i).value(QLatin1String("episodes"))))
      seasonOf.insert(recordId(episode), i);
  }
  for (const MavuCinemaProgress& record : *history) {
    if (const auto it = seasonOf.constFind(record.id); it != seasonOf.cend()) return *it;
  }
  return 0;
}
