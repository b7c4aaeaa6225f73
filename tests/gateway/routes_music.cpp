// Music routes: the library and its actions, stream addresses, lyrics, the
// karaoke stems mix and the music studio's song jobs.
#include <algorithm>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include "mavu_cache_demo.h"
#include "mavu_service_model.h"
#include "mavu_test_gateway.h"
#include "routes.h"
#include "routes_music_karaoke.h"

namespace {

using Model = MavuServiceModel;

// Where a track's MP3 is served (the demo serves tones there).
QString mavuMusicStreamPath(const QString& id) {
  // The stream action, the uploads, the demo library and the finished studio songs all build the
  // path here, so an address handed out matches the one the bytes were served at.
  return QStringLiteral("/media/music/") + id + QStringLiteral(".mp3");
}

// A tone of `seconds` made with sox; empty when sox cannot make it.
QByteArray demoTone(int seconds, int hertz) {
  static QTemporaryDir folder;
  // The file is named by pitch alone, so a later tone of the same pitch overwrites it. That does
  // no harm, as the bytes are read before returning.
  const QString path = QDir(folder.path()).filePath(QStringLiteral("tone-%1.mp3").arg(hertz));
  QProcess process;
  // The first -n gives sox no input file, so the sound comes from "synth" alone: a stereo sine
  // wave at 44,100 samples a second, turned down to 0.3 of full volume.
  process.start(QStringLiteral("sox"),
                {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                 QStringLiteral("-c"), QStringLiteral("2"), path, QStringLiteral("synth"),
                 QString::number(seconds), QStringLiteral("sine"), QString::number(hertz),
                 QStringLiteral("vol"), QStringLiteral("0.3")});
  // The wait also fails when sox could not be started, so a machine without it gets empty bytes
  // after this check. The callers pass those on to serveMedia as they are.
  if (!process.waitForFinished(60000) || process.exitCode() != 0) return {};
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Searches from the front and returns the first track with this id, or -1. The index holds only
// until the list of tracks changes.
qsizetype trackIndex(const Model& model, const QString& id) {
  for (qsizetype i = 0; i < model.tracks.size(); ++i) {
    if (model.tracks.at(i).toObject().value(QLatin1String("id")).toString() == id) return i;
  }
  return -1;
}

// The action route uses this set to decide what reaches applyLibraryAction, so the two must be
// kept in step. A name found only here would be recorded and answered as done without changing the
// library; one found only there would never be reached.
const QSet<QString>& libraryActions() {
  static const QSet<QString> actions{
      QStringLiteral("played"),          QStringLiteral("favorite"),
      QStringLiteral("playlist_create"), QStringLiteral("playlist_track"),
      QStringLiteral("playlist_delete"), QStringLiteral("merge"),
      QStringLiteral("metadata")};
  return actions;
}

// Drops every occurrence of the id and keeps the order of the rest.
QJsonArray without(const QJsonArray& ids, const QString& id) {
  QJsonArray out;
  for (const QJsonValue& item : ids) {
    if (item.toString() != id) out.append(item);
  }
  return out;
}

// The first list arrives by value and serves as the result. Its order is kept and new ids follow
// it: a, b united with b, c gives a, b, c. An id repeated in the second list is added once.
QJsonArray unite(QJsonArray ids, const QJsonArray& more) {
  for (const QJsonValue& item : more) {
    if (!ids.contains(item)) ids.append(item);
  }
  return ids;
}

// Changes the model and reports nothing, so an action that finds no target passes silently. Ids
// are not checked against the tracks: a favorite or a played id may name a track the library does
// not have.
void applyLibraryAction(Model& model, const QJsonObject& body) {
  const QString action = body.value(QLatin1String("action")).toString();
  const QString id = body.value(QLatin1String("id")).toString();
  const QString name = body.value(QLatin1String("name")).toString();
  const bool enabled = body.value(QLatin1String("enabled")).toBool();
  if (action == QLatin1String("played")) {
    // The id is taken out before it goes to the front, so playing a track again moves it instead
    // of listing it twice. The list is newest first, and after 30 entries the oldest drops off.
    QJsonArray recent = without(model.musicRecent, id);
    recent.prepend(id);
    while (recent.size() > 30) recent.removeLast();
    model.musicRecent = recent;
  } else if (action == QLatin1String("favorite")) {
    // Removing first keeps a single copy when the same favorite is sent twice. With "enabled"
    // false or missing, the removal is all that happens.
    model.musicFavorites = without(model.musicFavorites, id);
    if (enabled) model.musicFavorites.append(id);
  } else if (action == QLatin1String("playlist_create")) {
    // Creating a playlist that exists leaves its tracks alone; a plain insert would empty it.
    if (!model.musicPlaylists.contains(name)) model.musicPlaylists.insert(name, QJsonArray());
  } else if (action == QLatin1String("playlist_track")) {
    // Without this check the insert below would create the playlist, for instance one deleted just
    // before.
    if (!model.musicPlaylists.contains(name)) return;
    QJsonArray ids = without(model.musicPlaylists.value(name).toArray(), id);
    if (enabled) ids.append(id);
    model.musicPlaylists.insert(name, ids);
  } else if (action == QLatin1String("playlist_delete")) {
    model.musicPlaylists.remove(name);
  } else if (action == QLatin1String("merge")) {
    // A merge only adds: what the model holds keeps its place and the client's entries follow. The
    // merged recent list is not cut here; the next "played" brings it back to 30.
    model.musicFavorites =
        unite(model.musicFavorites, body.value(QLatin1String("favorites")).toArray());
    model.musicRecent = unite(model.musicRecent, body.value(QLatin1String("recent")).toArray());
    const QJsonObject playlists = body.value(QLatin1String("playlists")).toObject();
    for (auto it = playlists.begin(); it != playlists.end(); ++it) {
      // A playlist the model lacks reads as an empty array, so it is created with the client's
      // tracks.
      model.musicPlaylists.insert(
          it.key(), unite(model.musicPlaylists.value(it.key()).toArray(), it.value().toArray()));
    }
  } else if (action == QLatin1String("metadata")) {
    for (qsizetype i = 0; i < model.tracks.size(); ++i) {
      QJsonObject track = model.tracks.at(i).toObject();
      if (track.value(QLatin1String("id")).toString() != id) continue;
      for (const char* key : {"title", "artist", "album"}) {
        // All three fields are written from the request. A key the request leaves out gives an
        // undefined value, and inserting that removes the key from the track.
        track.insert(QLatin1String(key), body.value(QLatin1String(key)));
      }
      model.tracks.replace(i, track);
    }
  }
}

// The tracks with their covers on the site the client spoke to.
QJsonArray tracksOnSite(MavuTestGateway& gateway, const QJsonArray& tracks, const QString& site) {
  // The stored covers already carry the gateway's base address, so a client on that site gets the
  // list unchanged.
  if (site == gateway.baseUrl()) return tracks;
  QJsonArray out;
  for (const QJsonValue& value : tracks) {
    QJsonObject track = value.toObject();
    const QString cover = track.value(QLatin1String("cover")).toString();
    // Tracks without a cover are left alone, so no "cover" key appears where there was none.
    if (!cover.isEmpty()) track.insert(QStringLiteral("cover"), mavuOnSite(gateway, site, cover));
    out.append(track);
  }
  return out;
}

bool isRequestId(const QString& id) {
  // Sixteen lower-case hexadecimal digits, such as 5a0c1e2d3f405162. Capitals or another length
  // are refused.
  static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{16}$"));
  return pattern.match(id).hasMatch();
}

// An unknown track gives an empty title, not an error, so an order naming a missing source is
// still recorded.
QString trackTitle(const Model& model, const QString& id) {
  const qsizetype index = trackIndex(model, id);
  return index < 0 ? QString()
                   : model.tracks.at(index).toObject().value(QLatin1String("title")).toString();
}

// The order's record: the keys of a song job as the studio reads them.
QJsonObject songOrderRecord(const Model& model, const QJsonObject& body) {
  // The request and the record differ in a few names: "prompt" becomes "description", "variants"
  // becomes "variant_count", and the action becomes "kind". Keys the request leaves out are
  // missing from the record too, which lets the defaults for duration and variant count apply when
  // the order is placed.
  const bool lyrics = body.value(QLatin1String("action")) == QLatin1String("song_lyrics");
  QJsonObject job{
      {QStringLiteral("id"), body.value(QLatin1String("id"))},
      {QStringLiteral("kind"), lyrics ? QStringLiteral("lyrics") : QStringLiteral("song")},
      {QStringLiteral("title"), body.value(QLatin1String("title"))},
      {QStringLiteral("description"), body.value(QLatin1String("prompt"))},
      {QStringLiteral("style"), body.value(QLatin1String("style"))},
      {QStringLiteral("lyrics"), body.value(QLatin1String("lyrics"))},
      {QStringLiteral("language"), body.value(QLatin1String("language"))},
      {QStringLiteral("voice"), body.value(QLatin1String("voice"))},
      {QStringLiteral("instrumental"), body.value(QLatin1String("instrumental"))},
      {QStringLiteral("duration"), body.value(QLatin1String("duration"))},
      {QStringLiteral("variant_count"), body.value(QLatin1String("variants"))}};
  // A "source_id" is what makes the order a remix; only then does the record get the remix keys.
  // The source's title is looked up at the time of the order.
  if (body.contains(QLatin1String("source_id"))) {
    const QString source = body.value(QLatin1String("source_id")).toString();
    job.insert(QStringLiteral("source_id"), source);
    job.insert(QStringLiteral("source_title"), trackTitle(model, source));
    for (const char* key : {"remix_mode", "source_strength", "keep_original_vocals"})
      job.insert(QLatin1String(key), body.value(QLatin1String(key)));
  }
  return job;
}

// Answers the actions that begin with "song_": the job list, new orders and cancelling. Jobs are
// kept per user, so an id is looked up only among the caller's own.
MavuGatewayReply songStudioReply(Model& model, qint64 userId, const QJsonObject& body) {
  MavuSongStudioModel& studio = model.songStudio;
  const QString action = body.value(QLatin1String("action")).toString();
  const QString id = body.value(QLatin1String("id")).toString();
  const auto unavailable = [] {
    return MavuGatewayReply::error(503, QStringLiteral("Студия временно недоступна"));
  };
  if (action == QLatin1String("song_jobs")) {
    // Counts down the snapshots still to fail: with 2, the next two requests get a 503 and the
    // third is answered.
    if (studio.failingSnapshots > 0) {
      --studio.failingSnapshots;
      return unavailable();
    }
    QJsonArray jobs;
    // The record is worked out anew on each request, with the model's tracks passed in because an
    // ended job's songs join the library through it. Asking for the list can therefore change the
    // library.
    for (MavuSongStudioModel::Job& job : studio.jobs[userId])
      jobs.append(studio.record(job, model.tracks));
    QJsonObject data{{QStringLiteral("jobs"), jobs}, {QStringLiteral("settings"), studio.settings}};
    // These two keys are sent only when a value is set, so a client can also be shown an answer
    // without them.
    if (studio.workerState) data.insert(QStringLiteral("worker_state"), *studio.workerState);
    if (studio.online) data.insert(QStringLiteral("online"), *studio.online);
    return MavuGatewayReply::success(data);
  }
  if (action == QLatin1String("song_generate") || action == QLatin1String("song_lyrics")) {
    if (id.isEmpty()) return mavuBadRequest(QStringLiteral("Нет идентификатора задания"));
    if (!isRequestId(id))
      return mavuBadRequest(QStringLiteral("Некорректный идентификатор задания"));
    // A repeated order returns the job already stored under that id. This stands before the
    // failure and pending checks, so a client retrying after a lost answer gets its own job back
    // and not a 409 caused by that very job.
    if (MavuSongStudioModel::Job* known = studio.find(userId, id))
      return MavuGatewayReply::success(studio.record(*known, model.tracks));
    // This failure comes before anything is stored, so the order leaves no trace and a retry
    // counts as new.
    if (studio.failingOrders > 0) {
      --studio.failingOrders;
      return unavailable();
    }
    // A user has one unfinished job at a time; a second order with another id gets a 409.
    if (studio.hasPending(userId, model.tracks)) {
      return MavuGatewayReply::error(409, QStringLiteral("Дождитесь завершения текущего задания"));
    }
    // The request is kept as it came, and only for orders that passed every check above.
    studio.orders.append(body);
    const QJsonObject order = songOrderRecord(model, body);
    const bool lyrics = action == QLatin1String("song_lyrics");
    // A prepared script replaces the default one. Without it the script is built from the order,
    // with one variant and 30 seconds where the request gave no numbers.
    QList<MavuSongStudioModel::Step> script =
        studio.nextScript.value_or(MavuSongStudioModel::defaultScript(
            lyrics, order.value(QLatin1String("variant_count")).toInt(1),
            order.value(QLatin1String("duration")).toInt(30)));
    const MavuSongStudioModel::Ending ending = studio.nextEnding.value_or(
        lyrics ? MavuSongStudioModel::Ending::lyrics : MavuSongStudioModel::Ending::ready);
    // The prepared script and ending hold for a single order. Without the resets they would shape
    // the following orders as well.
    studio.nextScript.reset();
    studio.nextEnding.reset();
    MavuSongStudioModel::Job& job = studio.place(userId, order, std::move(script), ending);
    // The job is already placed here although the client is told it failed. A retry with the same
    // id then finds it through the lookup above.
    if (studio.failOrderAfterStoring) return unavailable();
    return MavuGatewayReply::success(studio.record(job, model.tracks));
  }
  if (action == QLatin1String("song_cancel")) {
    MavuSongStudioModel::Job* job = studio.find(userId, id);
    if (!job) return mavuNotFound(QStringLiteral("Задание не найдено"));
    // Whether a job can still be cancelled is read from its current record. Only a true boolean
    // passes, so a record without the key is refused as well.
    if (studio.record(*job, model.tracks).value(QLatin1String("can_cancel")) != QJsonValue(true))
      return MavuGatewayReply::error(409, QStringLiteral("Задание уже нельзя отменить"));
    // The flag is set before the record is built again, so the answer already shows the cancelled
    // job.
    job->cancelled = true;
    return MavuGatewayReply::success(studio.record(*job, model.tracks));
  }
  return mavuBadRequest(QStringLiteral("Неизвестное действие студии"));
}

}  // namespace

// Sets up the studio's hook for finished songs, the library listing and the single action route
// that carries the other music requests. The handlers keep a reference to the gateway, so each
// call works on its present state.
void registerMusicRoutes(MavuTestGateway& gateway) {
  // Finished studio songs play as tones, as the demo library does.
  MavuServiceModel::of(gateway).songStudio.trackAdded = [&gateway](const QJsonObject& track) {
    // A missing duration counts as 30 seconds. The clamp gives a duration of 0 a one-second tone
    // and stops a long one at 420, which bounds the work sox is given.
    const int seconds = std::clamp(track.value(QLatin1String("duration")).toInt(30), 1, 420);
    gateway.serveMedia(mavuMusicStreamPath(track.value(QLatin1String("id")).toString()),
                       demoTone(seconds, 520), "audio/mpeg");
  };
  mavuRouteSignedIn(gateway, QStringLiteral("mavu/music/library"),
                    [&gateway](Model& model, qint64, const MavuGatewayCall& call) {
                      // Cover addresses are adapted in the answer only; the model keeps them as
                      // stored, so clients on different sites each get their own.
                      return MavuGatewayReply::success(QJsonObject{
                          {QStringLiteral("tracks"),
                           tracksOnSite(gateway, model.tracks, mavuSiteOf(gateway, call))},
                          {QStringLiteral("favorites"), model.musicFavorites},
                          {QStringLiteral("recent"), model.musicRecent},
                          {QStringLiteral("playlists"), model.musicPlaylists}});
                    });

  // The branches are tried in order and the last return accepts whatever is left. A new action
  // that needs checks must have its branch above that return, or it is answered as done without
  // any effect.
  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/music/action"),
      [&gateway](Model& model, qint64 userId, const MavuGatewayCall& call) {
        const QString action = call.body.value(QLatin1String("action")).toString();
        const QString id = call.body.value(QLatin1String("id")).toString();
        const auto needTrack = [&]() { return trackIndex(model, id) >= 0; };
        if (action == QLatin1String("stream")) {
          if (!needTrack()) return mavuNotFound(QStringLiteral("Трек не найден"));
          // The address is built on the site the client spoke to, and both keys carry the same
          // one.
          const QString url = mavuSiteOf(gateway, call) + mavuMusicStreamPath(id);
          return MavuGatewayReply::success(QJsonObject{{QStringLiteral("id"), id},
                                                       {QStringLiteral("download_url"), url},
                                                       {QStringLiteral("url"), url},
                                                       {QStringLiteral("expires_in"), 3600}});
        }
        if (action == QLatin1String("like") || action == QLatin1String("unlike")) {
          const qsizetype index = trackIndex(model, id);
          if (index < 0) return mavuNotFound(QStringLiteral("Трек не найден"));
          // The array gives a copy of the track, so the change counts only once replace() puts it
          // back. The reply is the whole updated track.
          QJsonObject track = model.tracks.at(index).toObject();
          track.insert(QStringLiteral("liked"), action == QLatin1String("like"));
          model.tracks.replace(index, track);
          return MavuGatewayReply::success(track);
        }
        if (action == QLatin1String("publish")) {
          const qsizetype index = trackIndex(model, id);
          if (index < 0) return mavuNotFound(QStringLiteral("Трек не найден"));
          QJsonObject track = model.tracks.at(index).toObject();
          // Only a true boolean marks the owner; a track without the key is treated as someone
          // else's.
          if (track.value(QLatin1String("is_owner")) != QJsonValue(true)) {
            return MavuGatewayReply::error(403, QStringLiteral("Это не ваш трек"));
          }
          // Recorded after the checks, so requests refused with 404 or 403 do not show up among
          // the recorded actions.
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
        // Every name with this prefix goes to the studio, so an unknown one such as "song_rename"
        // ends in its bad request and not in the general acceptance below.
        if (action.startsWith(QLatin1String("song_"))) {
          return songStudioReply(model, userId, call.body);
        }
        if (libraryActions().contains(action)) {
          // Counts down to the one action that fails: set to 3, it lets two pass, refuses the
          // third without recording it, and stays at 0 from then on. At 0 the first test stops the
          // countdown, so nothing fails.
          if (model.musicFailingAction > 0 && --model.musicFailingAction == 0) {
            return MavuGatewayReply::error(503, QStringLiteral("Сервис временно недоступен"));
          }
          model.musicActions.append(call.body);
          applyLibraryAction(model, call.body);
          // The change is already made and recorded when this 503 goes out, so the client sees a
          // failure for an action that took effect.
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

// An empty result means the upload became a track; a reply is the refusal to send instead. The
// model is touched only after the duplicate check has passed.
std::optional<MavuGatewayReply> mavuMusicUploadFinished(MavuTestGateway& gateway,
                                                        const QJsonObject& file) {
  Model& model = MavuServiceModel::of(gateway);
  const QString digest = file.value(QLatin1String("sha256")).toString();
  for (const QJsonValue& track : std::as_const(model.tracks)) {
    // Tracks are compared by content digest, so the same recording under another file name is
    // still a duplicate.
    if (track.toObject().value(QLatin1String("sha256")).toString() == digest) {
      return MavuGatewayReply::error(409, QStringLiteral("Эта аудиозапись уже есть в MAVU"),
                                     QStringLiteral("MAVU_MUSIC_DUPLICATE"));
    }
  }
  const QString id = file.value(QLatin1String("id")).toString();
  QString title = file.value(QLatin1String("name")).toString();
  // Four characters are cut only when the name ends in .mp3, in any letter case: "Song.MP3"
  // becomes "Song", and a name without the ending stays whole.
  if (title.endsWith(QLatin1String(".mp3"), Qt::CaseInsensitive)) title.chop(4);
  // The new track belongs to the uploader and starts unpublished. Its digest is stored with it,
  // which is what lets the next upload of the same file be recognised.
  model.tracks.append(QJsonObject{{QStringLiteral("id"), id},
                                  {QStringLiteral("mime"), QStringLiteral("audio/mpeg")},
                                  {QStringLiteral("title"), title},
                                  {QStringLiteral("is_owner"), true},
                                  {QStringLiteral("published"), false},
                                  {QStringLiteral("sha256"), digest}});
  // The bytes are read from the blob named after the upload's id, so they must be stored there
  // before this is called.
  gateway.serveMedia(mavuMusicStreamPath(id), gateway.blob(QStringLiteral("upload:") + id),
                     "audio/mpeg");
  return std::nullopt;
}

// Tones are made for the tracks the model holds at this moment. Whatever adds tracks without
// serving them itself has to run earlier.
void seedMusicDemoLibrary(MavuTestGateway& gateway) {
  Model& model = MavuServiceModel::of(gateway);
  QJsonArray ids;
  // Each track sounds 110 Hz above the one before: 330, 440, 550 and so on. The differing pitches
  // also give each tone its own file in demoTone.
  int hertz = 330;
  for (const QJsonValue& track : std::as_const(model.tracks)) {
    const QString id = track.toObject().value(QLatin1String("id")).toString();
    ids.append(id);
    const int seconds = track.toObject().value(QLatin1String("duration")).toInt(60);
    gateway.serveMedia(mavuMusicStreamPath(id), demoTone(seconds, hertz), "audio/mpeg");
    hertz += 110;
  }
  // The lists below use the first four ids. With a smaller library the tones are served all the
  // same, but favorites, recent plays and playlists stay as they were.
  if (ids.size() < 4) return;
  model.musicFavorites = QJsonArray{ids.at(0), ids.at(2)};
  // Newest first, as the "played" action keeps it: the second track was played last.
  model.musicRecent = QJsonArray{ids.at(1), ids.at(0)};
  model.musicPlaylists = QJsonObject{
      {QStringLiteral("Моя музыка"), QJsonArray{ids.at(1), ids.at(3)}},
      {QStringLiteral("Вечерний плейлист"), QJsonArray{ids.at(0), ids.at(2)}},
      // The last id names a track that has left the catalogue.
      {QStringLiteral("В дорогу"), QJsonArray{ids.at(1), ids.at(3), QString(32, QLatin1Char('f'))}},
  };
}

// Fills the user's studio with one job for each outcome worth showing: cancelled, failed after one
// variant, lyrics, a remix and a finished song. Run it before seedMusicDemoLibrary, which serves
// the tone for the source song added here.
void seedMusicStudioDemoData(MavuTestGateway& gateway, qint64 userId) {
  Model& model = MavuServiceModel::of(gateway);
  MavuSongStudioModel& studio = model.songStudio;
  using Ending = MavuSongStudioModel::Ending;
  const QList<MavuSongStudioModel::Step> done{{QStringLiteral("synthesizing"), 1, {}}};
  // The remix's source: one of the user's own songs in the library.
  const QString source = mavuDemoTrackId("demo-studio-source");
  // The source is added only when it is missing, so seeding twice does not list it twice.
  if (trackIndex(model, source) < 0) {
    model.tracks.append(QJsonObject{{QStringLiteral("id"), source},
                                    {QStringLiteral("mime"), QStringLiteral("audio/mpeg")},
                                    {QStringLiteral("title"), QStringLiteral("Набережная")},
                                    {QStringLiteral("artist"), QStringLiteral("Анна Смирнова")},
                                    {QStringLiteral("album"), QStringLiteral("Прогулки")},
                                    {QStringLiteral("is_owner"), true},
                                    {QStringLiteral("duration"), 201}});
  }
  // These jobs skip songOrderRecord, so this helper has to produce the same keys under the same
  // names. Its "kind" is always "song"; the lyrics job changes that afterwards.
  const auto order = [](const char* id, const QString& title, const QString& description,
                        const QString& style, int duration, int variants) {
    return QJsonObject{{QStringLiteral("id"), QString::fromLatin1(id)},
                       {QStringLiteral("kind"), QStringLiteral("song")},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("description"), description},
                       {QStringLiteral("style"), style},
                       {QStringLiteral("lyrics"), QString()},
                       {QStringLiteral("language"), QStringLiteral("ru")},
                       {QStringLiteral("voice"), QStringLiteral("auto")},
                       {QStringLiteral("instrumental"), false},
                       {QStringLiteral("duration"), duration},
                       {QStringLiteral("variant_count"), variants}};
  };
  // Oldest first: each place() puts its job at the top.
  QJsonObject cancelled = order("5a0c1e2d3f405162", QStringLiteral("Зимняя дорога"),
                                QStringLiteral("Спокойная песня о зимней дороге"),
                                QStringLiteral("Acoustic folk-pop"), 60, 1);
  // place() returns the stored job, so the flag is set on that one and not on a copy. The last
  // argument falls from call to call, 86400 * 3 down to 3600, in step with the order of the calls.
  studio.place(userId, cancelled, {{QStringLiteral("queued"), 600, {}}}, Ending::ready, 86400 * 3)
      .cancelled = true;
  studio.place(userId,
               order("6b1d2f3e40516273", QStringLiteral("Рассвет"),
                     QStringLiteral("Энергичный рок о смелости начать сначала"),
                     QStringLiteral("Pop-rock, electric guitar riffs"), 120, 2),
               done, Ending::failedAfterOne, 86400 * 2);
  QJsonObject lyrics =
      order("7c2e304f51627384", QString(),
            QStringLiteral("Тёплая акустическая баллада о дороге домой"), QString(), 30, 1);
  // Overwrites the helper's "song", so the record matches what a "song_lyrics" order would give.
  lyrics.insert(QStringLiteral("kind"), QStringLiteral("lyrics"));
  studio.place(userId, lyrics, done, Ending::lyrics, 86400);
  QJsonObject remix = order("8d3f405162738495", QStringLiteral("Набережная · Новая версия"),
                            QStringLiteral("Новая аранжировка песни, сохранив её настроение"),
                            QStringLiteral("Warm lo-fi chillhop, mellow Rhodes"), 60, 1);
  // The keys songOrderRecord adds for a remix are written out by hand here. The title is a copy of
  // the source's, so the two texts must be changed together.
  remix.insert(QStringLiteral("source_id"), source);
  remix.insert(QStringLiteral("source_title"), QStringLiteral("Набережная"));
  remix.insert(QStringLiteral("remix_mode"), QStringLiteral("remix"));
  remix.insert(QStringLiteral("source_strength"), 70);
  remix.insert(QStringLiteral("keep_original_vocals"), false);
  studio.place(userId, remix, done, Ending::ready, 7200);
  studio.place(userId,
               order("9e405162738495a6", QStringLiteral("Неоновый город"),
                     QStringLiteral("Лёгкий синти-поп о встрече под неоновыми огнями"),
                     QStringLiteral("synth-pop, melodic analog synths and drum machines"), 30, 2),
               done, Ending::ready, 3600);
  // The ended jobs' tracks join the library now, so its tones cover them.
  for (MavuSongStudioModel::Job& job : studio.jobs[userId]) studio.record(job, model.tracks);
}
