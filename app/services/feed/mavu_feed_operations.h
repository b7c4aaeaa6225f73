#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "services/feed/mavu_ai_activity_records.h"
#include "services/feed/mavu_feed_post.h"
#include "services/feed/mavu_news_records.h"
#include "services/feed/mavu_post_comments.h"
#include "services/gateway/mavu_byte_source.h"
#include "services/gateway/mavu_json.h"
#include "services/profile/mavu_public_profile.h"

class MavuApi;

// What a post management answer says of the post; each flag only as the
// boolean true.
struct MavuPostManagement {
  bool deleted = false;
  bool pinned = false;
  bool commentsDisabled = false;
  bool saved = false;
  // The edited text as the server keeps it; none when the answer has no `text`.
  std::optional<QString> text;

  static MavuPostManagement read(const QJsonObject& data);
  bool operator==(const MavuPostManagement&) const = default;
};

// Another user's page as a visitor sees it, with its page of posts read once.
struct MavuVisitorProfile {
  MavuPublicProfile profile;
  QList<MavuFeedPostRef> posts;
};

// Feed and comment operations: the feeds, reactions, reposts and post
// management, views, news posts, comments and activity posts. Stories have
// their own (MavuStoryOperations).
// A view over the client: make it where it is needed and keep it until the
// tasks it returned have finished.
class MavuFeedOperations {
 public:
  explicit MavuFeedOperations(MavuApi& api) : _api(api) {}

  QCoro::Task<QJsonObject> verifiedFeed(qint64 offset = 0,
                                        QString mode = QStringLiteral("official"));
  // The same page read once.
  QCoro::Task<MavuFeedPage> feedPage(qint64 offset, QString mode);
  // The first page of a user's posts, each read once.
  QCoro::Task<QList<MavuFeedPostRef>> profilePosts(QString userId = QStringLiteral("0"));
  // Another user's summary and one page of posts, checked as the profile
  // operations' publicProfile checks it.
  QCoro::Task<MavuVisitorProfile> visitorProfile(QString userId, int page = 0);
  QCoro::Task<QJsonObject> reactToFeedPost(QString postId, bool like,
                                           std::optional<QString> profileUserId = std::nullopt);
  QCoro::Task<QJsonObject> repostFeedPost(QString postId,
                                          std::optional<QString> profileUserId = std::nullopt);
  QCoro::Task<QJsonObject> manageFeedPost(QString postId, QString action,
                                          std::optional<QString> message = std::nullopt,
                                          std::optional<QString> profileUserId = std::nullopt);
  // The same answer read once.
  QCoro::Task<MavuPostManagement> managePost(QString postId, QString action,
                                             std::optional<QString> message = std::nullopt,
                                             std::optional<QString> profileUserId = std::nullopt);
  // The post's new view count; none when the answer has no usable count.
  QCoro::Task<std::optional<qint64>> recordFeedPostView(QString postId);
  // The post's page on the site; std::invalid_argument "Invalid post ID".
  QUrl postUrl(const QString& postId) const;
  // Sends one attachment of a news post up to private storage; its upload
  // id. An answer without one fails.
  QCoro::Task<QString> uploadNewsAttachment(QString mime, QString name,
                                            std::function<void(double)> onProgress,
                                            MavuSourceOpener open, qint64 size);
  QCoro::Task<MavuPublishedNews> createFeedNews(QString message, QJsonArray attachments,
                                                QString musicTitle, QStringList musicTracks);
  QCoro::Task<QJsonObject> _feedComments(QString postId, int page,
                                         std::optional<QString> parentCommentId = std::nullopt,
                                         bool activity = false,
                                         std::optional<QString> profileUserId = std::nullopt);
  QCoro::Task<QJsonObject> activityComments(QString postId, int page,
                                            std::optional<QString> parentCommentId = std::nullopt);
  // One page read once: top-level comments with their replies, or the
  // replies of `parentCommentId`; MavuTypeError for an unreadable page.
  QCoro::Task<MavuPostCommentPage> commentPage(QString postId, int page,
                                               std::optional<QString> parentCommentId,
                                               bool activity, std::optional<QString> profileUserId);
  QCoro::Task<QJsonObject> addFeedComment(QString postId, QString message,
                                          std::optional<QString> parentCommentId = std::nullopt,
                                          std::optional<QString> profileUserId = std::nullopt);
  // The same answer read once.
  QCoro::Task<MavuAddedComment> addComment(QString postId, QString message,
                                           std::optional<QString> parentCommentId,
                                           std::optional<QString> profileUserId);
  // The post's new comment count.
  QCoro::Task<qint64> deleteFeedComment(QString postId, QString commentId,
                                        std::optional<QString> profileUserId = std::nullopt);
  QCoro::Task<QJsonObject> aiActivityStatistics();
  // The same answer read once for the activity card.
  QCoro::Task<MavuAiActivityStatistics> aiActivity();
  QCoro::Task<QJsonObject> activityPost(QString activityPostId, bool photo);
  // The same answer as a post record; none when it is another post's (or a
  // post where a photo was asked for).
  QCoro::Task<MavuFeedPostRef> activityFeedPost(QString activityPostId, bool photo);

 private:
  MavuApi& _api;
};
