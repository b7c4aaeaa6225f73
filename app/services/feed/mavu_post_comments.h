// A post's comments as the comments sheet keeps them, read once from the
// service's pages: each comment's card fields, what the search looks in and
// its reply count; each top-level comment with the replies loaded so far.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

#include "services/feed/mavu_feed_comment.h"

class QJsonObject;

struct MavuPostComment {
  MavuFeedComment card;
  // `author_name` as written, a missing one empty: the search looks here, so
  // a comment without a name is not found by "Пользователь".
  QString searchName;
  // `replies_count` as a whole number, else 0.
  qint64 replyCount = 0;

  const QString& id() const { return card.id; }
  static MavuPostComment read(const QJsonObject& comment);
  bool operator==(const MavuPostComment&) const = default;
};

struct MavuPostCommentThread {
  MavuPostComment comment;
  // In the order they came, each id once.
  QList<MavuPostComment> replies;

  const QString& id() const { return comment.card.id; }
  // Adds the replies whose id neither the thread nor the batch brought before.
  void addReplies(const QList<MavuPostComment>& items);
  // A top-level comment with the replies that came inside it.
  static MavuPostCommentThread read(const QJsonObject& comment);
  bool operator==(const MavuPostCommentThread&) const = default;
};

// One page of mavu/feed/comments: top-level comments with their replies, or
// the replies of one comment (their own replies are not kept).
struct MavuPostCommentPage {
  QList<MavuPostCommentThread> items;
  // `has_more` is the boolean true.
  bool hasMore = false;
  // `can_comment` when the answer has it.
  std::optional<bool> canComment;

  // None when `can_comment` is there but no boolean.
  static std::optional<MavuPostCommentPage> read(const QJsonObject& data);
};

// What writing a comment answered.
struct MavuAddedComment {
  // The post's new total; none when the answer had none.
  std::optional<qint64> commentsCount;
  // None when the answer brought no comment map.
  std::optional<MavuPostComment> comment;

  static MavuAddedComment read(const QJsonObject& data);
};
