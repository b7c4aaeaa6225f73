/*
 * The details of one title are loaded here, and the labels, link and opening season of its page
 * are derived from them. A load ends with either details or an error text and then signals the
 * change. A generation counter lets only the latest load apply its outcome. Until details arrive
 * the readers return defaults, so they can be called at any time.
 */
#include "services/cinema/mavu_cinema_title.h"

#include <QPointer>
#include <QUrl>

#include "services/gateway/mavu_api_exception.h"
#include "services/gateway/mavu_json.h"

// For example, 45 gives "45 мин", 120 gives "2 ч" and 135 gives "2 ч 15 мин".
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
  // A second load raises the counter, so the first one finds a different number after its wait and
  // leaves without touching the state.
  const quint64 generation = ++_generation;
  QPointer<MavuCinemaTitle> self(this);
  std::optional<QString> failure;
  try {
    QCoro::Task<MavuMovieDetail> asking = _operations.movieDetail(_movieId);
    MavuMovieDetail detail = co_await std::move(asking);
    // The pointer is tested first because the counter belongs to an object that may have been
    // deleted during the wait.
    if (!self || _generation != generation) co_return;
    _detail = std::move(detail);
    _error.reset();
  } catch (const MavuApiException& error) {
    failure = error.message();
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  }
  // Failures skip the check inside the try block, so they need it here before any member is
  // written.
  if (!self || _generation != generation) co_return;
  if (failure) {
    // A failed reload also drops the earlier details, so details and an error are never held
    // together.
    _detail.reset();
    _error = failure;
  }
  Q_EMIT changed();
}

QCoro::Task<void> MavuCinemaTitle::reload() {
  // A call during a running reload returns at once without waiting for it.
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
  // Film is also the answer before loading, so the kind alone does not show that details are
  // present.
  return _detail ? _detail->kind : MavuCinemaKind::film;
}

QString MavuCinemaTitle::title() const { return _detail ? _detail->title : QString(); }

QList<MavuMovieSeason> MavuCinemaTitle::seasons() const {
  return _detail ? _detail->seasons : QList<MavuMovieSeason>();
}

QSet<qint64> MavuCinemaTitle::episodeIds() const {
  QSet<qint64> ids;
  for (const MavuMovieSeason& season : seasons()) {
    for (const MavuMovieEpisode& episode : season.episodes) ids.insert(episode.id);
  }
  return ids;
}

QString MavuCinemaTitle::episodeLabel() const {
  if (!_detail || kind() != MavuCinemaKind::episode) return QString();
  QStringList parts;
  if (!_detail->seriesTitle.isEmpty()) parts.append(_detail->seriesTitle);
  // Numbers that are not positive are left out: series "X" with season 0 and episode 4 gives "X ·
  // Серия 4".
  if (_detail->seasonNumber > 0)
    parts.append(QStringLiteral("Сезон ") + QString::number(_detail->seasonNumber));
  if (_detail->episodeNumber > 0)
    parts.append(QStringLiteral("Серия ") + QString::number(_detail->episodeNumber));
  return parts.join(QStringLiteral(" · "));
}

QStringList MavuCinemaTitle::genres() const { return _detail ? _detail->genres : QStringList(); }

QString MavuCinemaTitle::validLink() const {
  if (!_detail) return QString();
  const QString& text = _detail->watchUrl;
  const QUrl url(text, QUrl::StrictMode);
  // The host must equal the site name exactly, so a subdomain is refused. An accepted link is
  // returned as received, not re-encoded.
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host() != _siteName ||
      !url.userInfo().isEmpty() || !url.path().startsWith(QLatin1String("/movie/")))
    return QString();
  return text;
}

// Returns an index, not a season number: with seasons 2 and 3, picking 3 gives 1. A pick that is
// not in the list falls through to the history. An empty list also gives 0, so callers must check
// the size before indexing.
qsizetype MavuCinemaTitle::initialSeason(const QList<MavuMovieSeason>& seasons,
                                         std::optional<qint64> picked,
                                         const QList<MavuCinemaProgress>* history) {
  if (picked) {
    for (qsizetype i = 0; i < seasons.size(); ++i) {
      if (seasons.at(i).number == *picked) return i;
    }
  }
  if (!history) return 0;
  QHash<qint64, qsizetype> seasonOf;
  for (qsizetype i = 0; i < seasons.size(); ++i) {
    for (const MavuMovieEpisode& episode : seasons.at(i).episodes) seasonOf.insert(episode.id, i);
  }
  // The history's own order decides: the first record that belongs to one of these seasons wins,
  // and records of other titles are passed over.
  for (const MavuCinemaProgress& record : *history) {
    if (const auto it = seasonOf.constFind(record.id); it != seasonOf.cend()) return *it;
  }
  return 0;
}
