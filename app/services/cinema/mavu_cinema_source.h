// The playable sources of a title as the playback reply names them: the
// stream address rule, quality renditions, dubs and the choosable sources.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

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
