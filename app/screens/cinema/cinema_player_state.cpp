/*
 * Runs one film from request to picture: load() asks the service for a source, applyReply() stores
 * it, and openMovieVideo() and openVideo() build the player, with an ad first where one is given.
 * Every load, link refresh and quality change raises _generation, and suspended steps compare
 * their own number g after each wait, so an outdated step stops without touching newer state.
 * Player failures go to onPlayerError(), which tries other sources, then one link refresh, then
 * shows an error. release() takes the player down and must run before another one is opened.
 */
#include "screens/cinema/cinema_player_state.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

#include <algorithm>

#include "base/mavu_launch.h"
#include "base/mavu_signal_wait.h"
#include "services/cinema/mavu_cinema_pictures.h"
#include "services/cinema/mavu_cinema_progress_tracker.h"
#include "services/cinema/mavu_decode_probe.h"
#include "services/cinema/mavu_vidora.h"
#include "services/cinema/mavu_watch_rtc.h"
#include "services/gateway/mavu_answer_readers.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/gateway/mavu_playback_focus.h"
#include "services/media_cache/mavu_cache_errors.h"
#include "services/media_cache/mavu_cache_store.h"
#include "services/media_cache/mavu_media_cache.h"
#include "services/media_player/mavu_media_player.h"
#include "services/media_player/mavu_media_tracks.h"

namespace {

using std::chrono::milliseconds;

// The last resort of load(): shown when the failure is neither a MavuStateError nor a
// MavuApiException, which bring a text of their own.
const char* const kStartFailed = "Не удалось запустить плеер. Попробуйте ещё раз.";

// A gateway failure shows its own message; anything else the step's text.
QString failureText(const std::exception_ptr& failure, const char* fallback) {
  // An exception_ptr can't be inspected directly, so it is thrown again here and sorted by the
  // catch clauses.
  try {
    std::rethrow_exception(failure);
  } catch (const MavuApiException& error) {
    return error.message();
  } catch (...) {
    return QString::fromUtf8(fallback);
  }
}

// Input and output failures, time-outs and the transport's own texts: the
// service is out of reach, so an offline copy may stand in.
bool isNetworkFailure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const MavuApiException& error) {
    // A failure with a status code means the server did answer, so it doesn't count as out of
    // reach even with a matching text. The comparison is on the exact wording: if these texts
    // change where they are made, the offline copy stops standing in.
    return !error.statusCode() &&
           (error.message().startsWith(QStringLiteral("Ошибка сети:")) ||
            error.message() == QStringLiteral("Сервер не ответил вовремя") ||
            error.message() == QStringLiteral("Ошибка HTTPS-сертификата сервера"));
  } catch (...) {
    return false;
  }
}

// Used both when a copy is downloaded and when its entry is refreshed, so the entry keeps one
// subtitle.
const char* const kOfflineSubtitle = "Фильм · MAVU";

// YouTube, its no-cookie form and Vimeo's player: the only embeds a source may name.
bool officialEmbed(const QUrl& url) {
  // port(443) gives 443 when the address names no port, so a bare address and an explicit :443
  // pass while :8443 is refused.
  if (url.scheme() != QLatin1String("https") || url.port(443) != 443 || !url.userInfo().isEmpty() ||
      url.hasFragment())
    return false;
  const QString host = url.host().toLower();
  // Anchored at both ends: the path must be exactly /embed/ and eleven characters, with nothing
  // after them.
  static const QRegularExpression youtube(QStringLiteral("^/embed/[a-zA-Z0-9_-]{11}$"));
  static const QRegularExpression vimeo(QStringLiteral("^/video/[0-9]{1,12}$"));
  static const QRegularExpression hash(QStringLiteral("^[a-zA-Z0-9]{1,64}$"));
  if (host == QLatin1String("youtube.com") || host == QLatin1String("www.youtube.com") ||
      host == QLatin1String("youtube-nocookie.com") ||
      host == QLatin1String("www.youtube-nocookie.com"))
    return youtube.match(url.path()).hasMatch();
  if (host == QLatin1String("player.vimeo.com")) {
    if (!vimeo.match(url.path()).hasMatch()) return false;
    const QUrlQuery query(url);
    // The h parameter may be absent, but once present it must be 1 to 64 letters or digits; an
    // empty h fails.
    return !query.hasQueryItem(QStringLiteral("h")) ||
           hash.match(query.queryItemValue(QStringLiteral("h"))).hasMatch();
  }
  return false;
}

// A wait for the next tick of a single-shot timer, cancelled with the object.
QCoro::Task<> sleepFor(milliseconds duration) {
  QTimer timer;
  timer.setSingleShot(true);
  timer.start(duration);
  co_await timer;
}

}  // namespace

// Members are initialized in the order of their declaration, whatever the order here. _poster and
// _party read _request and _timings, so those two must stay declared ahead of them.
CinemaPlayerState::CinemaPlayerState(MavuCinemaOperations operations,
                                     std::shared_ptr<MavuCinemaHistory> history,
                                     CinemaPlayerRequest request, CinemaPlayerTimings timings,
                                     QObject* parent)
    : QObject(parent),
      _operations(operations),
      _history(std::move(history)),
      _request(std::move(request)),
      _timings(timings),
      _poster(_request.poster),
      _party(std::make_unique<MavuWatchParty>(operations, _request.movieId, _timings.room)) {
  _adTimer.setInterval(_timings.adTick);
  // A room's call takes this computer's microphone and camera.
  _party->setCallFactory(MavuWatchRtc::factory());
  // Changes in the party are passed on as this object's own change, so a listener on changed()
  // also hears about the room.
  connect(_party.get(), &MavuWatchParty::changed, this, [this] {
    // A film watched in a room is not recorded.
    if (_party->room() && _tracker) stopProgress();
    update();
  });
}

CinemaPlayerState::~CinemaPlayerState() {
  // The order matters. The raised generation stops suspended steps, _disposed silences the signals
  // of update() and release(), and the party is disconnected before it is disposed, so its last
  // changes don't reach a half-destroyed object.
  _generation += 1;
  _disposed = true;
  _party->disconnect(this);
  _party->dispose();
  release();
}

void CinemaPlayerState::start() { mavuLaunch(this, load({}), "cinema player load"); }

void CinemaPlayerState::retry() {
  // A managed source gets a fresh link and goes on from the same position; any other source is
  // loaded from the beginning, ad included. The one-attempt limit on refreshes is in
  // onPlayerError(), so a retry by hand isn't bound by it.
  if (_managedSource)
    mavuLaunch(this, recoverSource(), "cinema link refresh");
  else
    mavuLaunch(this, load({}), "cinema player load");
}

std::optional<MavuNextEpisode> CinemaPlayerState::availableNext() const {
  // A request that names a room offers no next episode even before the room is joined, hence the
  // check on roomId besides room().
  if (_loading || _adPlaying || _error || _party->room() || _party->busy() ||
      !_request.roomId.isEmpty())
    return std::nullopt;
  return _nextEpisode;
}

void CinemaPlayerState::setOpeningNext(bool opening) {
  _openingNext = opening;
  update();
}

void CinemaPlayerState::update() {
  if (!_disposed) Q_EMIT changed();
}

void CinemaPlayerState::setForeground(bool foreground) {
  _foreground = foreground;
  if (!foreground) {
    // Progress is written before the pause. Coming back to the foreground doesn't resume playback,
    // and openVideo() reads _foreground so that a player opened meanwhile starts paused too.
    if (_tracker) _tracker->flush();
    if (_player) _player->setPaused(true);
  }
  mavuLaunch(this, _party->foreground(foreground), "watch room foreground");
  update();
}

bool CinemaPlayerState::needsUserAgent(const QString& url) const {
  // An unmanaged "main" source gets the agent just for .m3u8 playlists. The test is on the path,
  // so a query after the name doesn't hide the ending.
  if (_managedSource || _activeSource != QLatin1String("main")) return true;
  return QUrl(url).path().endsWith(QLatin1String(".m3u8"), Qt::CaseInsensitive);
}

void CinemaPlayerState::applyReply(const MavuMoviePlaybackReply& reply, bool keepDub) {
  const MavuCinemaPlayback& playback = reply.playback;
  _activeSource = playback.activeSource;
  _sources = playback.sources;
  _managedSource = playback.managed;
  _sourceCheckedAt = playback.checkedAt;
  // Kept apart from _streamUrl, which follows the chosen dub: refreshSource() compares the
  // service's own address with this one to tell whether the link is new.
  _sourceUrl = playback.url;
  _translation = playback.translation;
  _audioTracks = reply.audioDescriptions;
  _dubs = playback.dubs;
  // The reply must carry at least one dub, because chosen is dereferenced below. The first is the
  // default; with keepDub the dub with the same label wins. With "B" playing and a reply of "A",
  // "B", the result is "B"; if "B" is gone, it is "A".
  auto chosen = _dubs.cbegin();
  if (keepDub) {
    const auto same = std::find_if(_dubs.cbegin(), _dubs.cend(), [this](const CinemaDub& dub) {
      return dub.rendition.label == _dubLabel;
    });
    if (same != _dubs.cend()) chosen = same;
  }
  _dubLabel = chosen->rendition.label;
  _renditions = chosen->renditions;
  _streamUrl = chosen->rendition.url;
}

QCoro::Task<> CinemaPlayerState::load(LoadOptions options) {
  QPointer<CinemaPlayerState> self(this);
  // A link refresh keeps the count, so a source that fails again right after it isn't refreshed
  // endlessly. Another source starts at 0 and gets a refresh of its own.
  if (!options.recovery || options.switchedPlayer) _recoveryAttempts = 0;
  // Fail-over loads are recoveries, so the list of failed sources survives them and the search
  // can't go round in circles.
  if (!options.recovery) _triedSources.clear();
  // From here on, steps of earlier loads that are still waiting see an old number and stop.
  const int g = ++_generation;
  _loading = true;
  _error.reset();
  _ad.reset();
  _pendingMovie.reset();
  _adPlaying = false;
  _adFinishing = false;
  _adTimer.stop();
  // The tick handler from startAdSkipTimer() holds the old generation; without this it would stay
  // connected next to the new one.
  _adTimer.disconnect(this);
  _cacheableSource.reset();
  _nextEpisode.reset();
  _savedOffline = false;
  _vidora = false;
  _downloadProgress = 0;
  update();
  if (_party->room()) {
    // The room is left while the player is still there. This can take a while and a newer load may
    // begin meanwhile, so the generation is checked again before anything is released.
    auto leaving = _party->leave();
    co_await std::move(leaving);
    if (!self || !self->current(g)) co_return;
  }
  release();
  std::exception_ptr failure;
  try {
    MavuMoviePlaybackReply reply;
    // Fail-over and link refresh bring the reply they already have, which saves a second request
    // and keeps the answer they decided on.
    if (options.resolvedSource) {
      reply = *options.resolvedSource;
    } else {
      QCoro::Task<MavuMoviePlaybackReply> asked = _operations.moviePlaybackReply(_request.movieId);
      reply = co_await std::move(asked);
    }
    if (!self || !self->current(g)) co_return;
    // The dub is kept by its label just for a refresh of the same source; after a switch the first
    // dub of the new source plays.
    applyReply(reply, options.recovery && !options.switchedPlayer);
    if (!mavuCinemaStreamAddress(_streamUrl))
      throw MavuStateError(QString::fromUtf8("Источник видео недоступен"));
    _title = reply.title.value_or(_request.title);
    _nextEpisode = reply.nextEpisode;
    const QString poster = mavuCinemaPoster(reply.poster);
    _poster = poster.isEmpty() ? _request.poster : poster;
    const QUrl address(_streamUrl);
    const QString& kind = reply.playback.kind;
    if (reply.playback.provider == QLatin1String("vidora") || isVidoraLink(address)) {
      // The Vidora branch is picked by provider or by address, so it doesn't depend on the kind
      // the reply names.
      const std::optional<QUrl> stream = vidoraHlsSource(address);
      if (!stream) throw MavuStateError(QString::fromUtf8("Некорректная ссылка на поток Vidora"));
      _vidora = true;
      static const QRegularExpression seconds(QStringLiteral("^[0-9]{1,7}$"));
      const QUrlQuery query(address);
      // A t in the link goes before the reply's own start.
      const QString startText = query.hasQueryItem(QStringLiteral("t"))
                                    ? query.queryItemValue(QStringLiteral("t"))
                                    : reply.startSeconds;
      // A position carried over from the previous player wins over both. Otherwise "754" gives
      // 754000 ms, while "12m" doesn't match and leaves start empty, so openMovieVideo() decides
      // from the history. Seven digits at most keep the product far from overflow.
      std::optional<milliseconds> start = options.resume;
      if (!start && seconds.match(startText).hasMatch())
        start = milliseconds(startText.toLongLong() * 1000);
      const QString master = stream->toString(QUrl::FullyEncoded);
      QCoro::Task<> open = openMovieVideo(master, g, start);
      co_await std::move(open);
      // Launched rather than awaited: the film is open already, and the extra tracks may take a
      // while or not come at all.
      if (self && self->current(g) && _player)
        mavuLaunch(this, addVidoraRenditions(*stream, _player, g), "Vidora renditions");
    } else if (kind == QLatin1String("embed")) {
      // Every path in this branch throws: embeds don't play here, and the checks just pick the
      // message that fits, with watching together first.
      if (_request.watchTogether || !_request.roomId.isEmpty())
        throw MavuStateError(
            QString::fromUtf8("Это видео пока недоступно для совместного просмотра"));
      if (!officialEmbed(address))
        throw MavuStateError(QString::fromUtf8("Источник встроенного плеера не поддерживается"));
      throw MavuStateError(QString::fromUtf8("Встроенный веб-плеер доступен на Android и iOS"));
    } else if (kind != QLatin1String("video")) {
      throw MavuStateError(QString::fromUtf8("Этот формат видео пока не поддерживается"));
    }
    // A Vidora stream gets no ad and no offline copy.
    if (!_vidora) {
      // All of these must hold before the film can be saved: a cache, the main source, an .mp4
      // path and an address the cache accepts. Otherwise neither a saved copy is looked up nor a
      // download offered.
      const bool cacheable = _cache && _activeSource == QLatin1String("main") &&
                             address.path().endsWith(QLatin1String(".mp4"), Qt::CaseInsensitive) &&
                             mavu::cache::isCacheableSource(_operations.siteUrl(), address);
      std::optional<QString> copy;
      if (cacheable) {
        QCoro::Task<std::optional<QString>> looking =
            _cache->cachedFile(cacheMediaId(), QStringLiteral("mp4"));
        copy = co_await std::move(looking);
        if (!self || !self->current(g)) co_return;
      }
      // This is what lets downloadMovie() run; empty means there is nothing to save.
      _cacheableSource = cacheable ? std::optional(_streamUrl) : std::nullopt;
      _savedOffline = copy.has_value();
      update();
      if (copy && _cache) {
        // The copy's entry is refreshed, so it counts as recently used.
        QCoro::Task<> registering = _cache->registerCached(
            QStringLiteral("mp4"), QStringLiteral("movie"), cacheMediaId(),
            QString::fromUtf8(kOfflineSubtitle), _title.value_or(_request.title));
        co_await std::move(registering);
        if (!self || !self->current(g)) co_return;
      }
      std::optional<MavuPlayerAd> adRecord;
      // No ad goes before a saved copy, for a request that names a room, or in a recovery. The
      // last also keeps the position, since playAd() has no way to carry options.resume over to
      // the film.
      if (!copy && !options.recovery && _request.roomId.isEmpty()) {
        try {
          QCoro::Task<MavuPlayerAdReply> asked = _operations.playerAd();
          const MavuPlayerAdReply answer = co_await std::move(asked);
          if (!self || !self->current(g)) co_return;
          _adSecondsLeft = answer.skipAfterSeconds;
          adRecord = answer.ad;
        } catch (...) {
          // A failed ad request means no ad.
        }
        if (!self || !self->current(g)) co_return;
      }
      const QString adUrl = adRecord ? adRecord->videoUrl : QString();
      if (adRecord && mavuCinemaStreamAddress(adUrl)) {
        _ad = adRecord;
        // Returns once the ad has opened, not when it ends. The load then finishes with the ad on
        // screen, and finishAd() opens the film later.
        QCoro::Task<> ad = playAd(adUrl, _streamUrl, g);
        co_await std::move(ad);
      } else {
        // With a copy the address serves as a name only: openVideo() plays the local path instead.
        QCoro::Task<> open = openMovieVideo(_streamUrl, g, options.resume, copy);
        co_await std::move(open);
      }
    }
  } catch (...) {
    // A coroutine can't co_await inside a catch block, so the failure is kept and the offline
    // attempt, which has to wait, follows after it.
    failure = std::current_exception();
  }
  if (failure && self && self->current(g) && isNetworkFailure(failure)) {
    // Out of reach: a saved copy plays instead.
    bool opened = false;
    try {
      QCoro::Task<bool> offline = openCachedOfflineMovie(g);
      // If this throws too, the first failure stays and is the one shown.
      opened = co_await std::move(offline);
    } catch (...) {
    }
    if (!self) co_return;
    if (opened && self->current(g)) {
      _error.reset();
      failure = nullptr;
    }
  }
  if (failure) {
    if (self && self->current(g)) {
      try {
        std::rethrow_exception(failure);
      } catch (const MavuStateError& error) {
        // A MavuStateError holds a text meant for the viewer, so it is shown as it is; the rest
        // goes through failureText().
        _error = error.message();
      } catch (...) {
        _error = failureText(failure, kStartFailed);
      }
    }
  }
  // The ad can end or fail before this point is reached. finishAd() is then opening the film under
  // the same generation and clears _loading itself; clearing it here would show the player too
  // early.
  if (!self || !self->current(g) || _adFinishing) co_return;
  _loading = false;
  update();
}

QString CinemaPlayerState::cacheMediaId() const {
  // Film 42 becomes "movie:42". Lookup, registration and download share this key, so another form
  // would leave copies saved earlier unfound.
  return QStringLiteral("movie:") + QString::number(_request.movieId);
}

QCoro::Task<bool> CinemaPlayerState::openCachedOfflineMovie(int g) {
  QPointer<CinemaPlayerState> self(this);
  if (!_cache) co_return false;
  QCoro::Task<std::optional<QString>> looking =
      _cache->cachedFile(cacheMediaId(), QStringLiteral("mp4"));
  const std::optional<QString> copy = co_await std::move(looking);
  // The player is released only after a copy is found, so a miss changes nothing and the caller
  // still has its own failure to show.
  if (!copy || !self || !self->current(g)) co_return false;
  release();
  _title = _request.title;
  QCoro::Task<> registering =
      _cache->registerCached(QStringLiteral("mp4"), QStringLiteral("movie"), cacheMediaId(),
                             QString::fromUtf8(kOfflineSubtitle), _request.title);
  co_await std::move(registering);
  if (!self || !self->current(g)) co_return false;
  // A copy is playing, so there is nothing to download.
  _cacheableSource.reset();
  _savedOffline = true;
  update();
  // Never fetched: the local file is what plays.
  QUrl placeholder = _operations.siteUrl();
  placeholder.setPath(QStringLiteral("/offline.mp4"));
  QCoro::Task<> open =
      openMovieVideo(placeholder.toString(), g, std::nullopt, copy, /*allowParty=*/false);
  co_await std::move(open);
  co_return self && self->current(g);
}

QCoro::Task<> CinemaPlayerState::downloadMovie() {
  // _cacheableSource only opens the way here. The address itself is asked for again below, so the
  // download doesn't start from a link that has aged since the film opened.
  if (_downloading || !_cacheableSource || !_cache) co_return;
  QPointer<CinemaPlayerState> self(this);
  QPointer<MavuMediaCache> cache = _cache;
  _downloading = true;
  _downloadProgress = 0;
  update();
  QString message;
  try {
    QCoro::Task<MavuMoviePlaybackReply> asked = _operations.moviePlaybackReply(_request.movieId);
    const MavuMoviePlaybackReply reply = co_await std::move(asked);
    // There is no generation check in this method: a download goes on through reloads and source
    // switches and stops reporting only when this object is gone.
    if (!self || !cache) co_return;
    const QUrl address(reply.playback.url, QUrl::StrictMode);
    if (!address.isValid() || reply.playback.kind != QLatin1String("video") ||
        !address.path().endsWith(QLatin1String(".mp4"), Qt::CaseInsensitive) ||
        !mavu::cache::isCacheableSource(_operations.siteUrl(), address)) {
      throw MavuStateError(QString::fromUtf8("Источник нельзя сохранить"));
    }
    MavuDownloadOptions options;
    options.subtitle = QString::fromUtf8(kOfflineSubtitle);
    // Held through a guarded pointer because the saving may outlast this object.
    options.onProgress = [self](double fraction) {
      if (!self) return;
      self->_downloadProgress = fraction;
      self->update();
    };
    QCoro::Task<QString> saving =
        _operations.saveMovie(*cache, cacheMediaId(), address.toString(QUrl::FullyEncoded),
                              reply.title.value_or(_request.title), std::move(options));
    co_await std::move(saving);
    if (!self) co_return;
    _savedOffline = true;
    message = QString::fromUtf8("Фильм сохранён в кэш для офлайн-просмотра");
  } catch (const MavuDownloadCancelled&) {
    // Cancelled on the downloads page: nothing to say.
  } catch (...) {
    message =
        QString::fromUtf8("Не удалось скачать фильм. Проверьте подключение и свободное место.");
  }
  if (!self) co_return;
  // Cleared before the notice goes out, so whoever reacts to it sees the download finished.
  _downloading = false;
  update();
  if (!message.isEmpty()) Q_EMIT notice(message);
}

QCoro::Task<> CinemaPlayerState::playAd(QString adUrl, QString movieUrl, int g) {
  QPointer<CinemaPlayerState> self(this);
  // The film's address waits here for finishAd(). It is set before the ad opens, because the ad
  // may fail while still opening.
  _pendingMovie = movieUrl;
  _adPlaying = true;
  update();
  bool opened = false;
  try {
    QCoro::Task<> open = openVideo(adUrl, g, std::nullopt, std::nullopt, true);
    co_await std::move(open);
    opened = true;
  } catch (...) {
  }
  if (!self || !self->current(g)) co_return;
  if (opened) {
    startAdSkipTimer(g);
  } else {
    // A failed ad falls through to the film.
    _adPlaying = false;
    _ad.reset();
    _pendingMovie.reset();
    release();
    // The ad's player is released first. A failure of the film isn't caught here and goes up to
    // load().
    QCoro::Task<> film = openMovieVideo(movieUrl, g, std::nullopt);
    co_await std::move(film);
  }
}

void CinemaPlayerState::startAdSkipTimer(int g) {
  _adTimer.stop();
  _adTimer.disconnect(this);
  // With nothing to count down no timer is needed.
  if (_adSecondsLeft <= 0) return;
  connect(&_adTimer, &QTimer::timeout, this, [this, g] {
    if (!current(g) || !_adPlaying) {
      _adTimer.stop();
      return;
    }
    // Starting from 3, the ticks give 2, 1 and 0, and the timer stops on the third. A tick after
    // the ad has gone or a newer load has begun stops the timer without counting.
    if (_adSecondsLeft > 1) {
      _adSecondsLeft -= 1;
    } else {
      _adTimer.stop();
      _adSecondsLeft = 0;
    }
    update();
  });
  _adTimer.start();
}

QCoro::Task<> CinemaPlayerState::finishAd(int g) {
  // The end of the ad and a player error can both lead here, even for the same ad; the flags and
  // _pendingMovie let just the first call through.
  if (!current(g) || !_adPlaying || _adFinishing || !_pendingMovie) co_return;
  QPointer<CinemaPlayerState> self(this);
  // Tells a load() that is still running to leave _loading alone. The generation isn't raised,
  // since the film belongs to the same load as its ad.
  _adFinishing = true;
  _adTimer.stop();
  // Copied before the reset, which would destroy the string.
  const QString movie = *_pendingMovie;
  _pendingMovie.reset();
  _loading = true;
  _adPlaying = false;
  _ad.reset();
  update();
  release();
  try {
    QCoro::Task<> open = openMovieVideo(movie, g, std::nullopt);
    co_await std::move(open);
  } catch (...) {
    if (self && self->current(g))
      _error = QString::fromUtf8("Не удалось запустить фильм. Попробуйте ещё раз.");
  }
  if (!self) co_return;
  _adFinishing = false;
  if (!current(g)) co_return;
  _loading = false;
  update();
}

QCoro::Task<> CinemaPlayerState::openMovieVideo(QString url, int g,
                                                std::optional<milliseconds> start,
                                                std::optional<QString> localPath, bool allowParty) {
  QPointer<CinemaPlayerState> self(this);
  // Without a history nothing is read, resumed or recorded; that is how films watched together
  // stay out of it.
  const std::shared_ptr<MavuCinemaHistory> history =
      _request.watchTogether || !_request.roomId.isEmpty() ? nullptr : _history;
  std::optional<MavuCinemaProgress> stored;
  if (history) {
    QCoro::Task<std::optional<MavuCinemaProgress>> read = history->read(_request.movieId);
    stored = co_await std::move(read);
  }
  if (!self || !self->current(g)) co_return;
  // A start that was given stands, even 0. Otherwise the stored position is used if the request
  // asks for it, and a request that doesn't starts at 0. No stored position leaves start empty,
  // which openVideo() also plays from 0.
  if (!start) {
    if (_request.resumeFromHistory)
      start = stored ? std::optional(stored->position) : std::nullopt;
    else
      start = milliseconds(0);
  }
  QCoro::Task<> open = openVideo(url, g, localPath, start, false);
  co_await std::move(open);
  if (!self || !self->current(g) || !_player) co_return;
  if (allowParty && !_error) {
    // The party holds a plain pointer to this adapter, so release() detaches the party before it
    // destroys the adapter.
    _watchPlayer = std::make_unique<MavuWatchMediaPlayer>(_player);
    _party->attach(_watchPlayer.get());
    // Joined only once there is a player for the room to steer. A quality change comes through
    // here while not in a room, so the guard on room() keeps a joined room from being joined
    // twice.
    if (!_request.roomId.isEmpty() && !_party->room()) {
      auto joining = _party->join(_request.roomId);
      co_await std::move(joining);
      if (!self || !self->current(g) || !_player) co_return;
    }
  }
  if (history && !_error) {
    // Playing from the start also forgets the old place, and the tracker gets no stored record to
    // take its poster or episode from.
    if (!_request.resumeFromHistory && stored) {
      mavuLaunch(this, history->write(_request.movieId, std::nullopt), "cinema progress reset");
      stored.reset();
    }
    trackProgress(stored);
  }
}

QCoro::Task<> CinemaPlayerState::openVideo(QString url, int g, std::optional<QString> localPath,
                                           std::optional<milliseconds> start, bool ad) {
  QPointer<CinemaPlayerState> self(this);
  bool software = false;
  // A local file is decoded in hardware without a probe, which spares the offline case a request.
  if (!localPath) {
    auto probing = _operations.requiresSoftwareDecode(QUrl(url), _timings.probe);
    software = co_await std::move(probing);
    if (!self || !self->current(g)) co_return;
  }
  _softwareDecoding = software;
  auto* made = new MavuMediaPlayer(MavuMediaPlayer::Output::Video);
  // The old pointer is overwritten, not cleaned up, so callers release the previous player first.
  _player = made;
  QPointer<MavuMediaPlayer> player(made);
  // Shared with the handler below because the entry's number is known only after load() returns.
  // Until then it is -1, so ends of other entries are ignored.
  auto entry = std::make_shared<qint64>(-1);
  connect(made, &MavuMediaPlayer::entryEnded, this,
          [this, g, entry](qint64 ended, const QString& error) {
            if (ended == *entry && !error.trimmed().isEmpty()) onPlayerError(g, error);
          });
  connect(made, &MavuMediaPlayer::eofChanged, this, [this, g](bool atEnd) {
    // The end of the film needs nothing here; only an ad has something to follow it.
    if (atEnd && current(g) && _adPlaying) mavuLaunch(this, finishAd(g), "cinema ad end");
  });
  Q_EMIT playerChanged();
  update();
  QCoro::Task<> focus = MavuPlaybackFocus::activate(made);
  // During this wait the player may be released, hence the guarded pointer besides the generation
  // check.
  co_await std::move(focus);
  if (!self || !self->current(g) || !player) co_return;
  // Remembered for resumePosition(), should the stream fail before it has a duration.
  _playerStart = start;
  const bool agent = !ad && !localPath && needsUserAgent(url);
  // The player takes seconds: a start of 90500 ms becomes 90.5.
  const double seconds = start ? static_cast<double>(start->count()) / 1000.0 : 0.0;
  *entry = player->load(
      localPath.value_or(url), seconds, agent ? QStringLiteral("Mozilla/5.0") : QString(),
      software ? MavuMediaPlayer::Decoding::Software : MavuMediaPlayer::Decoding::Hardware);
  if (*entry < 0) {
    // Refused at once: the same path as a failure while playing.
    if (ad) throw MavuStateError(player->errorText());
    onPlayerError(g, player->errorText());
    co_return;
  }
  if (!_foreground) player->setPaused(true);
}

namespace {

// Settles once: when the player knows a positive duration, when the limit
// passes or when the player goes.
class DurationKnown : public QObject {
  Q_OBJECT

 public:
  DurationKnown(MavuMediaPlayer* player, milliseconds limit) {
    connect(player, &MavuMediaPlayer::durationChanged, this, [this](double seconds) {
      // A report of 0 is ignored and the wait goes on until a positive duration or the limit.
      if (seconds > 0) settle(true);
    });
    connect(player, &QObject::destroyed, this, [this] { settle(false); });
    _limit.setSingleShot(true);
    connect(&_limit, &QTimer::timeout, this, [this] { settle(false); });
    _limit.start(limit);
  }
  bool known() const { return _known; }

 Q_SIGNALS:
  void settled();

 private:
  void settle(bool known) {
    // The limit, the duration and the player's end may all arrive; the first one counts. _known is
    // set before the signal, because the waiting coroutine reads it on waking.
    if (_done) return;
    _done = true;
    _known = known;
    _limit.stop();
    Q_EMIT settled();
  }
  QTimer _limit;
  bool _done = false;
  bool _known = false;
};

}  // namespace

QCoro::Task<> CinemaPlayerState::addVidoraRenditions(QUrl master, QPointer<MavuMediaPlayer> player,
                                                     int g) {
  QPointer<CinemaPlayerState> self(this);
  const auto stillOurs = [&] {
    // The generation alone isn't enough: release() can replace the player without raising it, so
    // the player is compared as well.
    return self && player && self->current(g) && self->_player == player;
  };
  if (!stillOurs()) co_return;
  // A duration known already may not be announced again, so waiting for the signal without this
  // test could run to the limit for nothing.
  if (player->duration() <= 0) {
    DurationKnown known(player, _timings.renditionWait);
    auto settling = mavuSignalOrGone(&known, &DurationKnown::settled);
    co_await settling;
    if (!known.known()) co_return;
  }
  if (!stillOurs()) co_return;
  auto fetching = _operations.vidoraRenditions(master);
  const VidoraRenditions found = co_await std::move(fetching);
  if (!stillOurs()) co_return;
  const QList<MavuMediaTrack> tracks = mavuMediaTracks(*player);
  const bool has480 = std::any_of(tracks.begin(), tracks.end(), [](const MavuMediaTrack& track) {
    return track.kind == MavuMediaTrack::Kind::Video && track.height == 480;
  });
  // The 480p stream is added only when the film's own tracks have no video of that height, so the
  // quality isn't listed twice.
  if (found.video480 && !has480) {
    auto adding = mavuAddVideo(*player, found.video480->toString(QUrl::FullyEncoded),
                               QStringLiteral("MAVU Vidora 480p"));
    co_await std::move(adding);
    if (!stillOurs()) co_return;
  }
  // mpv's track list holds real tracks only; its pseudo tracks "auto" and
  // "no" are never listed.
  const QList<MavuMediaTrack> now = mavuMediaTracks(*player);
  // One subtitle track already present means none are added. The list is read anew since the wait
  // above may have changed it, and the test stands before the loop, so the loop's own first
  // subtitle doesn't stop the rest.
  if (std::any_of(now.begin(), now.end(), [](const MavuMediaTrack& track) {
        return track.kind == MavuMediaTrack::Kind::Subtitle;
      }))
    co_return;
  for (const VidoraSubtitle& subtitle : found.subtitles) {
    if (!stillOurs()) co_return;
    // "und" is the standard language code for an undetermined language.
    auto adding = mavuAddSubtitle(*player, subtitle.uri.toString(QUrl::FullyEncoded),
                                  subtitle.title.value_or(QStringLiteral("Vidora")),
                                  subtitle.language.value_or(QStringLiteral("und")));
    co_await std::move(adding);
  }
}

std::optional<milliseconds> CinemaPlayerState::resumePosition() const {
  if (!_player) return std::nullopt;
  // A film that never opened is at 0: the place it was to open at stands.
  if (_player->duration() <= 0) return _playerStart;
  // Seconds to whole milliseconds, the rest cut off: 83.25 becomes 83250.
  return milliseconds(qint64(_player->position() * 1000));
}

void CinemaPlayerState::onPlayerError(int g, const QString& text) {
  if (text.trimmed().isEmpty() || !current(g)) return;
  // Paused at once, so nothing plays on while a replacement is sought. selectPlayer() sees this
  // pause too and therefore doesn't restore it after an automatic switch.
  if (_player) _player->setPaused(true);
  if (_adPlaying) {
    mavuLaunch(this, finishAd(g), "cinema ad failure");
    return;
  }
  if (!_switchingSource && !_party->room()) {
    // With sources main, b and c, a failure of main opens b, a failure of b opens c, and a failure
    // of c finds none left and falls through to the link refresh or the error. In a room the
    // source isn't switched.
    _triedSources.insert(_activeSource);
    for (const auto& [id, label] : std::as_const(_sources)) {
      if (_triedSources.contains(id)) continue;
      mavuLaunch(this, selectPlayer(id, true), "cinema fail-over");
      return;
    }
  }
  // recoverSource() raises the count, so a second failure of the refreshed link ends in the error
  // below.
  if (_managedSource && _recoveryAttempts == 0 && !_recovering) {
    mavuLaunch(this, recoverSource(), "cinema link refresh");
    return;
  }
  // The refresh in progress reports its own result; an error set here would show over it.
  if (_recovering) return;
  _loading = false;
  _error = _vidora
               ? QString::fromUtf8("Поток Vidora недоступен для нативного воспроизведения.")
               : QString::fromUtf8(
                     "Не удалось воспроизвести видео. Проверьте подключение и повторите попытку.");
  update();
}

QCoro::Task<> CinemaPlayerState::selectPlayer(QString sourceId, bool automatic) {
  if (_switchingSource || _adPlaying || _party->room() || sourceId == _activeSource) co_return;
  QPointer<CinemaPlayerState> self(this);
  // Read before the request, while the old player still holds its place.
  const std::optional<milliseconds> position = resumePosition();
  const bool paused = _player && _player->isPaused();
  const int g = _generation;
  _switchingSource = true;
  update();
  try {
    QCoro::Task<MavuMoviePlaybackReply> asked =
        _operations.moviePlaybackReplyFromSource(_request.movieId, sourceId, false);
    const MavuMoviePlaybackReply reply = co_await std::move(asked);
    if (!self) co_return;
    if (current(g)) {
      // The service may answer with a source other than the one asked for. If that is the one
      // playing already, a reload would gain nothing.
      if (reply.answeredSource == _activeSource)
        throw MavuStateError(QString::fromUtf8("Выбранный источник временно недоступен"));
      // Cleared before the load, not after it, because onPlayerError() skips fail-over while it is
      // set and the new source may fail during its opening.
      _switchingSource = false;
      update();
      // A choice by hand starts fail-over afresh, so sources that failed earlier may be tried
      // again.
      if (!automatic) _triedSources.clear();
      LoadOptions options;
      options.resolvedSource = reply;
      options.resume = position;
      options.recovery = true;
      options.switchedPlayer = true;
      QCoro::Task<> reload = load(std::move(options));
      co_await std::move(reload);
      if (!self) co_return;
      // load() raises the generation by one, so g + 1 means that the load started here is still
      // the latest.
      if (!automatic && paused && current(g + 1) && _player) _player->setPaused(true);
    }
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    if (self && current(g)) {
      QString text;
      try {
        std::rethrow_exception(failure);
      } catch (const MavuStateError& error) {
        text = error.message();
      } catch (...) {
        text = failureText(failure, "Не удалось сменить источник");
      }
      // An automatic switch has a broken picture behind it, so its failure becomes the error view.
      // A switch by hand leaves the film playing and just reports.
      if (automatic) {
        _loading = false;
        _error = text;
      } else {
        Q_EMIT notice(text);
      }
    }
  }
  if (!self) co_return;
  _switchingSource = false;
  update();
}

QCoro::Task<std::optional<MavuMoviePlaybackReply>> CinemaPlayerState::refreshSource(
    int g, qint64 checkedAt, QString previousUrl) {
  QPointer<CinemaPlayerState> self(this);
  QElapsedTimer clock;
  clock.start();
  for (int i = 0; i < _timings.refreshRequests; ++i) {
    // The budget covers all requests and pauses together. It is tested between requests, so one
    // already under way may run past it.
    if (!self || !self->current(g) || milliseconds(clock.elapsed()) >= _timings.refreshBudget)
      co_return std::nullopt;
    // The first request asks for a new link; the later ones just look whether it is ready.
    const bool refresh = i == 0;
    QCoro::Task<MavuMoviePlaybackReply> asked =
        _activeSource == QLatin1String("main")
            ? (refresh ? _operations.refreshedMoviePlaybackReply(_request.movieId)
                       : _operations.moviePlaybackReply(_request.movieId))
            : _operations.moviePlaybackReplyFromSource(_request.movieId, _activeSource, refresh);
    const MavuMoviePlaybackReply reply = co_await std::move(asked);
    if (!self || !self->current(g)) co_return std::nullopt;
    const MavuCinemaPlayback& playback = reply.playback;
    if (!playback.managed) co_return std::nullopt;
    // A new address or a later check time both count as refreshed, since the service may confirm
    // the same address anew.
    if (playback.url != previousUrl || checkedAt < playback.checkedAt) co_return reply;
    // No new link and none on the way: asking again would bring nothing.
    if (!playback.refreshPending) co_return std::nullopt;
    // No pause follows the last request: three requests have two pauses between them.
    if (i + 1 < _timings.refreshRequests) {
      QCoro::Task<> wait = sleepFor(_timings.refreshPause);
      co_await std::move(wait);
    }
  }
  co_return std::nullopt;
}

QCoro::Task<> CinemaPlayerState::recoverSource() {
  if (_recovering || !_managedSource || _disposed) co_return;
  QPointer<CinemaPlayerState> self(this);
  // Counted before the refresh starts, so an attempt that fails counts as well.
  _recoveryAttempts += 1;
  // Taken now because load() releases the player before it opens the new one.
  const std::optional<milliseconds> position = resumePosition();
  const int g = ++_generation;
  _recovering = true;
  _loading = true;
  _error.reset();
  update();
  try {
    QCoro::Task<std::optional<MavuMoviePlaybackReply>> refreshed =
        refreshSource(g, _sourceCheckedAt, _sourceUrl);
    const std::optional<MavuMoviePlaybackReply> reply = co_await std::move(refreshed);
    if (self && current(g)) {
      if (!reply) {
        _error = QString::fromUtf8(
            "Источник временно недоступен. Обновление ссылки ещё не завершено. Повторите "
            "попытку позже.");
      } else {
        // Cleared before the load: while it is set, onPlayerError() returns without showing
        // anything, and a failure of the refreshed stream would be lost.
        _recovering = false;
        update();
        LoadOptions options;
        options.resolvedSource = *reply;
        options.resume = position;
        options.recovery = true;
        QCoro::Task<> reload = load(std::move(options));
        co_await std::move(reload);
      }
    }
  } catch (...) {
    if (self && current(g))
      _error = failureText(std::current_exception(),
                           "Не удалось обновить ссылку на видео. Повторите попытку.");
  }
  if (!self || _disposed) co_return;
  _recovering = false;
  // If load() ran, the generation has moved on and load() has settled _loading itself. It is
  // cleared here only when the refresh ended without one.
  if (_generation == g) _loading = false;
  update();
}

QCoro::Task<> CinemaPlayerState::changeSourceQuality(QString url, std::optional<CinemaDub> dub) {
  // An unchanged address is refused unless a dub comes with it, since then the label and the
  // renditions have to be updated too.
  if (!_player || _loading || _adPlaying || _party->room() || (url == _streamUrl && !dub))
    co_return;
  QPointer<CinemaPlayerState> self(this);
  const milliseconds position(qint64(_player->position() * 1000));
  // At the end the player stands paused; the new stream plays its last
  // frames instead, so that it reaches its own end (and the end's offer).
  const bool paused = _player->isPaused() && !_player->atEnd();
  // No request is made: the address comes from the reply in hand, so just the player is replaced,
  // at the same position.
  const int g = ++_generation;
  _loading = true;
  _streamUrl = url;
  if (dub) {
    _renditions = dub->renditions;
    _dubLabel = dub->rendition.label;
  }
  update();
  release();
  try {
    QCoro::Task<> open = openMovieVideo(url, g, position);
    co_await std::move(open);
    if (self && current(g) && paused && _player) _player->setPaused(true);
  } catch (...) {
    if (self && current(g))
      _error = QString::fromUtf8("Не удалось переключить поток. Повторите попытку.");
  }
  if (!self || !current(g)) co_return;
  _loading = false;
  update();
}

void CinemaPlayerState::trackProgress(std::optional<MavuCinemaProgress> stored) {
  // Ends the previous tracker, so no more than one records at a time.
  stopProgress();
  if (!_history || !_player) return;
  // What this session knows goes first and the stored record fills the gaps, so a missing poster
  // or episode doesn't wipe the one saved before.
  const QString poster = !_poster.isEmpty() ? _poster : stored ? stored->poster : QString();
  const QString episode = !_request.episode.isEmpty() ? _request.episode
                          : stored                    ? stored->episode
                                                      : QString();
  auto* tracker =
      new MavuCinemaProgressTracker(_history, _request.movieId, title(), poster, episode, this);
  _tracker = tracker;
  MavuMediaPlayer* player = _player;
  // The tracker is the context object, so the connection ends with it. The plain player pointer is
  // valid inside, because the player itself is the sender.
  connect(player, &MavuMediaPlayer::positionChanged, tracker, [tracker, player](double seconds) {
    tracker->sample(milliseconds(qint64(seconds * 1000)),
                    milliseconds(qint64(player->duration() * 1000)));
  });
  connect(player, &MavuMediaPlayer::pausedChanged, tracker, [tracker](bool paused) {
    if (paused) tracker->flush();
  });
  connect(player, &MavuMediaPlayer::eofChanged, tracker, [tracker](bool atEnd) {
    if (atEnd) tracker->complete();
  });
}

void CinemaPlayerState::stopProgress() {
  if (!_tracker) return;
  MavuCinemaProgressTracker* tracker = _tracker;
  // Cleared before close(), so a second call coming from inside it finds nothing to stop.
  _tracker = nullptr;
  tracker->close();
  // Its writes are in the history's chain already; the tracker only reports them.
  tracker->deleteLater();
}

void CinemaPlayerState::release() {
  // Progress is closed first, while the player still exists. May be called with no player:
  // tracker, timer and party are then still taken down.
  stopProgress();
  _adTimer.stop();
  _party->detach();
  _watchPlayer.reset();
  MavuMediaPlayer* player = _player;
  if (!player) return;
  // Cleared before the signal, so listeners that ask for the player in response find none instead
  // of the one going away.
  _player = nullptr;
  if (!_disposed) Q_EMIT playerChanged();
  // Disconnected before stop(), so the end it causes isn't taken for a failure or for the end of
  // an ad.
  player->disconnect(this);
  MavuPlaybackFocus::release(player);
  // An open step still waiting for the focus holds a guarded pointer and
  // stops when it resumes; the player goes once the event loop turns.
  player->stop();
  // Not deleted at once, because this can run inside one of the player's own signals, as when
  // eofChanged leads through finishAd() to here.
  player->deleteLater();
}

#include "cinema_player_state.moc"
