#include "screens/messenger/chat_media_shelf.h"

#include <QCoro/QCoroFuture>

#include "base/mavu_launch.h"
#include "services/appearance/mavu_image_loader.h"
#include "services/media_player/mavu_media_player.h"
#include "services/messenger/mavu_chat_video_cache.h"
#include "services/messenger/mavu_video_poster.h"

ChatMediaShelf::ChatMediaShelf(MavuChatOperations& chat, MavuChatMediaAddresses::Clock clock,
                               QObject* parent)
    : QObject(parent), _addresses(chat, std::move(clock)) {}

ChatMediaShelf::~ChatMediaShelf() {
  if (_player) _player->disconnect(this);
}

QString ChatMediaShelf::timeLabel(qint64 ms) {
  const qint64 seconds = qMax<qint64>(0, ms) / 1000;
  return QStringLiteral("%1:%2")
      .arg(seconds / 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void ChatMediaShelf::wantPreview(const QString& id, qreal devicePixelRatio) {
  PhotoEntry& entry = _previews[id];
  if (entry.state != Preview::none) return;
  entry.state = Preview::loading;
  mavuLaunch(this, loadPreview(id, devicePixelRatio), "photo preview");
}

ChatMediaShelf::Preview ChatMediaShelf::previewState(const QString& id) const {
  return _previews.value(id).state;
}

void ChatMediaShelf::retryPreview(const QString& id) {
  _addresses.forget(id);
  _previews.remove(id);
  Q_EMIT changed(id);
}

QCoro::Task<QString> ChatMediaShelf::addressOrNothing(QString id) {
  try {
    const QFuture<QString> asking = _addresses.address(id);
    const QString address = co_await asking;
    co_return address;
  } catch (...) {
    co_return QString();
  }
}

QCoro::Task<void> ChatMediaShelf::loadPreview(QString id, qreal devicePixelRatio) {
  QPointer<ChatMediaShelf> self(this);
  auto asking = addressOrNothing(id);
  const QString address = co_await std::move(asking);
  if (!self) co_return;
  if (address.isEmpty()) {
    _previews[id].state = Preview::failed;
    Q_EMIT changed(id);
    co_return;
  }
  mavuPreviewImage(this, QUrl(address), kPhotoWidth, devicePixelRatio,
                   [this, id](const QImage& image) {
                     PhotoEntry& entry = _previews[id];
                     entry.image = image;
                     entry.state = image.isNull() ? Preview::failed : Preview::ready;
                     Q_EMIT changed(id);
                   });
}

ChatVoiceLook ChatMediaShelf::voice(const QString& id) const {
  return id == _voiceId ? _voice : ChatVoiceLook{};
}

void ChatMediaShelf::forgetPlayer() {
  ++_voiceGeneration;
  if (_player) {
    // Possibly inside one of the player's own signals: let it finish first.
    _player->disconnect(this);
    _player->stop();
    _player.release()->deleteLater();
  }
}

void ChatMediaShelf::stopVoice() {
  const QString id = _voiceId;
  forgetPlayer();
  _voiceId.clear();
  _voice = {};
  if (!id.isEmpty()) Q_EMIT changed(id);
}

void ChatMediaShelf::toggleVoice(const QString& id) {
  if (id == _voiceId) {
    if (_voice.busy) return;
    if (_player && _voice.playing) {
      _player->setPaused(true);
      _voice.playing = false;
      Q_EMIT changed(id);
      return;
    }
    if (_player && !_player->isIdle()) {
      _player->play();
      _voice.playing = true;
      Q_EMIT changed(id);
      return;
    }
  } else {
    stopVoice();
  }
  _voiceId = id;
  _voice = {};
  _voice.busy = true;
  Q_EMIT changed(id);
  mavuLaunch(this, startVoice(id, ++_voiceGeneration), "voice");
}

QCoro::Task<void> ChatMediaShelf::startVoice(QString id, quint64 generation) {
  QPointer<ChatMediaShelf> self(this);
  auto asking = addressOrNothing(id);
  const QString address = co_await std::move(asking);
  // Stale: another voice started, or the page stopped playback meanwhile.
  if (!self || generation != _voiceGeneration || id != _voiceId) co_return;
  const auto failed = [this, id] {
    _addresses.forget(id);
    forgetPlayer();
    _voice = {};
    _voice.failed = true;
    Q_EMIT changed(id);
  };
  if (address.isEmpty()) {
    failed();
    co_return;
  }
  _player = std::make_unique<MavuMediaPlayer>(MavuMediaPlayer::Output::Audio);
  if (!_player->isReady()) {
    failed();
    co_return;
  }
  MavuMediaPlayer* player = _player.get();
  connect(player, &MavuMediaPlayer::positionChanged, this, [this, id](double seconds) {
    _voice.positionMs = qint64(seconds * 1000);
    Q_EMIT changed(id);
  });
  connect(player, &MavuMediaPlayer::durationChanged, this, [this, id](double seconds) {
    _voice.durationMs = qint64(seconds * 1000);
    Q_EMIT changed(id);
  });
  connect(player, &MavuMediaPlayer::eofChanged, this, [this, id](bool atEnd) {
    if (!atEnd) return;
    _voice.playing = false;
    Q_EMIT changed(id);
  });
  connect(player, &MavuMediaPlayer::entryLoaded, this, [this, id] {
    _voice.busy = false;
    _voice.playing = true;
    Q_EMIT changed(id);
  });
  connect(player, &MavuMediaPlayer::errorOccurred, this, [failed](const QString&) { failed(); });
  if (player->load(address) < 0) failed();
}

void ChatMediaShelf::setVideos(MavuChatVideoCache* videos, QString host) {
  _videos = videos;
  _host = std::move(host);
}

void ChatMediaShelf::wantPoster(const QString& id) {
  if (!_videos) return;
  PhotoEntry& entry = _posters[id];
  if (entry.state != Preview::none) return;
  const std::optional<QByteArray> kept =
      MavuChatPosters::shared().find(MavuChatPosters::key(_host, id));
  if (kept) {
    entry.image = QImage::fromData(*kept, "JPEG");
    entry.state = entry.image.isNull() ? Preview::failed : Preview::ready;
    return;
  }
  entry.state = Preview::loading;
  mavuLaunch(this, loadPoster(id), "circle poster");
}

QCoro::Task<void> ChatMediaShelf::loadPoster(QString id) {
  QPointer<ChatMediaShelf> self(this);
  MavuChatVideoCache* videos = _videos;
  auto finding = videos->cachedVideo(id);
  std::optional<QString> path = co_await std::move(finding);
  if (!self) co_return;
  if (!path) {
    auto asking = addressOrNothing(id);
    const QString address = co_await std::move(asking);
    if (!self) co_return;
    if (!address.isEmpty()) {
      auto caching = videos->cacheVideo(id, address);
      path = co_await std::move(caching);
      if (!self) co_return;
    }
  }
  QByteArray jpeg;
  if (path) {
    QFuture<QByteArray> making = mavuVideoPoster(*path);
    jpeg = co_await std::move(making);
    if (!self) co_return;
  }
  PhotoEntry& entry = _posters[id];
  // Nothing is remembered for a poster that could not be made.
  if (!jpeg.isEmpty()) MavuChatPosters::shared().store(MavuChatPosters::key(_host, id), jpeg);
  entry.image = jpeg.isEmpty() ? QImage() : QImage::fromData(jpeg, "JPEG");
  entry.state = entry.image.isNull() ? Preview::failed : Preview::ready;
  Q_EMIT changed(id);
}
