// The Jamendo music catalogue, asked directly over HTTPS (not through the
// service's gateway): free tracks by search, the bytes of a track whose
// licence allows download, and a local copy of a track's cover. Holds no
// state beyond its settings, so a copy can outlive the screen that made it.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

#include "services/music/jamendo_track.h"

class MavuHttpClient;

struct JamendoMusicApiOptions {
  // The catalogue's client id: the build setting JAMENDO_CLIENT_ID.
  QString clientId = defaultClientId();
  // Host, with a port when not 443: the build setting MAVU_JAMENDO_HOST.
  QString host = defaultHost();
  // Where covers are kept: `artwork` in the music library's folder.
  QString artworkFolder;

  static QString defaultClientId();
  static QString defaultHost();
};

class JamendoMusicApi {
 public:
  static constexpr qint64 kImportLimit = qint64(25) << 20;
  static constexpr qint64 kCoverLimit = qint64(2) << 20;
  // A search reply larger than this is refused as malformed.
  static constexpr qint64 kSearchLimit = qint64(4) << 20;
  static constexpr int kMaxRedirects = 5;

  // Every call has a connection of its own on `http`, closed when it ends.
  JamendoMusicApi(MavuHttpClient& http, JamendoMusicApiOptions options);

  bool isConfigured() const;
  const JamendoMusicApiOptions& options() const { return _options; }

  // Free tracks matching `query` (trimmed; may be empty), in the reply's
  // order; none without a request when not configured. Fails with
  // MavuApiException.
  QCoro::Task<QList<JamendoTrack>> search(QString query) const;
  // The bytes of a track that may be imported. Fails with MavuApiException.
  QCoro::Task<QByteArray> downloadForImport(JamendoTrack track) const;
  // The calls read nothing of this object after their first wait: the
  // object may go while they run.
  //
  // The cover's local file, fetched when not kept yet; none on any failure.
  QCoro::Task<std::optional<QString>> cacheArtwork(JamendoTrack track) const;

  // Where a track's cover is kept, by its catalogue id.
  QString artworkPath(const QString& id) const;

 private:
  QCoro::Task<std::optional<QString>> fetchArtwork(JamendoTrack track) const;

  QPointer<MavuHttpClient> _http;
  JamendoMusicApiOptions _options;
};

// The scheme is https (and, when `needHost`, a host is named).
bool jamendoIsHttps(const QString& link, bool needHost = false);
