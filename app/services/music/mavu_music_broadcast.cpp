/*
 * Tells the service which track is playing, as a presence tied to one device id, while the user
 * has this switched on. Callers change _wanted or _enabled and then call synchronize(), which
 * raises _pending and starts flush() unless one is running. flush() loops until no change is
 * pending, sends the latest record or a clear, and notes the outcome in _published, _serverMayHold
 * and _failed. The state has no lock and relies on calls from one thread.
 */
#include "services/music/mavu_music_broadcast.h"

#include <QJsonObject>
#include <QPointer>

#include <stdexcept>

#include "base/mavu_launch.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_secure_random.h"
#include "services/music/mavu_music_operations.h"

MavuMusicBroadcast::MavuMusicBroadcast(MavuApi& api, std::chrono::milliseconds renewal,
                                       QObject* parent)
    : QObject(parent), _api(api) {
  _refreshTimer.setInterval(renewal);
  connect(&_refreshTimer, &QTimer::timeout, this, &MavuMusicBroadcast::synchronize);
}

MavuMusicBroadcast::~MavuMusicBroadcast() = default;

QString MavuMusicBroadcast::makeDeviceId() { return secureRandomHexId(); }

std::optional<MavuActivityStatus> MavuMusicBroadcast::statusOf(
    const std::optional<MavuBroadcastRecord>& record) const {
  if (!record) return std::nullopt;
  return MavuActivityStatus::from(
      QJsonObject{{QStringLiteral("kind"), QStringLiteral("music_broadcast")},
                  {QStringLiteral("track_title"), record->title},
                  {QStringLiteral("track_artist"), record->artist},
                  {QStringLiteral("track_id"), record->trackId},
                  {QStringLiteral("track_cover"), record->cover}},
      _api.siteName());
}

// None while a newer track is still being sent: with A confirmed and B wanted, it stays empty
// until the request for B succeeds.
std::optional<MavuActivityStatus> MavuMusicBroadcast::status() const {
  if (!_enabled || !_published || _published != _wanted) return std::nullopt;
  return statusOf(_published);
}

std::optional<MavuActivityStatus> MavuMusicBroadcast::preview() const { return statusOf(_wanted); }

std::optional<MavuBroadcastRecord> MavuMusicBroadcast::recordOf(const QString& artist,
                                                                const QString& cover,
                                                                const QString& title,
                                                                const QString& trackId) const {
  const QString cleanTitle = MavuActivityStatus::musicField(title);
  if (cleanTitle.isEmpty()) return std::nullopt;
  return MavuBroadcastRecord{MavuActivityStatus::musicField(artist),
                             MavuActivityStatus::musicCover(cover, _api.siteName()),
                             MavuActivityStatus::musicTrackId(trackId), cleanTitle};
}

std::optional<MavuActivityStatus> MavuMusicBroadcast::statusFor(const QString& artist,
                                                                const QString& cover,
                                                                const QString& title,
                                                                const QString& trackId) const {
  return statusOf(recordOf(artist, cover, title, trackId));
}

void MavuMusicBroadcast::notify() {
  if (!_disposed) Q_EMIT changed();
}

void MavuMusicBroadcast::updateTrack(const QString& artist, const QString& cover, bool playing,
                                     const QString& title, const QString& trackId) {
  if (!_enabled || _disposed) return;
  // A paused, stopped or finished track is not broadcast.
  const std::optional<MavuBroadcastRecord> record =
      playing ? recordOf(artist, cover, title, trackId) : std::nullopt;
  if (record == _wanted) return;
  _wanted = record;
  synchronize();
  notify();
}

void MavuMusicBroadcast::setEnabled(bool enabled) {
  if (_disposed || enabled == _enabled) return;
  _enabled = enabled;
  _failed = false;
  _refreshTimer.stop();
  if (enabled) {
    _refreshTimer.start();
  } else {
    // Forgotten, so switching on again broadcasts nothing until the next updateTrack().
    _wanted.reset();
  }
  synchronize();
  notify();
}

void MavuMusicBroadcast::retry() {
  // Allowed while switched off too if a clear is still owed, since the timer no longer runs to
  // repeat it.
  if (_disposed || _syncing || (!_enabled && !_serverMayHold)) return;
  _failed = false;
  synchronize();
  notify();
}

void MavuMusicBroadcast::dispose() {
  _refreshTimer.stop();
  _disposed = true;
  // With _enabled off, flush() takes the record as none, which sends the clear if the service may
  // hold a status.
  _enabled = false;
  synchronize();
}

void MavuMusicBroadcast::synchronize() {
  _pending = true;
  if (!_syncing) mavuLaunch(this, flush(), "music broadcast");
}

QCoro::Task<> MavuMusicBroadcast::flush() {
  QPointer<MavuMusicBroadcast> self(this);
  _syncing = true;
  while (_pending) {
    // Lowered before the record is read: a change made during the wait raises it again and gets
    // another round.
    _pending = false;
    const std::optional<MavuBroadcastRecord> record =
        _enabled ? _wanted : std::optional<MavuBroadcastRecord>();
    if (!record && !_serverMayHold) continue;
    // Set before sending, because a request that fails here may still have reached the service;
    // the clear is then owed.
    if (record) _serverMayHold = true;
    try {
      // Made once and kept, so a later clear names the same device as the status. It stands inside
      // the try because makeDeviceId() can throw.
      if (_device.isEmpty()) _device = makeDeviceId();
      // Sent with the device alone, this is the clear.
      MavuMusicPresence presence{_device, std::nullopt, std::nullopt, std::nullopt};
      if (record) {
        presence.title = record->title;
        presence.artist = record->artist;
        if (!record->trackId.isEmpty()) presence.trackId = record->trackId;
      }
      MavuMusicOperations music(_api);
      auto sending = music.setMusicPresence(presence);
      co_await std::move(sending);
      if (!self) co_return;
      _published = record;
      _serverMayHold = record.has_value();
      _failed = false;
    } catch (...) {
      if (!self) co_return;
      // What the service holds is now unknown. The loop does not repeat the request by itself; the
      // timer, retry() or the next change does.
      _published.reset();
      _failed = true;
    }
    notify();
  }
  _syncing = false;
  notify();
}
