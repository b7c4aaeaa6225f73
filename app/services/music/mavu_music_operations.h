#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "services/gateway/mavu_json.h"
#include "services/music/mavu_music_types.h"
#include "services/music/mavu_song_studio_snapshot.h"
#include "services/music/mavu_source_words.h"
#include "services/music/mavu_track_record.h"

class MavuApi;

// Music operations: the library and its actions, streams, the broadcast of
// what is playing, lyrics, karaoke mixes and the music studio's song jobs.
// A view over the client: make it where it is needed and keep it until the
// tasks it returned have finished.
class MavuMusicOperations {
 public:
  explicit MavuMusicOperations(MavuApi& api) : _api(api) {}

  QCoro::Task<QJsonObject> musicLibrary();
  // The library's `tracks` as records, in its order.
  QCoro::Task<QList<MavuTrackRecord>> musicLibraryTracks();
  // The body goes out unchanged; it holds its own `action`.
  QCoro::Task<void> musicAction(MavuOrderedObject body);
  QCoro::Task<QJsonObject> musicStream(QString trackId);
  // The stream's `download_url` read strictly; invalid when it gives none.
  QCoro::Task<QUrl> musicStreamUrl(QString trackId);
  QCoro::Task<void> setMusicPresence(MavuMusicPresence presence);
  QCoro::Task<QJsonObject> musicLyrics(QString trackId, MavuLyricsOptions options = {});
  // The same answer read as a source song's words.
  QCoro::Task<MavuSourceWords> musicLyricsWords(QString trackId, MavuLyricsOptions options = {});
  QCoro::Task<QJsonObject> musicKaraokeMix(QString trackId, bool generate);
  // One snapshot of the studio: worker state, the user's jobs, settings.
  QCoro::Task<MavuSongStudioSnapshot> musicStudioJobs();
  // The order's answer is the new job; a cancel's the job in its new state.
  QCoro::Task<MavuSongJob> createMusicStudioSong(MavuStudioSongRequest song);
  QCoro::Task<MavuSongJob> cancelMusicStudioJob(QString jobId);
  // Stores an MP3 as a private file of the kind "music"; gives the stored
  // file's id as text (empty when the reply names none).
  QCoro::Task<QString> uploadMusicFile(QByteArray bytes, QString fileName);

 private:
  MavuApi& _api;
};
