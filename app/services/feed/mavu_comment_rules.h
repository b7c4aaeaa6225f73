// The reading rules of comment records shared by every comment list: ids,
// author names, reply counts, the search match, letters worth translating,
// and the languages a comment can be translated into.
#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

namespace mavu::feed {

// The text form of `comment_id`; lists compare, key and send ids as text.
QString commentId(const QJsonObject& comment);
// `author_name`, else "Пользователь".
QString commentAuthorName(const QJsonObject& comment);
// `replies_count` as a whole number (a number or its text), else 0.
qint64 replyCount(const QJsonObject& comment);
// The map items of `replies`; an empty list when it is no list.
QList<QJsonObject> commentReplies(const QJsonObject& comment);
// The author name (a missing one as empty text) or the text, lower-cased,
// contains the query, which arrives lower-cased; an empty query matches.
bool matchesComment(const QJsonObject& comment, const QString& query);
// The same over the author name and text lowered once beforehand.
bool matchesLoweredComment(const QString& authorLower, const QString& textLower,
                           const QString& query);
// At least one Unicode letter: only then is there something to translate.
bool hasLetter(const QString& text);

struct MavuTranslationLanguage {
  // The language name the translation service takes.
  QString key;
  QString name;
};
// The twelve languages in the picker's order.
const QList<MavuTranslationLanguage>& translationLanguages();

}  // namespace mavu::feed
