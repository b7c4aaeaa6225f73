/*
 * Merges the catalogue with the offline files into one track list, runs a queue over it and plays
 * its entries through a MavuMusicBackend. Notices from the library and the cache lead to merge(),
 * which finds the current track again by id because positions shift; the queue holds ids for the
 * same reason. playIndex does the switching: it resolves a source, opens it and then updates the
 * state, with _switching holding off other switches. Backend signals feed the listening counts and
 * the end-of-track rules. A background fill downloads preferred tracks within the cache's budget.
 */
#include "services/music/mavu_music_player.h"

#include <QtCore/QFileInfo>
#include <QtCore/QSet>

#include <QCoro/QCoroSignal>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

#include "base/mavu_launch.h"
#include "base/mavu_signal_wait.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/gateway/mavu_json.h"
#include "services/karaoke_engine/mavu_karaoke_stems.h"
#include "services/media_cache/mavu_cache_errors.h"
#include "services/media_cache/mavu_cache_fetch.h"
#include "services/media_cache/mavu_media_cache.h"
#include "services/music/mavu_music_native_player.h"
#include "services/music/mavu_music_operations.h"
#include "services/music/mavu_track_record.h"
#include "services/profile/mavu_profile_operations.h"

using namespace std::chrono_literals;

namespace {

QString idOf(const QJsonObject& record) { return mavuValueText(record.value(QLatin1String("id"))); }

// API errors carry their own QString text. Others are read from what() as UTF-8, which keeps the
// Russian texts thrown as std::runtime_error readable.
QString messageOf(const std::exception& error) {
  if (const auto* api = dynamic_cast<const MavuApiException*>(&error)) return api->message();
  return QString::fromUtf8(error.what());
}

// HTTPS on the service's own host (or below it) and port, without user info
// or fragment: the only addresses the player streams from.
bool isServiceSource(const QUrl& site, const QUrl& url) {
  if (!url.isValid() || url.scheme() != QLatin1String("https") || !url.userInfo().isEmpty() ||
      url.hasFragment()) {
    return false;
  }
  const QString host = url.host().toLower();
  const QString own = site.host().toLower();
  // The added dot keeps the match on whole labels: for the own host "a.b", "x.a.b" passes and
  // "xa.b" does not.
  if (host != own && !host.endsWith(QLatin1Char('.') + own)) return false;
  // port(443) fills in the default, so an address without a port equals one that names 443.
  return url.port(443) == site.port(443);
}

// The offline media cache's name of a track's MP3.
QString mediaIdOf(const QString& id) { return QStringLiteral("music:") + id; }
const QString kMp3 = QStringLiteral("mp3");
const QString kMusicKind = QStringLiteral("music");

// Below this the automatic fill starts no download.
constexpr qint64 kAutomaticBudgetFloor = 1024;

// Gives 0 to bound - 1, both included, so the bound must be at least 1; the shuffles here ask with
// 2 or more. The engine is static and therefore seeded once.
int defaultRandom(int bound) {
  static std::mt19937 engine{std::random_device{}()};
  return std::uniform_int_distribution<int>(0, bound - 1)(engine);
}

}  // namespace

MavuMusicPlayer::MavuMusicPlayer(MavuApi& api, std::unique_ptr<MavuMusicBackend> backend,
                                 MavuMusicPlayerOptions options, QObject* parent)
    : QObject(parent),
      _api(api),
      _options(std::move(options)),
      _backend(std::move(backend)),
      _library(new MavuMusicLibrary(api, _options.library, this)),
      _mediaCache(_options.mediaCache) {
  if (!_options.random) _options.random = defaultRandom;
  _sleepTimer.setSingleShot(true);
  connect(&_sleepTimer, &QTimer::timeout, this, &MavuMusicPlayer::sleepFired);
  _automaticCacheTimer.setSingleShot(true);
  connect(&_automaticCacheTimer, &QTimer::timeout, this,
          [this] { mavuLaunch(this, fillAutomaticCache(), "music automatic cache"); });
  // Qt runs slots in the order they were connected, so the catalogue is adopted before the
  // automatic fill is scheduled from it.
  connect(_library, &MavuMusicLibrary::changed, this, &MavuMusicPlayer::adoptLibrary);
  connect(_library, &MavuMusicLibrary::changed, this, &MavuMusicPlayer::scheduleAutomaticCache);
  if (_mediaCache) {
    connect(_mediaCache, &MavuMediaCache::musicLibraryChanged, this,
            [this] { mavuLaunch(this, refreshOffline(), "music offline list"); });
  }
  // Started after the library's signals are connected, since a coroutine may run up to its first
  // wait at once and report a change on the way.
  mavuLaunch(this, _library->load(), "music library load");
  connect(_backend.get(), &MavuMusicBackend::playingChanged, this,
          [this](bool) { notifyChange(); });
  connect(_backend.get(), &MavuMusicBackend::positionChanged, this, &MavuMusicPlayer::onPosition);
  connect(_backend.get(), &MavuMusicBackend::completedChanged, this, &MavuMusicPlayer::onCompleted);
  // A track that stopped on its own failure says so, as a start that failed.
  connect(_backend.get(), &MavuMusicBackend::failed, this, [this](const QString& message) {
    if (_disposed) return;
    _error = QStringLiteral("Не удалось воспроизвести: ") + message;
    notifyChange();
  });
}

MavuMusicPlayer::~MavuMusicPlayer() { dispose(); }

// Null when nothing is selected or the index lies outside the list. The pointer aims into _tracks
// and goes stale when merge() replaces that list, so code that waits copies the record or its id
// first.
const QJsonObject* MavuMusicPlayer::current() const {
  return _index >= 0 && _index < _tracks.size() ? &_tracks.at(_index) : nullptr;
}

// Uses the same index as current(), which works because merge() keeps _records parallel to
// _tracks.
const MavuTrackRecord* MavuMusicPlayer::currentRecord() const {
  return _index >= 0 && _index < _records.size() ? &_records.at(_index) : nullptr;
}

QMetaObject::Connection MavuMusicPlayer::onChange(QObject* context, std::function<void()> slot) {
  return connect(this, &MavuMusicPlayer::changed, context, std::move(slot));
}

// Connects straight to the backend. Position reports come many times a second, and sending them
// through `changed` would make its listeners rebuild for each one.
QMetaObject::Connection MavuMusicPlayer::onPositionChange(
    QObject* context, std::function<void(std::chrono::milliseconds)> slot) {
  return connect(_backend.get(), &MavuMusicBackend::positionChanged, context, std::move(slot));
}

QString MavuMusicPlayer::titleOf(const QJsonObject* record) {
  return MavuTrackRecord::titleOf(record);
}
bool MavuMusicPlayer::isStudioTrack(const QJsonObject& record) {
  return MavuTrackRecord::isStudioTrack(record);
}
QString MavuMusicPlayer::currentTitle() const { return titleOf(current()); }

// Each track is paired with its place in _tracks, because playIndex needs that and not the place
// in this filtered list. With a studio track in the middle of three, the pairs carry 0 and 2.
QList<QPair<int, QJsonObject>> MavuMusicPlayer::catalogEntries() const {
  QList<QPair<int, QJsonObject>> out;
  for (int i = 0; i < _tracks.size(); ++i) {
    if (!isStudioTrack(_tracks.at(i))) out.append({i, _tracks.at(i)});
  }
  return out;
}

// Also delivers a pending sleep pause. If the timer fires during a switch the flag stays set, and
// the notifyChange that ends the switch launches the pause. The flag is cleared before the launch
// because sleepPause may call this method again.
void MavuMusicPlayer::notifyChange() {
  if (_disposed) return;
  if (_sleepPausePending && !_switching) {
    _sleepPausePending = false;
    mavuLaunch(this, sleepPause(), "music sleep pause");
  }
  updateMusicBroadcast();
  Q_EMIT changed();
}

// Made on first use. updateMusicBroadcast tests the pointer instead of calling this, so a player
// whose broadcast was not asked for does not create one.
MavuMusicBroadcast& MavuMusicPlayer::broadcast() {
  if (!_broadcast) {
    _broadcast = new MavuMusicBroadcast(_api, _options.timings.broadcastRenewal, this);
  }
  return *_broadcast;
}

void MavuMusicPlayer::setMusicBroadcast(bool enabled) {
  broadcast().setEnabled(enabled);
  updateMusicBroadcast();
}

void MavuMusicPlayer::updateMusicBroadcast() {
  // During a switch the current track and the backend's state may belong to different tracks; the
  // notifyChange after the switch sends the settled state.
  if (!_broadcast || !_broadcast->enabled() || _switching || _disposed) return;
  const QJsonObject* record = current();
  const bool playing = _started && _backend->playing() && !_backend->completed();
  const MavuTrackRecord track(record ? *record : QJsonObject());
  // The title and artist go out for any track, but the cover and the id only for a published one.
  const bool published = track.isPublished();
  _broadcast->updateTrack(track.artist(), published ? track.cover() : QString(), playing,
                          currentTitle(), published ? track.id() : QString());
}

// Catalogue and library.

void MavuMusicPlayer::adoptLibrary() {
  if (_disposed) return;
  // A report that leaves the track list as it was rebuilds nothing and announces nothing.
  if (_library->hasCatalog() && _library->tracks() != _libraryTracks) {
    _libraryTracks = _library->tracks();
    _catalog.clear();
    for (const QJsonObject& record : *_libraryTracks) {
      if (MavuTrackRecord(record).isPlayerTrack()) _catalog.append(record);
    }
    indexCatalog();
    merge();
    notifyChange();
  }
}

void MavuMusicPlayer::setOfflineTracks(QHash<QString, QJsonObject> offline, QStringList order) {
  _offlineTracks = std::move(offline);
  _offlineOrder = std::move(order);
  merge();
  notifyChange();
}

void MavuMusicPlayer::indexCatalog() {
  // A repeated id keeps its first place and takes the later record.
  QList<QJsonObject> tracks;
  QHash<QString, int> positions;
  tracks.reserve(_catalog.size());
  positions.reserve(_catalog.size());
  for (const QJsonObject& record : std::as_const(_catalog)) {
    const QString id = idOf(record);
    const auto found = positions.constFind(id);
    if (found == positions.cend()) {
      positions.insert(id, int(tracks.size()));
      tracks.append(record);
    } else {
      // Ids a, b, a leave the later a at position 0 and b at 1, so _catalogIndex gives one place
      // for each id.
      tracks[*found] = record;
    }
  }
  _catalogTracks = std::move(tracks);
  _catalogIndex = std::move(positions);
}

void MavuMusicPlayer::merge() {
  // Copied by value, because _tracks is replaced below and a pointer into it would dangle.
  const std::optional<QJsonObject> current =
      this->current() ? std::optional<QJsonObject>(*this->current()) : std::nullopt;
  // The catalogue first, then offline-only files in the cache's order, then
  // an offline-only current track that has left both.
  QStringList extras;
  QSet<QString> added;
  for (const QString& id : std::as_const(_offlineOrder)) {
    // A cached file whose track is in the catalogue adds no second entry: the catalogue's record
    // is the one shown.
    if (!_offlineTracks.contains(id) || _catalogIndex.contains(id) || added.contains(id)) continue;
    added.insert(id);
    extras.append(id);
  }
  std::optional<QString> currentId;
  // Only an offline-only track is held on to this way. A catalogue track that has left the
  // catalogue, and that no cached file brings back, drops out, and _index becomes -1.
  if (current && MavuTrackRecord(*current).isOfflineOnly()) {
    currentId = idOf(*current);
    if (_catalogIndex.contains(*currentId) || added.contains(*currentId)) currentId.reset();
  }
  // Shared, not copied, while nothing is added to the catalogue's part.
  QList<QJsonObject> tracks = _catalogTracks;
  QHash<QString, int> positions = _catalogIndex;
  // Positions go on from the end of the catalogue: after two catalogue tracks the first extra gets
  // 2 and the next one 3.
  for (const QString& id : std::as_const(extras)) {
    positions.insert(id, int(tracks.size()));
    tracks.append(_offlineTracks.value(id));
  }
  if (currentId) {
    positions.insert(*currentId, int(tracks.size()));
    tracks.append(*current);
  }
  // The typed records are made again only when the list is another one, so
  // what the screens built on them stays valid while it is unchanged.
  if (!tracks.isSharedWith(_tracks) || tracks.size() != _records.size()) {
    QList<MavuTrackRecord> records;
    records.reserve(tracks.size());
    for (const QJsonObject& record : std::as_const(tracks)) records.emplaceBack(record);
    _records = std::move(records);
    _trackList = std::make_shared<const QList<QJsonObject>>(tracks);
  }
  _tracks = std::move(tracks);
  _trackIndex = std::move(positions);
  _index = current ? positionOf(idOf(*current)) : -1;
}

int MavuMusicPlayer::positionOf(const QString& id) const { return _trackIndex.value(id, -1); }

QCoro::Task<> MavuMusicPlayer::refresh() {
  if (_disposed) co_return;
  QPointer<MavuMusicPlayer> self(this);
  // scheduleAutomaticCache does nothing while this is unset, so automatic downloads wait for a
  // refresh.
  _automaticCacheArmed = true;
  // A track whose automatic download failed is tried again after a refresh.
  if (!_automaticCacheRunning) _automaticCacheTried.clear();
  // A second call joins the running refresh instead of starting another, and returns when that one
  // reports its end.
  if (_refreshing) {
    auto ending = mavuSignalOrGone(this, &MavuMusicPlayer::refreshEnded);
    co_await std::move(ending);
    co_return;
  }
  _refreshing = true;
  auto running = runRefresh();
  co_await std::move(running);
  if (!self) co_return;
  // Cleared before the signal, so that a waiter which calls refresh() again starts a new run
  // instead of waiting for a signal already sent.
  _refreshing = false;
  Q_EMIT refreshEnded();
}

QCoro::Task<> MavuMusicPlayer::runRefresh() {
  QPointer<MavuMusicPlayer> self(this);
  _loading = true;
  _error.reset();
  notifyChange();
  try {
    auto syncing = _library->synchronize();
    co_await std::move(syncing);
    if (!self || _disposed) co_return;
    // When synchronising left the library without a catalogue, the profile's file listing is
    // handed to it instead.
    if (!_library->hasCatalog()) {
      MavuProfileOperations profile(_api);
      auto listing = profile.storageFiles();
      QList<QJsonObject> files = co_await std::move(listing);
      if (!self || _disposed) co_return;
      _library->cacheCatalog(std::move(files));
    }
  } catch (const std::exception& error) {
    if (!self) co_return;
    // The failure is kept as text and not thrown. The steps below still run, so the offline list
    // is rebuilt even when the server cannot be reached, and publishTrack reads _error to learn
    // how the refresh went.
    _error = messageOf(error);
  }
  _loading = false;
  notifyChange();
  auto listing = refreshOffline();
  co_await std::move(listing);
  if (!self) co_return;
  scheduleAutomaticCache();
}

// One upload runs at a time, and a call made during another gives nullopt at once. The same answer
// comes when the player goes away or when the reply names no id; a failed upload throws.
QCoro::Task<std::optional<QString>> MavuMusicPlayer::uploadMp3(QByteArray bytes, QString fileName) {
  if (_uploading || _disposed) co_return std::nullopt;
  QPointer<MavuMusicPlayer> self(this);
  _uploading = true;
  _uploadProgress = 0;
  _error.reset();
  notifyChange();
  std::optional<QString> id;
  // Held until the upload state is reset and announced. Thrown straight away, it would leave
  // _uploading true and every later upload refused.
  std::exception_ptr failure;
  try {
    MavuUploadOptions options;
    // Progress may arrive after the player is gone, so the callback holds the guarded pointer and
    // not `this`. A fraction such as 1.02 is shown as 1.
    options.onProgress = [self](double fraction) {
      if (!self || self->_disposed) return;
      self->_uploadProgress = std::clamp(fraction, 0.0, 1.0);
      self->notifyChange();
    };
    auto sending = _api.uploadPrivateFile(std::move(bytes), QStringLiteral("audio/mpeg"), fileName,
                                          std::move(options));
    const QJsonObject finished = co_await std::move(sending);
    if (!self) co_return std::nullopt;
    // Awaited so that the new track can be in the list before its id is returned. A failed refresh
    // does not fail the upload, because refresh keeps its error in _error.
    auto reloading = refresh();
    co_await std::move(reloading);
    if (!self) co_return std::nullopt;
    const QString text = mavuValueText(finished.value(QLatin1String("id")));
    if (!text.isEmpty()) id = text;
  } catch (const MavuApiException& error) {
    if (!self) co_return std::nullopt;
    // A duplicate gets no general error text, yet it is rethrown like the others, so the caller
    // can answer it in its own way.
    if (error.errorCode().value_or(QString()) != QLatin1String("MAVU_MUSIC_DUPLICATE")) {
      _error = QStringLiteral("Не удалось загрузить MP3: ") + error.message();
    }
    failure = std::current_exception();
  } catch (const std::exception& error) {
    if (!self) co_return std::nullopt;
    _error = QStringLiteral("Не удалось загрузить MP3: ") + messageOf(error);
    failure = std::current_exception();
  }
  _uploading = false;
  _uploadProgress = 0;
  notifyChange();
  if (failure) std::rethrow_exception(failure);
  co_return id;
}

// Starting a track.

QCoro::Task<QString> MavuMusicPlayer::playableSource(QJsonObject record) {
  const MavuTrackRecord track(record);
  QPointer<MavuMusicPlayer> self(this);
  // The cache is asked first, so a saved track plays without a request for its address.
  auto looking = cachedFileOf(track.id());
  const std::optional<QString> file = co_await std::move(looking);
  // The caller looks at its own guard; nothing of ours is touched when gone.
  if (!self) co_return QString();
  if (file) co_return *file;
  // An offline-only record has no address to fall back on once its file has left the cache.
  if (track.isOfflineOnly()) throw std::runtime_error("Трек больше не сохранён на устройстве");
  auto asking = streamAddress(std::move(record));
  co_return co_await std::move(asking);
}

// A lookup given in the options replaces the media cache completely. With neither of them the
// answer is "no file" and not an error, so playback goes on to the stream.
QCoro::Task<std::optional<QString>> MavuMusicPlayer::cachedFileOf(QString id) {
  if (_options.cachedFile) {
    auto looking = _options.cachedFile(std::move(id));
    co_return co_await std::move(looking);
  }
  if (!_mediaCache) co_return std::nullopt;
  auto looking = _mediaCache->cachedFile(mediaIdOf(id), kMp3);
  co_return co_await std::move(looking);
}

// The track's stream address: the music stream for catalogue records with a
// `published` key, the storage status otherwise; HTTPS on the service only.
QCoro::Task<QString> MavuMusicPlayer::streamAddress(QJsonObject record) {
  const MavuTrackRecord track(std::move(record));
  const QString id = track.id();
  // A download asked for by the user outlives the player: after the wait
  // only locals are used.
  const QUrl site = _api.siteUrl();
  QJsonObject reply;
  if (track.hasPublishedKey()) {
    MavuMusicOperations music(_api);
    auto asking = music.musicStream(id);
    reply = co_await std::move(asking);
  } else {
    MavuProfileOperations profile(_api);
    auto asking = profile.storageStatus(id);
    reply = co_await std::move(asking);
  }
  const QUrl url(mavuValueText(reply.value(QLatin1String("download_url"))));
  // Also catches a reply without `download_url`, since an empty text makes an invalid QUrl.
  if (!isServiceSource(site, url)) {
    throw MavuApiException(QStringLiteral("Сервер не вернул защищённую HTTPS-ссылку на MP3"));
  }
  co_return url.toString();
}

// The offline cache.

QCoro::Task<> MavuMusicPlayer::refreshOffline() {
  if (_disposed || !_mediaCache) co_return;
  QPointer<MavuMusicPlayer> self(this);
  // Listings may overlap, and only the newest may write its result. When call 1 returns after call
  // 2 has begun, it finds 1 against 2 and drops its list.
  const int generation = ++_offlineGeneration;
  QList<MavuCachedDownload> downloads;
  try {
    auto listing = _mediaCache->listDownloads();
    downloads = co_await std::move(listing);
  } catch (const std::exception&) {
    // The lists stay as they were.
    co_return;
  }
  if (!self || _disposed || generation != _offlineGeneration) co_return;
  QHash<QString, QJsonObject> offline;
  QStringList order;
  // An empty id yields the bare prefix. "music:42" then gives the id "42", and the size test skips
  // an entry that has nothing after the prefix.
  const QString prefix = mediaIdOf(QString());
  for (const MavuCachedDownload& download : std::as_const(downloads)) {
    if (download.kind != kMusicKind || download.extension != kMp3 ||
        !download.mediaId.startsWith(prefix) || download.mediaId.size() <= prefix.size()) {
      continue;
    }
    const QString id = download.mediaId.mid(prefix.size());
    // The cache lists its times in UTC; the record carries the local time.
    const QString created = download.savedAt.toLocalTime().toString(Qt::ISODateWithMs);
    QJsonObject record{{QStringLiteral("id"), id},
                       {QStringLiteral("title"), download.title},
                       {QStringLiteral("artist"), download.subtitle},
                       {QStringLiteral("mime"), QStringLiteral("audio/mpeg")},
                       {QStringLiteral("created"), created},
                       {QStringLiteral("offline_only"), true}};
    if (download.studio) record.insert(QStringLiteral("studio"), *download.studio);
    // A repeated id keeps its first place in the order while the later record replaces the earlier
    // one, as in indexCatalog.
    if (!offline.contains(id)) order.append(id);
    offline.insert(id, std::move(record));
  }
  setOfflineTracks(std::move(offline), std::move(order));
}

QCoro::Task<bool> MavuMusicPlayer::isTrackCached(QString id) {
  auto looking = cachedFileOf(std::move(id));
  const std::optional<QString> file = co_await std::move(looking);
  co_return file.has_value();
}

// The download the user asks for. With `automatic` false, a file that is already there still gets
// its names registered, and the limit is the fixed one for a track, not what is left of the
// automatic budget.
QCoro::Task<QString> MavuMusicPlayer::cacheTrack(QJsonObject record,
                                                 std::function<void(double)> onProgress) {
  auto caching = cacheRecord(std::move(record), false, kTrackDownloadLimit, std::move(onProgress));
  co_return co_await std::move(caching);
}

QCoro::Task<QString> MavuMusicPlayer::cacheRecord(QJsonObject record, bool automatic,
                                                  qint64 maxBytes,
                                                  std::function<void(double)> onProgress) {
  const MavuTrackRecord track(record);
  const QString id = track.id().trimmed();
  if (id.isEmpty()) {
    throw MavuCacheError(MavuCacheError::Kind::Format, QStringLiteral("Не найден ID трека"));
  }
  if (!_mediaCache) {
    throw MavuCacheError(MavuCacheError::Kind::State, QStringLiteral("Офлайн-кэш недоступен"));
  }
  // The cache, the client and the player can go away independently during the waits, so each has
  // its own guard, and the checks below test those that the next step relies on.
  QPointer<MavuMusicPlayer> self(this);
  QPointer<MavuMediaCache> cache = _mediaCache;
  QPointer<MavuApi> api(&_api);
  const QString mediaId = mediaIdOf(id);
  const QString given = mavuValueText(record.value(QLatin1String("title"))).trimmed();
  // A missing or blank title falls back to the one MavuTrackRecord gives.
  const QString title = given.isEmpty() ? track.title() : given;
  const QString artist = mavuValueText(record.value(QLatin1String("artist"))).trimmed();
  const bool studio = MavuTrackRecord::isStudioTrack(record);
  auto looking = cache->cachedFile(mediaId, kMp3);
  const std::optional<QString> cached = co_await std::move(looking);
  // A cache that went away counts as a cancelled download, not as a failed one.
  if (!cache) throw MavuDownloadCancelled();
  if (cached) {
    // Asked for by the user: the index learns the names (and the offline
    // list is rebuilt by the cache's music notice).
    if (!automatic) {
      auto registering = cache->registerCached(kMp3, kMusicKind, mediaId, artist, title, studio);
      co_await std::move(registering);
    }
    co_return *cached;
  }
  if (!self) throw MavuDownloadCancelled();
  auto asking = streamAddress(record);
  const QString url = co_await std::move(asking);
  // An automatic download is dropped together with the player. One the user asked for needs just
  // the cache and the client from here on.
  if (!cache || !api || (automatic && (!self || _disposed))) throw MavuDownloadCancelled();
  MavuDownloadOptions options;
  options.automatic = automatic;
  options.onProgress = std::move(onProgress);
  options.studio = studio;
  options.subtitle = artist;
  auto downloading =
      cache->download(*api, kMp3, kMusicKind, maxBytes, mediaId, url, title, std::move(options));
  co_return co_await std::move(downloading);
}

QCoro::Task<> MavuMusicPlayer::publishTrack(QString id, bool enabled) {
  QPointer<MavuMusicPlayer> self(this);
  MavuMusicOperations music(_api);
  auto sending =
      music.musicAction(MavuOrderedObject{{QStringLiteral("action"), QStringLiteral("publish")},
                                          {QStringLiteral("id"), id},
                                          {QStringLiteral("enabled"), enabled}});
  co_await std::move(sending);
  if (!self || _disposed) throw std::runtime_error("music player disposed");
  auto reloading = refresh();
  co_await std::move(reloading);
  if (!self) throw std::runtime_error("music player disposed");
  // refresh() does not throw its failure, so it is turned into an exception here. An exception
  // from this line therefore comes after the publish request itself went through.
  if (_error) throw std::runtime_error(_error->toStdString());
}

// The automatic cache.

int MavuMusicPlayer::automaticPriority(const QJsonObject& record) const {
  const QString id = idOf(record);
  // The weights 4, 2 and 1 rank an owned or saved track above a favourite that was also heard to
  // the end: 4 against 2 + 1 = 3. Zero means the track is not fetched automatically.
  int priority =
      record.value(QLatin1String("is_owner")) == QJsonValue(true) || _library->isSaved(id) ? 4 : 0;
  if (_library->isFavorite(id)) priority += 2;
  if (_library->wasCompleted(id)) priority += 1;
  return priority;
}

// Many requests become one fill. A timer already running covers new ones, and a request during a
// fill sets a flag that makes fillAutomaticCache schedule one more round.
void MavuMusicPlayer::scheduleAutomaticCache() {
  if (_disposed || !_automaticCacheArmed || !_mediaCache || !_api.isAuthenticated()) return;
  if (_automaticCacheRunning) {
    _automaticCacheAgain = true;
    return;
  }
  if (!_automaticCacheTimer.isActive()) {
    _automaticCacheTimer.start(_options.timings.automaticCacheDelay);
  }
}

QCoro::Task<> MavuMusicPlayer::fillAutomaticCache() {
  if (_disposed || _automaticCacheRunning) co_return;
  QPointer<MavuMusicPlayer> self(this);
  _automaticCacheRunning = true;
  try {
    auto running = runAutomaticCache();
    co_await std::move(running);
  } catch (const std::exception&) {
    // A failure outside a single download ends the fill quietly.
  }
  if (!self) co_return;
  // Cleared before scheduleAutomaticCache is called, which would otherwise just set the flag for
  // another round and start no timer.
  _automaticCacheRunning = false;
  if (_automaticCacheAgain) {
    _automaticCacheAgain = false;
    scheduleAutomaticCache();
  }
  Q_EMIT automaticCacheFinished();
}

QCoro::Task<> MavuMusicPlayer::runAutomaticCache() {
  struct Candidate {
    QJsonObject record;
    QString id;
    int priority = 0;
    double score = 0;
  };
  QList<Candidate> candidates;
  for (const QJsonObject& record : std::as_const(_catalogTracks)) {
    const QString id = idOf(record);
    const int priority = automaticPriority(record);
    // A track marked as fetched automatically is not fetched again, even when its file has since
    // left the cache.
    if (priority <= 0 || _library->wasAutoCached(id) || _offlineTracks.contains(id) ||
        _automaticCacheTried.contains(id)) {
      continue;
    }
    candidates.append({record, id, priority, 0});
  }
  if (candidates.isEmpty() || !_mediaCache) co_return;
  const MavuSmartScores& scores = _library->smartScores(_libraryTracks);
  for (Candidate& candidate : candidates) candidate.score = scores.of(candidate.id);
  // The priority comes first and the score decides within it: priority 4 with score 0.1 goes
  // before priority 3 with score 0.9. The stable sort keeps the catalogue's order for equal pairs.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) {
                     return a.priority != b.priority ? a.priority > b.priority : a.score > b.score;
                   });
  QPointer<MavuMusicPlayer> self(this);
  QPointer<MavuMediaCache> cache = _mediaCache;
  auto listing = cache->listDownloads();
  const QList<MavuCachedDownload> downloads = co_await std::move(listing);
  if (!self || !cache) co_return;
  // _offlineTracks may lag behind the cache, so the ids of a fresh listing are skipped as well.
  QSet<QString> saved;
  for (const MavuCachedDownload& download : downloads) saved.insert(download.mediaId);
  auto measuring = cache->storage();
  const MavuCacheStorage storage = co_await std::move(measuring);
  if (!self || !cache) co_return;
  // What the music category has left, or 0 when its use is already above the limit.
  qint64 budget = std::max<qint64>(0, MavuMediaCache::limitBytes(MavuCacheCategory::music) -
                                          storage.usedBytes.value(MavuCacheCategory::music));
  for (const Candidate& candidate : std::as_const(candidates)) {
    if (_disposed || !_api.isAuthenticated() || budget < kAutomaticBudgetFloor) break;
    // The priority is worked out again because a track may have been removed from the favourites
    // or the saved ones while earlier downloads ran.
    if (saved.contains(mediaIdOf(candidate.id)) || automaticPriority(candidate.record) <= 0) {
      continue;
    }
    const std::optional<double> size = MavuTrackRecord(candidate.record).size();
    // A track known to be too large is passed over without a request, and a smaller one later may
    // still fit. One of unknown size is tried, with the remaining budget as its byte limit.
    if (size && *size > double(budget)) continue;
    // Noted before the attempt, so a download that fails is not repeated by the following fills
    // until a refresh clears the set.
    _automaticCacheTried.insert(candidate.id);
    try {
      auto caching = cacheRecord(candidate.record, true, std::min(budget, kTrackDownloadLimit), {});
      const QString path = co_await std::move(caching);
      if (!self || _disposed) co_return;
      // The budget shrinks by the size of the file on disk, since the record's own size may be
      // absent.
      budget -= QFileInfo(path).size();
      _library->markAutoCached(candidate.id);
    } catch (const std::exception&) {
      // The next candidate is tried all the same.
      if (!self) co_return;
    }
  }
}

// Switches to the track at `i`. _switching stays set throughout, which makes other attempts to
// switch return. The index and the listening counts change only once the backend has opened the
// source; a failure ends in _error and is not thrown, so callers read the outcome from the state.
QCoro::Task<> MavuMusicPlayer::playIndex(int i, std::optional<std::chrono::microseconds> startAt) {
  if (_switching || _disposed || i < 0 || i >= _tracks.size()) co_return;
  QPointer<MavuMusicPlayer> self(this);
  // An empty queue takes the whole list, so that next and previous have somewhere to go.
  if (_queue.isEmpty()) {
    for (const QJsonObject& record : std::as_const(_tracks)) _queue.append(idOf(record));
  }
  const std::optional<QString> previousId =
      current() ? std::optional<QString>(idOf(*current())) : std::nullopt;
  // Read before the open replaces it: recordSkip needs the length of the track being left.
  const std::chrono::milliseconds leftDuration = _backend->duration();
  // Copied, as the list may be rebuilt during the waits below.
  const QJsonObject record = _tracks.at(i);
  const QString id = idOf(record);
  _switching = true;
  _error.reset();
  notifyChange();
  try {
    auto resolving = playableSource(record);
    const QString source = co_await std::move(resolving);
    if (!self) co_return;
    // Reached only when the new source is known, so a track that cannot be resolved leaves the
    // running mix alone. The stop takes the native player out of its karaoke mode.
    if (_karaokeMixTrackId) {
      auto stopping = _backend->stop();
      co_await std::move(stopping);
      if (!self) co_return;
      _karaokeMixTrackId.reset();
      _karaokeVocalVolume = 1.0;
    }
    auto focusing = MavuPlaybackFocus::activate(this);
    co_await std::move(focusing);
    if (!self) co_return;
    std::chrono::milliseconds start{0};
    // A start at or past a known length is ignored: with a length of 180 s, a wish for 200 s
    // begins at 0, while 90 s is kept. When the length is unknown the wish is passed on as it is.
    if (startAt && *startAt >= 1us) {
      const auto wanted = std::chrono::duration_cast<std::chrono::milliseconds>(*startAt);
      const auto length = MavuTrackRecord(record).durationSeconds();
      if (!length || *length <= 0 || wanted.count() < *length * 1000) start = wanted;
    }
    auto opening = _backend->open(source, start);
    co_await std::move(opening);
    if (!self) co_return;
    // Must run before the counters are cleared, because it judges the track being left by them.
    if (previousId) recordSkip(*previousId, id, leftDuration);
    _lastPositionMs.reset();
    _listenedMs = 0;
    _completionRecorded = false;
    // Looked up by id, since a merge during the waits may have moved the track away from `i`.
    _index = positionOf(id);
    _started = true;
    _library->markPlayed(id);
  } catch (const std::exception& error) {
    if (!self) co_return;
    _index = previousId ? positionOf(*previousId) : -1;
    _error = QStringLiteral("Не удалось воспроизвести: ") + messageOf(error);
  }
  _switching = false;
  notifyChange();
}

// Does nothing during a switch or without a current track. A failure is put in _error for the
// screens and not thrown.
QCoro::Task<> MavuMusicPlayer::toggle() {
  if (!current() || _switching || _disposed) co_return;
  QPointer<MavuMusicPlayer> self(this);
  try {
    if (!_backend->playing()) {
      auto focusing = MavuPlaybackFocus::activate(this);
      co_await std::move(focusing);
      if (!self) co_return;
      auto playing = _backend->play();
      co_await std::move(playing);
    } else {
      auto pausing = _backend->pause();
      co_await std::move(pausing);
    }
  } catch (const std::exception& error) {
    if (!self) co_return;
    _error = messageOf(error);
    notifyChange();
  }
}

// Unlike toggle(), this lets a backend failure reach the caller.
QCoro::Task<void> MavuMusicPlayer::pause() {
  auto pausing = _backend->pause();
  co_await std::move(pausing);
}

QCoro::Task<> MavuMusicPlayer::seek(std::chrono::milliseconds position) {
  // Forgets the last report, so the jump is not counted as listening; the next report just sets a
  // new base.
  _lastPositionMs.reset();
  auto seeking = _backend->seek(position);
  co_await std::move(seeking);
}

QCoro::Task<> MavuMusicPlayer::setVolume(double volume) {
  const double clamped = std::clamp(volume, 0.0, 100.0);
  // Zero is not remembered, so unmuting returns to the last audible level: 60, then 0, then
  // toggleMute() gives 60 again.
  if (clamped > 0) _volumeBeforeMute = clamped;
  auto setting = _backend->setVolume(clamped);
  co_await std::move(setting);
}

QCoro::Task<> MavuMusicPlayer::toggleMute() {
  if (_backend->volume() > 0) {
    // Taken from the backend at the moment of muting, so the level to return to is the one really
    // in effect.
    _volumeBeforeMute = _backend->volume();
    auto muting = _backend->setVolume(0);
    co_await std::move(muting);
  } else {
    auto restoring = _backend->setVolume(_volumeBeforeMute);
    co_await std::move(restoring);
  }
}

// Listening counts and the end of a track.

void MavuMusicPlayer::onPosition(std::chrono::milliseconds position) {
  const qint64 now = position.count();
  // The base moves with each report, even when nothing is counted, so the first step after a pause
  // does not span the pause.
  const std::optional<qint64> before = std::exchange(_lastPositionMs, now);
  if (_switching || !_backend->playing() || !before) return;
  const qint64 step = now - *before;
  // Only short steps forward count as listening. Reports at 1000 and 1040 add 40 ms; a jump from
  // 1000 to 60000, or one backwards, adds nothing.
  if (step > 0 && step <= 1500) _listenedMs += step;
}

// Notes that a track was left early. Less than a second of listening is passing by and is not
// noted, nor is a restart of the same track or a track already recorded as completed.
void MavuMusicPlayer::recordSkip(const QString& leftId, const QString& newId,
                                 std::chrono::milliseconds duration) {
  if (leftId == newId || _completionRecorded || _listenedMs < 1000 || duration.count() <= 0) {
    return;
  }
  // The limit is a quarter of the track or 30 s, whichever is less: 15 s for a track of 60 s, and
  // 30 s for one of 200 s, whose quarter would be 50 s.
  if (double(_listenedMs) < std::min(0.25 * double(duration.count()), 30000.0)) {
    _library->recordListening(leftId, false);
  }
}

// A report of false, such as a karaoke seek sends, needs no action.
void MavuMusicPlayer::onCompleted(bool completed) {
  if (completed) mavuLaunch(this, endOfTrack(), "music end of track");
}

// The rules are tried in order and the first that applies ends the method: stop after this track,
// karaoke practice, repeat one, then the next in the queue. The wish to stop therefore wins over
// any repeat.
QCoro::Task<> MavuMusicPlayer::endOfTrack() {
  if (_switching || _disposed || !current()) co_return;
  QPointer<MavuMusicPlayer> self(this);
  const QString id = idOf(*current());
  const qint64 duration = _backend->duration().count();
  // At least 85% must have been heard, so 170 s of a 200 s track; seeking close to the end does
  // not earn it. The flag allows one record per start, and rounds of repeat-one do not reset it.
  if (!_completionRecorded && duration > 0 && double(_listenedMs) >= 0.85 * double(duration)) {
    _completionRecorded = true;
    _library->recordListening(id, true);
  }
  if (_stopAfterTrack) {
    setSleepTimer(std::nullopt);
    co_return;
  }
  if (karaokePracticeTrackId && *karaokePracticeTrackId == id) co_return;
  if (_repeatOne) {
    // If the sleep timer fires during the rewind, sleepPause finds nothing playing and does
    // nothing. The changed number is what keeps the track from starting again.
    const int generation = _sleepGeneration;
    auto seeking = seek(0ms);
    co_await std::move(seeking);
    if (!self || _disposed || generation != _sleepGeneration) co_return;
    auto playing = _backend->play();
    co_await std::move(playing);
    co_return;
  }
  if (hasNext()) {
    auto moving = next();
    co_await std::move(moving);
  }
}

// The queue.

QList<int> MavuMusicPlayer::queueIndices() const {
  QList<int> out;
  out.reserve(_queue.size());
  for (const QString& id : _queue) {
    // Ids missing from the list are skipped but stay in _queue, so they count again if their
    // tracks return.
    const int at = positionOf(id);
    if (at >= 0) out.append(at);
  }
  return out;
}

// Gives -1 when the current track is not in the queue. Callers add 1 to get the next place, so in
// that case they begin at the first entry.
int MavuMusicPlayer::queuePosition(const QList<int>& resolved) const {
  return _index < 0 ? -1 : int(resolved.indexOf(_index));
}

bool MavuMusicPlayer::hasNext() const {
  if (!current()) return false;
  // Wave mode mixes a new queue at the end and repeat-all wraps round, so both have a next track
  // for as long as one is current.
  if (_waveMode || _repeatAll) return true;
  const QList<int> resolved = queueIndices();
  return queuePosition(resolved) + 1 < resolved.size();
}

bool MavuMusicPlayer::hasPrevious() const {
  if (!current()) return false;
  if (_repeatAll) return true;
  return queuePosition(queueIndices()) >= 1;
}

QCoro::Task<> MavuMusicPlayer::next() {
  const QList<int> resolved = queueIndices();
  if (resolved.isEmpty() || !hasNext()) co_return;
  // Equals the queue's length after the last entry. Wave mode then mixes again; under repeat-all
  // the remainder below wraps it, so 3 of 3 becomes 0.
  const int n = queuePosition(resolved) + 1;
  if (_waveMode && n == resolved.size()) {
    auto waving = playWave();
    co_await std::move(waving);
    co_return;
  }
  auto playing = playIndex(resolved.at(n % resolved.size()));
  co_await std::move(playing);
}

QCoro::Task<> MavuMusicPlayer::previous() {
  const QList<int> resolved = queueIndices();
  if (resolved.isEmpty() || !hasPrevious()) co_return;
  const int length = int(resolved.size());
  // Adding length - 1 steps back without going below zero: in a queue of 3, place 0 leads to 2 and
  // place 2 to 1.
  auto playing = playIndex(resolved.at((queuePosition(resolved) + length - 1) % length));
  co_await std::move(playing);
}

void MavuMusicPlayer::shuffle(QStringList& ids, qsizetype from) {
  // Fisher–Yates over ids[from..]: every order equally likely.
  for (qsizetype i = ids.size() - 1; i > from; --i) {
    // The random function must give 0 to n - 1 for n. With five ids and `from` 2, the first round
    // draws from 3 values, so j lies in 2 to 4 and the first two ids stay put.
    const qsizetype j = from + _options.random(int(i - from + 1));
    ids.swapItemsAt(i, j);
  }
}

QCoro::Task<> MavuMusicPlayer::playCollection(QList<int> indices, int start, bool shuffleIt,
                                              std::optional<std::chrono::microseconds> startAt) {
  if (_switching || !indices.contains(start)) co_return;
  QStringList ids;
  // Indices become ids at once, and those outside the list are dropped, so a later merge cannot
  // make the queue point at other tracks.
  for (const int i : indices) {
    if (i >= 0 && i < _tracks.size()) ids.append(idOf(_tracks.at(i)));
  }
  if (shuffleIt && ids.size() > 1 && start >= 0 && start < _tracks.size()) {
    // The chosen track is taken out before the shuffle and put in front after it, so it plays
    // first and the others follow in random order.
    const QString first = idOf(_tracks.at(start));
    ids.removeAll(first);
    shuffle(ids);
    ids.prepend(first);
  }
  // Set before playIndex, which fills the queue by itself only when it is empty.
  _queue = ids;
  _waveMode = false;
  auto playing = playIndex(start, startAt);
  co_await std::move(playing);
}

QCoro::Task<> MavuMusicPlayer::playWave() {
  if (_switching) co_return;
  QList<QPair<int, QJsonObject>> entries = catalogEntries();
  if (entries.isEmpty()) co_return;
  for (qsizetype i = entries.size() - 1; i > 0; --i) {
    entries.swapItemsAt(i, _options.random(int(i + 1)));
  }
  QStringList queue;
  // The current track goes to the head of the queue and out of the draw, so the wave starts with
  // another track and previous can lead back. With a single entry nothing is taken out, which
  // keeps `entries` filled for the call below.
  if (entries.size() >= 2) {
    for (qsizetype i = 0; i < entries.size(); ++i) {
      if (entries.at(i).first == _index) {
        queue.append(idOf(entries.takeAt(i).second));
        break;
      }
    }
  }
  for (const auto& entry : std::as_const(entries)) queue.append(idOf(entry.second));
  _queue = queue;
  _waveMode = true;
  auto playing = playIndex(entries.first().first);
  co_await std::move(playing);
}

QCoro::Task<bool> MavuMusicPlayer::enqueue(int i) {
  if (i < 0 || i >= _tracks.size()) co_return false;
  const QString id = idOf(_tracks.at(i));
  if (_queue.contains(id)) co_return false;
  // The current track goes in first, so that the added one comes after it and next() can reach it.
  if (_queue.isEmpty() && current()) _queue.append(idOf(*current()));
  _queue.append(id);
  _waveMode = false;
  notifyChange();
  if (!current() && !_switching) {
    auto playing = playIndex(i);
    co_await std::move(playing);
  }
  // True means the track was added; it does not say that playback started, since playIndex keeps
  // its failures in _error.
  co_return true;
}

QCoro::Task<bool> MavuMusicPlayer::playNext(int i) {
  if (_switching || i < 0 || i >= _tracks.size() || i == _index) co_return false;
  const QString id = idOf(_tracks.at(i));
  // Removed first, so the track moves instead of appearing twice, and the place of the current one
  // is looked up afterwards, as the removal may shift it. With a, b, c and a current, choosing c
  // gives a, c, b.
  _queue.removeOne(id);
  if (current() && !_queue.contains(idOf(*current()))) _queue.prepend(idOf(*current()));
  const qsizetype after = current() ? _queue.indexOf(idOf(*current())) + 1 : 0;
  _queue.insert(after, id);
  _waveMode = false;
  notifyChange();
  if (!current()) {
    auto playing = playIndex(i);
    co_await std::move(playing);
  }
  co_return true;
}

void MavuMusicPlayer::moveQueued(int from, int to) {
  const QList<int> resolved = queueIndices();
  if (from < 0 || to < 0 || from >= resolved.size() || to >= resolved.size()) return;
  // Both places count within the resolved queue, and only those after the current track may be
  // moved or moved to.
  const int first = queuePosition(resolved) + 1;
  if (from < first || to < first || from == to) return;
  QStringList ids;
  for (const int i : resolved) ids.append(idOf(_tracks.at(i)));
  const QString moved = ids.takeAt(from);
  // `to` is the place in the finished order: in a, b, c, d, moving 1 to 3 gives a, c, d, b.
  ids.insert(std::min<qsizetype>(to, ids.size()), moved);
  _queue = ids;
  _waveMode = false;
  notifyChange();
}

// `i` is a place in the track list, not in the queue. The current track cannot be removed.
bool MavuMusicPlayer::removeQueued(int i) {
  if (i == _index || i < 0 || i >= _tracks.size()) return false;
  if (!_queue.removeOne(idOf(_tracks.at(i)))) return false;
  notifyChange();
  return true;
}

void MavuMusicPlayer::clearUpcoming() {
  const qsizetype p = current() ? _queue.indexOf(idOf(*current())) : -1;
  // When the current track is not in the queue there is no point to cut at, so the queue becomes
  // that track alone. Otherwise the entries before it are kept for previous().
  if (p < 0) {
    _queue = current() ? QStringList{idOf(*current())} : QStringList();
  } else {
    _queue = _queue.mid(0, p + 1);
  }
  _waveMode = false;
  notifyChange();
}

void MavuMusicPlayer::shuffleUpcoming() {
  const qsizetype at = current() ? _queue.indexOf(idOf(*current())) : -1;
  const qsizetype start = at + 1;
  // One upcoming track or none cannot be reordered. In wave mode the method still goes on, because
  // it also ends that mode.
  if (_queue.size() - start <= 1 && !_waveMode) return;
  shuffle(_queue, start);
  _waveMode = false;
  notifyChange();
}

// Goes from off to repeat-all, to repeat-one and back to off, and does not leave both flags set.
void MavuMusicPlayer::cycleRepeat() {
  if (_repeatOne) {
    _repeatOne = false;
    _repeatAll = false;
  } else if (_repeatAll) {
    _repeatAll = false;
    _repeatOne = true;
  } else {
    _repeatAll = true;
  }
  notifyChange();
}

// Sleep timer.

void MavuMusicPlayer::setSleepTimer(std::optional<std::chrono::milliseconds> duration,
                                    bool afterTrack) {
  if (_disposed) return;
  _sleepTimer.stop();
  // A timed stop and a stop after the track exclude each other, and a given duration wins.
  _stopAfterTrack = duration ? false : afterTrack;
  _sleepUntil.reset();
  if (duration) {
    _sleepUntil = _options.now().addMSecs(duration->count());
    _sleepTimer.start(*duration);
  }
  Q_EMIT changed();
}

// Does not pause by itself: it sets a flag that notifyChange acts on, now or once a running switch
// has ended. The raised generation tells endOfTrack not to restart a repeated track.
void MavuMusicPlayer::sleepFired() {
  _sleepUntil.reset();
  ++_sleepGeneration;
  _sleepPausePending = true;
  notifyChange();
}

QCoro::Task<> MavuMusicPlayer::sleepPause() {
  if (!_backend->playing()) co_return;
  QPointer<MavuMusicPlayer> self(this);
  try {
    auto pausing = _backend->pause();
    co_await std::move(pausing);
  } catch (...) {
    if (!self) co_return;
    _error = QStringLiteral("Не удалось остановить музыку по таймеру");
    notifyChange();
  }
}

// A friend's status track and the karaoke switch.

QCoro::Task<bool> MavuMusicPlayer::playStatusTrack(QString trackId) {
  if (!MavuTrackRecord::isServiceId(trackId) || _switching || _disposed) co_return false;
  QPointer<MavuMusicPlayer> self(this);
  // The track may have been added since the last listing, so one refresh is tried before giving
  // up.
  if (positionOf(trackId) < 0) {
    auto refreshing = refresh();
    co_await std::move(refreshing);
    if (!self) co_return false;
  }
  // Asked again because the refresh may have taken long enough for another switch to begin.
  if (_disposed || _switching) co_return false;
  int found = -1;
  for (int i = 0; i < _tracks.size(); ++i) {
    if (idOf(_tracks.at(i)) == trackId && MavuTrackRecord(_tracks.at(i)).isPublished()) {
      found = i;
      break;
    }
  }
  if (found < 0) co_return false;
  // A track that is already loaded is just resumed, which keeps its position and the queue. Any
  // other one starts with a queue of its own.
  if (_started && found == _index) {
    if (!_backend->playing()) {
      auto toggling = toggle();
      co_await std::move(toggling);
    }
  } else {
    auto playing = playCollection({found}, found);
    co_await std::move(playing);
  }
  if (!self) co_return false;
  // playIndex and toggle() report failures through _error, so the result is read from the state:
  // the wanted track must be current, started and without an error.
  co_return !_disposed && _started && current() && idOf(*current()) == trackId && !_error;
}

// Swaps the current track's source for its stems while keeping the position. Playback is not
// touched until the file is complete. The file is deleted here as long as openKaraoke has not
// succeeded; from then on the native player owns it.
QCoro::Task<> MavuMusicPlayer::enableKaraokeMix(QString trackId, QString stemsUrl) {
  if (!current() || idOf(*current()) != trackId || _karaokeMixTrackId == trackId) co_return;
  auto* native = qobject_cast<MavuMusicNativePlayer*>(_backend.get());
  if (_switching || _disposed || !native || !isServiceSource(_api.siteUrl(), QUrl(stemsUrl))) {
    throw MavuStateError(QStringLiteral("Не удалось включить дорожки караоке"));
  }
  QPointer<MavuMusicPlayer> self(this);
  auto cancel = std::make_shared<MavuKaraokeDownloadCancel>();
  // Listed so that dispose() can cancel the download; it is taken off the list on success and on
  // failure.
  _karaokeDownloads.append(cancel);
  QString file;
  try {
    auto fetching = fetchKaraokeAudio(mavuTransferTransport(_api), QUrl(stemsUrl),
                                      _options.karaokeDownload, cancel);
    file = co_await std::move(fetching);
  } catch (...) {
    if (self) _karaokeDownloads.removeOne(cancel);
    throw;
  }
  if (self) _karaokeDownloads.removeOne(cancel);
  // During the download the user may have moved to another track, or another call may have enabled
  // the same mix. The file is then of no use and is deleted.
  if (!self || _disposed || _switching || _karaokeMixTrackId == trackId || !current() ||
      idOf(*current()) != trackId) {
    deleteKaraokeAudio(file);
    co_return;
  }
  // Read after the download, so the mix joins where the track has got to by now and not where it
  // was when asked.
  const std::chrono::milliseconds position = _backend->position();
  const bool wasPlaying = _backend->playing();
  const QJsonObject record = *current();
  _switching = true;
  // Tells the failure path who owns the file: this method before openKaraoke succeeds, the native
  // player afterwards.
  bool opened = false;
  std::exception_ptr failure;
  try {
    auto opening = native->openKaraoke(file);
    co_await std::move(opening);
    opened = true;
    auto seeking = native->seek(position);
    co_await std::move(seeking);
    _karaokeMixTrackId = trackId;
    _karaokeVocalVolume = 1.0;
    if (wasPlaying) {
      auto playing = native->play();
      co_await std::move(playing);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) {
    _karaokeMixTrackId.reset();
    if (!opened) {
      deleteKaraokeAudio(file);
    } else {
      // Back to the normal source where the track was; a failure here is
      // the one the caller sees.
      try {
        auto stopping = _backend->stop();
        co_await std::move(stopping);
        auto resolving = playableSource(record);
        const QString source = co_await std::move(resolving);
        auto reopening = _backend->open(source, position);
        co_await std::move(reopening);
        if (!wasPlaying) {
          auto pausing = _backend->pause();
          co_await std::move(pausing);
        }
      } catch (...) {
        failure = std::current_exception();
      }
      if (!self) co_return;
    }
  }
  // Cleared on success and failure alike, and before the rethrow; left set, it would block every
  // later switch.
  _switching = false;
  notifyChange();
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> MavuMusicPlayer::setKaraokeVocalVolume(double volume) {
  auto* native = qobject_cast<MavuMusicNativePlayer*>(_backend.get());
  if (_switching || !_karaokeMixTrackId || !native || _disposed) co_return;
  // NaN needs its own test, as std::clamp compares and each comparison with NaN is false, so it
  // would pass through. Other values are bounded, so 1.5 becomes 1.
  _karaokeVocalVolume = std::isnan(volume) ? 1.0 : std::clamp(volume, 0.0, 1.0);
  native->setVocalVolume(_karaokeVocalVolume);
  Q_EMIT changed();
}

// The flag is set first, so whatever the steps below set off returns early. The signals are
// disconnected before the library is disposed, so its last reports do not come back here.
void MavuMusicPlayer::dispose() {
  if (_disposed) return;
  _disposed = true;
  // A stems download would keep this session's client and write on unread.
  const auto downloads = std::exchange(_karaokeDownloads, {});
  for (const auto& download : downloads) download->cancel();
  if (_broadcast) _broadcast->dispose();
  _sleepTimer.stop();
  _automaticCacheTimer.stop();
  if (_mediaCache) disconnect(_mediaCache, nullptr, this, nullptr);
  disconnect(_library, nullptr, this, nullptr);
  if (_backend) disconnect(_backend.get(), nullptr, this, nullptr);
  MavuPlaybackFocus::release(this);
  _library->dispose();
}
