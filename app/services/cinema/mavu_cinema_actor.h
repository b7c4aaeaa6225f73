// The cast of a title: actor records and leading names read leniently from
// the title detail, one card per person.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

struct MavuCinemaActor {
  QString name;
  // Kept only as an https address with a host and no user info.
  QString profileUrl;
  QString biography;
  QString birthday;
  QString placeOfBirth;

  // An actor record, or a plain name.
  static MavuCinemaActor from(const QJsonValue& value);
  // The leading names (`stars`) first, each as its `actors` record when one
  // matches, then the remaining records; one per person.
  static QList<MavuCinemaActor> fromMovie(const QJsonObject& detail);
  // Same person: lower case, "ё" as "е", white space runs as one blank.
  static QString nameKey(const QString& name);

  // The birthday when it is a real date written exactly as yyyy-MM-dd.
  bool hasBirthday() const;
  // The first user-perceived character of each of the first two words.
  QString initials() const;

  bool operator==(const MavuCinemaActor&) const = default;
};
