/*
 * Talks to the Jamendo catalogue over HTTPS: finds tracks, downloads one for import and keeps
 * cover pictures on disk. Each request goes through fetch() with limits for its kind and a test of
 * the reply's head that decides whether the body is read. Search and import report failure by
 * throwing MavuApiException, while a cover that cannot be had gives an empty result. The methods
 * change no member, and take what they need from the object before their first wait, so calls can
 * overlap. File work runs on worker threads.
 */
#include "services/music/jamendo_music_api.h"

#include "base/mavu_build_settings.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <exception>
#include <functional>
#include <stdexcept>
#include <utility>

#include "base/mavu_private_files.h"
#include "services/cinema/mavu_cinema_fetch.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/gateway/mavu_http_client.h"
#include "services/gateway/mavu_json.h"
#include "services/music/mavu_music_file_writer.h"

using namespace std::chrono_literals;

namespace {

const QString kBadReply = QStringLiteral("Jamendo вернул некорректный ответ");
const QString kOverImportLimit = QStringLiteral("Трек превышает лимит импорта MAVU (25 МБ)");
// Lower bounds in bytes. A fresh cover needs 256, but a kept one is reused only above 1024, so a
// 600-byte cover is stored and returned, then fetched again next time.
constexpr qint64 kSmallestTrack = 1024;
constexpr qint64 kSmallestCover = 256;
constexpr qint64 kKeptCover = 1024;

// The phases of each kind of call: the TCP attempt, opening the request
// (with TLS), sending it and receiving the head, and between two pieces of
// the body.
MavuCinemaFetchLimits searchLimits() {
  // The body has no limit of its own: a reply that stalls is given as long
  // between two pieces as it had for its head.
  return {.connect = 12s,
          .response = 25s,
          .betweenPieces = 25s,
          .cap = JamendoMusicApi::kSearchLimit,
          .overLimit = kBadReply,
          .open = 15s};
}

// Only the silence between two pieces is bounded, not the whole transfer: a slow track goes on as
// long as something arrives every 60 seconds. The initialisers have to follow the order of the
// struct's fields, hence open at the end.
MavuCinemaFetchLimits downloadLimits() {
  return {.connect = 15s,
          .response = 30s,
          .betweenPieces = 60s,
          .cap = JamendoMusicApi::kImportLimit,
          .overLimit = kOverImportLimit,
          .open = 20s};
}

MavuCinemaFetchLimits coverLimits() {
  return {.connect = 10s,
          .response = 20s,
          .betweenPieces = 20s,
          .cap = JamendoMusicApi::kCoverLimit,
          .overLimit = QStringLiteral("Обложка слишком большая"),
          .open = 12s};
}

// The statuses that downloadForImport() follows. Others of the 3xx range, such as 304, end there
// as an HTTP error.
bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The transport's own words for a failed exchange, as the caller shows them.
[[noreturn]] void failTransport(const std::exception& error) {
  throw MavuApiException(QString::fromUtf8(error.what()));
}

// The arguments are taken by value because they have to live in the coroutine while it is
// suspended; a reference to a caller's temporary could dangle.
QCoro::Task<MavuCinemaFetched> fetch(MavuHttpClient* http, QUrl url, MavuCinemaFetchLimits limits,
                                     std::function<bool(const MavuCinemaFetched&)> readBody,
                                     QList<std::pair<QByteArray, QByteArray>> headers = {}) {
  // Callers may hold the client through a QPointer, so it can have become null by the time of a
  // later request, for example after a redirect.
  if (!http) throw MavuApiException(QStringLiteral("Клиент сети недоступен"));
  MavuHttpRequest request;
  request.url = std::move(url);
  request.headers = std::move(headers);
  auto fetching =
      mavuCinemaFetch(*http, std::move(request), std::move(limits), std::move(readBody));
  co_return co_await std::move(fetching);
}

// All or nothing: "123" comes back unchanged, "12a" and "../1" give an empty string. The id
// becomes part of a file name, so nothing but ASCII digits may pass; QChar::isDigit() would also
// accept digits of other scripts.
QString digitsOnly(const QString& id) {
  if (id.isEmpty()) return {};
  for (const QChar c : id) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return {};
  }
  return id;
}

// The artwork file to reuse, or none; creates the folder (a folder that
// cannot be made fails the write that follows). On a worker.
std::optional<QString> keptArtwork(const QString& folder, const QString& path) {
  mavuMakePrivateFolder(folder);
  const QFileInfo kept(path);
  // The size is tested as well as the existence, so that an empty or stunted file is fetched again
  // instead of being shown.
  if (kept.isFile() && kept.size() > kKeptCover) return path;
  return std::nullopt;
}

// The page's covers and an import's may cache one track's cover at once.
bool writeArtwork(const QString& path, const QByteArray& bytes) {
  return MavuMusicFileWriter::writeAtomically(path, bytes, MavuMusicFileWriter::Sibling::Unique);
}

}  // namespace

QString JamendoMusicApiOptions::defaultClientId() { return mavuBuildSettings().jamendoClientId; }

QString JamendoMusicApiOptions::defaultHost() { return mavuBuildSettings().jamendoHost; }

// QUrl lowers the scheme while parsing, so "HTTPS" passes too. The host is required only on
// demand: search() and the covers ask for the scheme alone, an import for both.
bool jamendoIsHttps(const QString& link, bool needHost) {
  const QUrl url(link, QUrl::StrictMode);
  return url.isValid() && url.scheme() == QLatin1String("https") &&
         (!needHost || !url.host().isEmpty());
}

JamendoMusicApi::JamendoMusicApi(MavuHttpClient& http, JamendoMusicApiOptions options)
    : _http(&http), _options(std::move(options)) {}

// An id of nothing but spaces counts as none, in step with search(), which sends it trimmed.
bool JamendoMusicApi::isConfigured() const { return !_options.clientId.trimmed().isEmpty(); }

// The id goes into the name unchecked; fetchArtwork() passes it through digitsOnly() first.
QString JamendoMusicApi::artworkPath(const QString& id) const {
  return QDir(_options.artworkFolder).filePath(QStringLiteral("jamendo_") + id + ".jpg");
}

QCoro::Task<QList<JamendoTrack>> JamendoMusicApi::search(QString query) const {
  // Without a client id the search finds nothing and sends nothing; it is not an error.
  if (!isConfigured()) co_return QList<JamendoTrack>{};
  // The parameters in the catalogue's documented order, each value encoded
  // whole, so that a search text cannot add or change a parameter.
  const std::pair<const char*, QString> parameters[] = {
      {"client_id", _options.clientId.trimmed()},
      {"format", QStringLiteral("json")},
      {"limit", QStringLiteral("40")},
      {"search", query.trimmed()},
      {"type", QStringLiteral("single albumtrack")},
      {"audioformat", QStringLiteral("mp32")},
      {"imagesize", QStringLiteral("300")},
  };
  QByteArray encoded;
  for (const auto& [name, value] : parameters) {
    if (!encoded.isEmpty()) encoded += '&';
    // A search for "a&b=c" is sent as a%26b%3Dc and stays one value; the space in the type becomes
    // %20.
    encoded += QByteArray(name) + '=' + QUrl::toPercentEncoding(value);
  }
  QUrl url(QStringLiteral("https://") + _options.host);
  url.setPath(QStringLiteral("/v3.0/tracks/"));
  url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);

  MavuCinemaFetched reply;
  try {
    auto fetching = fetch(_http, url, searchLimits(),
                          [](const MavuCinemaFetched& head) { return head.status == 200; },
                          {{"accept", "application/json"}});
    reply = co_await std::move(fetching);
  } catch (const MavuApiException&) {
    // Already in the form callers expect, so it passes unchanged; other exceptions are turned into
    // that form below.
    throw;
  } catch (const std::exception& error) {
    failTransport(error);
  }
  if (reply.status != 200) {
    throw MavuApiException(QStringLiteral("Jamendo вернул HTTP ") + QString::number(reply.status));
  }
  // Stateless: a sequence cut off at the end of the body is malformed too.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(reply.body);
  if (utf8.hasError()) throw MavuApiException(kBadReply);
  // The raw bytes are let go before parsing, so that a large reply is not held in memory as bytes
  // and as text together.
  reply.body.clear();
  QJsonValue decoded;
  try {
    auto decoding = decodeMavuJson(std::move(text));
    decoded = co_await std::move(decoding);
  } catch (const MavuFormatException&) {
    throw MavuApiException(kBadReply);
  }
  const QJsonObject body = decoded.toObject();
  const QJsonValue headers = body.value(QLatin1String("headers"));
  const QJsonValue results = body.value(QLatin1String("results"));
  // toObject() gives an empty object for any other kind of value, so the kinds are tested
  // explicitly: a reply without a results array is a failure, not an empty search.
  if (!decoded.isObject() || !headers.isObject() || !results.isArray()) {
    throw MavuApiException(kBadReply);
  }
  // The catalogue can refuse a request inside an HTTP 200 reply. A missing status, or one that is
  // not a string, counts as a refusal too.
  if (headers.toObject().value(QLatin1String("status")) != QJsonValue(QStringLiteral("success"))) {
    const QString message = mavuPresentValueText(headers.toObject(), QLatin1String("error_message"))
                                .value_or(QString());
    throw MavuApiException(message.trimmed().isEmpty() ? QStringLiteral("Ошибка Jamendo API")
                                                       : message);
  }
  QList<JamendoTrack> tracks;
  for (const QJsonObject& item : asRecords(results)) {
    JamendoTrack track = JamendoTrack::read(item);
    // A record without an id or an HTTPS audio link is left out instead of failing the search, so
    // fewer tracks may come back than were sent; their order is kept.
    if (track.id.isEmpty() || !jamendoIsHttps(track.audio)) continue;
    tracks.append(std::move(track));
  }
  co_return tracks;
}

QCoro::Task<QByteArray> JamendoMusicApi::downloadForImport(JamendoTrack track) const {
  // Permission is tested before the link, so a track that may not be downloaded causes no request
  // even when it carries one.
  if (track.provider != QLatin1String("jamendo") || !track.downloadAllowed) {
    throw MavuApiException(QStringLiteral("Jamendo не разрешил загрузку этого трека"));
  }
  const QString link = track.downloadUrl;
  if (!jamendoIsHttps(link, true)) {
    throw MavuApiException(QStringLiteral("Нет ссылки для импорта этого трека"));
  }
  const QPointer<MavuHttpClient> http = _http;
  QUrl current(link, QUrl::StrictMode);
  int redirects = 0;
  // One request per turn: a redirect moves current on and repeats, and anything else returns or
  // throws. The count is tested before it grows, so at most kMaxRedirects + 1 requests are made.
  for (;;) {
    MavuCinemaFetched reply;
    try {
      // Redirect and refused bodies are not read: the connection is this
      // call's own and closes with it.
      auto fetching = fetch(http, current, downloadLimits(), [](const MavuCinemaFetched& head) {
        return head.status == 200 && head.declaredLength <= kImportLimit;
      });
      reply = co_await std::move(fetching);
    } catch (const MavuApiException&) {
      throw;
    } catch (const std::exception& error) {
      failTransport(error);
    }
    if (isRedirect(reply.status)) {
      // With several Location headers the target is ambiguous, so none of them is followed.
      if (reply.locations > 1) {
        throw MavuApiException(QStringLiteral("Некорректное перенаправление Jamendo"));
      }
      const QString location = QString::fromUtf8(reply.location).trimmed();
      if (redirects >= kMaxRedirects || location.isEmpty()) {
        throw MavuApiException(QStringLiteral("Некорректное перенаправление Jamendo"));
      }
      // Location may be relative: "/b.mp3" keeps the current scheme and host. The result is tested
      // anew on each hop, so a redirect cannot lead from HTTPS to plain HTTP.
      const QUrl next = current.resolved(QUrl(location));
      if (!next.isValid() || next.scheme() != QLatin1String("https") || next.host().isEmpty()) {
        throw MavuApiException(QStringLiteral("Ожидалась HTTPS-ссылка"));
      }
      current = next;
      ++redirects;
      continue;
    }
    if (reply.status != 200) {
      throw MavuApiException(QStringLiteral("Не удалось скачать трек (HTTP %1)").arg(reply.status));
    }
    // Has to come before the test of the body's size: a body declared too long was never read, and
    // would otherwise be reported as an empty file.
    if (reply.declaredLength > kImportLimit) throw MavuApiException(kOverImportLimit);
    if (reply.body.size() < kSmallestTrack) {
      throw MavuApiException(QStringLiteral("Jamendo вернул пустой файл"));
    }
    co_return std::move(reply.body);
  }
}

// A missing cover must not fail whatever needs the track, so errors are logged and become an empty
// result.
QCoro::Task<std::optional<QString>> JamendoMusicApi::cacheArtwork(JamendoTrack track) const {
  try {
    auto fetching = fetchArtwork(std::move(track));
    co_return co_await std::move(fetching);
  } catch (const MavuApiException& error) {
    qDebug().noquote() << "Jamendo artwork cache failed: " + error.message();
  } catch (const std::exception& error) {
    qDebug().noquote() << "Jamendo artwork cache failed: " + QString::fromUtf8(error.what());
  }
  co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> JamendoMusicApi::fetchArtwork(JamendoTrack track) const {
  const QString cover = track.cover;
  const QString id = digitsOnly(track.id);
  if (!jamendoIsHttps(cover) || id.isEmpty()) co_return std::nullopt;
  // Client, folder and path are copied before the first wait, so nothing after it reads this
  // object's members.
  const QPointer<MavuHttpClient> http = _http;
  const QString folder = _options.artworkFolder;
  const QString path = artworkPath(id);
  QFuture<std::optional<QString>> looking = QtConcurrent::run(keptArtwork, folder, path);
  const std::optional<QString> kept = co_await std::move(looking);
  // A kept cover is returned without any request; the track's cover link is not compared, so a
  // changed picture under the same id goes unnoticed.
  if (kept) co_return kept;

  auto fetching =
      fetch(http, QUrl(cover, QUrl::StrictMode), coverLimits(), [](const MavuCinemaFetched& head) {
        return head.status == 200 && head.declaredLength <= kCoverLimit;
      });
  MavuCinemaFetched reply = co_await std::move(fetching);
  // A refused, oversized or tiny cover gives an empty result without a log entry; only exceptions
  // are logged, by cacheArtwork().
  if (reply.status != 200 || reply.declaredLength > kCoverLimit) co_return std::nullopt;
  if (reply.body.size() < kSmallestCover) co_return std::nullopt;
  // Written beside and renamed over the older file: a cover cut off by a
  // crash is never taken for a whole one.
  QFuture<bool> writing = QtConcurrent::run(writeArtwork, path, std::move(reply.body));
  // Thrown for cacheArtwork() to log; the path is returned only once the file is in place.
  if (!co_await std::move(writing)) throw std::runtime_error("the cover could not be written");
  co_return path;
}
