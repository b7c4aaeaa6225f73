/*
 * Loosely typed JSON from a playback reply becomes the records the player works with. List entries
 * of the wrong shape are skipped, so one bad source, dub or rendition does not cost the others.
 * The reply's own address forms the first dub and the listed voices follow it, with renditions
 * going through one shared address rule. The next episode is read separately and is accepted or
 * refused as a whole.
 */
#include "services/cinema/mavu_cinema_source.h"

#include <QJsonArray>
#include <QSet>
#include <QUrl>

#include <cmath>

#include "services/gateway/mavu_answer_readers.h"

using mavu::operations::parseInteger;
using mavu::operations::textForm;

bool mavuCinemaStreamAddress(const QString& address) {
  const QUrl url(address, QUrl::StrictMode);
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() &&
         url.userInfo().isEmpty() && !url.hasFragment();
}

QList<CinemaRendition> cinemaRenditions(const QJsonValue& value) {
  QList<CinemaRendition> result;
  if (!value.isArray()) return result;
  QSet<QString> seen;
  for (const QJsonValue& item : value.toArray()) {
    if (!item.isObject()) continue;
    const QJsonObject entry = item.toObject();
    const QString url =
        entry.contains(QLatin1String("url")) ? textForm(entry.value(QLatin1String("url"))) : "";
    // Addresses are compared as exact text and the first one wins: the same address labelled
    // "720p" and later "HD" gives one rendition, "720p".
    if (!mavuCinemaStreamAddress(url) || seen.contains(url)) continue;
    seen.insert(url);
    const QString label = entry.contains(QLatin1String("label"))
                              ? textForm(entry.value(QLatin1String("label")))
                              : QString();
    result.append({label, url});
  }
  return result;
}

QList<CinemaDub> CinemaDub::fromJson(const QJsonValue& value) {
  QList<CinemaDub> result;
  if (!value.isArray()) return result;
  for (const QJsonValue& item : value.toArray()) {
    if (!item.isObject()) continue;
    // Wrapping the item in a one-element array puts the dub's own address through the rendition
    // rule, so the result has one entry or none. Unlike a rendition, a dub without a label is
    // dropped.
    const QList<CinemaRendition> own = cinemaRenditions(QJsonArray{item});
    if (own.isEmpty() || own.first().label.isEmpty()) continue;
    result.append(
        {own.first(), cinemaRenditions(item.toObject().value(QLatin1String("variants")))});
  }
  return result;
}

namespace {

// The fallback covers only a missing or null value; a value of another type still goes through the
// text conversion.
QString textOr(const QJsonObject& object, const char* key, const QString& fallback) {
  const QJsonValue value = object.value(QLatin1String(key));
  return value.isUndefined() || value.isNull() ? fallback : textForm(value);
}

}  // namespace

MavuCinemaPlayback MavuCinemaPlayback::read(const QJsonObject& reply) {
  MavuCinemaPlayback playback;
  playback.url = textOr(reply, "url", QString());
  playback.kind = textOr(reply, "kind", QString());
  playback.provider = textOr(reply, "provider", QString());
  playback.activeSource = textOr(reply, "active_source", QStringLiteral("main"));
  for (const QJsonValue& item : reply.value(QLatin1String("sources")).toArray()) {
    const QJsonObject source = item.toObject();
    if (!source.value(QLatin1String("id")).isString() ||
        !source.value(QLatin1String("label")).isString())
      continue;
    const QString id = source.value(QLatin1String("id")).toString();
    const QString label = source.value(QLatin1String("label")).toString();
    auto known = std::find_if(playback.sources.begin(), playback.sources.end(),
                              [&](const auto& entry) { return entry.first == id; });
    // A repeated id keeps its first place but takes the last label: a/One, b/Two, a/Three gives
    // a/Three, b/Two.
    if (known != playback.sources.end())
      known->second = label;
    else
      playback.sources.append({id, label});
  }
  const QJsonValue statusValue = reply.value(QLatin1String("source_status"));
  const QJsonObject status = statusValue.isObject() ? statusValue.toObject() : QJsonObject();
  // Only a JSON true counts; the number 1 or the text "true" leaves the flag off.
  playback.managed = status.value(QLatin1String("managed")) == QJsonValue(true);
  playback.checkedAt =
      status.contains(QLatin1String("checked_at"))
          ? parseInteger(textForm(status.value(QLatin1String("checked_at")))).value_or(0)
          : 0;
  playback.refreshPending = status.value(QLatin1String("refresh_pending")) == QJsonValue(true);
  playback.translation = textOr(status, "translation", QString());
  for (const QJsonValue& track : status.value(QLatin1String("audio_tracks")).toArray()) {
    if (track.isObject()) playback.audioTracks.append(track.toObject());
  }
  const QString defaultLabel =
      playback.translation.isEmpty() ? QString::fromUtf8("По умолчанию") : playback.translation;
  // Added unconditionally, so the list always has a first entry. Its address is the reply's own,
  // not passed through the stream address rule and possibly empty.
  playback.dubs.append(
      {{defaultLabel, playback.url}, cinemaRenditions(status.value(QLatin1String("variants")))});
  playback.dubs.append(CinemaDub::fromJson(status.value(QLatin1String("voices"))));
  return playback;
}

namespace {

// Returns 0 for whatever is not a whole number in range, which the caller treats as absent. The
// text " 7 " gives 7, while 2.5 is written as "2.5" and fails the integer parse.
qint64 parsedInteger(const QJsonValue& value) {
  QString text;
  if (value.isDouble()) {
    // Fixed notation is needed because the default form keeps six digits: 1234567 would become
    // "1.23457e+06" and fail to parse.
    text = QString::number(value.toDouble(), 'f', 0);
    if (value.toDouble() != std::floor(value.toDouble())) text = QString::number(value.toDouble());
  } else if (value.isString()) {
    text = value.toString();
  }
  bool ok = false;
  const qint64 number = text.trimmed().toLongLong(&ok);
  return ok ? number : 0;
}

}  // namespace

std::optional<MavuNextEpisode> MavuNextEpisode::from(const QJsonValue& value, qint64 currentId) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject record = value.toObject();
  MavuNextEpisode next;
  next.id = parsedInteger(record.value(QLatin1String("id")));
  next.season = parsedInteger(record.value(QLatin1String("season")));
  next.number = parsedInteger(record.value(QLatin1String("number")));
  // This also refuses missing or unreadable numbers, since they were read as 0.
  if (next.id <= 0 || next.id == currentId || next.season <= 0 || next.number <= 0)
    return std::nullopt;
  next.title = record.value(QLatin1String("title")).toString().trimmed();
  if (next.title.isEmpty()) next.title = QString::fromUtf8("Серия ") + QString::number(next.number);
  next.seriesTitle = record.value(QLatin1String("series_title")).toString().trimmed();
  const QString still = record.value(QLatin1String("still")).toString();
  // An unusable picture address only leaves the field empty; the episode is still offered.
  const QUrl address(still);
  if (address.isValid() && address.scheme() == QLatin1String("https") &&
      !address.authority().isEmpty())
    next.still = still;
  return next;
}

QString MavuNextEpisode::positionLabel() const {
  return QString::fromUtf8("Сезон ") + QString::number(season) + QString::fromUtf8(" · Серия ") +
         QString::number(number);
}

QString MavuNextEpisode::episodeLabel() const {
  return seriesTitle.isEmpty() ? positionLabel()
                               : seriesTitle + QString::fromUtf8(" · ") + positionLabel();
}
