/*
 * Decides which links belong to the configured host, turns a player link into the address of its
 * master playlist, and reads from that playlist the 480p rendition and the subtitles. The
 * configured host is one shared value that each check reads afresh, so it has to be set before
 * links are judged. A link goes through vidoraHlsSource(), the resulting address through
 * vidoraRenditions(), which fetches the text and parses it. References found in the text pass the
 * same address checks before they are handed out.
 */
#include "services/cinema/mavu_vidora.h"

#include "base/mavu_build_settings.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QUrlQuery>

#include <stdexcept>

#include "services/cinema/mavu_cinema_fetch.h"

namespace {

// 262144 bytes, or 256 KiB; it bounds the length the server declares and is also the cap given to
// the fetch.
constexpr qint64 kPlaylistCap = 262144;
constexpr int kSubtitleLines = 32;

// The build's settings until something configures another host.
MavuVidoraHost& host() {
  // Built on the first call, so the build settings are read then; configure() afterwards
  // overwrites this same object, and references from current() see the new values.
  static MavuVidoraHost configured{mavuBuildSettings().vidoraDomain,
                                   mavuBuildSettings().vidoraPort};
  return configured;
}

// port(443) fills in 443 for an address without a port. With 443 configured, both the bare form
// and ":443" pass; with 8443 the address has to name 8443 itself.
bool plainHttps(const QUrl& url) {
  return url.isValid() && url.scheme() == QLatin1String("https") &&
         url.port(443) == MavuVidoraHost::current().port && url.userInfo().isEmpty() &&
         !url.hasFragment() && !url.host().isEmpty();
}

QString domain() { return MavuVidoraHost::current().domain.toLower(); }

QUrl onDomain(const QString& path) {
  QUrl url;
  url.setScheme(QStringLiteral("https"));
  url.setHost(domain());
  if (MavuVidoraHost::current().port != 443) url.setPort(MavuVidoraHost::current().port);
  url.setPath(path);
  return url;
}

// The attributes of a tag line: NAME=value pairs, quoted values taken
// without their quotes; a repeated name keeps its last value.
QHash<QString, QString> attributes(const QString& list) {
  // The quoted alternative is tried first, so a comma inside quotes does not end the value:
  // NAME="A, B",URI="x" gives the pairs NAME = A, B and URI = x.
  static const QRegularExpression pair(QStringLiteral("(?:^|,)([A-Z-]+)=(\"[^\"]*\"|[^,]*)"));
  QHash<QString, QString> out;
  for (auto it = pair.globalMatch(list); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    QString value = match.captured(2);
    // At least two characters are needed, so a value that is a single quote mark is not cut; an
    // unclosed quote stays in the value.
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
      value = value.mid(1, value.size() - 2);
    out.insert(match.captured(1), value);
  }
  return out;
}

}  // namespace

const MavuVidoraHost& MavuVidoraHost::current() { return host(); }

void MavuVidoraHost::configure(MavuVidoraHost value) { host() = std::move(value); }

// Judges the host name alone, without scheme, port or path; vidoraHlsSource() adds those checks
// through plainHttps().
bool isVidoraLink(const QUrl& url) {
  const QString name = url.host().toLower();
  return !name.isEmpty() && (name == domain() || name == QLatin1String("www.") + domain());
}

std::optional<QUrl> vidoraHlsSource(const QUrl& url) {
  if (!plainHttps(url) || !isVidoraLink(url)) return std::nullopt;
  static const QRegularExpression master(QStringLiteral("^/[A-Za-z0-9_-]{1,128}/master\\.m3u8$"));
  static const QRegularExpression player(QStringLiteral("^/(?:embed/)?([A-Za-z0-9_-]{1,128})/?$"));
  static const QRegularExpression number(QStringLiteral("^[0-9]{1,7}$"));
  const QString path = url.path();
  if (master.match(path).hasMatch()) return url;
  const QRegularExpressionMatch id = player.match(path);
  if (!id.hasMatch()) return std::nullopt;
  QUrl out = onDomain(QLatin1Char('/') + id.captured(1) + QStringLiteral("/master.m3u8"));
  const QUrlQuery given(url);
  QUrlQuery query;
  // Just these two keys survive, and just as one to seven digits; seek=1m is dropped while the
  // link itself stays valid.
  for (const QString& key : {QStringLiteral("seek"), QStringLiteral("duration")}) {
    const QString value = given.queryItemValue(key);
    if (number.match(value).hasMatch()) query.addQueryItem(key, value);
  }
  if (!query.isEmpty()) out.setQuery(query);
  return out;
}

std::optional<QUrl> vidoraRenditionUri(const QUrl& master, const QString& reference) {
  const QUrl relative(reference);
  if (!relative.isValid()) return std::nullopt;
  // Resolved before it is checked, so a relative reference takes scheme, host and port from the
  // master, and an absolute one has to meet the same conditions by itself.
  const QUrl url = master.resolved(relative);
  const QString name = url.host().toLower();
  // The dot before the domain matters: cdn.vidora.example passes, notvidora.example does not.
  if (!plainHttps(url) || !(name == domain() || name.endsWith(QLatin1Char('.') + domain())))
    return std::nullopt;
  return url;
}

VidoraRenditions parseVidoraRenditions(const QUrl& master, const QString& text) {
  static const QRegularExpression breaks(QStringLiteral("\\r\\n|\\r|\\n"));
  // The height has to end at a comma or the end of the line, so 854x480 matches and 854x4800 does
  // not.
  static const QRegularExpression height480(QStringLiteral("(?:[:,])RESOLUTION=[0-9]+x480(?:,|$)"));
  const QStringList lines = text.split(breaks);
  VidoraRenditions out;
  // Stops at the first 480p entry with a usable reference; an entry whose reference is refused
  // leaves video480 empty and the search goes on.
  for (qsizetype i = 0; i < lines.size() && !out.video480; ++i) {
    if (!lines[i].startsWith(QLatin1String("#EXT-X-STREAM-INF:")) ||
        !height480.match(lines[i]).hasMatch())
      continue;
    // The reference is the next line that is neither empty nor a tag.
    for (qsizetype j = i + 1; j < lines.size(); ++j) {
      const QString reference = lines[j].trimmed();
      if (reference.isEmpty() || reference.startsWith(QLatin1Char('#'))) continue;
      const std::optional<QUrl> resolved = vidoraRenditionUri(master, reference);
      if (resolved && resolved->path().endsWith(QLatin1String(".m3u8"))) out.video480 = resolved;
      break;
    }
  }
  QSet<QString> taken;
  int read = 0;
  for (const QString& line : lines) {
    if (!line.startsWith(QLatin1String("#EXT-X-MEDIA:"))) continue;
    // Counts each media tag, audio ones too, so the limit bounds the tags read and not the
    // subtitles kept; the 33rd tag ends the loop.
    if (++read > kSubtitleLines) break;
    // 13 is the length of "#EXT-X-MEDIA:", which leaves the attribute list.
    const QHash<QString, QString> values = attributes(line.mid(13));
    if (values.value(QStringLiteral("TYPE")) != QLatin1String("SUBTITLES") ||
        !values.contains(QStringLiteral("URI")))
      continue;
    const std::optional<QUrl> uri = vidoraRenditionUri(master, values.value(QStringLiteral("URI")));
    if (!uri || !(uri->path().endsWith(QLatin1String(".m3u8")) ||
                  uri->path().endsWith(QLatin1String(".vtt"))))
      continue;
    // Two tags with the same address give one subtitle, with the language and title of the first.
    const QString key = uri->toString(QUrl::FullyEncoded);
    if (taken.contains(key)) continue;
    taken.insert(key);
    VidoraSubtitle subtitle;
    subtitle.uri = *uri;
    // Asking contains() keeps an absent attribute (no value) apart from LANGUAGE="" (an empty
    // text).
    if (values.contains(QStringLiteral("LANGUAGE")))
      subtitle.language = values.value(QStringLiteral("LANGUAGE"));
    if (values.contains(QStringLiteral("NAME")))
      subtitle.title = values.value(QStringLiteral("NAME"));
    out.subtitles.append(subtitle);
  }
  return out;
}

QCoro::Task<QString> readVidoraPlaylist(MavuHttpClient& client, QUrl url) {
  MavuHttpRequest request;
  request.url = std::move(url);
  MavuCinemaFetchLimits limits{.connect = std::chrono::seconds(5),
                               .response = std::chrono::seconds(8),
                               .betweenPieces = std::chrono::seconds(8),
                               .cap = kPlaylistCap,
                               .overLimit = QStringLiteral("Vidora playlist exceeds the limit")};
  // Handed to the fetch and asked again of its result below, so an answer with another status or
  // too great a declared length ends in the exception.
  const auto wanted = [](const MavuCinemaFetched& head) {
    return head.status == 200 && head.declaredLength <= kPlaylistCap;
  };
  auto fetching = mavuCinemaFetch(client, std::move(request), std::move(limits), wanted);
  const MavuCinemaFetched fetched = co_await std::move(fetching);
  if (!wanted(fetched)) throw std::runtime_error("Vidora playlist unavailable");
  co_return QString::fromUtf8(fetched.body);
}

// The master is taken by value because it is needed again after the wait, as the base for the
// references.
QCoro::Task<VidoraRenditions> vidoraRenditions(MavuHttpClient& client, QUrl master) {
  try {
    auto reading = readVidoraPlaylist(client, master);
    const QString text = co_await std::move(reading);
    co_return parseVidoraRenditions(master, text);
  } catch (...) {
    co_return VidoraRenditions{};
  }
}
