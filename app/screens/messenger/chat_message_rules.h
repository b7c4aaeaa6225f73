// The conversation's readings of messages that the state, the list and the
// bubble share: filters and search, reaction counts, sender grouping, day
// labels and times, search highlighting, reply quotes and the forward form.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

#include "services/messenger/mavu_chat_message_presentation.h"
#include "services/messenger/mavu_chat_types.h"

enum class ChatFilter { all, text, image, video, voice, music, file, sticker, links };

struct ChatHighlight {
  qsizetype start = 0;
  qsizetype length = 0;
  bool operator==(const ChatHighlight&) const = default;
};

struct ChatMessageRules {
  static constexpr int kQuoteGraphemes = 100;
  static constexpr int kHighlightQueryMax = 100;
  static constexpr int kHighlightTextMax = 20000;
  static constexpr int kHighlightsShown = 75;
  static constexpr int kGroupMinutes = 5;

  static const QList<ChatFilter>& filters();
  static QString filterLabel(ChatFilter filter);
  static bool matchesFilter(const MavuShownMessage& message, ChatFilter filter);
  // `query` trimmed and in lower case.
  static bool matchesSearch(const MavuShownMessage& message, const QString& query);

  // Every reaction in its fixed order with its count; the own one counts at least 1.
  static QList<QPair<MavuChatReaction, int>> reactionCounts(const MavuShownMessage& message);
  static QString reactionEmoji(MavuChatReaction reaction);

  // Whether two neighbours have one sender: both own, or neither with the
  // same author id.
  static bool sameSender(const MavuShownMessage& a, bool aMine, const MavuShownMessage& b,
                         bool bMine);
  // The same over author ids already read.
  static bool sameSender(const QString& aAuthor, bool aMine, const QString& bAuthor, bool bMine);
  // Whether two neighbours form one run: same sender, both dated, under 5 minutes apart.
  static bool closeInTime(const MavuShownMessage& a, const MavuShownMessage& b);
  // The same over sending times in seconds since the epoch, read once.
  static bool closeInTime(std::optional<qint64> aSeconds, std::optional<qint64> bSeconds);
  static QString dayLabel(const QDateTime& date, const QDate& today);
  static QString time(const MavuShownMessage& message);

  // The occurrences of the query drawn highlighted: literal, case-insensitive,
  // the first 75 only; none for a query outside 1..100 or a text over 20,000.
  static QList<ChatHighlight> highlights(const QString& text, const QString& query);
  // The quote above the composer: the one-line preview, blanks collapsed,
  // at most 100 graphemes then "…"; empty when nothing remains.
  static QString replyQuote(const QString& body);
  static QString forwardText(const QString& sourceTitle, const QString& text);

  // A user or conversation id as the system issues them (1 to 12 digits, no
  // leading zero).
  static bool usableId(const QString& text);
  // A conversation a message may be forwarded to: 1 to 11 digits, no leading
  // zero.
  static bool forwardTargetId(const QString& text);
};
