// The Jamendo catalogue as the stand-in serves it on jamendo.localhost (the
// same port, a name of its own on the certificate): the track search with
// its `headers` and `results`, downloads that redirect, and the bytes the
// client's limits are tried on.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include "mavu_test_gateway.h"
#include "media_player/mavu_test_clip.h"
#include "routes.h"

namespace {

QByteArray compactJson(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Bytes that are not text: a long track or cover stands in for its sound.
QByteArray filler(qint64 size) {
  // The bytes may start uninitialized because the loop writes every one of them.
  QByteArray bytes(size, Qt::Uninitialized);
  char* data = bytes.data();
  // The values depend on the position alone, so two bodies of the same size are equal: 0, 13, 26
  // and so on up to 247 at i = 19, then 260 % 251 = 9. The pattern repeats after 251 bytes.
  for (qint64 i = 0; i < size; ++i) data[i] = static_cast<char>(i * 13 % 251);
  return bytes;
}

MavuBytesReply jsonReply(int status, const QJsonObject& body) {
  MavuBytesReply reply;
  reply.status = status;
  reply.body = compactJson(body);
  reply.headers = {{"Content-Type", "application/json; charset=utf-8"}};
  return reply;
}

// The location is sent as given, so the caller decides between a relative address, as the hops
// use, and an absolute one.
MavuBytesReply redirectTo(const QByteArray& location) {
  MavuBytesReply reply;
  reply.status = 302;
  reply.headers = {{"Location", location}};
  reply.body = "<html><body>Moved</body></html>";
  return reply;
}

// The whole Host value is compared, port included. Each route here asks this first, so the same
// path requested under another name of the gateway gets a 404.
bool onJamendoHost(MavuTestGateway& gateway, const MavuGatewayCall& call) {
  return call.headers.value("host") == mavuJamendoHost(gateway).toUtf8();
}

MavuBytesReply notFound() {
  MavuBytesReply reply;
  reply.status = 404;
  reply.body = "<html><body><h1>404 Not Found</h1></body></html>";
  return reply;
}

// The words are looked for as one phrase, in any letter case: "polar nights" finds an album, but
// "lumen polar" finds nothing although both words occur in one track. No words match every track,
// and a track without an album is simply tried on its other two keys.
bool matches(const QJsonObject& track, const QString& words) {
  if (words.isEmpty()) return true;
  for (const char* key : {"name", "artist_name", "album_name"}) {
    if (track.value(QLatin1String(key)).toString().contains(words, Qt::CaseInsensitive)) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Both the host check and the addresses in the demo tracks use this one string, so a link handed
// out here passes the check when it is followed.
QString mavuJamendoHost(const MavuTestGateway& gateway) {
  return QStringLiteral("jamendo.localhost:%1").arg(gateway.port());
}

// The handlers keep a reference to the gateway and read its state on each call, so tracks seeded
// after the registration are found too.
void registerJamendoRoutes(MavuTestGateway& gateway) {
  // The search: the tracks of the "jamendo" state whose name, artist or
  // album holds the words. The client id "revoked" is refused as the
  // catalogue refuses an unknown one.
  gateway.routeBytes(QStringLiteral("/v3.0/tracks/"), [&gateway](const MavuGatewayCall& call) {
    if (!onJamendoHost(gateway, call)) return notFound();
    const QString client = call.query.value(QLatin1String("client_id")).toString();
    // The refusal travels with HTTP status 200. A client has to read "status" and "code" in the
    // headers object to notice it.
    if (client.isEmpty() || client == QLatin1String("revoked")) {
      return jsonReply(
          200, {{"headers", QJsonObject{{"status", "failed"},
                                        {"code", 5},
                                        {"error_message", "Your credential is not authorized."},
                                        {"warnings", ""},
                                        {"results_count", 0}}},
                {"results", QJsonArray{}}});
    }
    const QString words = call.query.value(QLatin1String("search")).toString().trimmed();
    // A missing or unreadable limit becomes 0, which means no limit.
    const int limit = call.query.value(QLatin1String("limit")).toString().toInt();
    QJsonArray results;
    for (const QJsonValue& track :
         gateway.state(QStringLiteral("jamendo")).value(QLatin1String("tracks")).toArray()) {
      // The limit is tested before the match, so the loop ends once enough tracks are collected.
      // With limit 2 and four matches the answer holds two, and "results_count" says 2, not 4.
      if (limit > 0 && results.size() >= limit) break;
      if (matches(track.toObject(), words)) results.append(track);
    }
    return jsonReply(200, {{"headers", QJsonObject{{"status", "success"},
                                                   {"code", 0},
                                                   {"error_message", ""},
                                                   {"warnings", ""},
                                                   {"results_count", results.size()}}},
                           {"results", results}});
  });
  // `left` more redirects (each to a relative address on this host), then
  // `size` bytes (2,048 when not given).
  gateway.routeBytes(QStringLiteral("/jamendo/hop"), [&gateway](const MavuGatewayCall& call) {
    if (!onJamendoHost(gateway, call)) return notFound();
    // A missing `left` reads as 0 and gives the bytes at once. With left=2 the client follows two
    // redirects, to left=1 and then left=0, before it gets them.
    const int left = call.query.value(QLatin1String("left")).toString().toInt();
    const QString size = call.query.value(QLatin1String("size")).toString();
    if (left > 0) {
      // The size has to travel along with each hop, or the last one would fall back to 2,048
      // bytes.
      return redirectTo("/jamendo/hop?left=" + QByteArray::number(left - 1) +
                        (size.isEmpty() ? QByteArray() : "&size=" + size.toLatin1()));
    }
    MavuBytesReply reply;
    reply.body = filler(size.isEmpty() ? 2048 : size.toLongLong());
    reply.headers = {{"Content-Type", "audio/mpeg"}};
    return reply;
  });
  // A redirect away from HTTPS.
  gateway.routeBytes(QStringLiteral("/jamendo/insecure"), [&gateway](const MavuGatewayCall& call) {
    if (!onJamendoHost(gateway, call)) return notFound();
    // The address names the same host and port and changes only the scheme, so the scheme is all a
    // client has to refuse it by.
    return redirectTo("http://" + mavuJamendoHost(gateway).toUtf8() + "/jamendo/hop?left=0");
  });
  // `size` bytes with the status `status` (200), announcing `announce`
  // bytes, or no length at all for `announce=none`.
  gateway.routeBytes(QStringLiteral("/jamendo/bytes"), [&gateway](const MavuGatewayCall& call) {
    if (!onJamendoHost(gateway, call)) return notFound();
    MavuBytesReply reply;
    const QString status = call.query.value(QLatin1String("status")).toString();
    // Without a `status` the reply keeps the status it was built with.
    if (!status.isEmpty()) reply.status = status.toInt();
    // A missing size reads as 0 and gives an empty body.
    reply.body = filler(call.query.value(QLatin1String("size")).toString().toLongLong());
    const QString announce = call.query.value(QLatin1String("announce")).toString();
    // The announced length is set apart from the body: size=100 with announce=5000 claims 5,000
    // bytes for a body of 100. With no `announce` the field keeps its default.
    if (announce == QLatin1String("none")) {
      reply.declaredLength = -1;
    } else if (!announce.isEmpty()) {
      reply.declaredLength = announce.toLongLong();
    }
    return reply;
  });
}

// The port is written into the stored addresses, so the gateway must already have its port when
// this runs.
void seedJamendoDemoData(MavuTestGateway& gateway) {
  // The folder is static and lasts until the program ends, so seeding again reuses it. The gateway
  // is handed the files' contents, not their paths.
  static QTemporaryDir folder;
  const QString site = QStringLiteral("https://localhost:%1").arg(gateway.port());
  const QString jamendo = QStringLiteral("https://") + mavuJamendoHost(gateway);
  struct Demo {
    const char* id;
    const char* name;
    const char* artist;
    const char* album;
    int seconds;
    // When false, the track gets an empty download address and "audiodownload_allowed" false,
    // while its stream address stays.
    bool download;
  };
  // The set covers the cases a client has to tell apart: "Morning Tram" has no album, the third
  // track may not be downloaded, and two tracks share an artist and album.
  const Demo demos[] = {
      {"1886257", "Северное сияние", "Lumen Drift", "Polar Nights", 48, true},
      {"1886301", "Morning Tram", "Kavka Trio", "", 36, true},
      {"1886349", "Тёплый ветер", "Nadia Solnce", "Acoustic Roads", 42, false},
      {"1886412", "Night Swim", "Lumen Drift", "Polar Nights", 40, true},
      {"1886455", "Город после дождя", "Ostrova", "Asphalt", 45, true},
  };
  QJsonArray tracks;
  int hertz = 392;
  int pattern = 0;
  for (const Demo& demo : demos) {
    const QString id = QString::fromLatin1(demo.id);
    const QString tone = QDir(folder.path()).filePath(id + QStringLiteral(".mp3"));
    const QString cover = QDir(folder.path()).filePath(id + QStringLiteral(".jpg"));
    // The streams on the site's own name: the preview's player resolves
    // only that one.
    const QString stream = QStringLiteral("/jamendo/stream/") + id + QStringLiteral(".mp3");
    // If the tone cannot be made or read, nothing is served at the stream address, yet the track
    // is still listed with it. The cover below behaves the same way.
    if (mavu::test::makeTestTone(tone, demo.seconds, hertz)) {
      QFile file(tone);
      if (file.open(QIODevice::ReadOnly)) gateway.serveMedia(stream, file.readAll(), "audio/mpeg");
    }
    const QString picture = QStringLiteral("/jamendo/covers/") + id + QStringLiteral(".jpg");
    if (mavu::test::makeTestPhoto(cover, 300, 300, pattern)) {
      QFile file(cover);
      if (file.open(QIODevice::ReadOnly)) gateway.serveMedia(picture, file.readAll(), "image/jpeg");
    }
    // The pitch rises whether or not the tone was made, so a track keeps its own: 392, 447, 502,
    // 557 and 612 Hz.
    hertz += 55;
    pattern = (pattern + 1) % 18;
    QJsonObject track{{"id", id},
                      {"name", QString::fromUtf8(demo.name)},
                      {"duration", demo.seconds},
                      {"artist_name", QString::fromUtf8(demo.artist)},
                      {"image", jamendo + picture},
                      {"audio", site + stream},
                      {"audiodownload", demo.download ? site + stream : QString()},
                      {"audiodownload_allowed", demo.download},
                      {"license_ccurl", "https://creativecommons.org/licenses/by-sa/3.0/"},
                      {"shareurl", "https://www.jamendo.com/track/" + id}};
    // A track without an album lacks the key altogether instead of holding an empty string.
    if (demo.album[0] != '\0') track.insert("album_name", QString::fromUtf8(demo.album));
    tracks.append(track);
  }
  // The first download goes through a redirect of the catalogue's own.
  if (!tracks.isEmpty()) {
    // The array hands out a copy, so the changed track has to be put back with replace().
    QJsonObject first = tracks.at(0).toObject();
    first.insert("audiodownload",
                 jamendo + QStringLiteral("/jamendo/download/") + first.value("id").toString());
    tracks.replace(0, first);
    // The target is an absolute address on the site's own name, so following this download leads
    // from the catalogue's host to another one. The track's "audio" still points straight at the
    // stream.
    const QByteArray target = (site + QStringLiteral("/jamendo/stream/") +
                               first.value("id").toString() + QStringLiteral(".mp3"))
                                  .toUtf8();
    const QString via = QStringLiteral("/jamendo/download/") + first.value("id").toString();
    // The target is captured by value because the handler runs long after this function's locals
    // are gone.
    gateway.routeBytes(via, [&gateway, target](const MavuGatewayCall& call) {
      if (!onJamendoHost(gateway, call)) return notFound();
      return redirectTo(target);
    });
  }
  // Only the "tracks" key is replaced; other keys of the state stay. This comes last, after the
  // first track has its redirecting address.
  gateway.state(QStringLiteral("jamendo")).insert(QStringLiteral("tracks"), tracks);
}
