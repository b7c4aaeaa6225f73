// Feed and comment operations: feed pages, a user's posts, likes, reposts,
// management, views, post addresses, comments, publishing and the AI activity
// card.

#include <QRegularExpression>
#include <QUrl>

#include "services/feed/mavu_feed_operations.h"

#include "services/feed/mavu_feed_rules.h"
#include "services/gateway/mavu_answer_readers.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/gateway/mavu_patterns.h"
#include "services/profile/mavu_profile_operations.h"

using namespace mavu::operations;

namespace {

// An absent value leaves the key out of the body altogether, while a present but empty text is
// still sent.
void insertIfGiven(MavuOrderedObject& body, const QString& key,
                   const std::optional<QString>& value) {
  if (value) body.insert(key, *value);
}

// Keeps the order of the items, one post for each. The posts are held by shared pointers, so
// copies of the list refer to the same posts and see each other's changes.
QList<MavuFeedPostRef> postRecords(const QList<QJsonObject>& items) {
  QList<MavuFeedPostRef> posts;
  posts.reserve(items.size());
  for (const QJsonObject& item : items) posts.append(std::make_shared<MavuFeedPost>(item));
  return posts;
}

}  // namespace

QCoro::Task<QJsonObject> MavuFeedOperations::verifiedFeed(qint64 offset, QString mode) {
  // The query lives in this coroutine's frame, so it stays valid for as long as the request is
  // pending.
  const QJsonObject query{{QStringLiteral("offset"), offset}, {QStringLiteral("mode"), mode}};
  auto pending = _api.request(QStringLiteral("GET"), QStringLiteral("mavu/feed"), query);
  co_return dataMap(co_await std::move(pending));
}

// Uses verifiedFeed for the request, so the raw and the read form of a page ask the server in the
// same way. The offset for the following page is the nextOffset of the page returned.
QCoro::Task<MavuFeedPage> MavuFeedOperations::feedPage(qint64 offset, QString mode) {
  auto pending = verifiedFeed(offset, std::move(mode));
  co_return MavuFeedPage::read(co_await std::move(pending));
}

// Asks for page 0 only; visitorProfile is the method that takes a page number.
QCoro::Task<QList<MavuFeedPostRef>> MavuFeedOperations::profilePosts(QString userId) {
  const QJsonObject query{{QStringLiteral("user_id"), userId}, {QStringLiteral("page"), 0}};
  auto pending = _api.request(QStringLiteral("GET"), QStringLiteral("mavu/profile_posts"), query);
  co_return postRecords(itemsList(co_await std::move(pending)));
}

QCoro::Task<MavuVisitorProfile> MavuFeedOperations::visitorProfile(QString userId, int page) {
  // Kept in this frame: the profile operations' task refers to them.
  MavuProfileOperations profiles(_api);
  auto pending = profiles.publicProfile(std::move(userId), page);
  MavuPublicProfile profile = co_await std::move(pending);
  // The posts must be read before the profile is moved into the result below, as the moved-from
  // profile could no longer be relied on to hold them.
  QList<MavuFeedPostRef> posts = postRecords(profile.posts());
  co_return MavuVisitorProfile{std::move(profile), std::move(posts)};
}

// The wanted state goes out as a word, "like" or "unlike", rather than as a toggle, so the caller
// has to know which of the two it wants.
QCoro::Task<QJsonObject> MavuFeedOperations::reactToFeedPost(QString postId, bool like,
                                                             std::optional<QString> profileUserId) {
  MavuOrderedObject body{
      {QStringLiteral("post_id"), postId},
      {QStringLiteral("action"), like ? QStringLiteral("like") : QStringLiteral("unlike")}};
  insertIfGiven(body, QStringLiteral("profile_user_id"), profileUserId);
  auto pending2 = _api.request(QStringLiteral("POST"), QStringLiteral("mavu/feed/react"), {}, body);
  co_return dataMap(co_await std::move(pending2));
}

// Without a profileUserId the body holds the post id alone.
QCoro::Task<QJsonObject> MavuFeedOperations::repostFeedPost(QString postId,
                                                            std::optional<QString> profileUserId) {
  MavuOrderedObject body{{QStringLiteral("post_id"), postId}};
  insertIfGiven(body, QStringLiteral("profile_user_id"), profileUserId);
  auto pending3 =
      _api.request(QStringLiteral("POST"), QStringLiteral("mavu/feed/repost"), {}, body);
  co_return dataMap(co_await std::move(pending3));
}

// The action goes to the server as given, with no check here. An empty message is still sent,
// whereas an absent one leaves the field out, so callers should pass nullopt when the action
// carries no text.
QCoro::Task<QJsonObject> MavuFeedOperations::manageFeedPost(QString postId, QString action,
                                                            std::optional<QString> message,
                                                            std::optional<QString> profileUserId) {
  MavuOrderedObject body{{QStringLiteral("post_id"), postId}, {QStringLiteral("action"), action}};
  insertIfGiven(body, QStringLiteral("message"), message);
  insertIfGiven(body, QStringLiteral("profile_user_id"), profileUserId);
  auto pending4 =
      _api.request(QStringLiteral("POST"), QStringLiteral("mavu/feed/manage"), {}, body);
  co_return dataMap(co_await std::move(pending4));
}

MavuPostManagement MavuPostManagement::read(const QJsonObject& data) {
  // toBool without a default gives false for a missing key and for any value that is not a JSON
  // boolean, so {"pinned": 1} and {"pinned": "true"} both read as not pinned.
  const auto flag = [&data](const char* key) { return data.value(QLatin1String(key)).toBool(); };
  MavuPostManagement out;
  out.deleted = flag("deleted");
  out.pinned = flag("pinned");
  out.commentsDisabled = flag("comments_disabled");
  out.saved = flag("saved");
  const QJsonValue text = data.value(QLatin1String("text"));
  // Only a missing key leaves the text unset. A JSON null is not undefined, so it still sets the
  // text, to whatever mavuValueText makes of null.
  if (!text.isUndefined()) out.text = mavuValueText(text);
  return out;
}

// Sends through manageFeedPost and reads its answer, so an error thrown there reaches the caller
// and no result is made.
QCoro::Task<MavuPostManagement> MavuFeedOperations::managePost(
    QString postId, QString action, std::optional<QString> message,
    std::optional<QString> profileUserId) {
  auto pending = manageFeedPost(std::move(postId), std::move(action), std::move(message),
                                std::move(profileUserId));
  co_return MavuPostManagement::read(co_await std::move(pending));
}

// Looks at data directly instead of through dataMap, so an answer without a data object gives no
// count. A failure of the request itself still reaches the caller as an exception.
QCoro::Task<std::optional<qint64>> MavuFeedOperations::recordFeedPostView(QString postId) {
  const QJsonObject body{{QStringLiteral("post_id"), postId}};
  auto pending = _api.request(QStringLiteral("POST"), QStringLiteral("mavu/feed/view"), {}, body);
  const QJsonObject answer = co_await std::move(pending);
  const QJsonValue data = answer.value(QStringLiteral("data"));
  if (!data.isObject()) co_return std::nullopt;
  co_return integerValue(data.toObject().value(QStringLiteral("views_count")));
}

QUrl MavuFeedOperations::postUrl(const QString& postId) const {
  static const QRegularExpression digits = mavuWholePattern(QStringLiteral("[0-9]+"));
  // The id becomes part of a relative address, so a slash, a dot segment or a query mark in it
  // would change where the address leads. An empty id throws as well.
  if (!digits.match(postId).hasMatch()) throw std::invalid_argument("Invalid post ID");
  QUrl base = _api.siteUrl();
  // Resolve against the site as a folder, so a site path is kept.
  if (!base.path().endsWith(QLatin1Char('/'))) base.setPath(base.path() + QLatin1Char('/'));
  return base.resolved(QUrl(QStringLiteral("posts/") + postId));
}

QCoro::Task<QString> MavuFeedOperations::uploadNewsAttachment(
    QString mime, QString name, std::function<void(double)> onProgress, MavuSourceOpener open,
    qint64 size) {
  // The progress callback and the opener are handed over to the upload here and must not be used
  // in this method afterwards.
  auto uploading = _api.uploadPrivateStream(mime, name, std::move(onProgress), std::move(open), {},
                                            size, QStringLiteral("file"));
  const QJsonObject finished = co_await std::move(uploading);
  const QString id = mavuValueText(finished.value(QLatin1String("id")));
  // Throwing here means that a caller never receives an empty id to attach to a post.
  if (id.isEmpty()) throw MavuStateError(QStringLiteral("Не удалось загрузить вложение"));
  co_return id;
}

QCoro::Task<MavuPublishedNews> MavuFeedOperations::createFeedNews(QString message,
                                                                  QJsonArray attachments,
                                                                  QString musicTitle,
                                                                  QStringList musicTracks) {
  // Trimming comes first, so surrounding spaces do not count towards the limit and a text of
  // spaces alone counts as empty. Such a text passes only with an attachment or a track. The size
  // is in UTF-16 units: 5000 letters pass and 5001 fail, while an emoji outside the basic plane
  // counts as two.
  const QString text = message.trimmed();
  if (text.size() > 5000 || (text.isEmpty() && attachments.isEmpty() && musicTracks.isEmpty())) {
    throw failure(
        QStringLiteral("Добавьте текст или вложение; текст не должен превышать 5000 символов"));
  }
  MavuOrderedObject body{{QStringLiteral("message"), text},
                         {QStringLiteral("attachments"), attachments}};
  // The title travels only with tracks; without them it is dropped, even when the caller gave one.
  if (!musicTracks.isEmpty()) {
    body.insert(QStringLiteral("music_tracks"), QJsonArray::fromStringList(musicTracks));
    body.insert(QStringLiteral("music_title"), musicTitle);
  }
  auto pending = _api.request(QStringLiteral("POST"), QStringLiteral("mavu/feed/create"), {}, body);
  const QJsonObject answer = co_await std::move(pending);
  const QJsonValue data = answer.value(QStringLiteral("data"));
  // The server has already answered at this point, so this failure does not prove that the post
  // was not published.
  if (!data.isObject()) throw failure(QStringLiteral("Сервер не вернул опубликованную новость"));
  co_return MavuPublishedNews::read(data.toObject());
}

// The one comments request behind both activityComments and commentPage. Optional parameters are
// left out of the query when not given, and activity is sent as 1 or not at all, so false is
// expressed by its absence.
QCoro::Task<QJsonObject> MavuFeedOperations::_feedComments(QString postId, int page,
                                                           std::optional<QString> parentCommentId,
                                                           bool activity,
                                                           std::optional<QString> profileUserId) {
  QJsonObject query{{QStringLiteral("post_id"), postId}, {QStringLiteral("page"), page}};
  if (parentCommentId) query.insert(QStringLiteral("parent_comment_id"), *parentCommentId);
  if (activity) query.insert(QStringLiteral("activity"), 1);
  if (profileUserId) query.insert(QStringLiteral("profile_user_id"), *profileUserId);
  auto pending2 = _api.request(QStringLiteral("GET"), QStringLiteral("mavu/feed/comments"), query);
  co_return dataMap(co_await std::move(pending2));
}

QCoro::Task<QJsonObject> MavuFeedOperations::activityComments(
    QString postId, int page, std::optional<QString> parentCommentId) {
  // Not a coroutine itself: the arguments move into the frame of the returned task, so they
  // outlive this call.
  return _feedComments(std::move(postId), page, std::move(parentCommentId), true);
}

QCoro::Task<MavuPostCommentPage> MavuFeedOperations::commentPage(
    QString postId, int page, std::optional<QString> parentCommentId, bool activity,
    std::optional<QString> profileUserId) {
  auto pending = _feedComments(std::move(postId), page, std::move(parentCommentId), activity,
                               std::move(profileUserId));
  std::optional<MavuPostCommentPage> read = MavuPostCommentPage::read(co_await std::move(pending));
  // An empty result from read becomes an exception here, so callers get either a complete page or
  // an error and never need to test for a missing one.
  if (!read) throw MavuTypeError("can_comment is not a boolean");
  // Dereferencing gives an lvalue, so without the move the page would be copied.
  co_return std::move(*read);
}

// Sends through addFeedComment and turns its answer into a record.
QCoro::Task<MavuAddedComment> MavuFeedOperations::addComment(QString postId, QString message,
                                                             std::optional<QString> parentCommentId,
                                                             std::optional<QString> profileUserId) {
  auto pending = addFeedComment(std::move(postId), std::move(message), std::move(parentCommentId),
                                std::move(profileUserId));
  co_return MavuAddedComment::read(co_await std::move(pending));
}

// The message is sent as given, neither trimmed nor measured as createFeedNews does it, so a
// caller who wants either must do it first.
QCoro::Task<QJsonObject> MavuFeedOperations::addFeedComment(QString postId, QString message,
                                                            std::optional<QString> parentCommentId,
                                                            std::optional<QString> profileUserId) {
  MavuOrderedObject body{{QStringLiteral("post_id"), postId}, {QStringLiteral("message"), message}};
  insertIfGiven(body, QStringLiteral("parent_comment_id"), parentCommentId);
  insertIfGiven(body, QStringLiteral("profile_user_id"), profileUserId);
  auto pending3 =
      _api.request(QStringLiteral("POST"), QStringLiteral("mavu/feed/comment"), {}, body);
  co_return dataMap(co_await std::move(pending3));
}

QCoro::Task<qint64> MavuFeedOperations::deleteFeedComment(QString postId, QString commentId,
                                                          std::optional<QString> profileUserId) {
  // Deleting shares its address with addFeedComment; the action field, which adding does not send,
  // tells the two apart.
  MavuOrderedObject body{{QStringLiteral("action"), QStringLiteral("delete")},
                         {QStringLiteral("post_id"), postId},
                         {QStringLiteral("comment_id"), commentId}};
  insertIfGiven(body, QStringLiteral("profile_user_id"), profileUserId);
  auto pending4 =
      _api.request(QStringLiteral("POST"), QStringLiteral("mavu/feed/comment"), {}, body);
  const QJsonObject data = dataMap(co_await std::move(pending4));
  const QJsonValue count = data.value(QStringLiteral("comments_count"));
  // A missing count, or one sent as text such as "12", fails here although the server has already
  // answered the delete request. The caller therefore cannot take this error to mean that the
  // comment is still there.
  if (!count.isDouble()) throw MavuTypeError("comments_count is not a number");
  co_return static_cast<qint64>(count.toDouble());
}

QCoro::Task<QJsonObject> MavuFeedOperations::aiActivityStatistics() {
  auto pending = _api.request(QStringLiteral("GET"), QStringLiteral("mavu/app/ai_activity"));
  co_return dataMap(co_await std::move(pending));
}

// Reads the answer of aiActivityStatistics, so both forms rest on the same request.
QCoro::Task<MavuAiActivityStatistics> MavuFeedOperations::aiActivity() {
  auto pending = aiActivityStatistics();
  co_return MavuAiActivityStatistics::read(co_await std::move(pending));
}

QCoro::Task<QJsonObject> MavuFeedOperations::activityPost(QString activityPostId, bool photo) {
  QJsonObject query{{QStringLiteral("id"), activityPostId}};
  // The photo parameter is sent as 1 or left out, never as 0.
  if (photo) query.insert(QStringLiteral("photo"), 1);
  auto pending = _api.request(QStringLiteral("GET"), QStringLiteral("mavu/activity/post"), query);
  co_return dataMap(co_await std::move(pending));
}

QCoro::Task<MavuFeedPostRef> MavuFeedOperations::activityFeedPost(QString activityPostId,
                                                                  bool photo) {
  // The id is copied, not moved, because the check after the wait compares the record with it.
  auto pending = activityPost(activityPostId, photo);
  const QJsonObject record = co_await std::move(pending);
  // A record that does not match gives an empty pointer, not an exception, so callers must test
  // the result before using it. Failed requests still throw.
  if (!mavu::feed::activityPostMatches(record, activityPostId, photo)) co_return MavuFeedPostRef();
  co_return std::make_shared<MavuFeedPost>(record);
}
