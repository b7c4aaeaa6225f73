// The player screen's state without widgets: resolving the playable source,
// the pre-roll ad, fail-over between sources, link refresh, dub and quality
// switches, resume through the watching history and the foreground rule.
// Every asynchronous step carries the load's generation and stops once a
// newer load (or the end of the state) has raised it.
#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

#include "services/cinema/mavu_cinema_history.h"
#include "services/cinema/mavu_cinema_operations.h"
#include "services/cinema/mavu_cinema_progress_tracker.h"
#include "services/cinema/mavu_cinema_source.h"
#include "services/cinema/mavu_decode_probe.h"
#include "services/cinema/mavu_watch_party.h"
#include "services/media_cache/mavu_media_cache.h"
#include "services/media_player/mavu_media_player.h"

// What the screen was opened with.
struct CinemaPlayerRequest {
  qint64 movieId = 0;
  QString title;
  QString poster;
  QString episode;
  // None outside a room invitation.
  QString roomId;
  bool watchTogether = false;
  // The friend the room's picker preselects (the chat partner).
  QString inviteUserId;
  // True: start at the stored progress; false: start at zero and forget it.
  bool resumeFromHistory = true;
};

// The timings of the session; suites shorten them.
struct CinemaPlayerTimings {
  std::chrono::milliseconds adTick{1000};
  // Link refresh: the whole budget, and the wait between pending replies.
  std::chrono::milliseconds refreshBudget{40000};
  std::chrono::milliseconds refreshPause{2000};
  int refreshRequests = 14;
  // The room's poll and publish.
  MavuWatchTimings room;
  // How long a Vidora film may take to know its duration before its extra
  // renditions are given up.
  std::chrono::milliseconds renditionWait{25000};
  MavuDecodeProbeLimits probe;
};

class CinemaPlayerState : public QObject {
  Q_OBJECT

 public:
  // `history` is none when signed out.
  CinemaPlayerState(MavuCinemaOperations operations, std::shared_ptr<MavuCinemaHistory> history,
                    CinemaPlayerRequest request, CinemaPlayerTimings timings = {},
                    QObject* parent = nullptr);
  // Raises the generation, so every running step stops, and lets the player go.
  ~CinemaPlayerState() override;

  // The first load.
  void start();
  // The error view's retry: a link refresh for a managed source, else a load.
  void retry();

  struct LoadOptions {
    bool recovery = false;
    std::optional<MavuMoviePlaybackReply> resolvedSource;
    std::optional<std::chrono::milliseconds> resume;
    bool switchedPlayer = false;
  };
  QCoro::Task<> load(LoadOptions options);
  // Source menu and fail-over.
  QCoro::Task<> selectPlayer(QString sourceId, bool automatic = false);
  QCoro::Task<> recoverSource();
  // Quality and dub choices of the settings sheet.
  QCoro::Task<> changeSourceQuality(QString url, std::optional<CinemaDub> dub = std::nullopt);
  // The ad's skip button, its end and its errors.
  QCoro::Task<> finishAd(int generation);
  // The application is resumed (shown and not minimised) or not.
  void setForeground(bool foreground);
  // Offline copies are looked up in and saved to this cache; none: neither.
  void setMediaCache(MavuMediaCache* cache) { _cache = cache; }
  // Saves the film into the cache for offline viewing; playback goes on.
  QCoro::Task<> downloadMovie();

  const CinemaPlayerRequest& request() const { return _request; }
  int generation() const { return _generation; }
  bool loading() const { return _loading; }
  const std::optional<QString>& error() const { return _error; }
  bool foreground() const { return _foreground; }
  MavuMediaPlayer* player() const { return _player; }
  // The title shown: the reply's, else the request's.
  QString title() const { return _title.value_or(_request.title); }
  const QString& poster() const { return _poster; }
  const QString& activeSource() const { return _activeSource; }
  const QList<QPair<QString, QString>>& sources() const { return _sources; }
  const QSet<QString>& triedSources() const { return _triedSources; }
  bool switchingSource() const { return _switchingSource; }
  bool managedSource() const { return _managedSource; }
  // The film plays a Vidora HLS stream.
  bool vidora() const { return _vidora; }
  // The open video decodes in software (an AV1 film).
  bool softwareDecoding() const { return _softwareDecoding; }
  bool recovering() const { return _recovering; }
  int recoveryAttempts() const { return _recoveryAttempts; }
  const QList<CinemaDub>& dubs() const { return _dubs; }
  const QString& dubLabel() const { return _dubLabel; }
  const QList<CinemaRendition>& renditions() const { return _renditions; }
  const QString& streamUrl() const { return _streamUrl; }
  const QList<MavuCinemaAudioDescription>& audioTracks() const { return _audioTracks; }
  bool adPlaying() const { return _adPlaying; }
  const std::optional<MavuPlayerAd>& ad() const { return _ad; }
  int adSecondsLeft() const { return _adSecondsLeft; }
  MavuCinemaProgressTracker* progressTracker() const { return _tracker; }
  // The next episode that may be offered now: not while loading, during the
  // ad, after an error, in a room or on a screen opened for a room.
  std::optional<MavuNextEpisode> availableNext() const;
  bool openingNext() const { return _openingNext; }
  void setOpeningNext(bool opening);
  // The screen's watch party; in a room while its room() is set.
  MavuWatchParty& party() const { return *_party; }
  // The main source's MP4 address that may be saved; none otherwise.
  const std::optional<QString>& cacheableSource() const { return _cacheableSource; }
  bool savedOffline() const { return _savedOffline; }
  bool downloading() const { return _downloading; }
  double downloadProgress() const { return _downloadProgress; }

 Q_SIGNALS:
  void changed();
  // `player()` is another one (or none).
  void playerChanged();
  // A snack bar of 4 s.
  void notice(const QString& text);

 private:
  bool current(int generation) const { return !_disposed && _generation == generation; }
  void update();
  QCoro::Task<> openMovieVideo(QString url, int generation,
                               std::optional<std::chrono::milliseconds> start,
                               std::optional<QString> localPath = std::nullopt,
                               bool allowParty = true);
  QCoro::Task<> openVideo(QString url, int generation, std::optional<QString> localPath,
                          std::optional<std::chrono::milliseconds> start, bool ad);
  QCoro::Task<> playAd(QString adUrl, QString movieUrl, int generation);
  QCoro::Task<> addVidoraRenditions(QUrl master, QPointer<MavuMediaPlayer> player, int generation);
  QCoro::Task<std::optional<MavuMoviePlaybackReply>> refreshSource(int generation, qint64 checkedAt,
                                                                   QString previousUrl);
  QCoro::Task<bool> openCachedOfflineMovie(int generation);
  QString cacheMediaId() const;
  void startAdSkipTimer(int generation);
  void onPlayerError(int generation, const QString& text);
  // Where a switch or a refresh resumes: the player's place, or for a film
  // that never opened the place it was asked to start at.
  std::optional<std::chrono::milliseconds> resumePosition() const;
  void trackProgress(std::optional<MavuCinemaProgress> stored);
  void stopProgress();
  void release();
  void applyReply(const MavuMoviePlaybackReply& reply, bool keepDub);
  bool needsUserAgent(const QString& url) const;

  MavuCinemaOperations _operations;
  QPointer<MavuMediaCache> _cache;
  std::optional<QString> _cacheableSource;
  bool _savedOffline = false;
  bool _downloading = false;
  double _downloadProgress = 0;
  std::shared_ptr<MavuCinemaHistory> _history;
  CinemaPlayerRequest _request;
  CinemaPlayerTimings _timings;
  int _generation = 0;
  bool _disposed = false;
  bool _loading = true;
  std::optional<QString> _error;
  bool _foreground = true;
  QPointer<MavuMediaPlayer> _player;
  // The start the current player's load asked for.
  std::optional<std::chrono::milliseconds> _playerStart;
  std::optional<QString> _title;
  QString _poster;
  QString _activeSource = QStringLiteral("main");
  QList<QPair<QString, QString>> _sources;
  QSet<QString> _triedSources;
  bool _switchingSource = false;
  bool _managedSource = false;
  qint64 _sourceCheckedAt = 0;
  QString _sourceUrl;
  bool _recovering = false;
  bool _vidora = false;
  bool _softwareDecoding = false;
  int _recoveryAttempts = 0;
  QString _translation;
  QList<CinemaDub> _dubs;
  QString _dubLabel;
  QList<CinemaRendition> _renditions;
  QString _streamUrl;
  QList<MavuCinemaAudioDescription> _audioTracks;
  bool _adPlaying = false;
  bool _adFinishing = false;
  int _adSecondsLeft = 0;
  QTimer _adTimer;
  std::optional<MavuPlayerAd> _ad;
  std::optional<QString> _pendingMovie;
  QPointer<MavuCinemaProgressTracker> _tracker;
  std::unique_ptr<MavuWatchParty> _party;
  std::optional<MavuNextEpisode> _nextEpisode;
  bool _openingNext = false;
  // The open film as the party sees it.
  std::unique_ptr<MavuWatchMediaPlayer> _watchPlayer;
};
