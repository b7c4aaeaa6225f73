// Feed routes: the official and friends feeds, a user's posts, likes,
// reposts, management, views, publishing and comments, the AI activity card.

#include <QDateTime>
#include <QJsonArray>
#include <QTimeZone>

#include <algorithm>

#include "mavu_service_model.h"
#include "mavu_test_gateway.h"
#include "routes.h"

namespace {

using Model = MavuServiceModel;

// Feed offsets count posts left after filtering, and next_offset moves on by this many.
constexpr int kFeedPage = 10;

// Returns the position of the first post with this id, or -1. The position holds only until
// model.posts gains or loses an entry, so handlers look it up anew on each call.
qsizetype postIndex(const Model& model, const QJsonValue& id) {
  const QString text = mavuText(id);
  for (qsizetype i = 0; i < model.posts.size(); ++i) {
    if (model.posts.at(i).toObject().value(QLatin1String("post_id")).toString() == text) return i;
  }
  return -1;
}

// The lists hold user ids as decimal strings, so a number in the array would not match. A post
// without the key counts as an empty list.
bool listHas(const QJsonObject& post, const char* key, qint64 me) {
  return post.value(QLatin1String(key)).toArray().contains(QString::number(me));
}

// Each copy of the id is removed before at most one is added, so repeating a call cannot count a
// user twice. With ["7","9"] and user 7, on gives ["9","7"] and off gives ["9"]. Only the caller's
// copy of the post changes; the caller has to store it.
void setIn(QJsonObject& post, const char* key, qint64 me, bool on) {
  QJsonArray list = post.value(QLatin1String(key)).toArray();
  const QString id = QString::number(me);
  // Going backwards keeps the indexes still to be visited valid after a removal.
  for (qsizetype i = list.size() - 1; i >= 0; --i) {
    if (list.at(i).toString() == id) list.removeAt(i);
  }
  if (on) list.append(id);
  post.insert(QString::fromLatin1(key), list);
}

// The keys the post tile reads, from the stored post and its author.
void addTileKeys(Model& model, QJsonObject& record, qint64 me) {
  const qint64 authorId = record.value(QLatin1String("author_id")).toString().toLongLong();
  const QJsonObject author = model.userRecord(authorId);
  const bool mine = authorId == me;
  // A name or picture stored with the post wins over the author's current one, while the verified
  // mark below is taken from the author's record each time.
  if (!record.contains(QLatin1String("author_name")))
    record.insert(QStringLiteral("author_name"), author.value(QLatin1String("user_fullname")));
  if (!record.contains(QLatin1String("author_picture")))
    record.insert(QStringLiteral("author_picture"), author.value(QLatin1String("user_picture")));
  record.insert(QStringLiteral("author_verified"), author.value(QLatin1String("user_verified")));
  // These rights depend on the viewer, so they are worked out for each answer and overwrite
  // whatever the post holds. can_count_view is different: a stored value is kept.
  record.insert(QStringLiteral("can_manage"), mine);
  record.insert(QStringLiteral("can_edit"), mine);
  record.insert(QStringLiteral("can_repost"), !mine);
  if (!record.contains(QLatin1String("can_count_view")))
    record.insert(QStringLiteral("can_count_view"), !mine);
  const QJsonValue time = record.value(QLatin1String("time"));
  // Posts made here store seconds since the epoch, while a post may also carry ready text, which
  // is left as it is. The number 0 would become 1970-01-01T00:00:00Z.
  if (time.isDouble()) {
    record.insert(QStringLiteral("time"),
                  QDateTime::fromSecsSinceEpoch(time.toInteger(), Qt::UTC).toString(Qt::ISODate));
  }
}

// Builds the answer for one viewer on a copy, leaving the stored post alone. Flags and counts come
// from the post passed in, so a handler that has just changed a post must pass the changed copy.
QJsonObject view(Model& model, const QJsonObject& post, qint64 me) {
  QJsonObject record = post;
  record.insert(QStringLiteral("liked"), listHas(post, "liked_by", me));
  record.insert(QStringLiteral("reposted"), listHas(post, "reposted_by", me));
  record.insert(QStringLiteral("saved"), listHas(post, "saved_by", me));
  record.insert(QStringLiteral("reactions_count"),
                post.value(QLatin1String("liked_by")).toArray().size());
  record.insert(QStringLiteral("shares_count"),
                post.value(QLatin1String("reposted_by")).toArray().size());
  // This counts the whole array kept under the post id, replies included, unlike the total of
  // mavu/feed/comments, which counts one level.
  record.insert(QStringLiteral("comments_count"),
                model.postComments.value(post.value(QLatin1String("post_id")).toString()).size());
  record.insert(QStringLiteral("mine"),
                post.value(QLatin1String("author_id")).toString() == QString::number(me));
  // The answer carries the viewer's own flags and the counts in place of these lists of user ids.
  for (const char* key : {"liked_by", "reposted_by", "saved_by", "hidden_for"})
    record.remove(QString::fromLatin1(key));
  addTileKeys(model, record, me);
  return record;
}

MavuGatewayReply noPost() { return mavuNotFound(QStringLiteral("Публикация не найдена")); }

constexpr qint64 kCommentPage = 20;
// The replies sent along with a comment and the later reply pages share this size, so they join
// up: with 10 replies, numbers 0 to 2 come inline and page 1 continues with 3 to 5.
constexpr qint64 kReplyPage = 3;

// The comments whose parent is `parent` ("" for the top level), oldest first.
QJsonArray commentsUnder(const QJsonArray& all, const QString& parent) {
  QJsonArray out;
  for (const QJsonValue& value : all) {
    if (mavuText(value.toObject().value(QLatin1String("parent_comment_id"))) == parent)
      out.append(value);
  }
  return out;
}

// A stored comment as the service answers it: its rights, an ISO time and,
// on the top level, the thread's count and first page of replies.
QJsonObject commentView(const QJsonArray& all, const QJsonObject& stored, qint64 me,
                        bool withReplies) {
  QJsonObject comment = stored;
  // This is the same test that the delete action of mavu/feed/comment applies.
  comment.insert(QStringLiteral("can_delete"),
                 stored.value(QLatin1String("user_id")).toString() == QString::number(me));
  const QJsonValue time = stored.value(QLatin1String("time"));
  if (time.isDouble()) {
    comment.insert(QStringLiteral("time"),
                   QDateTime::fromSecsSinceEpoch(time.toInteger(), Qt::UTC).toString(Qt::ISODate));
  }
  // The inner calls pass false, so nesting stops after one level. A comment with 5 replies answers
  // with the first 3 and a replies_count of 5, which tells the client that more can be fetched.
  if (withReplies) {
    const QJsonArray replies =
        commentsUnder(all, stored.value(QLatin1String("comment_id")).toString());
    QJsonArray first;
    for (qsizetype i = 0; i < replies.size() && i < kReplyPage; ++i)
      first.append(commentView(all, replies.at(i).toObject(), me, false));
    comment.insert(QStringLiteral("replies"), first);
    comment.insert(QStringLiteral("replies_count"), replies.size());
  }
  return comment;
}

}  // namespace

// Gives code outside this file the same view of a post as the feed routes. The result is a copy
// made for this viewer and should not be stored back as the post, since the lists of user ids are
// gone from it.
QJsonObject mavuFeedPostView(MavuServiceModel& model, const QJsonObject& post, qint64 viewer) {
  return view(model, post, viewer);
}

// Each handler gets the model and the signed-in user's id. Posts are JSON values and come out as
// copies, so a handler that changes one finds its index, edits the copy and puts it back with
// replace. A return before that step leaves the stored post as it was, which the refusals rely on.
void registerFeedRoutes(MavuTestGateway& gateway) {
  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/feed"),
      [](Model& model, qint64 me, const MavuGatewayCall& call) {
        // Any other mode, or none, selects the official feed.
        const bool friends =
            call.query.value(QLatin1String("mode")).toString() == QLatin1String("friends");
        const qint64 offset = call.query.value(QLatin1String("offset")).toInteger();
        QList<QJsonObject> visible;
        for (const QJsonValue& value : model.posts) {
          const QJsonObject post = value.toObject();
          // Hiding comes before the choice of feed, so a hidden post is gone from both, even for
          // its own author.
          if (listHas(post, "hidden_for", me)) continue;
          const qint64 author = post.value(QLatin1String("author_id")).toString().toLongLong();
          const bool official = post.value(QLatin1String("official")).toBool();
          // The friends feed takes posts by the viewer and by friends unless they are official;
          // the other feed takes official ones whoever wrote them. No post can therefore appear in
          // both.
          if (friends ? (author == me || model.areFriends(author, me)) && !official : official) {
            visible.append(post);
          }
        }
        // The service pages its feed newest first, whatever order the posts
        // were stored in (the demo appends its showcase after older posts).
        std::stable_sort(visible.begin(), visible.end(),
                         [](const QJsonObject& a, const QJsonObject& b) {
                           // Ids are stored as text but compared as integers: 100 ranks above 99,
                           // where a text comparison would put "99" first.
                           return mavuInteger(a.value(QLatin1String("post_id"))) >
                                  mavuInteger(b.value(QLatin1String("post_id")));
                         });
        QJsonArray items;
        for (qint64 i = offset; i < visible.size() && i < offset + kFeedPage; ++i)
          items.append(view(model, visible.at(i), me));
        // With 25 visible posts, offset 0 answers 10 and a next_offset of 10, while offset 20
        // answers 5 and null. With exactly 20, offset 10 already gives null, so the client is not
        // sent to fetch an empty page.
        const bool more = offset + kFeedPage < visible.size();
        return MavuGatewayReply::success(QJsonObject{
            {QStringLiteral("items"), items},
            {QStringLiteral("next_offset"), more ? QJsonValue(offset + kFeedPage) : QJsonValue()}});
      });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/profile_posts"),
      [](Model& model, qint64 me, const MavuGatewayCall& call) {
        // A user id of 0 stands for the viewer's own profile.
        qint64 user = mavuInteger(call.query.value(QLatin1String("user_id")));
        if (user == 0) user = me;
        QJsonArray items;
        // The posts keep their stored order and come without paging. Hidden posts are not filtered
        // out here, since hidden_for is consulted only by the feed.
        for (const QJsonValue& value : model.posts) {
          const QJsonObject post = value.toObject();
          if (post.value(QLatin1String("author_id")).toString() == QString::number(user))
            items.append(view(model, post, me));
        }
        return MavuGatewayReply::success(QJsonObject{{QStringLiteral("items"), items}});
      });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/feed/react"),
      [](Model& model, qint64 me, const MavuGatewayCall& call) {
        const qsizetype index = postIndex(model, call.body.value(QLatin1String("post_id")));
        if (index < 0) return noPost();
        QJsonObject post = model.posts.at(index).toObject();
        // The action names the wanted state, so a repeated like stays a like. Any action other
        // than "like" takes the like away.
        setIn(post, "liked_by", me,
              call.body.value(QLatin1String("action")).toString() == QLatin1String("like"));
        model.posts.replace(index, post);
        // The view is built from the edited copy, so the flag and the count already include this
        // reaction.
        const QJsonObject record = view(model, post, me);
        return MavuGatewayReply::success(QJsonObject{
            {QStringLiteral("liked"), record.value(QLatin1String("liked"))},
            {QStringLiteral("reactions_count"), record.value(QLatin1String("reactions_count"))}});
      });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/feed/repost"),
      [](Model& model, qint64 me, const MavuGatewayCall& call) {
        const qsizetype index = postIndex(model, call.body.value(QLatin1String("post_id")));
        if (index < 0) return noPost();
        QJsonObject post = model.posts.at(index).toObject();
        // A repost has no action to name the state. The call flips it, and sending it twice undoes
        // it.
        setIn(post, "reposted_by", me, !listHas(post, "reposted_by", me));
        model.posts.replace(index, post);
        const QJsonObject record = view(model, post, me);
        return MavuGatewayReply::success(QJsonObject{
            {QStringLiteral("reposted"), record.value(QLatin1String("reposted"))},
            {QStringLiteral("shares_count"), record.value(QLatin1String("shares_count"))}});
      });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/feed/manage"),
      [](Model& model, qint64 me, const MavuGatewayCall& call) {
        const qsizetype index = postIndex(model, call.body.value(QLatin1String("post_id")));
        if (index < 0) return noPost();
        QJsonObject post = model.posts.at(index).toObject();
        const QString action = call.body.value(QLatin1String("action")).toString();
        const bool mine = post.value(QLatin1String("author_id")).toString() == QString::number(me);
        // These actions change the post for everybody. Hide, save and unsave touch only the
        // caller's own entry in a list, so they are open to other users as well.
        static const QStringList ownerOnly = {"delete",      "pin",          "unpin",
                                              "comments_on", "comments_off", "edit"};
        if (ownerOnly.contains(action) && !mine) {
          return MavuGatewayReply::error(403,
                                         QStringLiteral("Это действие доступно только автору"));
        }
        QJsonObject data{{QStringLiteral("post_id"), post.value(QLatin1String("post_id"))}};
        // Deleting returns at once. The replace at the end would otherwise write the removed post
        // over whichever one moved into its index, or past the end of the array.
        if (action == QLatin1String("delete")) {
          model.posts.removeAt(index);
          data.insert(QStringLiteral("deleted"), true);
          return MavuGatewayReply::success(data);
        }
        // Adds the caller to hidden_for, which mavu/feed skips. The post stays in the feeds of
        // other users.
        if (action == QLatin1String("hide")) {
          setIn(post, "hidden_for", me, true);
          data.insert(QStringLiteral("hidden"), true);
        } else if (action == QLatin1String("pin") || action == QLatin1String("unpin")) {
          post.insert(QStringLiteral("pinned"), action == QLatin1String("pin"));
          data.insert(QStringLiteral("pinned"), action == QLatin1String("pin"));
        } else if (action == QLatin1String("comments_on") ||
                   action == QLatin1String("comments_off")) {
          // The stored flag is the reverse of the action's sense: comments_off stores true and
          // comments_on stores false.
          post.insert(QStringLiteral("comments_disabled"), action == QLatin1String("comments_off"));
          data.insert(QStringLiteral("comments_disabled"), action == QLatin1String("comments_off"));
        } else if (action == QLatin1String("edit")) {
          const QString text = call.body.value(QLatin1String("message")).toString().trimmed();
          // Text of nothing but spaces is empty after trimming. Returning here skips the replace,
          // so the old text stays.
          if (text.isEmpty()) return mavuBadRequest(QStringLiteral("Пустой текст"));
          post.insert(QStringLiteral("text"), text);
          data.insert(QStringLiteral("text"), text);
        } else if (action == QLatin1String("save") || action == QLatin1String("unsave")) {
          setIn(post, "saved_by", me, action == QLatin1String("save"));
          data.insert(QStringLiteral("saved"), action == QLatin1String("save"));
        } else {
          return mavuBadRequest(QStringLiteral("Неизвестное действие"));
        }
        // The one write back for every branch that changed the copy. A new action has to reach
        // this line for its change to last.
        model.posts.replace(index, post);
        return MavuGatewayReply::success(data);
      });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/feed/view"),
      [](Model& model, qint64, const MavuGatewayCall& call) {
        const qsizetype index = postIndex(model, call.body.value(QLatin1String("post_id")));
        if (index < 0) return noPost();
        QJsonObject post = model.posts.at(index).toObject();
        // Each call adds one, whoever makes it, so two calls by the same user add 2. A post
        // without a counter starts from 0.
        post.insert(QStringLiteral("views_count"),
                    post.value(QLatin1String("views_count")).toInteger() + 1);
        model.posts.replace(index, post);
        return MavuGatewayReply::success(
            QJsonObject{{QStringLiteral("views_count"), post.value(QLatin1String("views_count"))}});
      });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/feed/create"),
      [&gateway](Model& model, qint64 me, const MavuGatewayCall& call) {
        // A refused publication makes nothing: its retry makes the one post.
        QJsonObject& feed = gateway.state(QStringLiteral("feed"));
        // The counter is set by mavuRefuseFeedPublications and checked before anything else. Set
        // to 2, it refuses two calls, going to 1 and then 0, and lets the third through.
        const qint64 refusals = feed.value(QLatin1String("refused_publications")).toInteger();
        if (refusals > 0) {
          feed.insert(QStringLiteral("refused_publications"), refusals - 1);
          return MavuGatewayReply::error(503,
                                         feed.value(QLatin1String("refusal_message")).toString());
        }
        const QString text = call.body.value(QLatin1String("message")).toString();
        const QJsonArray attachments = call.body.value(QLatin1String("attachments")).toArray();
        QJsonArray media;
        QJsonArray photos;
        const QJsonArray files =
            gateway.state(QStringLiteral("storage")).value(QLatin1String("files")).toArray();
        // Every attachment has to name a finished upload that belongs to the caller. One that does
        // not refuses the whole publication, and as the post is stored only near the end,
        // model.posts is unchanged.
        for (const QJsonValue& attachment : attachments) {
          const QString id = attachment.toObject().value(QLatin1String("upload_id")).toString();
          bool found = false;
          for (const QJsonValue& file : files) {
            // The owner is compared as a number because mavu/storage/start stores it as one,
            // unlike the ids in posts, which are text.
            found = found || (file.toObject().value(QLatin1String("id")).toString() == id &&
                              file.toObject().value(QLatin1String("owner")).toInteger() == me);
          }
          if (!found) return mavuNotFound(QStringLiteral("Вложение не найдено"));
          media.append(attachment);
          // The photos show from the stored files, as the service shows them.
          if (attachment.toObject()
                  .value(QLatin1String("mime"))
                  .toString()
                  .startsWith(QLatin1String("image/")))
            photos.append(mavuStoredFileLink(gateway, id));
        }
        // QString counts UTF-16 units, so most emoji count as two or more. Exactly 5000 units pass
        // and 5001 are refused. The check stands before nextId, so a text that is too long uses up
        // no id.
        if (text.size() > 5000) return mavuBadRequest(QStringLiteral("Слишком длинный текст"));
        // Both ids are stored as text because postIndex and the author checks read them with
        // toString, which gives an empty string for a number.
        QJsonObject post{{QStringLiteral("post_id"), QString::number(model.nextId())},
                         {QStringLiteral("author_id"), QString::number(me)},
                         {QStringLiteral("author"), model.userRecord(me)},
                         {QStringLiteral("text"), text},
                         {QStringLiteral("attachments"), media},
                         {QStringLiteral("time"), Model::now()},
                         {QStringLiteral("official"), false},
                         {QStringLiteral("views_count"), 0},
                         {QStringLiteral("pinned"), false},
                         {QStringLiteral("comments_disabled"), false}};
        if (!photos.isEmpty()) {
          post.insert(QStringLiteral("post_type"), QStringLiteral("photos"));
          post.insert(QStringLiteral("photos"), photos);
        }
        if (call.body.contains(QLatin1String("music_tracks"))) {
          const QJsonArray ids = call.body.value(QLatin1String("music_tracks")).toArray();
          post.insert(QStringLiteral("music_tracks"), ids);
          post.insert(QStringLiteral("music_title"), call.body.value(QLatin1String("music_title")));
          // The playlist the tiles show: the catalogue's records of the ids.
          QJsonArray playlist;
          // The playlist follows the order of the requested ids, not that of the catalogue. An id
          // without a matching track adds nothing here but stays in music_tracks.
          for (const QJsonValue& id : ids) {
            for (const QJsonValue& track : std::as_const(model.tracks)) {
              if (mavuText(track.toObject().value(QLatin1String("id"))) == mavuText(id))
                playlist.append(track);
            }
          }
          post.insert(QStringLiteral("music_playlist"), playlist);
        }
        // A video is transcoded after the post is up; until then the answer says so.
        bool video = false;
        for (const QJsonValue& attachment : std::as_const(media)) {
          video = video || attachment.toObject()
                               .value(QLatin1String("mime"))
                               .toString()
                               .startsWith(QLatin1String("video/"));
        }
        // This comes after the photos branch and overrides it: a post with an image and a video
        // gets the type "video" and still keeps its photos.
        if (video) post.insert(QStringLiteral("post_type"), QStringLiteral("video"));
        // New posts go to the front, which puts them first in mavu/profile_posts. The feed sorts
        // for itself and does not depend on this.
        model.posts.prepend(post);
        QJsonObject answer = view(model, post, me);
        // The mark goes into this answer only and not into the stored post, so later reads of the
        // post do not carry it.
        if (video) answer.insert(QStringLiteral("processing"), true);
        return MavuGatewayReply::success(answer);
      });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/feed/comments"),
      [](Model& model, qint64 me, const MavuGatewayCall& call) {
        const QString postId = mavuText(call.query.value(QLatin1String("post_id")));
        // Activity comments are kept under a key of their own: for id 42 it is "activity:42",
        // while the post's thread is "42". Such a thread needs no post, so a missing one is an
        // error only in the ordinary case.
        const bool activity = call.query.value(QLatin1String("activity")).toInteger() == 1;
        const qsizetype index = postIndex(model, postId);
        if (!activity && index < 0) return noPost();
        const QString parent = mavuText(call.query.value(QLatin1String("parent_comment_id")));
        const qint64 page = call.query.value(QLatin1String("page")).toInteger();
        const QJsonArray& all =
            model.postComments[(activity ? QStringLiteral("activity:") : QString()) + postId];
        const QJsonArray matching = commentsUnder(all, parent);
        // Replies come in pages of three, the first of them with their comment.
        const qint64 size = parent.isEmpty() ? kCommentPage : kReplyPage;
        QJsonArray items;
        // Pages count from 0. With 45 top-level comments, page 2 holds numbers 40 to 44 and
        // has_more is false, since 60 is not below 45. Only top-level comments bring their replies
        // along.
        for (qint64 i = page * size; i < matching.size() && i < (page + 1) * size; ++i)
          items.append(commentView(all, matching.at(i).toObject(), me, parent.isEmpty()));
        // For an activity thread the index may be -1, so it is tested before the post is read.
        // Without a post, commenting counts as allowed.
        const bool disabled =
            index >= 0 &&
            model.posts.at(index).toObject().value(QLatin1String("comments_disabled")).toBool();
        return MavuGatewayReply::success(
            QJsonObject{{QStringLiteral("items"), items},
                        {QStringLiteral("has_more"), (page + 1) * size < matching.size()},
                        {QStringLiteral("can_comment"), !disabled},
                        {QStringLiteral("total"), matching.size()}});
      });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/feed/comment"),
      [](Model& model, qint64 me, const MavuGatewayCall& call) {
        const QString postId = mavuText(call.body.value(QLatin1String("post_id")));
        const qsizetype index = postIndex(model, postId);
        if (index < 0) return noPost();
        // This is a reference into the model, so appending and removing take effect at once and
        // need no write back, unlike the edits to posts. It is taken after the post check, so an
        // unknown post gets no list.
        QJsonArray& comments = model.postComments[postId];
        // Deletion is handled ahead of the comments_disabled check, so users can still remove
        // their own comments after the author has switched comments off.
        if (call.body.value(QLatin1String("action")).toString() == QLatin1String("delete")) {
          const QString commentId = mavuText(call.body.value(QLatin1String("comment_id")));
          for (qsizetype i = 0; i < comments.size(); ++i) {
            const QJsonObject comment = comments.at(i).toObject();
            if (comment.value(QLatin1String("comment_id")).toString() != commentId) continue;
            if (comment.value(QLatin1String("user_id")).toString() != QString::number(me)) {
              return MavuGatewayReply::error(
                  403, QStringLiteral("Можно удалить только свой комментарий"));
            }
            // One pass over the direct replies is enough, because replies cannot have replies of
            // their own. With comments 1, 2 and 4 under 1, and 3, deleting 1 leaves only 3 and
            // answers a count of 1. Replies by other users go too.
            comments.removeAt(i);
            // The thread goes with its comment.
            for (qsizetype j = comments.size() - 1; j >= 0; --j) {
              if (mavuText(comments.at(j).toObject().value(QLatin1String("parent_comment_id"))) ==
                  commentId)
                comments.removeAt(j);
            }
            return MavuGatewayReply::success(
                QJsonObject{{QStringLiteral("comments_count"), comments.size()}});
          }
          return mavuNotFound(QStringLiteral("Комментарий не найден"));
        }
        if (model.posts.at(index).toObject().value(QLatin1String("comments_disabled")).toBool()) {
          return MavuGatewayReply::error(403, QStringLiteral("Комментарии отключены"));
        }
        const QString message = call.body.value(QLatin1String("message")).toString().trimmed();
        if (message.isEmpty()) return mavuBadRequest(QStringLiteral("Пустой комментарий"));
        const QString parent = mavuText(call.body.value(QLatin1String("parent_comment_id")));
        // The parent must be a top-level comment of this same post; a reply to a reply is answered
        // as not found. This keeps threads two levels deep, which commentView and the deletion
        // above depend on.
        if (!parent.isEmpty()) {
          bool found = false;
          for (const QJsonValue& value : comments) {
            const QJsonObject comment = value.toObject();
            found =
                found || (comment.value(QLatin1String("comment_id")).toString() == parent &&
                          mavuText(comment.value(QLatin1String("parent_comment_id"))).isEmpty());
          }
          if (!found) return mavuNotFound(QStringLiteral("Комментарий не найден"));
        }
        const QJsonObject author = model.userRecord(me);
        // The author's name, picture and verified mark are copied in as they are now, and
        // commentView does not refresh them later.
        const QJsonObject comment{
            {QStringLiteral("comment_id"), QString::number(model.nextId())},
            {QStringLiteral("user_id"), QString::number(me)},
            {QStringLiteral("author_name"), author.value(QLatin1String("user_fullname"))},
            {QStringLiteral("author_picture"), author.value(QLatin1String("user_picture"))},
            {QStringLiteral("author_verified"), author.value(QLatin1String("user_verified"))},
            {QStringLiteral("text"), message},
            {QStringLiteral("parent_comment_id"), parent.isEmpty() ? QJsonValue() : parent},
            {QStringLiteral("time"), Model::now()}};
        comments.append(comment);
        // A new comment has no replies yet, so it is viewed without them and the answer lacks the
        // replies and replies_count keys. The count covers the whole thread, this comment
        // included.
        return MavuGatewayReply::success(
            QJsonObject{{QStringLiteral("comment"), commentView(comments, comment, me, false)},
                        {QStringLiteral("comments_count"), comments.size()}});
      });

  mavuRouteSignedIn(gateway, QStringLiteral("mavu/app/ai_activity"),
                    [&gateway](Model& model, qint64, const MavuGatewayCall&) {
                      return MavuGatewayReply::success(mavuActivityStatistics(gateway, model));
                    });

  mavuRouteSignedIn(gateway, QStringLiteral("mavu/activity/post"),
                    [](Model& model, qint64 me, const MavuGatewayCall& call) {
                      const qsizetype index =
                          postIndex(model, call.query.value(QLatin1String("id")));
                      if (index < 0) return noPost();
                      QJsonObject record = view(model, model.posts.at(index).toObject(), me);
                      // The photo flag does not change which post is found: id is looked up as a
                      // post id either way. With photo=1 the same id is also sent back as
                      // activity_photo_id.
                      record.insert(QStringLiteral("photo"),
                                    call.query.value(QLatin1String("photo")).toInteger() == 1);
                      if (record.value(QLatin1String("photo")).toBool()) {
                        record.insert(QStringLiteral("activity_photo_id"),
                                      mavuText(call.query.value(QLatin1String("id"))));
                      }
                      return MavuGatewayReply::success(record);
                    });
}

// Makes the next calls of mavu/feed/create fail with 503 and this message, as many as times says.
// A second call replaces the remaining count instead of adding to it, and 0 ends the refusals.
void mavuRefuseFeedPublications(MavuTestGateway& gateway, int times, const QString& message) {
  QJsonObject& feed = gateway.state(QStringLiteral("feed"));
  feed.insert(QStringLiteral("refused_publications"), times);
  feed.insert(QStringLiteral("refusal_message"), message);
}
