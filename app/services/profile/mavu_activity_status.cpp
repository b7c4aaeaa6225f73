/*
 * Parses an activity status from JSON and decides what may be shown of it. from() is the entry: it
 * checks the kind, then reads either a custom text or the label, icon and track fields, each
 * through its own check. A bad kind or custom text rejects the status, while a bad optional field
 * is only left out. title() then picks the text to show, and equality and hashing are built on
 * that same title.
 */
#include "services/profile/mavu_activity_status.h"
#include "services/gateway/mavu_patterns.h"

#include <QHashFunctions>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace {

const QRegularExpression& kindPattern() {
  // A lower-case letter and up to 23 more characters, 24 in all: "a1_b" fits, "1a" does not.
  static const QRegularExpression pattern =
      mavuWholePattern(QStringLiteral("[a-z][a-z0-9_]{0,23}"));
  return pattern;
}

const QRegularExpression& invalidText() {
  // Control characters, tabs and line breaks among them, and the Unicode line and paragraph
  // separators.
  static const QRegularExpression pattern(
      QStringLiteral("[\\x{0000}-\\x{001f}\\x{007f}-\\x{009f}\\x{2028}\\x{2029}]"));
  return pattern;
}

// Counts code points, not UTF-16 units: an emoji outside the basic plane is 1 here but 2 in
// size().
qsizetype codePoints(const QString& text) { return text.toUcs4().size(); }

// Cutting by code points cannot split a surrogate pair, as left() could.
QString firstCodePoints(const QString& text, qsizetype count) {
  const QList<uint> points = text.toUcs4();
  if (points.size() <= count) return text;
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), count);
}

}  // namespace

// The limit of 60 includes outer spaces, so from() trims before it asks.
bool MavuActivityStatus::validText(const QString& text) {
  if (text.trimmed().isEmpty()) return false;
  return codePoints(text) <= 60 && !text.contains(invalidText());
}

QString MavuActivityStatus::musicField(const QJsonValue& value) {
  if (!value.isString()) return {};
  QString text = value.toString();
  // Replaces what validText() would refuse, and does so before trimming: "A\nB\n" becomes "A B",
  // with no space left at the end.
  text.replace(invalidText(), QStringLiteral(" "));
  return firstCodePoints(text.trimmed(), 120);
}

QString MavuActivityStatus::musicTrackId(const QJsonValue& value) {
  static const QRegularExpression pattern = mavuWholePattern(QStringLiteral("[a-f0-9]{32}"));
  if (!value.isString()) return {};
  const QString text = value.toString();
  return pattern.match(text).hasMatch() ? text : QString();
}

// Accepts one form of address only: https on the site's own host, the fixed path and a single `id`
// of 64 hex digits. Anything else gives an empty string.
QString MavuActivityStatus::musicCover(const QJsonValue& value, const QString& siteHost) {
  static const QRegularExpression idPattern = mavuWholePattern(QStringLiteral("[a-f0-9]{64}"));
  if (!value.isString()) return {};
  const QString text = value.toString();
  if (text.size() > 300) return {};
  const QUrl url(text, QUrl::StrictMode);
  // QUrl gives the host in lower case, so `siteHost` is lowered to match. An empty `siteHost`
  // refuses every cover.
  if (!url.isValid() || url.scheme() != QLatin1String("https") || siteHost.isEmpty() ||
      url.host() != siteHost.toLower()) {
    return {};
  }
  // port() is -1 only when the address names no port, so even an explicit 443 is refused.
  if (!url.userInfo().isEmpty() || url.port() != -1 || url.hasFragment()) return {};
  if (url.path() != QLatin1String("/mavu_gateway/music_art.php")) return {};
  const QUrlQuery query(url);
  const auto items = query.queryItems(QUrl::FullyDecoded);
  if (items.size() != 1 || items.first().first != QLatin1String("id") ||
      !idPattern.match(items.first().second).hasMatch()) {
    return {};
  }
  return url.toString(QUrl::FullyEncoded);
}

QString MavuActivityStatus::builtInTitle(const QString& kind) {
  static const QHash<QString, QString> titles = {
      {QStringLiteral("walking"), QStringLiteral("Гуляю")},
      {QStringLiteral("music"), QStringLiteral("Слушаю музыку")},
      {QStringLiteral("work"), QStringLiteral("Работаю")},
      {QStringLiteral("study"), QStringLiteral("Учусь")},
      {QStringLiteral("coffee"), QStringLiteral("Пью кофе")},
      {QStringLiteral("movie"), QStringLiteral("Смотрю кино")},
      {QStringLiteral("game"), QStringLiteral("Играю")},
      {QStringLiteral("rest"), QStringLiteral("Отдыхаю")},
      {QStringLiteral("travel"), QStringLiteral("В дороге")},
  };
  // An unknown kind gives an empty string, on which the last check of from() relies.
  return titles.value(kind);
}

std::optional<MavuActivityStatus> MavuActivityStatus::from(const QJsonValue& value,
                                                           const QString& siteHost) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject object = value.toObject();
  const QJsonValue kind = object.value(QStringLiteral("kind"));
  if (!kind.isString() || !kindPattern().match(kind.toString()).hasMatch()) return std::nullopt;

  MavuActivityStatus status;
  status._kind = kind.toString();
  if (status.isCustom()) {
    const QJsonValue text = object.value(QStringLiteral("text"));
    if (!text.isString() || !validText(text.toString().trimmed())) return std::nullopt;
    status._text = text.toString().trimmed();
    return status;
  }

  const QJsonValue label = object.value(QStringLiteral("label"));
  if (label.isString() && validText(label.toString().trimmed())) {
    status._label = label.toString().trimmed();
  }
  const QJsonValue icon = object.value(QStringLiteral("icon"));
  if (icon.isString() && codePoints(icon.toString()) <= 16 &&
      !icon.toString().contains(invalidText())) {
    status._icon = icon.toString();
  }
  if (status.isMusicBroadcast()) {
    status._trackTitle = musicField(object.value(QStringLiteral("track_title")));
    status._trackArtist = musicField(object.value(QStringLiteral("track_artist")));
    status._trackId = musicTrackId(object.value(QStringLiteral("track_id")));
    status._trackCover = musicCover(object.value(QStringLiteral("track_cover")), siteHost);
  }
  // Has to follow the reading of the label and track, as title() draws on them. "walking" without
  // a label passes through its built-in title; an unlisted kind with neither label nor track title
  // is refused.
  if (status.title().isEmpty()) return std::nullopt;
  return status;
}

QString MavuActivityStatus::title() const {
  if (isCustom()) return _text;
  // The track outranks the label, giving "Song · Band", or "Song" without an artist. An artist
  // without a track title is not shown.
  if (isMusicBroadcast() && !_trackTitle.isEmpty()) {
    return _trackArtist.isEmpty() ? _trackTitle
                                  : _trackTitle + QStringLiteral(" · ") + _trackArtist;
  }
  if (!_label.isEmpty()) return _label;
  return builtInTitle(_kind);
}

// Compares title() in place of the label: "walking" labelled "Гуляю" equals "walking" with no
// label.
bool MavuActivityStatus::operator==(const MavuActivityStatus& other) const {
  return _kind == other._kind && _text == other._text && title() == other.title() &&
         _icon == other._icon && _trackTitle == other._trackTitle &&
         _trackArtist == other._trackArtist && _trackId == other._trackId &&
         _trackCover == other._trackCover;
}

// Hashes the same values that operator== compares, so equal statuses hash alike. A field added to
// one must be considered for the other; hashing the raw label would break the match.
size_t qHash(const MavuActivityStatus& status, size_t seed) {
  return qHashMulti(seed, status.kind(), status.text(), status.title(), status.icon(),
                    status.trackTitle(), status.trackArtist(), status.trackId(),
                    status.trackCover());
}
