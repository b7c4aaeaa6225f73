/*
 * Builds comment records from the service's JSON. A page reads its items as threads, and a thread
 * reads its top comment and the replies nested in it. Replies are added through addReplies(),
 * which keeps each id once.
 */
#include "services/feed/mavu_post_comments.h"

#include <QtCore/QJsonObject>
#include <QtCore/QSet>

#include "services/feed/mavu_comment_rules.h"
#include "services/gateway/mavu_json.h"

using namespace mavu::feed;

MavuPostComment MavuPostComment::read(const QJsonObject& comment) {
  MavuPostComment out;
  out.card = MavuFeedComment::read(comment);
  out.searchName = mavuValueText(comment.value(QLatin1String("author_name")));
  out.replyCount = mavu::feed::replyCount(comment);
  return out;
}

void MavuPostCommentThread::addReplies(const QList<MavuPostComment>& items) {
  QSet<QString> seen;
  // Starts from the ids already in the thread; the first copy wins, and a repeated reply does not
  // update it.
  for (const MavuPostComment& reply : std::as_const(replies)) seen.insert(reply.id());
  for (const MavuPostComment& item : items) {
    if (seen.contains(item.id())) continue;
    // Recorded at once to catch repeats within the batch: a thread with a, b given b, c, c ends as
    // a, b, c.
    seen.insert(item.id());
    replies.append(item);
  }
}

MavuPostCommentThread MavuPostCommentThread::read(const QJsonObject& comment) {
  MavuPostCommentThread out;
  out.comment = MavuPostComment::read(comment);
  QList<MavuPostComment> replies;
  for (const QJsonObject& reply : commentReplies(comment))
    replies.append(MavuPostComment::read(reply));
  out.addReplies(replies);
  return out;
}

std::optional<MavuPostCommentPage> MavuPostCommentPage::read(const QJsonObject& data) {
  const QJsonValue canComment = data.value(QLatin1String("can_comment"));
  // A JSON null is neither undefined nor a boolean, so it rejects the page too.
  if (!canComment.isUndefined() && !canComment.isBool()) return std::nullopt;
  MavuPostCommentPage out;
  if (canComment.isBool()) out.canComment = canComment.toBool();
  // Strict comparison: a number 1 or the text "true" counts as no further page.
  out.hasMore = data.value(QLatin1String("has_more")) == QJsonValue(true);
  for (const QJsonObject& item : asRecords(data.value(QLatin1String("items"))))
    out.items.append(MavuPostCommentThread::read(item));
  return out;
}

MavuAddedComment MavuAddedComment::read(const QJsonObject& data) {
  MavuAddedComment out;
  out.commentsCount = mavuJsonWhole(data.value(QLatin1String("comments_count")));
  const QJsonValue comment = data.value(QLatin1String("comment"));
  if (comment.isObject()) out.comment = MavuPostComment::read(comment.toObject());
  return out;
}
