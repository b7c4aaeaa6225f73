// Music operations: the library, library actions, stream addresses, the
// listening-now broadcast, lyrics, karaoke stems and music-studio song jobs.

#include "services/music/mavu_music_operations.h"

#include "services/gateway/mavu_answer_readers.h"
#include "services/gateway/mavu_api.h"
#include "services/profile/mavu_activity_status.h"

using namespace mavu::operations;

namespace {

// Shared by the calls that name their operation in the body's `action`; the library and the
// presence go to paths of their own.
const QString kAction = QStringLiteral("mavu/music/action");

}  // namespace

QCoro::Task<QJsonObject> MavuMusicOperations::musicLibrary() {
  auto pending = _api.request(QStringLiteral("GET"), QStringLiteral("mavu/music/library"));
  co_return dataMap(co_await std::move(pending));
}

// Costs the same single request as musicLibrary, whose answer it reads.
QCoro::Task<QList<MavuTrackRecord>> MavuMusicOperations::musicLibraryTracks() {
  auto loading = musicLibrary();
  const QJsonObject library = co_await std::move(loading);
  QList<MavuTrackRecord> tracks;
  for (const QJsonObject& track : asRecords(library.value(QLatin1String("tracks"))))
    tracks.append(MavuTrackRecord(track));
  co_return tracks;
}

// The reply is awaited but dropped, so success means no more than that the request did not throw.
// A caller that needs the new state has to fetch it, as MavuMusicPlayer::publishTrack does with a
// refresh.
QCoro::Task<void> MavuMusicOperations::musicAction(MavuOrderedObject body) {
  auto pending = _api.request(QStringLiteral("POST"), kAction, {}, body);
  co_await std::move(pending);
}

// The id is taken by value because the coroutine can outlive the caller's expression; a reference
// to a temporary would dangle after the first wait.
QCoro::Task<QJsonObject> MavuMusicOperations::musicStream(QString trackId) {
  const MavuOrderedObject body{{QStringLiteral("action"), QStringLiteral("stream")},
                               {QStringLiteral("id"), trackId}};
  auto pending = _api.request(QStringLiteral("POST"), kAction, {}, body);
  co_return dataMap(co_await std::move(pending));
}

QCoro::Task<QUrl> MavuMusicOperations::musicStreamUrl(QString trackId) {
  auto streaming = musicStream(std::move(trackId));
  const QJsonObject stream = co_await std::move(streaming);
  // Strict mode rejects a stray percent sign, which Qt's tolerant mode would encode as %25, so a
  // damaged address comes out invalid instead of altered.
  co_return QUrl(mavuValueText(stream.value(QLatin1String("download_url"))), QUrl::StrictMode);
}

// The title decides the shape of the message. Without one, the device goes out with an explicit
// null title and nothing else; the artist and the track id are sent only beside a title.
QCoro::Task<void> MavuMusicOperations::setMusicPresence(MavuMusicPresence presence) {
  MavuOrderedObject music{{QStringLiteral("device"), presence.device},
                          {QStringLiteral("title"), presence.title ? QJsonValue(*presence.title)
                                                                   : QJsonValue(QJsonValue::Null)}};
  if (presence.title) {
    music.insert(QStringLiteral("artist"), presence.artist.value_or(QString()));
    if (presence.trackId) {
      // The id goes through musicTrackId first. When that gives an empty text the key is left out,
      // so the server gets no empty id.
      const QString trackId = MavuActivityStatus::musicTrackId(*presence.trackId);
      if (!trackId.isEmpty()) music.insert(QStringLiteral("track_id"), trackId);
    }
  }
  MavuOrderedObject body;
  body.insert(QStringLiteral("music_presence"), music);
  auto pending =
      _api.request(QStringLiteral("POST"), QStringLiteral("mavu/profile/activity"), {}, body);
  const QJsonObject answer = co_await std::move(pending);
  const QJsonValue data = answer.value(QStringLiteral("data"));
  // A reply without an error is not enough: `music_presence` must be the boolean true. QJsonValue
  // compares the type too, so the number 1 or the text "true" counts as not confirmed.
  if (!data.isObject() ||
      data.toObject().value(QStringLiteral("music_presence")) != QJsonValue(true)) {
    throw failure(QStringLiteral("Сервер не подтвердил трансляцию музыки"));
  }
}

QCoro::Task<QJsonObject> MavuMusicOperations::musicLyrics(QString trackId,
                                                          MavuLyricsOptions options) {
  MavuOrderedObject body{{QStringLiteral("action"), QStringLiteral("lyrics")},
                         {QStringLiteral("id"), trackId},
                         {QStringLiteral("generate"), options.generate}};
  // Optional keys appear only when they are set: without a language the key is absent, and `retry`
  // is either true or missing, not false.
  if (options.language) body.insert(QStringLiteral("language"), *options.language);
  if (options.retry) body.insert(QStringLiteral("retry"), true);
  auto pending = _api.request(QStringLiteral("POST"), kAction, {}, body);
  co_return dataMap(co_await std::move(pending));
}

// Makes the same request as musicLyrics and differs only in how the answer is read, so both take
// the same options.
QCoro::Task<MavuSourceWords> MavuMusicOperations::musicLyricsWords(QString trackId,
                                                                   MavuLyricsOptions options) {
  auto asking = musicLyrics(std::move(trackId), std::move(options));
  co_return MavuSourceWords::fromData(co_await std::move(asking));
}

// Sends one request and does not poll. A caller that wants to follow the mix has to ask again.
QCoro::Task<QJsonObject> MavuMusicOperations::musicKaraokeMix(QString trackId, bool generate) {
  const MavuOrderedObject body{{QStringLiteral("action"), QStringLiteral("karaoke_mix")},
                               {QStringLiteral("id"), trackId},
                               {QStringLiteral("generate"), generate},
                               {QStringLiteral("smooth"), true}};
  auto pending = _api.request(QStringLiteral("POST"), kAction, {}, body);
  co_return dataMap(co_await std::move(pending));
}

// Reads the state once; watching a job move on means calling this repeatedly.
QCoro::Task<MavuSongStudioSnapshot> MavuMusicOperations::musicStudioJobs() {
  const MavuOrderedObject body{{QStringLiteral("action"), QStringLiteral("song_jobs")}};
  auto pending = _api.request(QStringLiteral("POST"), kAction, {}, body);
  co_return MavuSongStudioSnapshot::fromData(dataMap(co_await std::move(pending)));
}

// One body serves both orders: `lyricsOnly` changes the action alone, and the remaining fields are
// filled in the same way for a text and for a whole song.
QCoro::Task<MavuSongJob> MavuMusicOperations::createMusicStudioSong(MavuStudioSongRequest song) {
  MavuOrderedObject body{
      {QStringLiteral("action"),
       song.lyricsOnly ? QStringLiteral("song_lyrics") : QStringLiteral("song_generate")},
      {QStringLiteral("id"), song.id},
      {QStringLiteral("title"), song.title},
      {QStringLiteral("prompt"), song.prompt},
      {QStringLiteral("lyrics"), song.lyrics},
      {QStringLiteral("duration"), song.duration},
      {QStringLiteral("language"), song.language},
      {QStringLiteral("instrumental"), song.instrumental},
      {QStringLiteral("style"), song.style},
      {QStringLiteral("voice"), song.voice},
      {QStringLiteral("variants"), song.variants}};
  // The source and remix fields are optional, and an unset one leaves its key out, so a plain song
  // carries none of them. A field that is set goes out even when its value is false, zero or an
  // empty text.
  if (song.sourceId) body.insert(QStringLiteral("source_id"), *song.sourceId);
  if (song.remixMode) body.insert(QStringLiteral("remix_mode"), *song.remixMode);
  if (song.sourceStrength) body.insert(QStringLiteral("source_strength"), *song.sourceStrength);
  if (song.remixLyrics) body.insert(QStringLiteral("remix_lyrics"), *song.remixLyrics);
  if (song.keepOriginalVocals) {
    body.insert(QStringLiteral("keep_original_vocals"), *song.keepOriginalVocals);
  }
  auto pending = _api.request(QStringLiteral("POST"), kAction, {}, body);
  co_return MavuSongJob(dataMap(co_await std::move(pending)));
}

// The id here is the job's, not a track's, although both travel under the key `id`.
QCoro::Task<MavuSongJob> MavuMusicOperations::cancelMusicStudioJob(QString jobId) {
  const MavuOrderedObject body{{QStringLiteral("action"), QStringLiteral("song_cancel")},
                               {QStringLiteral("id"), jobId}};
  auto pending = _api.request(QStringLiteral("POST"), kAction, {}, body);
  co_return MavuSongJob(dataMap(co_await std::move(pending)));
}

// The type is declared as audio/mpeg whatever the name ends with, so the caller must pass MP3
// data. The bytes are moved on to the client rather than copied.
QCoro::Task<QString> MavuMusicOperations::uploadMusicFile(QByteArray bytes, QString fileName) {
  MavuUploadOptions options;
  options.kind = QStringLiteral("music");
  auto uploading = _api.uploadPrivateFile(std::move(bytes), QStringLiteral("audio/mpeg"),
                                          std::move(fileName), std::move(options));
  const QJsonObject stored = co_await std::move(uploading);
  co_return mavuValueText(stored.value(QLatin1String("id")));
}
