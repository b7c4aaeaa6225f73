#include "screens/messenger/chat_message_rules.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <array>

#include "services/gateway/mavu_answer_readers.h"
#include "services/messenger/mavu_chat_message_presentation.h"

using mavu::operations::isActivityId;
using mavu::operations::parseInteger;
using mavu::operations::textForm;

namespace {

bool containsAny(const QString& text, std::initializer_list<const char*> parts) {
  for (const char* part : parts) {
    if (text.contains(QLatin1String(part))) return true;
  }
  return false;
}

bool truthy(const QJsonValue& value) {
  return value == QJsonValue(true) || value == QJsonValue(1) || value == QJsonValue("1");
}

QString readAuthorId(const QJsonObject& message) {
  for (const char* key : {"user_id", "author_id", "from_user_id"}) {
    const QJsonValue value = message.value(QLatin1String(key));
    if (!value.isUndefined() && !value.isNull()) return textForm(value).trimmed();
  }
  return {};
}

std::optional<QString> asUserId(const QJsonValue& value) {
  if (value.isObject()) {
    const QJsonObject map = value.toObject();
    if (map.contains(QLatin1String("user_id")))
      return asUserId(map.value(QLatin1String("user_id")));
    return asUserId(map.value(QLatin1String("id")));
  }
  if (value.isArray() || value.isUndefined() || value.isNull()) return std::nullopt;
  const QString text = textForm(value).trimmed();
  if (!ChatMessageRules::usableId(text)) return std::nullopt;
  return text;
}

}  // namespace

const QList<ChatFilter>& ChatMessageRules::filters() {
  static const QList<ChatFilter> all = {ChatFilter::all,   ChatFilter::text,    ChatFilter::image,
                                        ChatFilter::video, ChatFilter::voice,   ChatFilter::music,
                                        ChatFilter::file,  ChatFilter::sticker, ChatFilter::links};
  return all;
}

QString ChatMessageRules::filterLabel(ChatFilter filter) {
  switch (filter) {
    case ChatFilter::all:
      return QStringLiteral("Все");
    case ChatFilter::text:
      return QStringLiteral("Текст");
    case ChatFilter::image:
      return QStringLiteral("Фото");
    case ChatFilter::video:
      return QStringLiteral("Видео");
    case ChatFilter::voice:
      return QStringLiteral("Голосовые");
    case ChatFilter::music:
      return QStringLiteral("Музыка");
    case ChatFilter::file:
      return QStringLiteral("Файлы");
    case ChatFilter::sticker:
      return QStringLiteral("Стикеры");
    case ChatFilter::links:
      return QStringLiteral("Ссылки");
  }
  return {};
}

bool ChatMessageRules::matchesFilter(const QJsonObject& message, ChatFilter filter) {
  if (filter == ChatFilter::all) return true;
  const QString body = MavuChatMessages::body(message);
  const QString upper = body.toUpper();
  switch (filter) {
    case ChatFilter::all:
      return true;
    case ChatFilter::text: {
      static const QRegularExpression marker(QStringLiteral(
          R"(\[MAVU:(VOICE|CIRCLE|IMAGE|VIDEO|DOCUMENT|FILE|GRAFFITI|MUSIC|STICKER):|:STK-)"));
      return !marker.match(upper).hasMatch();
    }
    case ChatFilter::image:
      return containsAny(upper, {"[MAVU:IMAGE:", "[MAVU:GRAFFITI:"});
    case ChatFilter::video:
      return containsAny(upper, {"[MAVU:VIDEO:", "[MAVU:CIRCLE:"});
    case ChatFilter::voice:
      return upper.contains(QLatin1String("[MAVU:VOICE:"));
    case ChatFilter::music:
      return upper.contains(QLatin1String("[MAVU:MUSIC:"));
    case ChatFilter::file:
      return containsAny(upper, {"[MAVU:DOCUMENT:", "[MAVU:FILE:"});
    case ChatFilter::sticker:
      return containsAny(upper, {":STK-", "[MAVU:STICKER:"});
    case ChatFilter::links:
      return !MavuMessengerPlus::webLinks(body).isEmpty();
  }
  return false;
}

bool ChatMessageRules::matchesSearch(const QJsonObject& message, const QString& query) {
  const QString body = MavuChatMessages::body(message);
  if (body.toLower().contains(query)) return true;
  if (MavuMessengerPlus::preview(body).text.toLower().contains(query)) return true;
  for (const auto& attachment : MavuMessengerPlus::attachments(body)) {
    if (MavuMessengerPlus::attachmentLabel(attachment.kind).text.toLower().contains(query)) {
      return true;
    }
  }
  return false;
}

QList<QPair<MavuChatReaction, int>> ChatMessageRules::reactionCounts(const QJsonObject& message) {
  const std::optional<MavuChatReaction> own =
      mavuChatReactionFromWire(message.value(QLatin1String("i_reaction")).toString());
  const QJsonValue reactions = message.value(QLatin1String("reactions"));
  QList<QPair<MavuChatReaction, int>> out;
  for (int i = 0; i <= int(MavuChatReaction::angry); ++i) {
    const auto reaction = MavuChatReaction(i);
    int count = 0;
    if (reactions.isObject()) {
      const QJsonValue entry = reactions.toObject().value(mavuChatReactionName(reaction));
      count = int(qBound<qint64>(0, parseInteger(textForm(entry)).value_or(0), qint64(1) << 30));
    }
    if (own == reaction) count = qMax(count, 1);
    out.append({reaction, count});
  }
  return out;
}

QString ChatMessageRules::reactionEmoji(MavuChatReaction reaction) {
  static const std::array<QString, 7> emoji = {
      QStringLiteral("❤️"), QStringLiteral("👍"), QStringLiteral("😂"), QStringLiteral("🎉"),
      QStringLiteral("😮"),      QStringLiteral("😢"), QStringLiteral("😡")};
  return emoji.at(std::size_t(reaction));
}

bool ChatMessageRules::sameSender(const QJsonObject& a, bool aMine, const QJsonObject& b,
                                  bool bMine) {
  if (aMine != bMine) return false;
  if (aMine) return true;
  return sameSender(readAuthorId(a), aMine, readAuthorId(b), bMine);
}

QString ChatMessageRules::authorId(const QJsonObject& message) { return readAuthorId(message); }

bool ChatMessageRules::sameSender(const QString& aAuthor, bool aMine, const QString& bAuthor,
                                  bool bMine) {
  if (aMine != bMine) return false;
  if (aMine) return true;
  return !aAuthor.isEmpty() && aAuthor == bAuthor;
}

bool ChatMessageRules::closeInTime(const QJsonObject& a, const QJsonObject& b) {
  const auto seconds = [](const QJsonObject& message) -> std::optional<qint64> {
    const auto date = MavuChatMessagePresentation::date(message);
    if (!date) return std::nullopt;
    return date->toSecsSinceEpoch();
  };
  return closeInTime(seconds(a), seconds(b));
}

bool ChatMessageRules::closeInTime(std::optional<qint64> first, std::optional<qint64> second) {
  if (!first || !second) return false;
  return qAbs(*second - *first) / 60 < kGroupMinutes;
}

QString ChatMessageRules::dayLabel(const QDateTime& date, const QDate& today) {
  const QDate day = date.toLocalTime().date();
  const qint64 difference = day.daysTo(today);
  if (difference == 0) return QStringLiteral("Сегодня");
  if (difference == 1) return QStringLiteral("Вчера");
  return day.toString(QStringLiteral("dd.MM.yyyy"));
}

QString ChatMessageRules::time(const QJsonObject& message) {
  const auto date = MavuChatMessagePresentation::date(message);
  return date ? date->toLocalTime().toString(QStringLiteral("HH:mm")) : QString();
}

QList<ChatHighlight> ChatMessageRules::highlights(const QString& text, const QString& query) {
  QList<ChatHighlight> out;
  if (query.isEmpty() || query.size() > kHighlightQueryMax || text.size() > kHighlightTextMax) {
    return out;
  }
  qsizetype from = 0;
  while (out.size() < kHighlightsShown) {
    const qsizetype at = text.indexOf(query, from, Qt::CaseInsensitive);
    if (at < 0) break;
    out.append({at, query.size()});
    from = at + query.size();
  }
  return out;
}

QString ChatMessageRules::replyQuote(const QString& body) {
  static const QRegularExpression blanks(QStringLiteral(R"(\s+)"));
  QString quote = MavuMessengerPlus::preview(body).text;
  quote.replace(blanks, QStringLiteral(" "));
  quote = quote.trimmed();
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, quote);
  int count = 0;
  while (graphemes.toNextBoundary() >= 0) {
    if (++count == kQuoteGraphemes) {
      const qsizetype end = graphemes.position();
      if (end < quote.size()) return quote.left(end) + QStringLiteral("…");
      break;
    }
  }
  return quote;
}

QString ChatMessageRules::forwardText(const QString& sourceTitle, const QString& text) {
  return QStringLiteral("↪ Переслано из «") + sourceTitle + QStringLiteral("»:\n") + text;
}

bool ChatMessageRules::usableId(const QString& text) { return isActivityId(text); }

bool ChatMessageRules::isGroupConversation(const QJsonObject& conversation) {
  if (truthy(conversation.value(QLatin1String("multiple_recipients")))) return true;
  const QString node = textForm(conversation.value(QLatin1String("node_id"))).trimmed();
  if (!node.isEmpty() && node != QLatin1String("0")) return true;
  const QJsonValue recipients = conversation.value(QLatin1String("recipients"));
  return recipients.isArray() && recipients.toArray().size() >= 2;
}

std::optional<QString> mavuConversationPeerId(const QJsonObject& conversation,
                                              const std::optional<QString>& ownId) {
  // A group has no single peer: ringing whichever member comes first would
  // call a stranger.
  if (ChatMessageRules::isGroupConversation(conversation)) return std::nullopt;
  QList<QJsonValue> candidates;
  for (const char* key :
       {"other_user_id", "peer_id", "recipient_id", "to_user_id", "receiver_id", "user_id",
        "sender_id", "from_user_id", "peer", "recipient", "user", "participant"}) {
    candidates.append(conversation.value(QLatin1String(key)));
  }
  const QJsonValue participants = conversation.value(QLatin1String("participants"));
  if (participants.isArray()) {
    for (const QJsonValue& member : participants.toArray()) candidates.append(member);
  }
  for (const QJsonValue& candidate : candidates) {
    const std::optional<QString> id = asUserId(candidate);
    if (id && (!ownId || *id != *ownId)) return id;
  }
  return std::nullopt;
}
