/*
 * Builds a title's cast from loosely shaped JSON. from() reads one person out of a string or an
 * object, leaving missing or mistyped fields empty, and fromMovie() joins two lists of such
 * people. nameKey() serves as a person's identity there, so differences in case, blanks or "ё" do
 * not produce a second card.
 */
#include "services/cinema/mavu_cinema_actor.h"

#include <QDate>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include "services/cinema/mavu_cinema_pictures.h"

namespace {

QString trimmedStringOf(const QJsonObject& record, const char* key) {
  const QJsonValue value = record.value(QLatin1String(key));
  return value.isString() ? value.toString().trimmed() : QString();
}

// A visible character can span several QChars, such as a surrogate pair or a letter with a
// combining accent, and cutting after one QChar would split it.
QString firstGrapheme(const QString& word) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
  const qsizetype end = finder.toNextBoundary();
  return end > 0 ? word.left(end) : word;
}

}  // namespace

MavuCinemaActor MavuCinemaActor::from(const QJsonValue& value) {
  MavuCinemaActor actor;
  // Any other kind of value leaves the actor empty, and fromMovie() skips it for its missing name.
  if (value.isString()) {
    actor.name = value.toString().trimmed();
  } else if (value.isObject()) {
    const QJsonObject record = value.toObject();
    actor.name = trimmedStringOf(record, "name");
    actor.biography = trimmedStringOf(record, "biography");
    actor.birthday = trimmedStringOf(record, "birthday");
    actor.placeOfBirth = trimmedStringOf(record, "place_of_birth");
    actor.profileUrl = mavuCinemaPoster(trimmedStringOf(record, "profile_url"));
  }
  return actor;
}

QString MavuCinemaActor::nameKey(const QString& name) {
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  QString key = name.toLower();
  // Runs after lower casing, so a capital "Ё" is caught too.
  key.replace(QChar(u'ё'), QChar(u'е'));
  key.replace(blanks, QStringLiteral(" "));
  return key.trimmed();
}

QList<MavuCinemaActor> MavuCinemaActor::fromMovie(const QJsonObject& detail) {
  QList<MavuCinemaActor> table;
  QList<QString> tableKeys;
  const QJsonValue actors = detail.value(QLatin1String("actors"));
  if (actors.isArray()) {
    for (const QJsonValue& item : actors.toArray()) {
      MavuCinemaActor actor = from(item);
      if (actor.name.isEmpty()) continue;
      const QString key = nameKey(actor.name);
      if (tableKeys.contains(key)) continue;
      tableKeys.append(key);
      table.append(std::move(actor));
    }
  }
  QJsonArray stars;
  const QJsonValue starsValue = detail.value(QLatin1String("stars"));
  if (starsValue.isArray()) {
    stars = starsValue.toArray();
  } else if (starsValue.isString()) {
    // The parts keep their blanks here; from() trims them, and empty ones are dropped below.
    for (const QString& part : starsValue.toString().split(QLatin1Char(','))) stars.append(part);
  }
  QList<MavuCinemaActor> cast;
  QList<QString> castKeys;
  for (const QJsonValue& item : stars) {
    MavuCinemaActor star = from(item);
    if (star.name.isEmpty()) continue;
    const QString key = nameKey(star.name);
    if (castKeys.contains(key)) continue;
    castKeys.append(key);
    const qsizetype at = tableKeys.indexOf(key);
    if (at >= 0) {
      // Taking the record out leaves in the table just the people not named so far, who are
      // appended at the end. tableKeys must lose the same index, or later lookups would hit the
      // wrong record. Records A, B, C with stars "C, D" give C, D, A, B.
      cast.append(table.takeAt(at));
      tableKeys.removeAt(at);
    } else {
      cast.append(std::move(star));
    }
  }
  cast.append(table);
  return cast;
}

bool MavuCinemaActor::hasBirthday() const {
  const QDate date = QDate::fromString(birthday, QStringLiteral("yyyy-MM-dd"));
  return date.isValid() && date.toString(QStringLiteral("yyyy-MM-dd")) == birthday;
}

QString MavuCinemaActor::initials() const {
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  const QStringList words = name.split(blanks, Qt::SkipEmptyParts);
  QString initials;
  for (qsizetype i = 0; i < words.size() && i < 2; ++i) initials += firstGrapheme(words.at(i));
  return initials.toUpper();
}
