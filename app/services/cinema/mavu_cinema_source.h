// The playable sources of a title as the playback reply names them: the
// stream address rule, quality renditions, dubs and the choosable sources.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// One quality rendition or dub address.
struct CinemaRendition {
  QString label;
  QString url;
  bool operator==(const CinemaRendition&) const = default;
};

// One dub (voice-over): its main address and its quality renditions.
struct CinemaDub {
  CinemaRendition rendition;
  QList<CinemaRendition> renditions;
  bool operator==(const CinemaDub&) const = default;

  // The further dubs of `source_status.voices`.
  static QList<CinemaDub> fromJson(const QJsonValue& value);
};

// An https address with a host, no user info and no fragment.
bool mavuCinemaStreamAddress(const QString& address);

// The renditions of a list, by first appearance of each address.
QList<CinemaRendition> cinemaRenditions(const QJsonValue& value);

// The fields of one playback reply the player keeps.
struct MavuCinemaPlayback {
  QString url;
  QString kind;
  QString provider;
  QString activeSource;
  // Choosable sources (id, label) in reply order.
  QList<QPair<QString, QString>> sources;
  bool managed = false;
  qint64 checkedAt = 0;
  bool refreshPending = false;
  QString translation;
  QList<QJsonObject> audioTracks;
  // The default dub first.
  QList<CinemaDub> dubs;

  static MavuCinemaPlayback read(const QJsonObject& reply);
};

// The episode offered after the one that plays (the reply's `next_episode`).
struct MavuNextEpisode {
  qint64 id = 0;
  QString title;
  qint64 season = 0;
  qint64 number = 0;
  QString seriesTitle;
  // An https address, or empty.
  QString still;
  bool operator==(const MavuNextEpisode&) const = default;

  // None unless id, season and number are positive and id is not `currentId`.
  static std::optional<MavuNextEpisode> from(const QJsonValue& value, qint64 currentId);
  // "Сезон 1 · Серия 3".
  QString positionLabel() const;
  // The series title (when there is one) and the position label.
  QString episodeLabel() const;
};
