#include "services/feed/mavu_news_music_picker_state.h"

#include <QtCore/QJsonArray>
#include <QtCore/QPointer>

#include "services/feed/mavu_post_playlist_state.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/gateway/mavu_json.h"
#include "services/music/mavu_music_library.h"
#include "services/music/mavu_music_operations.h"
#include "services/music/mavu_music_player.h"

MavuNewsMusicPickerState::MavuNewsMusicPickerState(const QList<QJsonObject>& tracks,
                                                   const QSet<QString>& savedIds,
                                                   const QList<QJsonObject>& chosen,
                                                   QObject* parent)
    : QObject(parent) {
  for (const QJsonObject& track : tracks) {
    const QJsonValue id = track.value(QLatin1String("id"));
    if (!id.isString()) continue;
    const bool own = track.value(QLatin1String("is_owner")).toBool();
    if (!own && !track.value(QLatin1String("published")).toBool()) continue;
    _candidates.append(track);
    _byId.insert(id.toString(), track);
    if (MavuMusicLibrary::belongsToMyMusic(track, savedIds)) _mine.append(track);
  }
  for (const QJsonObject& track : chosen) {
    const QString id = track.value(QLatin1String("id")).toVariant().toString();
    if (_byId.contains(id) && !_selection.contains(id)) _selection.append(id);
  }
}

QCoro::Task<std::unique_ptr<MavuNewsMusicPickerState>> MavuNewsMusicPickerState::prepare(
    MavuMusicOperations music, MavuMusicPlayer* player, QList<QJsonObject> chosen) {
  QPointer<MavuMusicPlayer> guard(player);
  QList<QJsonObject> tracks;
  QSet<QString> saved;
  bool fromLibrary = false;
  if (guard) {
    auto syncing = guard->library().synchronize();
    co_await std::move(syncing);
    if (guard && guard->library().hasCatalog() && guard->library().tracks()) {
      tracks = *guard->library().tracks();
      saved = guard->library().savedTrackIds();
      fromLibrary = true;
    }
  }
  if (!fromLibrary) {
    auto asking = music.musicLibrary();
    const QJsonObject data = co_await std::move(asking);
    saved = MavuMusicLibrary::savedTrackIdsFromPlaylists(data.value(QLatin1String("playlists")));
    tracks = asRecords(data.value(QLatin1String("tracks")));
  }
  auto made = std::make_unique<MavuNewsMusicPickerState>(tracks, saved, chosen);
  if (made->candidates().isEmpty())
    throw MavuApiException(QStringLiteral("Сначала добавьте песни в раздел «Музыка»"));
  co_return made;
}

void MavuNewsMusicPickerState::setShowMine(bool mine) {
  if (mine == _showMine) return;
  _showMine = mine;
  Q_EMIT changed();
}

QString MavuNewsMusicPickerState::normalise(const QString& text) {
  QString out = text.trimmed().toLower();
  out.replace(QChar(0x0451), QChar(0x0435));
  return out;
}

QString MavuNewsMusicPickerState::searchText(const QJsonObject& track) {
  QString out = MavuMusicPlayer::titleOf(&track) + QLatin1Char(' ') +
                track.value(QLatin1String("artist")).toVariant().toString() + QLatin1Char(' ') +
                track.value(QLatin1String("album")).toVariant().toString();
  out = out.toLower();
  out.replace(QChar(0x0451), QChar(0x0435));
  return out;
}

void MavuNewsMusicPickerState::setQuery(const QString& text) {
  const QString query = normalise(text);
  if (query == _query) return;
  _query = query;
  Q_EMIT changed();
}

QList<QJsonObject> MavuNewsMusicPickerState::visible() const {
  const QList<QJsonObject>& base = _showMine ? _mine : _candidates;
  if (_query.isEmpty()) return base;
  QList<QJsonObject> out;
  for (const QJsonObject& track : base) {
    if (searchText(track).contains(_query)) out.append(track);
  }
  return out;
}

bool MavuNewsMusicPickerState::canToggle(const QString& id) const {
  return _selection.contains(id) || _selection.size() < kMaxTracks;
}

void MavuNewsMusicPickerState::toggle(const QString& id) {
  if (!_byId.contains(id) || !canToggle(id)) return;
  if (!_selection.removeOne(id)) _selection.append(id);
  Q_EMIT changed();
}

QString MavuNewsMusicPickerState::emptyText() const {
  if (!visible().isEmpty()) return {};
  if (offersShowAll())
    return QStringLiteral("Здесь будут ваши загрузки и треки, добавленные кнопкой «+».");
  return QStringLiteral("Треки не найдены.");
}

QString MavuNewsMusicPickerState::addLabel() const {
  return QStringLiteral("Добавить · %1/%2").arg(_selection.size()).arg(kMaxTracks);
}

QList<QJsonObject> MavuNewsMusicPickerState::result() const {
  QList<QJsonObject> out;
  for (const QString& id : _selection) out.append(_byId.value(id));
  return out;
}

QCoro::Task<void> MavuNewsMusicPickerState::preview(MavuMusicPlayer* player, QJsonObject track) {
  QPointer<MavuMusicPlayer> guard(player);
  if (!guard) co_return;
  const QString id = mavuTrackId(track);
  const QJsonObject* current = guard->current();
  if (current && mavuTrackId(*current) == id) {
    auto toggling = guard->toggle();
    co_await std::move(toggling);
    co_return;
  }
  auto finding = mavuFindPlayerTracks(guard, QSet<QString>{id});
  const QList<int> found = co_await std::move(finding);
  if (!guard) co_return;
  if (found.isEmpty())
    throw MavuApiException(
        QStringLiteral("Трек не найден в музыкальной библиотеке. Обновите её и попробуйте снова."));
  auto playing = guard->playIndex(found.first());
  co_await std::move(playing);
  if (guard && guard->error()) throw MavuApiException(*guard->error());
}

QString MavuNewsMusicPickerState::previewTip(MavuMusicPlayer* player, const QJsonObject& track) {
  const QJsonObject* current = player ? player->current() : nullptr;
  if (!current || mavuTrackId(*current) != mavuTrackId(track)) return QStringLiteral("Послушать");
  return player->mediaPlayer().playing() ? QStringLiteral("Пауза") : QStringLiteral("Продолжить");
}
