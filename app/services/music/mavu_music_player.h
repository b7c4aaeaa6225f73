#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "services/gateway/mavu_playback_focus.h"
#include "services/karaoke_engine/mavu_karaoke_stems.h"
#include "services/music/mavu_music_backend.h"
#include "services/music/mavu_music_broadcast.h"
#include "services/music/mavu_music_library.h"
#include "services/music/mavu_track_record.h"

class MavuApi;
class MavuMediaCache;

// The player's delays, one table; suites shorten it.
struct MavuMusicTimings {
  std::chrono::milliseconds automaticCacheDelay{2000};
  std::chrono::milliseconds broadcastRenewal{35000};
};

struct MavuMusicPlayerOptions {
  MavuMusicLibraryOptions library;
  MavuMusicTimings timings;
  // The wall clock (sleepUntil); the timers themselves are Qt timers.
  std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
  // A uniformly random integer in [0, bound).
  std::function<int(int bound)> random;
  // The usable offline file of a track id, none without one; the offline
  // media cache answers on its worker, so this is a task.
  std::function<QCoro::Task<std::optional<QString>>(QString id)> cachedFile;
  // The offline media cache: single tracks cached on request, the automatic
  // fill and the offline list. Without one, the player keeps nothing offline
  // (`cachedFile`, when set, still answers for playback).
  MavuMediaCache* mediaCache = nullptr;
  MavuKaraokeDownloadLimits karaokeDownload;
};

// What features outside the music area call to play music.
class MavuMusicPlayback {
 public:
  virtual ~MavuMusicPlayback() = default;
  virtual QCoro::Task<> refresh() = 0;
  virtual QCoro::Task<> playIndex(int index,
                                  std::optional<std::chrono::microseconds> startAt = {}) = 0;
  virtual QCoro::Task<> playCollection(QList<int> indices, int start, bool shuffle = false,
                                       std::optional<std::chrono::microseconds> startAt = {}) = 0;
  virtual QCoro::Task<> toggle() = 0;
  virtual QCoro::Task<bool> playStatusTrack(QString trackId) = 0;
  virtual QString currentTitle() const = 0;
  virtual const QList<QJsonObject>& tracks() const = 0;
  // The current track's record; none when the index lies outside the list.
  virtual const QJsonObject* current() const = 0;
  // The same list and current track as typed records, for the screens.
  virtual const QList<MavuTrackRecord>& records() const = 0;
  virtual const MavuTrackRecord* currentRecord() const = 0;
  // What the media player reports.
  virtual bool playing() const = 0;
  virtual std::chrono::milliseconds position() const = 0;
  virtual std::chrono::milliseconds duration() const = 0;
  // The last playback failure's text; cleared when a playback starts.
  virtual const std::optional<QString>& error() const = 0;
  // Runs `slot` on every change of the player, and on every position the
  // media player reports, while `context` lives.
  virtual QMetaObject::Connection onChange(QObject* context, std::function<void()> slot) = 0;
  virtual QMetaObject::Connection onPositionChange(
      QObject* context, std::function<void(std::chrono::milliseconds)> slot) = 0;
};

// The application-wide music player: the merged track list (catalogue, then
// offline-only files), the play queue by id with its modes, starting and
// controlling playback, listening counts, the end of a track and the sleep
// timer. Every change emits `changed`. One switch at a time (`_switching`);
// the list may be rebuilt at any wait, so positions are found again by id.
// It has no connection to the operating system's media controls.
class MavuMusicPlayer : public QObject, public MavuMusicPlayback, public MavuPausable {
  Q_OBJECT
 public:
  MavuMusicPlayer(MavuApi& api, std::unique_ptr<MavuMusicBackend> backend,
                  MavuMusicPlayerOptions options = {}, QObject* parent = nullptr);
  ~MavuMusicPlayer() override;

  MavuApi& api() const { return _api; }
  // The wall clock `sleepUntil` is measured on.
  const std::function<QDateTime()>& clock() const { return _options.now; }
  MavuMusicLibrary& library() { return *_library; }
  MavuMusicBackend& mediaPlayer() { return *_backend; }

  const QList<QJsonObject>& tracks() const override { return _tracks; }
  int index() const { return _index; }
  const QJsonObject* current() const override;
  // The merged list as typed records, and as the one shared value the smart
  // scores are kept for; both stay the same while the merged list does.
  const QList<MavuTrackRecord>& records() const override { return _records; }
  const MavuTrackList& trackList() const { return _trackList; }
  const MavuTrackRecord* currentRecord() const override;
  bool playing() const override { return _backend->playing(); }
  std::chrono::milliseconds position() const override { return _backend->position(); }
  std::chrono::milliseconds duration() const override { return _backend->duration(); }
  QMetaObject::Connection onChange(QObject* context, std::function<void()> slot) override;
  QMetaObject::Connection onPositionChange(
      QObject* context, std::function<void(std::chrono::milliseconds)> slot) override;
  bool loading() const { return _loading; }
  bool uploading() const { return _uploading; }
  double uploadProgress() const { return _uploadProgress; }
  const std::optional<QString>& error() const override { return _error; }
  bool waveMode() const { return _waveMode; }
  bool repeatAll() const { return _repeatAll; }
  bool repeatOne() const { return _repeatOne; }
  const std::optional<QDateTime>& sleepUntil() const { return _sleepUntil; }
  bool stopAfterTrack() const { return _stopAfterTrack; }
  const std::optional<QString>& karaokeMixTrackId() const { return _karaokeMixTrackId; }
  double karaokeVocalVolume() const { return _karaokeVocalVolume; }
  std::optional<QString> karaokePracticeTrackId;
  bool started() const { return _started; }
  // A track or its stems mix is being switched.
  bool switching() const { return _switching; }
  const QStringList& queue() const { return _queue; }
  const QHash<QString, QJsonObject>& offlineTracks() const { return _offlineTracks; }

  QCoro::Task<> refresh() override;
  QCoro::Task<> playIndex(int index,
                          std::optional<std::chrono::microseconds> startAt = {}) override;
  QCoro::Task<> toggle() override;
  QCoro::Task<> seek(std::chrono::milliseconds position);
  QCoro::Task<> setVolume(double volume);
  QCoro::Task<> toggleMute();
  QString currentTitle() const override;
  static QString titleOf(const QJsonObject* record);
  static bool isStudioTrack(const QJsonObject& record);
  QList<QPair<int, QJsonObject>> catalogEntries() const;

  QList<int> queueIndices() const;
  bool hasNext() const;
  bool hasPrevious() const;
  QCoro::Task<> next();
  QCoro::Task<> previous();
  QCoro::Task<> playCollection(QList<int> indices, int start, bool shuffle = false,
                               std::optional<std::chrono::microseconds> startAt = {}) override;
  QCoro::Task<> playWave();
  QCoro::Task<bool> enqueue(int index);
  QCoro::Task<bool> playNext(int index);
  void moveQueued(int from, int to);
  bool removeQueued(int index);
  void clearUpcoming();
  void shuffleUpcoming();
  void cycleRepeat();

  // The offline records by id, as the offline media cache lists them.
  void setOfflineTracks(QHash<QString, QJsonObject> offline, QStringList order);
  bool isTrackOffline(const QString& id) const { return _offlineTracks.contains(id); }
  // Rebuilds the offline records from the cache's saved downloads; the
  // latest rebuild wins, a failed listing changes nothing.
  QCoro::Task<> refreshOffline();
  // Whether the cache holds a usable MP3 of the track.
  QCoro::Task<bool> isTrackCached(QString id);
  // Downloads the track into the offline cache (or finds it there): the
  // file's path. Fails with the cache's, the service's or a format error.
  QCoro::Task<QString> cacheTrack(QJsonObject record, std::function<void(double)> onProgress = {});
  static constexpr qint64 kTrackDownloadLimit = 104857600;
  // Publishes one's own track for everyone (or withdraws it), then reloads
  // the catalogue; fails when either fails.
  QCoro::Task<> publishTrack(QString id, bool enabled);
  void setSleepTimer(std::optional<std::chrono::milliseconds> duration, bool afterTrack = false);
  // Sends one MP3 as a private file, then reloads the catalogue: the new
  // track's id, or none (also at once while another upload runs). A copy of
  // audio already on the service fails with MAVU_MUSIC_DUPLICATE and leaves
  // `error` alone; any other failure sets it and propagates.
  QCoro::Task<std::optional<QString>> uploadMp3(QByteArray bytes, QString fileName);
  QCoro::Task<bool> playStatusTrack(QString trackId) override;
  QCoro::Task<> enableKaraokeMix(QString trackId, QString stemsUrl);
  QCoro::Task<> setKaraokeVocalVolume(double volume);

  // The listening-status broadcast, made on first use.
  MavuMusicBroadcast& broadcast();
  void setMusicBroadcast(bool enabled);

  void dispose();

  // MavuPausable: the playback focus pauses the music player through this.
  QCoro::Task<void> pause() override;

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<> runRefresh();
  void notifyChange();
  void updateMusicBroadcast();
  void adoptLibrary();
  void indexCatalog();
  void merge();
  int positionOf(const QString& id) const;
  int queuePosition(const QList<int>& resolved) const;
  QCoro::Task<QString> playableSource(QJsonObject record);
  QCoro::Task<std::optional<QString>> cachedFileOf(QString id);
  QCoro::Task<QString> streamAddress(QJsonObject record);
  QCoro::Task<QString> cacheRecord(QJsonObject record, bool automatic, qint64 maxBytes,
                                   std::function<void(double)> onProgress);
  int automaticPriority(const QJsonObject& record) const;
  void scheduleAutomaticCache();
  QCoro::Task<> fillAutomaticCache();
  QCoro::Task<> runAutomaticCache();
  void onPosition(std::chrono::milliseconds position);
  void onCompleted(bool completed);
  QCoro::Task<> endOfTrack();
  void recordSkip(const QString& leftId, const QString& newId, std::chrono::milliseconds duration);
  void sleepFired();
  QCoro::Task<> sleepPause();
  void shuffle(QStringList& ids, qsizetype from = 0);

  MavuApi& _api;
  MavuMusicPlayerOptions _options;
  std::unique_ptr<MavuMusicBackend> _backend;
  MavuMusicLibrary* _library;
  MavuMusicBroadcast* _broadcast = nullptr;
  QPointer<MavuMediaCache> _mediaCache;
  int _offlineGeneration = 0;
  QTimer _automaticCacheTimer;
  bool _automaticCacheArmed = false;
  bool _automaticCacheRunning = false;
  bool _automaticCacheAgain = false;
  QSet<QString> _automaticCacheTried;
  QList<QJsonObject> _tracks;
  QList<MavuTrackRecord> _records;
  MavuTrackList _trackList = std::make_shared<const QList<QJsonObject>>();
  QHash<QString, int> _trackIndex;
  int _index = -1;
  QList<QJsonObject> _catalog;
  // The catalogue's part of the merged list, made once per catalogue: a
  // merge without offline extras shares it.
  QList<QJsonObject> _catalogTracks;
  QHash<QString, int> _catalogIndex;
  MavuTrackList _libraryTracks;
  QHash<QString, QJsonObject> _offlineTracks;
  QStringList _offlineOrder;
  bool _loading = false;
  bool _uploading = false;
  double _uploadProgress = 0;
  std::optional<QString> _error;
  bool _waveMode = false;
  bool _repeatAll = false;
  bool _repeatOne = false;
  std::optional<QDateTime> _sleepUntil;
  bool _stopAfterTrack = false;
  std::optional<QString> _karaokeMixTrackId;
  // Stems downloads under way; disposing the player cancels them.
  QList<std::shared_ptr<MavuKaraokeDownloadCancel>> _karaokeDownloads;
  double _karaokeVocalVolume = 1.0;
  QStringList _queue;
  bool _switching = false;
  bool _started = false;
  bool _disposed = false;
  bool _refreshing = false;
  std::optional<qint64> _lastPositionMs;
  qint64 _listenedMs = 0;
  bool _completionRecorded = false;
  double _volumeBeforeMute = 100;
  QTimer _sleepTimer;
  bool _sleepPausePending = false;
  int _sleepGeneration = 0;

 Q_SIGNALS:
  void refreshEnded();
  // An automatic fill has ended (suites wait on it).
  void automaticCacheFinished();
};
