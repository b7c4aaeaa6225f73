/*
 * Turns loosely typed JSON comment records into ids, names, counts and reply lists, with a
 * fallback for a nameless author or a missing reply list. The search has two entries:
 * matchesComment lowers the record's fields and hands them to matchesLoweredComment, which does
 * the comparing, so a list that keeps lowered texts gets the same result without lowering them
 * again.
 */
#include "services/feed/mavu_comment_rules.h"

#include <QtCore/QJsonArray>
#include <QtCore/QRegularExpression>

#include "services/feed/mavu_feed_rules.h"

namespace mavu::feed {

QString commentId(const QJsonObject& comment) {
  return text(comment.value(QLatin1String("comment_id")));
}

QString commentAuthorName(const QJsonObject& comment) {
  const QString name = text(comment.value(QLatin1String("author_name")));
  return name.isEmpty() ? QStringLiteral("Пользователь") : name;
}

qint64 replyCount(const QJsonObject& comment) {
  return number(comment.value(QLatin1String("replies_count")));
}

// Items that are not objects are skipped, so [{…}, null, {…}] gives two replies, and the size need
// not equal replyCount.
QList<QJsonObject> commentReplies(const QJsonObject& comment) {
  QList<QJsonObject> replies;
  const QJsonValue value = comment.value(QLatin1String("replies"));
  if (!value.isArray()) return replies;
  for (const QJsonValue& item : value.toArray()) {
    if (item.isObject()) replies.append(item.toObject());
  }
  return replies;
}

bool matchesComment(const QJsonObject& comment, const QString& query) {
  if (query.isEmpty()) return true;
  // The raw author_name is searched, not commentAuthorName, so typing the placeholder name does
  // not find nameless comments.
  return matchesLoweredComment(text(comment.value(QLatin1String("author_name"))).toLower(),
                               text(comment.value(QLatin1String("text"))).toLower(), query);
}

bool matchesLoweredComment(const QString& authorLower, const QString& textLower,
                           const QString& query) {
  return query.isEmpty() || authorLower.contains(query) || textLower.contains(query);
}

bool hasLetter(const QString& text) {
  // Digits, punctuation and emoji are not letters: "123 !" gives false, "5 км" gives true.
  static const QRegularExpression letter(QStringLiteral("\\p{L}"),
                                         QRegularExpression::UseUnicodePropertiesOption);
  return letter.match(text).hasMatch();
}

const QList<MavuTranslationLanguage>& translationLanguages() {
  // Built on first use and kept until the program ends, so the returned reference stays valid.
  static const QList<MavuTranslationLanguage> languages = {
      {QStringLiteral("Russian"), QStringLiteral("Русский")},
      {QStringLiteral("Kazakh"), QStringLiteral("Қазақша")},
      {QStringLiteral("English"), QStringLiteral("English")},
      {QStringLiteral("Ukrainian"), QStringLiteral("Українська")},
      {QStringLiteral("Turkish"), QStringLiteral("Türkçe")},
      {QStringLiteral("German"), QStringLiteral("Deutsch")},
      {QStringLiteral("French"), QStringLiteral("Français")},
      {QStringLiteral("Spanish"), QStringLiteral("Español")},
      {QStringLiteral("Chinese"), QStringLiteral("中文")},
      {QStringLiteral("Japanese"), QStringLiteral("日本語")},
      {QStringLiteral("Korean"), QStringLiteral("한국어")},
      {QStringLiteral("Arabic"), QStringLiteral("العربية")},
  };
  return languages;
}

}  // namespace mavu::feed
