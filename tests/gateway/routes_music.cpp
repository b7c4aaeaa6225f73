// Music routes: the library and its actions, stream addresses, lyrics, the
// karaoke stems mix and the music studio's song jobs.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include "mavu_service_model.h"
#include "mavu_test_gateway.h"
#include "routes.h"
#include "routes_music_karaoke.h"

namespace {

using Model = MavuServiceModel;

// Where a track's MP3 is served (the demo serves tones there).
QString mavuMusicStreamPath(const QString& id) {
  return QStringLiteral("/media/music/") + id + QStringLiteral(".mp3");
}

// A tone of `seconds` made with sox; empty when sox cannot make it.
QByteArray demoTone(int seconds, int hertz) {
  static QTemporaryDir folder;
  const QString path = QDir(folder.path()).filePath(QStringLiteral("tone-%1.mp3").arg(hertz));
  QProcess process;
  process.start(QStringLiteral("sox"),
                {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                 QStringLiteral("-c"), QStringLiteral("2"), path, QStringLiteral("synth"),
                 QString::number(seconds), QStringLiteral("sine"), QString::number(hertz),
                 QStringLiteral("vol"), QStringLiteral("0.3")});
  if (!process.waitForFinished(60000) || process.exitCode() != 0) return {};
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

qsizetype trackIndex(const Model& model, const QString& id) {
  for (qsizetype i = 0; i < model.tracks.size(); ++i) {
    if (model.tracks.at(i).toObject().value(QLatin1String("id")).toString() == id) return i;
  }
  return -1;
}

const QSet<QString>& libraryActions() {
  static const QSet<QString> actions{
      QStringLiteral("played"),          QStringLiteral("favorite"),
      QStringLiteral("playlist_create"), QStringLiteral("playlist_track"),
      QStringLiteral("playlist_delete"), QStringLiteral("merge"),
      QStringLiteral("metadata")};
  return actions;
}

QJsonArray without(const QJsonArray& ids, const QString& id) {
  QJsonArray out;
  for (const QJsonValue& item : ids) {
    if (item.toString() != id) out.append(item);
  }
  return out;
}

QJsonArray unite(QJsonArray ids, const QJsonArray& more) {
  for (const QJsonValue& item : more) {
    if (!ids.contains(item)) ids.append(item);
  }
  return ids;
}

void applyLibraryAction(Model& model, const QJsonObject& body) {
  const QString action = body.value(QLatin1String("action")).toString();
  const QString id = body.value(QLatin1String("id")).toString();
  const QString name = body.value(QLatin1String("name")).toString();
  const bool enabled = body.value(QLatin1String("enabled")).toBool();
  if (action == QLatin1String("played")) {
    QJsonArray recent = without(model.musicRecent, id);
    recent.prepend(id);
    while (recent.size() > 30) recent.removeLast();
    model.musicRecent = recent;
  } else if (action == QLatin1String("favorite")) {
    model.musicFavorites = without(model.musicFavorites, id);
    if (enabled) model.musicFavorites.append(id);
  } else if (action == QLatin1String("playlist_create")) {
    if (!model.musicPlaylists.contains(name)) model.musicPlaylists.insert(name, QJsonArray());
  } else if (action == QLatin1String("playlist_track")) {
    if (!model.musicPlaylists.contains(name)) return;
    QJsonArray ids = without(model.musicPlaylists.value(name).toArray(), id);
    if (enabled) ids.append(id);
    model.musicPlaylists.insert(name, ids);
  } else if (action == QLatin1String("playlist_delete")) {
    model.musicPlaylists.remove(name);
  } else if (action == QLatin1String("merge")) {
    model.musicFavorites =
        unite(model.musicFavorites, body.value(QLatin1String("favorites")).toArray());
    model.musicRecent = unite(model.musicRecent, body.value(QLatin1String("recent")).toArray());
    const QJsonObject playlists = body.value(QLatin1String("playlists")).toObject();
    for (auto it = playlists.begin(); it != playlists.end(); ++it) {
      model.musicPlaylists.insert(
          it.key(), unite(model.musicPlaylists.value(it.key()).toArray(), it.value().toArray()));
    }
  } else if (action == QLatin1String("metadata")) {
    for (qsizetype i = 0; i < model.tracks.size(); ++i) {
      QJsonObject track = model.tracks.at(i).toObject();
      if (track.value(QLatin1String("id")).toString() != id) continue;
      for (const char* key : {"title", "artist", "album"}) {
        track.insert(QLatin1String(key), body.value(QLatin1String(key)));
      }
      model.tracks.replace(i, track);
    }
  }
}

// The tracks with their covers on the site the client spoke to.
QJsonArray tracksOnSite(MavuTestGateway& gateway, const QJsonArray& tracks, const QString& site) {
  if (site == gateway.baseUrl()) return tracks;
  QJsonArray out;
  for (const QJsonValue& value : tracks) {
    QJsonObject track = value.toObject();
    const QString cover = track.value(QLatin1String("cover")).toString();
    if (!cover.isEmpty()) track.insert(QStringLiteral("cover"), mavuOnSite(gateway, site, cover));
    out.append(track);
  }
  return out;
}

}  // namespace

void registerMusicRoutes(MavuTestGateway& gateway) {
  mavuRouteSignedIn(gateway, QStringLiteral("mavu/music/library"),
                    [&gateway](Model& model, qint64, const MavuGatewayCall& call) {
                      return MavuGatewayReply::success(QJsonObject{
                          {QStringLiteral("tracks"),
                           tracksOnSite(gateway, model.tracks, mavuSiteOf(gateway, call))},
                          {QStringLiteral("favorites"), model.musicFavorites},
                          {QStringLiteral("recent"), model.musicRecent},
                          {QStringLiteral("playlists"), model.musicPlaylists}});
                    });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/music/action"),
      [&gateway](Model& model, qint64, const MavuGatewayCall& call) {
        const QString action = call.body.value(QLatin1String("action")).toString();
        const QString id = call.body.value(QLatin1String("id")).toString();
        const auto needTrack = [&]() { return trackIndex(model, id) >= 0; };
        if (action == QLatin1String("stream")) {
          if (!needTrack()) return mavuNotFound(QStringLiteral("Трек не найден"));
          const QString url = mavuSiteOf(gateway, call) + mavuMusicStreamPath(id);
          return MavuGatewayReply::success(QJsonObject{{QStringLiteral("id"), id},
                                                       {QStringLiteral("download_url"), url},
                                                       {QStringLiteral("url"), url},
                                                       {QStringLiteral("expires_in"), 3600}});
        }
        if (action == QLatin1String("like") || action == QLatin1String("unlike")) {
          const qsizetype index = trackIndex(model, id);
          if (index < 0) return mavuNotFound(QStringLiteral("Трек не найден"));
          QJsonObject track = model.tracks.at(index).toObject();
          track.insert(QStringLiteral("liked"), action == QLatin1String("like"));
          model.tracks.replace(index, track);
          return MavuGatewayReply::success(track);
        }
        if (action == QLatin1String("publish")) {
          const qsizetype index = trackIndex(model, id);
          if (index < 0) return mavuNotFound(QStringLiteral("Трек не найден"));
          QJsonObject track = model.tracks.at(index).toObject();
          if (track.value(QLatin1String("is_owner")) != QJsonValue(true)) {
            return MavuGatewayReply::error(403, QStringLiteral("Это не ваш трек"));
          }
          model.musicActions.append(call.body);
          track.insert(QStringLiteral("published"),
                       call.body.value(QLatin1String("enabled")).toBool());
          model.tracks.replace(index, track);
          return MavuGatewayReply::success(track);
        }
        if (action == QLatin1String("lyrics")) {
          if (!needTrack()) return mavuNotFound(QStringLiteral("Трек не найден"));
          return mavuKaraokeLyricsReply(gateway, call.body);
        }
        if (action == QLatin1String("karaoke_mix")) {
          if (!needTrack()) return mavuNotFound(QStringLiteral("Трек не найден"));
          return mavuKaraokeMixReply(gateway, call.body, mavuSiteOf(gateway, call));
        }
        if (action == QLatin1String("song_jobs")) {
          QJsonArray jobs;
          for (const QJsonObject& job : model.songJobs) jobs.append(job);
          return MavuGatewayReply::success(QJsonObject{
              {QStringLiteral("worker"), QStringLiteral("idle")},
              {QStringLiteral("jobs"), jobs},
              {QStringLiteral("settings"), QJsonObject{{QStringLiteral("max_duration"), 240}}}});
        }
        if (action == QLatin1String("song_generate") || action == QLatin1String("song_lyrics")) {
          if (id.isEmpty()) return mavuBadRequest(QStringLiteral("Нет идентификатора задания"));
          if (!model.songJobs.contains(id)) {
            QJsonObject job = call.body;
            job.insert(QStringLiteral("status"), QStringLiteral("queued"));
            job.insert(QStringLiteral("created_at"), Model::now());
            model.songJobs.insert(id, job);
          }
          return MavuGatewayReply::success(model.songJobs.value(id));
        }
        if (action == QLatin1String("song_cancel")) {
          if (!model.songJobs.contains(id))
            return mavuNotFound(QStringLiteral("Задание не найдено"));
          model.songJobs[id].insert(QStringLiteral("status"), QStringLiteral("cancelled"));
          return MavuGatewayReply::success(model.songJobs.value(id));
        }
        if (libraryActions().contains(action)) {
          if (model.musicFailingAction > 0 && --model.musicFailingAction == 0) {
            return MavuGatewayReply::error(503, QStringLiteral("Сервис временно недоступен"));
          }
          model.musicActions.append(call.body);
          applyLibraryAction(model, call.body);
          if (model.musicFailAfterStoring) {
            return MavuGatewayReply::error(503, QStringLiteral("Сервис временно недоступен"));
          }
          return MavuGatewayReply::success(QJsonObject{{QStringLiteral("done"), true}});
        }
        if (action.isEmpty()) return mavuBadRequest(QStringLiteral("Не указано действие"));
        // Library edits the client queues (playlists, order, ...) are accepted as they are.
        return MavuGatewayReply::success(
            QJsonObject{{QStringLiteral("action"), action}, {QStringLiteral("done"), true}});
      });
}

std::optional<MavuGatewayReply> mavuMusicUploadFinished(MavuTestGateway& gateway,
                                                        const QJsonObject& file) {
  Model& model = MavuServiceModel::of(gateway);
  const QString digest = file.value(QLatin1String("sha256")).toString();
  for (const QJsonValue& track : std::as_const(model.tracks)) {
    if (track.toObject().value(QLatin1String("sha256")).toString() == digest) {
      return MavuGatewayReply::error(409, QStringLiteral("Эта аудиозапись уже есть в MAVU"),
                                     QStringLiteral("MAVU_MUSIC_DUPLICATE"));
    }
  }
  const QString id = file.value(QLatin1String("id")).toString();
  QString title = file.value(QLatin1String("name")).toString();
  if (title.endsWith(QLatin1String(".mp3"), Qt::CaseInsensitive)) title.chop(4);
  model.tracks.append(QJsonObject{{QStringLiteral("id"), id},
                                  {QStringLiteral("mime"), QStringLiteral("audio/mpeg")},
                                  {QStringLiteral("title"), title},
                                  {QStringLiteral("is_owner"), true},
                                  {QStringLiteral("published"), false},
                                  {QStringLiteral("sha256"), digest}});
  gateway.serveMedia(mavuMusicStreamPath(id), gateway.blob(QStringLiteral("upload:") + id),
                     "audio/mpeg");
  return std::nullopt;
}

void seedMusicDemoLibrary(MavuTestGateway& gateway) {
  Model& model = MavuServiceModel::of(gateway);
  QJsonArray ids;
  int hertz = 330;
  for (const QJsonValue& track : std::as_const(model.tracks)) {
    const QString id = track.toObject().value(QLatin1String("id")).toString();
    ids.append(id);
    const int seconds = track.toObject().value(QLatin1String("duration")).toInt(60);
    gateway.serveMedia(mavuMusicStreamPath(id), demoTone(seconds, hertz), "audio/mpeg");
    hertz += 110;
  }
  if (ids.size() < 4) return;
  model.musicFavorites = QJsonArray{ids.at(0), ids.at(2)};
  model.musicRecent = QJsonArray{ids.at(1), ids.at(0)};
  model.musicPlaylists = QJsonObject{
      {QStringLiteral("Моя музыка"), QJsonArray{ids.at(1), ids.at(3)}},
      {QStringLiteral("Вечерний плейлист"), QJsonArray{ids.at(0), ids.at(2)}},
      // The last id names a track that has left the catalogue.
      {QStringLiteral("В дорогу"), QJsonArray{ids.at(1), ids.at(3), QString(32, QLatin1Char('f'))}},
  };
}
