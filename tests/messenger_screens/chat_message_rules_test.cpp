// The conversation's pure readings: filters, highlighting, quotes,
// grouping and day labels, previews and links.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTimeZone>

#include "l10n/mavu_text.h"
#include "screens/messenger/chat_message_rules.h"
#include "screens/messenger/chat_texts.h"
#include "services/messenger/mavu_chat_message_presentation.h"

namespace {

MavuShownMessage withText(const QString& text) {
  return *mavuChatMessage({{"message_id", "1"}, {"message", text}});
}
// Thirty-two hex digits, the form of id the attachment markers below carry. A marker with another
// id, such as "short", still previews as a photo but yields no attachment.
const QString kHex = QStringLiteral("0123456789abcdef0123456789abcdef");

}  // namespace

TEST(ChatMessageRules, FiltersMatchTheirMarkers) {
  struct Case {
    QString text;
    QList<ChatFilter> matching;
  };
  // The list of matching filters is complete for its row: a filter left out of it must refuse the
  // text. A sticker therefore must not count as text, while the last row passes as both text and
  // links.
  const QList<Case> cases = {
      {":STK-12:", {ChatFilter::sticker}},
      {"[Медиа]", {ChatFilter::text}},
      {"[MAVU:CIRCLE:" + kHex + "]", {ChatFilter::video}},
      {"[MAVU:GRAFFITI:" + kHex + "]", {ChatFilter::image}},
      {"[MAVU:DOCUMENT:" + kHex + "]", {ChatFilter::file}},
      {"см. https://mavu.example/a.", {ChatFilter::text, ChatFilter::links}},
  };
  for (const Case& c : cases) {
    for (ChatFilter filter : ChatMessageRules::filters()) {
      const bool expected = filter == ChatFilter::all || c.matching.contains(filter);
      EXPECT_EQ(ChatMessageRules::matchesFilter(withText(c.text), filter), expected)
          << c.text.toStdString() << " / " << ChatMessageRules::filterLabel(filter).toStdString();
    }
  }
  // A word found only in the reply quote finds the message.
  EXPECT_TRUE(ChatMessageRules::matchesSearch(withText("↪ Про котов\nда"), "котов"));
  // The raw marker does not contain the searched word, so the match has to come from the readable
  // label, "Голосовое сообщение", with case ignored.
  EXPECT_TRUE(ChatMessageRules::matchesSearch(withText("[MAVU:VOICE:" + kHex + "]"), "голосовое"));
}

TEST(ChatMessageRules, HighlightsAndQuotesHaveTheirLimits) {
  struct Case {
    QString text;
    QString query;
    qsizetype highlighted;
  };
  // Matches stop at 75, so eighty letters give 75, and "A" finds "a". A text of 20001 characters
  // gives none. Markup is searched as plain characters, and Cyrillic ignores case too.
  const QList<Case> cases = {
      {QString(80, 'a'), "A", 75},
      {QString(75, 'a'), "a", 75},
      {"abc", QString(101, 'a'), 0},
      {QString(20001, 'a'), "a", 0},
      {"<img src=\"file:///etc/x\"> Кот кот КОТ", "кот", 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChatMessageRules::highlights(c.text, c.query).size(), c.highlighted)
        << c.text.left(20).toStdString();
  }
  // Pairs are start and length: "Ab" begins at 1 and "ab" at 4, after the second x.
  EXPECT_EQ(ChatMessageRules::highlights("xAbxab", "ab"), (QList<ChatHighlight>{{1, 2}, {4, 2}}));

  // The ellipsis comes on top of the 100 characters kept, and a text of exactly 100 gets none.
  EXPECT_EQ(ChatMessageRules::replyQuote(QString(250, 'q')), QString(100, 'q') + "…");
  EXPECT_EQ(ChatMessageRules::replyQuote(QString(100, 'q')), QString(100, 'q'));
  EXPECT_EQ(ChatMessageRules::replyQuote("  \n  "), QString());
  // Graphemes, not code units: a flag is one.
  const QString flags = QString("🇷🇺").repeated(101);
  // A flag takes four UTF-16 units, so 101 flags are 404 units. The cut must fall after 400 of
  // them, not after 100.
  EXPECT_EQ(ChatMessageRules::replyQuote(flags), QString("🇷🇺").repeated(100) + "…");
  EXPECT_EQ(ChatMessageRules::forwardText("Чат", "↪ a\nb"), "↪ Переслано из «Чат»:\n↪ a\nb");
}

TEST(ChatMessageRules, GroupingAndDayLabelsFollowLocalTime) {
  // Day labels depend on the local zone, so the test fixes it; tzset makes the C library reread
  // TZ. Without this the expected labels would vary with the machine.
  qputenv("TZ", "Europe/Berlin");
  tzset();
  const auto at = [](const char* time) {
    return *mavuChatMessage({{"message_id", "1"}, {"created_at", time}, {"user_id", "7"}});
  };
  // An empty map gives a message with neither time nor sender. Two such messages must not group,
  // since two unknown senders are not known to be one.
  const MavuShownMessage nothing = *mavuChatMessage({});
  // Five minutes is an exclusive limit: 4:59 still groups, 5:00 does not.
  EXPECT_TRUE(
      ChatMessageRules::closeInTime(at("2024-05-01T10:00:00Z"), at("2024-05-01T10:04:59Z")));
  EXPECT_FALSE(
      ChatMessageRules::closeInTime(at("2024-05-01T10:00:00Z"), at("2024-05-01T10:05:00Z")));
  EXPECT_FALSE(ChatMessageRules::closeInTime(at("2024-05-01T10:00:00Z"), nothing));
  EXPECT_TRUE(ChatMessageRules::sameSender(at("x"), false, at("y"), false));
  EXPECT_FALSE(ChatMessageRules::sameSender(nothing, false, nothing, false));
  EXPECT_FALSE(ChatMessageRules::sameSender(at("x"), true, at("y"), false));

  const QDate today(2024, 3, 31);  // the night the clocks go forward
  struct Case {
    const char* utc;
    const char* label;
  };
  // Berlin moves from UTC+1 to UTC+2 at 01:00Z on March 31, so that day lasts 23 hours, from
  // 23:00Z to 22:00Z. Adding 24 hours to midnight would wrongly label 22:00Z as today.
  const QList<Case> cases = {
      {"2024-03-30T22:59:00Z", "Вчера"},       // 23:59 local
      {"2024-03-30T23:00:00Z", "Сегодня"},     // midnight local
      {"2024-03-31T21:59:00Z", "Сегодня"},     // 23:59 summer time
      {"2024-03-31T22:00:00Z", "01.04.2024"},  // tomorrow: a full date
      {"2024-03-07T12:00:00Z", "07.03.2024"},
  };
  for (const Case& c : cases) {
    const QDateTime date = QDateTime::fromString(c.utc, Qt::ISODate);
    EXPECT_EQ(ChatMessageRules::dayLabel(date, today), c.label) << c.utc;
  }
}

TEST(MavuMessengerPlus, PreviewsLabelsAndLinks) {
  const QString voice = "[MAVU:VOICE:" + kHex + "]";
  const QString image = "[MAVU:IMAGE:" + kHex + "]";
  EXPECT_EQ(MavuMessengerPlus::preview(voice).text, "Голосовое сообщение");
  EXPECT_EQ(MavuMessengerPlus::preview(voice + " привет").text, "Голосовое сообщение · привет");
  // Several attachments of one kind keep its name and add the count; mixed kinds share a general
  // word.
  EXPECT_EQ(MavuMessengerPlus::preview(image + image + image).text, "Фото · 3");
  EXPECT_EQ(MavuMessengerPlus::preview(image + image + "[MAVU:FILE:" + kHex + "]").text,
            "Вложения · 3");
  EXPECT_EQ(MavuMessengerPlus::preview(":STK-4:").text, "Стикер");
  EXPECT_EQ(MavuMessengerPlus::preview("[MAVU:IMAGE:short]").text, "Фото");
  EXPECT_TRUE(MavuMessengerPlus::attachments("[MAVU:IMAGE:short]").isEmpty());
  EXPECT_EQ(MavuMessengerPlus::preview("↪ цитата\nответ").text, "ответ");
  // The quote line goes, the emoji marker becomes its emoji and the numbered sticker becomes
  // nothing. The spaces on both sides of it remain, hence two.
  EXPECT_EQ(MavuMessengerPlus::copyText("↪ q\n[MAVU:STICKER:😀] :STK-3: a"), "😀  a");

  struct Case {
    QString text;
    QStringList links;
  };
  // A closing bracket belongs to the link if it was opened inside it, and a final full stop does
  // not. An address with a user part gives no link at all.
  const QList<Case> cases = {
      {"см. https://a.example/x.", {"https://a.example/x"}},
      {"https://a.example/wiki/A_(b)", {"https://a.example/wiki/A_(b)"}},
      {"(https://a.example/x)", {"https://a.example/x"}},
      {"https://user@a.example/x", {}},
  };
  for (const Case& c : cases) {
    QStringList found;
    for (const QUrl& url : MavuMessengerPlus::webLinks(c.text)) found.append(url.toString());
    EXPECT_EQ(found, c.links) << c.text.toStdString();
  }
}

// The chat's text table: its Italian entries name only listed texts, and the
// earlier-history button reads in Italian.
TEST(ChatTextTable, ItalianEntriesAreListedTexts) {
  const MavuTextTable& table = chatTextTable();
  ASSERT_TRUE(table.isValid());
  const auto italian = table.translations(QStringLiteral("it"));
  for (auto it = italian.constBegin(); it != italian.constEnd(); ++it)
    EXPECT_TRUE(table.keys().contains(it.key())) << it.key().toStdString();
  const QString* earlier =
      table.find(QStringLiteral("it"), QStringLiteral("Загрузить старые сообщения"));
  // The entry is a pointer, so it must be checked before the next line dereferences it.
  ASSERT_TRUE(earlier);
  EXPECT_EQ(*earlier, QStringLiteral("Carica i messaggi precedenti"));
  EXPECT_TRUE(table.find(QStringLiteral("it"), QStringLiteral("Загружаем историю…")));
}
