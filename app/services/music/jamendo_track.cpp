/*
 * Reads one item of a catalogue search reply into a JamendoTrack and writes a track out as a map.
 * The two are not inverses: read() looks for the reply's names, such as name and audiodownload,
 * while map() writes title and download_url, so its output cannot be given back to read().
 */
#include "services/music/jamendo_track.h"

#include "services/gateway/mavu_json.h"

JamendoTrack JamendoTrack::read(const QJsonObject& item) {
  JamendoTrack track;
  track.id = mavuPresentValueText(item, QLatin1String("id")).value_or(QString());
  track.title =
      mavuPresentValueText(item, QLatin1String("name")).value_or(QStringLiteral("Без названия"));
  track.artist = mavuPresentValueText(item, QLatin1String("artist_name")).value_or(QString());
  track.album = mavuPresentValueText(item, QLatin1String("album_name")).value_or(QString());
  track.cover = mavuPresentValueText(item, QLatin1String("image")).value_or(QString());
  // Tests for empty text and not just a missing field, so an image sent as "" falls back to the
  // album's picture too.
  if (track.cover.isEmpty()) {
    track.cover = mavuPresentValueText(item, QLatin1String("album_image")).value_or(QString());
  }
  track.audio = mavuPresentValueText(item, QLatin1String("audio")).value_or(QString());
  track.downloadUrl =
      mavuPresentValueText(item, QLatin1String("audiodownload")).value_or(QString());
  // Only a JSON true permits the download: a missing field, the text "true" and the number 1 all
  // leave it false.
  track.downloadAllowed = item.value(QLatin1String("audiodownload_allowed")) == QJsonValue(true);
  track.license = mavuPresentValueText(item, QLatin1String("license_ccurl")).value_or(QString());
  track.shareUrl = mavuPresentValueText(item, QLatin1String("shareurl")).value_or(QString());
  // Looked up with constFind so that a duration of null is kept as a value, while a missing one
  // stays unset and map() leaves its key out.
  const auto duration = item.constFind(QLatin1String("duration"));
  if (duration != item.constEnd()) track.duration = *duration;
  return track;
}

QJsonObject JamendoTrack::map() const {
  QJsonObject out{{QStringLiteral("id"), id},
                  {QStringLiteral("provider"), provider},
                  {QStringLiteral("title"), title},
                  {QStringLiteral("artist"), artist},
                  {QStringLiteral("album"), album},
                  {QStringLiteral("cover"), cover},
                  {QStringLiteral("audio"), audio},
                  {QStringLiteral("download_url"), downloadUrl},
                  {QStringLiteral("download_allowed"), downloadAllowed},
                  {QStringLiteral("license"), license},
                  {QStringLiteral("share_url"), shareUrl}};
  if (duration) out.insert(QStringLiteral("duration"), *duration);
  return out;
}
