/*
 * Reads a shown message without keeping any state: which filter and search it matches, whether two
 * messages belong to one group, and how its day, time, reply quote and forwarded form are worded.
 * Attachments stand in the body as text markers such as "[MAVU:IMAGE:", so the filters are plain
 * text searches, while search and quotes also go through MavuMessengerPlus::preview(). The
 * pairwise tests come in two forms, where the one taking messages only reads the fields and passes
 * them to the one taking values, so a single rule decides both.
 */
#include "screens/messenger/chat_message_rules.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <array>

#include "services/gateway/mavu_answer_readers.h"
#include "services/gateway/mavu_patterns.h"
#include "services/messenger/mavu_chat_message_presentation.h"

using mavu::operations::isActivityId;

namespace {

// Case-sensitive, so callers pass an upper-cased text with upper-case parts. An empty list of
// parts gives false.
bool containsAny(const QString& text, std::initializer_list<const char*> parts) {
  for (const char* part : parts) {
    if (text.contains(QLatin1String(part))) return true;
  }
  return false;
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

// Markers are looked for in an upper-cased copy, so one written in lower case counts too; links
// are read from the original body, since upper-casing would alter an address. The filters overlap:
// a photo whose caption holds a web link passes both image and links.
bool ChatMessageRules::matchesFilter(const MavuShownMessage& message, ChatFilter filter) {
  if (filter == ChatFilter::all) return true;
  const QString& body = message.body;
  const QString upper = body.toUpper();
  switch (filter) {
    case ChatFilter::all:
      return true;
    case ChatFilter::text: {
      // Text is defined by what is absent, so a photo with a caption is not text. The pattern
      // names the same markers as the cases below; a marker added there must be added here too, or
      // its messages would pass as text as well.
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

// Only the message side is lowered here, so a query with a capital letter would find nothing. The
// raw body is searched along with its markers: "image" finds a body holding "[MAVU:IMAGE:". An
// empty query matches at once.
bool ChatMessageRules::matchesSearch(const MavuShownMessage& message, const QString& query) {
  const QString& body = message.body;
  if (body.toLower().contains(query)) return true;
  if (MavuMessengerPlus::preview(body).text.toLower().contains(query)) return true;
  for (const auto& attachment : MavuMessengerPlus::attachments(body)) {
    if (MavuMessengerPlus::attachmentLabel(attachment.kind).text.toLower().contains(query)) {
      return true;
    }
  }
  return false;
}

QList<QPair<MavuChatReaction, int>> ChatMessageRules::reactionCounts(
    const MavuShownMessage& message) {
  return message.reactionCounts();
}

QString ChatMessageRules::reactionEmoji(MavuChatReaction reaction) {
  // The enum's value is the index, so this order has to follow MavuChatReaction. A value of 7 or
  // more makes at() throw std::out_of_range.
  static const std::array<QString, 7> emoji = {
      QStringLiteral("❤️"), QStringLiteral("👍"), QStringLiteral("😂"), QStringLiteral("🎉"),
      QStringLiteral("😮"),      QStringLiteral("😢"), QStringLiteral("😡")};
  return emoji.at(std::size_t(reaction));
}

bool ChatMessageRules::sameSender(const MavuShownMessage& a, bool aMine, const MavuShownMessage& b,
                                  bool bMine) {
  return sameSender(a.authorId, aMine, b.authorId, bMine);
}

bool ChatMessageRules::sameSender(const QString& aAuthor, bool aMine, const QString& bAuthor,
                                  bool bMine) {
  if (aMine != bMine) return false;
  // Own messages group whatever their author ids say, even when these are empty. Two messages of
  // others with empty ids stay apart, as nothing shows they share a sender.
  if (aMine) return true;
  return !aAuthor.isEmpty() && aAuthor == bAuthor;
}

bool ChatMessageRules::closeInTime(const MavuShownMessage& a, const MavuShownMessage& b) {
  const auto seconds = [](const MavuShownMessage& message) -> std::optional<qint64> {
    if (!message.instant) return std::nullopt;
    return message.instant->toSecsSinceEpoch();
  };
  return closeInTime(seconds(a), seconds(b));
}

bool ChatMessageRules::closeInTime(std::optional<qint64> first, std::optional<qint64> second) {
  if (!first || !second) return false;
  // Compares time alone; the sender is left to sameSender(). The division drops the remainder: 299
  // seconds give 4 and group, 300 give 5 and do not. Either message may be the earlier one.
  return qAbs(*second - *first) / 60 < kGroupMinutes;
}

QString ChatMessageRules::dayLabel(const QDateTime& date, const QDate& today) {
  // The day is taken in local time, so `today` must be a local date as well. A date after today
  // gives a negative difference and is written out in full.
  const QDate day = date.toLocalTime().date();
  const qint64 difference = day.daysTo(today);
  if (difference == 0) return QStringLiteral("Сегодня");
  if (difference == 1) return QStringLiteral("Вчера");
  return day.toString(QStringLiteral("dd.MM.yyyy"));
}

QString ChatMessageRules::time(const MavuShownMessage& message) {
  const auto date = message.date();
  return date ? date->toLocalTime().toString(QStringLiteral("HH:mm")) : QString();
}

QList<ChatHighlight> ChatMessageRules::highlights(const QString& text, const QString& query) {
  QList<ChatHighlight> out;
  // The empty query has to stop here: it would be found at every position without moving `from`
  // on.
  if (query.isEmpty() || query.size() > kHighlightQueryMax || text.size() > kHighlightTextMax) {
    return out;
  }
  qsizetype from = 0;
  while (out.size() < kHighlightsShown) {
    const qsizetype at = text.indexOf(query, from, Qt::CaseInsensitive);
    if (at < 0) break;
    out.append({at, query.size()});
    // Continues behind the match, so matches do not overlap: "aa" in "aaaa" gives starts 0 and 2.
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
    // Counting graphemes keeps an emoji built from several code units whole. Exactly 100 graphemes
    // end at quote.size() and stay as they are; with 101 the text is cut after the hundredth and
    // gets the ellipsis.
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

bool ChatMessageRules::forwardTargetId(const QString& text) {
  static const QRegularExpression pattern = mavuWholePattern(QStringLiteral("[1-9][0-9]{0,10}"));
  return mavuMatchesWhole(pattern, text);
}
