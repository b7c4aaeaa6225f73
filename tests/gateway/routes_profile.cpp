// Profile, gift, storage and preference routes: summaries, settings,
// achievements, biography and photos, gifts, singer clips, the template and
// interface design kept per account, the Google link and private storage.
#include <QDateTime>
#include <QJsonArray>

#include <algorithm>

#include "mavu_service_model.h"
#include "mavu_test_gateway.h"
#include "routes.h"

namespace {

// A template change in the preferences route is accepted only when it matches one of these
// exactly, so a new template has to be added here before an account can store it.
const QStringList kTemplates = {QStringLiteral("classic"), QStringLiteral("wide_cover"),
                                QStringLiteral("compact"), QStringLiteral("editorial")};
// The same gate for interface designs. The two lists are separate: "classic" is in both, but
// "compact" is accepted only as a template.
const QStringList kDesigns = {QStringLiteral("classic"), QStringLiteral("social_light"),
                              QStringLiteral("social_dark"), QStringLiteral("brisola")};

// A stored file with its status: one a test or the demo set stays; else
// local until sent.
QJsonObject withStatus(QJsonObject file) {
  // A record without a "sent" key reads as false here, so a fresh upload comes out as "local".
  const bool sent = file.value(QLatin1String("sent")).toBool();
  // A status already in the record wins even when it disagrees with "sent": a file with status
  // "failed" and sent true is still answered as "failed".
  if (!file.contains(QLatin1String("status"))) {
    file.insert(QStringLiteral("status"),
                sent ? QStringLiteral("remote") : QStringLiteral("local"));
  }
  // The file came in by value, so the added status exists in the answer only and the stored record
  // does not gain one.
  return file;
}

// Filters the gateway's shared "storage" state by owner and keeps the stored order. The result is
// a copy: changing it does not change the state, which is why the send_now route walks the state
// itself.
QJsonArray ownFiles(MavuTestGateway& gateway, qint64 me) {
  QJsonArray own;
  for (const QJsonValue& file :
       gateway.state(QStringLiteral("storage")).value(QLatin1String("files")).toArray()) {
    // The owner has to be a JSON number. Text such as "1001" would read as 0 through toInteger and
    // the file would not be listed for user 1001.
    if (file.toObject().value(QLatin1String("owner")).toInteger() == me) own.append(file);
  }
  return own;
}

// An empty object stands for both an unknown id and a file of another user, so callers test
// isEmpty() and answer the two cases alike.
QJsonObject ownFile(MavuTestGateway& gateway, qint64 me, const QString& id) {
  for (const QJsonValue& file : ownFiles(gateway, me)) {
    if (file.toObject().value(QLatin1String("id")).toString() == id) return file.toObject();
  }
  return {};
}

// Builds the part of a summary that the own page and a visitor's page share. The account must
// exist, since its pointer is used without a check; the summary route looks it up first. The
// viewer affects only is_self and is_friend.
QJsonObject profileOf(MavuServiceModel& model, qint64 userId, qint64 viewer) {
  const MavuServiceModel::Account* account = model.account(userId);
  QJsonObject user = model.userRecord(userId);
  user.insert(QStringLiteral("user_biography"), account->biography);
  user.insert(QStringLiteral("user_cover"), account->cover);
  user.insert(QStringLiteral("user_city"), account->city);
  user.insert(QStringLiteral("profile_template"), account->profileTemplate);
  // The roles the service granted, in the own summary as in a visitor's.
  const QJsonValue badges = account->extra.value(QLatin1String("professional_badges"));
  // An account without a badge list gets no key at all rather than an empty array.
  if (badges.isArray()) user.insert(QStringLiteral("professional_badges"), badges);
  const qsizetype friendsCount = model.friendsOf(userId).size();
  QJsonArray posts;
  for (const QJsonValue& post : model.posts) {
    // Posts hold author_id as text, so the id is turned into text for the comparison; toString()
    // on a JSON number would give an empty string and match nothing.
    if (post.toObject().value(QLatin1String("author_id")).toString() == QString::number(userId)) {
      posts.append(post);
    }
  }
  // The counters live inside the user record, as the service sends them.
  user.insert(QStringLiteral("posts_count"), posts.size());
  user.insert(QStringLiteral("friends_count"), friendsCount);
  // The counters are repeated beside the user record, so a reader finds posts_count and
  // friends_count at both levels; gifts_count is only at this one.
  QJsonObject data{{QStringLiteral("user"), user},
                   {QStringLiteral("is_self"), userId == viewer},
                   {QStringLiteral("is_friend"), model.areFriends(userId, viewer)},
                   {QStringLiteral("posts_count"), posts.size()},
                   {QStringLiteral("gifts_count"), model.receivedGifts.value(userId).size()},
                   {QStringLiteral("friends_count"), friendsCount}};
  return data;
}

// Posts of one visitor page.
constexpr int kVisitorPageSize = 5;

// What a visitor reads: the view version, the user with the keys the service
// sends (an e-mail and a phone the client must drop among them), the details
// with one kind the page does not show, one page of posts, the relation and
// the official mark of the service's own account.
MavuGatewayReply visitorSummary(MavuServiceModel& model, qint64 userId, qint64 viewer, int page) {
  // The caller has already checked that the account exists, so the pointer is used directly here
  // and in profileOf.
  MavuServiceModel::Account* account = model.account(userId);
  // Checked before anything is gathered, so a private profile gives only the error, whichever page
  // is asked for and whether or not the viewer is a friend.
  if (account->extra.value(QLatin1String("private_profile")).toBool()) {
    return MavuGatewayReply::error(403, QStringLiteral("Профиль скрыт"),
                                   QStringLiteral("PROFILE_PRIVATE"));
  }
  QJsonObject data = profileOf(model, userId, viewer);
  // This is a copy of the nested record. The changes below reach the reply only because "user" is
  // inserted into the data again further down.
  QJsonObject user = data.value(QLatin1String("user")).toObject();
  user.insert(QStringLiteral("user_email"), account->email);
  user.insert(QStringLiteral("user_phone"), account->phone);
  if (account->extra.value(QLatin1String("friends_hidden")).toBool()) {
    user.remove(QStringLiteral("friends_count"));
  }
  // The order is fixed: city, then the account's own details, then phone. An empty city or phone
  // leaves its entry out instead of sending a blank value.
  QJsonArray details;
  if (!account->city.isEmpty()) {
    details.append(QJsonObject{{QStringLiteral("key"), QStringLiteral("city")},
                               {QStringLiteral("label"), QStringLiteral("Город")},
                               {QStringLiteral("value"), account->city}});
  }
  for (const QJsonValue& detail : account->extra.value(QLatin1String("details")).toArray()) {
    details.append(detail);
  }
  if (!account->phone.isEmpty()) {
    details.append(QJsonObject{{QStringLiteral("key"), QStringLiteral("phone")},
                               {QStringLiteral("label"), QStringLiteral("Телефон")},
                               {QStringLiteral("value"), account->phone}});
  }
  // The whole list is gathered before it is cut into pages, because the test for a next page needs
  // the total.
  QJsonArray all;
  for (const QJsonValue& post : model.posts) {
    if (post.toObject().value(QLatin1String("author_id")).toString() == QString::number(userId)) {
      all.append(post);
    }
  }
  QJsonArray posts;
  // Pages count from 0. With 12 posts, page 0 shows indexes 0 to 4, page 1 shows 5 to 9 and page 2
  // shows 10 and 11; a page past the end is empty.
  for (qsizetype i = qsizetype(page) * kVisitorPageSize;
       i < all.size() && i < qsizetype(page + 1) * kVisitorPageSize; ++i) {
    // Each post is turned into its feed view for this viewer, while posts_count from profileOf
    // still counts the full list and not just this page.
    posts.append(mavuFeedPostView(model, all.at(i).toObject(), viewer));
  }
  data.insert(QStringLiteral("user"), user);
  data.insert(QStringLiteral("profile_view_version"), 1);
  data.insert(QStringLiteral("details"), details);
  data.insert(QStringLiteral("posts"), posts);
  // The key is present only while posts remain. With 12 posts, page 1 gives next_page 2 since 10 <
  // 12, and page 2 gives none since 15 is past the end.
  if (qsizetype(page + 1) * kVisitorPageSize < all.size()) {
    data.insert(QStringLiteral("next_page"), page + 1);
  }
  // Messages are open unless the account says otherwise: a missing "no_messages" reads as false.
  data.insert(QStringLiteral("can_message"),
              userId != viewer && !account->extra.value(QLatin1String("no_messages")).toBool());
  // Account 2 is the one that carries the official mark.
  data.insert(QStringLiteral("is_system_account"), userId == 2);
  return MavuGatewayReply::success(data);
}

// Compared with QString::size(), which counts UTF-16 units, so an emoji outside the basic plane
// takes two of the 100. The biography limit counts code points instead.
constexpr int kClipTitleLimit = 100;
// Applies to the trimmed description, which may be empty; the title may not.
constexpr int kClipDescriptionLimit = 1000;

// A clip as the service answers it: its video and thumbnail on the site the
// client spoke to (the record keeps their paths).
QJsonObject clipAnswer(const QJsonObject& record, const QString& site) {
  // Works on a copy, so the stored clip keeps its bare paths and its upload_id, which changeClip
  // needs to recognise a repeated create.
  QJsonObject clip = record;
  // The three storage keys are taken out. The two paths come back below as full addresses, while
  // upload_id does not reach the client.
  clip.remove(QStringLiteral("media"));
  clip.remove(QStringLiteral("thumbnail"));
  clip.remove(QStringLiteral("upload_id"));
  clip.insert(QStringLiteral("video_sources"),
              QJsonObject{{QStringLiteral("480p"),
                           site + record.value(QLatin1String("media")).toString()}});
  const QString thumbnail = record.value(QLatin1String("thumbnail")).toString();
  // A clip made by "create" has no thumbnail. It gets an empty string here, because the site alone
  // in front of an empty path would look like a real address.
  clip.insert(QStringLiteral("video_thumbnail"),
              thumbnail.isEmpty() ? QString() : site + thumbnail);
  return clip;
}

// A test can set page_size in the "clips" state to get short pages. A missing, zero or negative
// value falls back to 20, so the offset moves forward on every page.
qsizetype clipPageSize(MavuTestGateway& gateway) {
  const qint64 size =
      gateway.state(QStringLiteral("clips")).value(QLatin1String("page_size")).toInteger();
  return size > 0 ? size : 20;
}

// A page of clips: the own ones with view=manage (hidden ones too), another
// user's visible ones by user_id.
MavuGatewayReply clipsPage(MavuTestGateway& gateway, MavuServiceModel& model, qint64 me,
                           const MavuGatewayCall& call) {
  const bool manage = call.query.value(QLatin1String("view")).toString() == QLatin1String("manage");
  // With view=manage the user_id is ignored, so hidden clips can be listed only for the caller.
  const qint64 owner = manage ? me : mavuInteger(call.query.value(QLatin1String("user_id")));
  if (!model.account(owner)) return mavuNotFound(QStringLiteral("Пользователь не найден"));
  QJsonArray shown;
  for (const QJsonValue& clip : model.clips.value(owner)) {
    // Hidden clips are dropped before paging, so offsets count the clips shown and a page is not
    // shortened by hidden ones.
    if (manage || !clip.toObject().value(QLatin1String("hidden")).toBool()) shown.append(clip);
  }
  // A negative offset is raised to 0, because the loop below uses it directly as an array index.
  const qint64 offset = std::max<qint64>(0, mavuInteger(call.query.value(QLatin1String("offset"))));
  const qsizetype size = clipPageSize(gateway);
  const QString site = mavuSiteOf(gateway, call);
  QJsonArray items;
  for (qint64 i = offset; i < shown.size() && i < offset + size; ++i) {
    items.append(clipAnswer(shown.at(i).toObject(), site));
  }
  // next_offset is always present and is null on the last page. With 45 clips and pages of 20,
  // offset 0 gives 20, offset 20 gives 40 and offset 40 gives null.
  return MavuGatewayReply::success(
      QJsonObject{{QStringLiteral("items"), items},
                  {QStringLiteral("next_offset"),
                   offset + size < shown.size() ? QJsonValue(offset + size) : QJsonValue()}});
}

// The four actions on the caller's own clips; "create" takes a finished
// video/mp4 upload of the caller's and serves it with byte ranges.
MavuGatewayReply changeClip(MavuTestGateway& gateway, MavuServiceModel& model, qint64 me,
                            const MavuGatewayCall& call) {
  // The meaning depends on the action: for "create" this is the id of an upload in storage, for
  // the others it is the id of a clip.
  const QString clipId = mavuText(call.body.value(QLatin1String("clip_id")));
  const QString action = call.body.value(QLatin1String("action")).toString();
  // Trimmed before the check below, so a title of spaces alone counts as empty.
  const QString title = call.body.value(QLatin1String("title")).toString().trimmed();
  const QString description = call.body.value(QLatin1String("description")).toString().trimmed();
  // Only these two actions carry text. "banner" and "delete" skip the check, or they would be
  // refused for lacking a title.
  const bool textChange = action == QLatin1String("create") || action == QLatin1String("edit");
  if (textChange && (title.isEmpty() || title.size() > kClipTitleLimit ||
                     description.size() > kClipDescriptionLimit)) {
    return mavuBadRequest(QStringLiteral("Проверьте название и описание клипа"));
  }
  // A reference into the model, so edits to it last beyond this call. The lookup creates an empty
  // list for a user who has no clips yet.
  QJsonArray& own = model.clips[me];
  if (action == QLatin1String("create")) {
    // ownFile searches the caller's files only, so another user's upload gives the same answer as
    // a missing one.
    const QJsonObject upload = ownFile(gateway, me, clipId);
    if (upload.isEmpty() ||
        upload.value(QLatin1String("mime")).toString() != QLatin1String("video/mp4")) {
      return mavuBadRequest(QStringLiteral("Видео не найдено в хранилище"));
    }
    // One clip per upload: a create sent again after a lost answer gets the
    // clip the first one made.
    for (const QJsonValue& value : own) {
      // The clip is answered as stored: a different title sent with the repeat is checked but not
      // applied. Deleting the clip also removes its upload_id, so the same upload can then make a
      // new clip.
      if (value.toObject().value(QLatin1String("upload_id")).toString() == clipId) {
        return MavuGatewayReply::success(clipAnswer(value.toObject(), mavuSiteOf(gateway, call)));
      }
    }
    // Kept as text because the later actions compare clip_id as text.
    const QString id = QString::number(model.nextId());
    // The clip gets its own path from the new id, not from the upload's: clip 50 is served at
    // /media/clips/50.mp4.
    const QString path = QStringLiteral("/media/clips/%1.mp4").arg(id);
    // Upload bytes lie under "upload:" plus the upload id, the same key the media.php route reads.
    // Here clipId is still the upload's id and not the new clip's.
    gateway.serveMedia(path, gateway.blob(QStringLiteral("upload:") + clipId), "video/mp4");
    const QJsonObject clip{{QStringLiteral("clip_id"), id},
                           {QStringLiteral("title"), title},
                           {QStringLiteral("description"), description},
                           {QStringLiteral("hidden"), false},
                           {QStringLiteral("on_banner"), false},
                           {QStringLiteral("media"), path},
                           {QStringLiteral("upload_id"), clipId}};
    // Newest first. clipsPage keeps the array's order, so this is what puts a new clip at the top
    // of the first page.
    own.prepend(clip);
    return MavuGatewayReply::success(clipAnswer(clip, mavuSiteOf(gateway, call)));
  }
  // Only the caller's list is searched, so another user's clip ends in "not found" below.
  for (qsizetype i = 0; i < own.size(); ++i) {
    // This is a copy, so a change counts only once replace() has put it back into the list.
    QJsonObject clip = own.at(i).toObject();
    if (clip.value(QLatin1String("clip_id")).toString() != clipId) continue;
    if (action == QLatin1String("delete")) {
      // The return follows at once, so the loop does not go on with indexes that the removal has
      // shifted.
      own.removeAt(i);
      return MavuGatewayReply::success(QJsonObject{{QStringLiteral("deleted"), true}});
    }
    if (action == QLatin1String("banner")) {
      // A hidden clip refuses both directions: the request fails whether "enabled" is true or
      // false.
      if (clip.value(QLatin1String("hidden")).toBool()) {
        return mavuBadRequest(QStringLiteral("Клип скрыт администратором"));
      }
      // A missing "enabled" reads as false and takes the clip off the banner.
      clip.insert(QStringLiteral("on_banner"), call.body.value(QLatin1String("enabled")).toBool());
    } else if (action == QLatin1String("edit")) {
      // Both texts have already been trimmed and measured above, before the clip was looked up.
      clip.insert(QStringLiteral("title"), title);
      clip.insert(QStringLiteral("description"), description);
    } else {
      // Reached only once a clip has matched; an unknown action with an unknown clip_id gets "not
      // found" instead.
      return mavuBadRequest(QStringLiteral("Неизвестное действие"));
    }
    // Replaced at the same index, so an edit or a banner change does not move the clip in the
    // list.
    own.replace(i, clip);
    return MavuGatewayReply::success(clipAnswer(clip, mavuSiteOf(gateway, call)));
  }
  return mavuNotFound(QStringLiteral("Клип не найден"));
}

// A role's items: the critic's reviews and the singer's tracks as the
// account keeps them, the singer's banner clips; a role the user does not
// hold is not found.
MavuGatewayReply professionalItems(MavuTestGateway& gateway, MavuServiceModel& model,
                                   const MavuGatewayCall& call) {
  const qint64 userId = mavuInteger(call.query.value(QLatin1String("user_id")));
  const QString role = call.query.value(QLatin1String("role")).toString();
  const MavuServiceModel::Account* account = model.account(userId);
  // An unknown user gets an empty badge list, so the check below returns for them and the later
  // lines do not meet a null account.
  const QJsonArray badges =
      account ? account->extra.value(QLatin1String("professional_badges")).toArray() : QJsonArray();
  // "singer_clips" is a section and not a badge, so it is looked up under the "singer" badge.
  const QString held = role == QLatin1String("singer_clips") ? QStringLiteral("singer") : role;
  if (!badges.contains(held)) return mavuNotFound(QStringLiteral("Раздел недоступен"));
  QJsonArray items;
  if (role == QLatin1String("singer_clips")) {
    const QString site = mavuSiteOf(gateway, call);
    for (const QJsonValue& value : model.clips.value(userId)) {
      const QJsonObject clip = value.toObject();
      // Both conditions are needed: a record may still be marked on_banner while it is hidden.
      if (clip.value(QLatin1String("on_banner")).toBool() &&
          !clip.value(QLatin1String("hidden")).toBool()) {
        items.append(clipAnswer(clip, site));
      }
    }
  } else if (role == QLatin1String("singer")) {
    items = account->extra.value(QLatin1String("singer_tracks")).toArray();
  } else if (role == QLatin1String("critic")) {
    items = account->extra.value(QLatin1String("critic_reviews")).toArray();
  }
  // A held role without a branch above, such as "director", succeeds with an empty list. The role
  // is sent back as asked, so "singer_clips" stays "singer_clips".
  return MavuGatewayReply::success(
      QJsonObject{{QStringLiteral("role"), role}, {QStringLiteral("items"), items}});
}

}  // namespace

// The path and the "id" parameter must match what the media.php route reads. The photo route
// stores this link in the account, and the storage status route hands it out as download_url.
QString mavuStoredFileLink(MavuTestGateway& gateway, const QString& id) {
  return gateway.baseUrl() + QStringLiteral("/mavu_gateway/media.php?id=") + id;
}

// Call once the gateway exists; the handlers run later and hold it by reference, so it must
// outlive them. Routes added through mavuRouteSignedIn receive the model and the caller's id,
// while app/settings and media.php use the plain forms and find what they need themselves.
void registerProfileRoutes(MavuTestGateway& gateway) {
  // Stored files at the links the service gives for them (a new avatar or
  // cover shows from there), with their own type.
  gateway.routeBytes(
      QStringLiteral("/mavu_gateway/media.php"), [&gateway](const MavuGatewayCall& call) {
        const QString id = call.query.value(QLatin1String("id")).toString();
        MavuBytesReply reply;
        const QString key = QStringLiteral("upload:") + id;
        // An upload with no bytes counts as missing, since an empty blob cannot be told from an
        // absent one here.
        if (id.isEmpty() || gateway.blob(key).isEmpty()) {
          reply.status = 404;
          return reply;
        }
        reply.body = gateway.blob(key);
        // Stays in force when the blob exists but no record in the storage list has its id.
        QByteArray mime = "application/octet-stream";
        for (const QJsonValue& file :
             gateway.state(QStringLiteral("storage")).value(QLatin1String("files")).toArray()) {
          if (file.toObject().value(QLatin1String("id")).toString() == id) {
            mime = file.toObject().value(QLatin1String("mime")).toString().toUtf8();
          }
        }
        reply.headers.append(qMakePair(QByteArray("Content-Type"), mime));
        return reply;
      });
  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/profile/summary"),
      [&gateway](MavuServiceModel& model, qint64 me, const MavuGatewayCall& call) {
        qint64 userId = me;
        // Without user_id the caller's own profile is meant.
        if (call.query.contains(QLatin1String("user_id"))) {
          userId = mavuInteger(call.query.value(QLatin1String("user_id")));
        }
        // This check is what lets visitorSummary and profileOf use the account pointer without
        // testing it.
        if (!model.account(userId)) return mavuNotFound(QStringLiteral("Пользователь не найден"));
        // Asking for one's own id by user_id still gives the own summary, without the details and
        // visitor keys.
        if (call.query.contains(QLatin1String("user_id")) && userId != me) {
          return visitorSummary(model, userId, me,
                                int(mavuInteger(call.query.value(QLatin1String("page")))));
        }
        QJsonObject data = profileOf(model, userId, me);
        // The page is only echoed back: the own summary carries counts but no posts, so there is
        // nothing to page through.
        data.insert(QStringLiteral("page"), mavuInteger(call.query.value(QLatin1String("page"))));
        data.insert(QStringLiteral("system"),
                    QJsonObject{{QStringLiteral("system_uploads"),
                                 gateway.baseUrl() + QStringLiteral("/uploads/")}});
        return MavuGatewayReply::success(data);
      });

  gateway.route(QStringLiteral("app/settings"), [&gateway](const MavuGatewayCall& call) {
    MavuServiceModel& model = MavuServiceModel::of(gateway);
    // An optional id. A signed-out caller is a normal case here and gets the system part with
    // logged_in false and no "user".
    const auto me = model.signedIn(call);
    QJsonObject data{{QStringLiteral("logged_in"), me.has_value()},
                     {QStringLiteral("system"),
                      QJsonObject{{QStringLiteral("system_title"), QStringLiteral("MAVU")},
                                  {QStringLiteral("registration_enabled"), true}}}};
    if (me) {
      QJsonObject user = model.userRecord(*me);
      const MavuServiceModel::Account* account = model.account(*me);
      // The e-mail and the activation flag are added to this copy only, because it goes to the
      // account's owner.
      user.insert(QStringLiteral("user_email"), account->email);
      user.insert(QStringLiteral("user_activated"), account->activated);
      data.insert(QStringLiteral("user"), user);
    }
    return MavuGatewayReply::success(data);
  });

  mavuRouteSignedIn(gateway, QStringLiteral("mavu/profile/professional"),
                    [&gateway](MavuServiceModel& model, qint64, const MavuGatewayCall& call) {
                      return professionalItems(gateway, model, call);
                    });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/profile/achievements"),
      [](MavuServiceModel& model, qint64 me, const MavuGatewayCall&) {
        // One count feeds two achievements and the points, so the three cannot drift apart.
        int posts = 0;
        for (const QJsonValue& post : model.posts) {
          if (post.toObject().value(QLatin1String("author_id")).toString() == QString::number(me)) {
            ++posts;
          }
        }
        const bool gifted = !model.receivedGifts.value(me).isEmpty();
        // "current" is capped at "target" so progress does not run past the goal: with 12 posts,
        // first_post shows 1 of 1 and ten_posts shows 10 of 10.
        QJsonArray items{QJsonObject{{QStringLiteral("id"), QStringLiteral("first_post")},
                                     {QStringLiteral("title"), QStringLiteral("Первая публикация")},
                                     {QStringLiteral("earned"), posts > 0},
                                     {QStringLiteral("current"), std::min(posts, 1)},
                                     {QStringLiteral("target"), 1}},
                         QJsonObject{{QStringLiteral("id"), QStringLiteral("gifted")},
                                     {QStringLiteral("title"), QStringLiteral("Получен подарок")},
                                     {QStringLiteral("earned"), gifted},
                                     {QStringLiteral("current"), gifted ? 1 : 0},
                                     {QStringLiteral("target"), 1}},
                         QJsonObject{{QStringLiteral("id"), QStringLiteral("ten_posts")},
                                     {QStringLiteral("title"), QStringLiteral("Десять публикаций")},
                                     {QStringLiteral("earned"), posts >= 10},
                                     {QStringLiteral("current"), std::min(posts, 10)},
                                     {QStringLiteral("target"), 10}}};
        int earned = 0;
        // Each bool adds 0 or 1. With 12 posts and no gift the sum is 2, answered with a total of
        // 3 and, since points are not capped, 120 points.
        for (const QJsonValue& item : items) earned += item.toObject().value("earned").toBool();
        return MavuGatewayReply::success(QJsonObject{{QStringLiteral("items"), items},
                                                     {QStringLiteral("earned_count"), earned},
                                                     {QStringLiteral("total_count"), items.size()},
                                                     {QStringLiteral("points"), posts * 10}});
      });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/profile/biography"),
      [](MavuServiceModel& model, qint64 me, const MavuGatewayCall& call) {
        // A missing or non-text value reads as an empty string, which clears the biography.
        const QString biography = call.body.value(QLatin1String("biography")).toString();
        // toUcs4() counts code points, so an emoji outside the basic plane counts once; size()
        // would count it twice and refuse texts the limit allows.
        if (biography.toUcs4().size() > 1000) {
          return mavuBadRequest(QStringLiteral("Слишком длинная биография"));
        }
        model.account(me)->biography = biography;
        return MavuGatewayReply::success(QJsonObject{{QStringLiteral("biography"), biography}});
      });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/profile/photo"),
      [&gateway](MavuServiceModel& model, qint64 me, const MavuGatewayCall& call) {
        const QString kind = call.body.value(QLatin1String("kind")).toString();
        const QString uploadId = call.body.value(QLatin1String("upload_id")).toString();
        // Has to come before the assignment below, which treats every kind other than "avatar" as
        // the cover.
        if (kind != QLatin1String("avatar") && kind != QLatin1String("cover")) {
          return mavuBadRequest(QStringLiteral("Неизвестный тип фотографии"));
        }
        // The upload must be in the caller's own storage; otherwise the account would point at a
        // missing file or someone else's.
        if (ownFile(gateway, me, uploadId).isEmpty()) {
          return mavuNotFound(QStringLiteral("Загрузка не найдена"));
        }
        // The account keeps a link and not the bytes, so the stored upload must stay in place for
        // the photo to show.
        const QString url = mavuStoredFileLink(gateway, uploadId);
        (kind == QLatin1String("avatar") ? model.account(me)->picture : model.account(me)->cover) =
            url;
        return MavuGatewayReply::success(
            QJsonObject{{QStringLiteral("kind"), kind}, {QStringLiteral("url"), url}});
      });

  // Gifts in the service's shape: received gifts newest first, paged by a
  // text cursor; the catalogue with its categories; whether the viewer may
  // send to the profile. A send is recognised again by its nonce (`repeat`).
  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/gifts"),
      [&gateway](MavuServiceModel& model, qint64 me, const MavuGatewayCall& call) {
        const qint64 profile = call.query.contains(QLatin1String("profile_id"))
                                   ? mavuInteger(call.query.value(QLatin1String("profile_id")))
                                   : me;
        MavuServiceModel::Account* account = model.account(profile);
        if (!account) return mavuNotFound(QStringLiteral("Профиль не найден"));
        // The owner still sees their own gifts when they are hidden from others.
        const bool hidden =
            profile != me && account->extra.value(QLatin1String("gifts_hidden")).toBool();
        // A hidden list becomes an empty one and not an error, so the catalogue is still answered,
        // no next_cursor appears, and can_view_received tells the client why nothing is listed.
        const QJsonArray all = hidden ? QJsonArray() : model.receivedGifts.value(profile);
        const qint64 start = mavuInteger(call.query.value(QLatin1String("before")));
        // 20 when no test sets a size, and at least 1. With a size of 0 the cursor would repeat
        // its own position and a client following it would not reach the end.
        const qint64 page = qMax<qint64>(
            1,
            gateway.state(QStringLiteral("gifts")).value(QLatin1String("page_size")).toInteger(20));
        QJsonArray received;
        for (qint64 i = start; i < all.size() && i < start + page; ++i) received.append(all.at(i));
        QJsonObject data{{QStringLiteral("received"), received},
                         {QStringLiteral("can_view_received"), !hidden},
                         {QStringLiteral("categories"), model.giftCategories},
                         {QStringLiteral("catalog"), model.giftCatalog},
                         {QStringLiteral("can_send"), profile != me},
                         {QStringLiteral("profile_id"), QString::number(profile)}};
        // The cursor is the index of the next gift. With 45 gifts and pages of 20 it is "20", then
        // "40", and the third page has no cursor.
        if (start + page < all.size()) {
          data.insert(QStringLiteral("next_cursor"), QString::number(start + page));
        }
        return MavuGatewayReply::success(data);
      });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/gifts/send"),
      [](MavuServiceModel& model, qint64 me, const MavuGatewayCall& call) {
        const qint64 recipient = mavuInteger(call.body.value(QLatin1String("recipient_id")));
        const qint64 giftId = call.body.value(QLatin1String("gift_id")).toInteger();
        const QString nonce = call.body.value(QLatin1String("nonce")).toString();
        // The same rule that the gifts route reports as can_send: nobody sends a gift to
        // themselves.
        if (!model.account(recipient) || recipient == me) {
          return mavuBadRequest(QStringLiteral("Недопустимый получатель подарка"));
        }
        QJsonObject catalogGift;
        for (const QJsonValue& gift : model.giftCatalog) {
          if (gift.toObject().value(QLatin1String("id")).toInteger() == giftId) {
            catalogGift = gift.toObject();
          }
        }
        // The gift must be in the catalogue because its name and picture are copied from there and
        // not taken from the request.
        if (catalogGift.isEmpty()) return mavuNotFound(QStringLiteral("Подарок не найден"));
        // A reference into the model, created empty for a recipient's first gift, so the prepend
        // below is kept.
        QJsonArray& received = model.receivedGifts[recipient];
        for (const QJsonValue& gift : received) {
          // An empty nonce skips the test, so two sends without one make two gifts. Only this
          // recipient's list is searched, so the same nonce sent to another person is a new gift.
          if (!nonce.isEmpty() &&
              gift.toObject().value(QLatin1String("nonce")).toString() == nonce) {
            return MavuGatewayReply::success(
                QJsonObject{{QStringLiteral("gift"), gift}, {QStringLiteral("repeat"), true}});
          }
        }
        const MavuServiceModel::Account* sender = model.account(me);
        // The name, picture and sender's name are copied in, so later changes to the catalogue or
        // the account leave a sent gift as it was. trimmed() removes the spare space when either
        // part of the name is empty.
        QJsonObject gift{
            {QStringLiteral("id"), model.nextId()},
            {QStringLiteral("gift_id"), giftId},
            {QStringLiteral("name"), catalogGift.value(QLatin1String("name"))},
            {QStringLiteral("image_url"), catalogGift.value(QLatin1String("image_url"))},
            {QStringLiteral("sender_name"),
             (sender->firstName + QLatin1Char(' ') + sender->lastName).trimmed()},
            {QStringLiteral("note"), call.body.value(QLatin1String("note")).toString()},
            {QStringLiteral("nonce"), nonce},
            {QStringLiteral("created_at"),
             QDateTime::fromSecsSinceEpoch(MavuServiceModel::now(), Qt::UTC)
                 .toString(Qt::ISODate)}};
        // The gifts route pages in array order, so prepending is what keeps the newest first.
        received.prepend(gift);
        // Comes after the repeat check has passed, so a send repeated with its nonce does not
        // notify the recipient again.
        model.notify(recipient, {{QStringLiteral("kind"), QStringLiteral("gift")},
                                 {QStringLiteral("title"), QStringLiteral("Вам подарок")},
                                 {QStringLiteral("actor"), model.userRecord(me)},
                                 {QStringLiteral("target_type"), QStringLiteral("profile")},
                                 {QStringLiteral("target_id"), QString::number(recipient)}});
        return MavuGatewayReply::success(
            QJsonObject{{QStringLiteral("gift"), gift}, {QStringLiteral("repeat"), false}});
      });

  mavuRouteSignedIn(gateway, QStringLiteral("mavu/profile/clips"),
                    [&gateway](MavuServiceModel& model, qint64 me, const MavuGatewayCall& call) {
                      // GET lists clips and every other method is taken as a change, whose kind
                      // comes from "action" in the body.
                      if (call.method == QLatin1String("GET"))
                        return clipsPage(gateway, model, me, call);
                      return changeClip(gateway, model, me, call);
                    });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/profile/preferences"),
      [](MavuServiceModel& model, qint64 me, const MavuGatewayCall& call) {
        MavuServiceModel::Account* account = model.account(me);
        // Any other method skips the changes and only reads. In a POST each key is optional, and a
        // missing one leaves its setting alone.
        if (call.method == QLatin1String("POST")) {
          if (call.body.contains(QLatin1String("profile_template"))) {
            const QString value = call.body.value(QLatin1String("profile_template")).toString();
            if (!kTemplates.contains(value)) {
              return mavuBadRequest(QStringLiteral("Неизвестный шаблон профиля"));
            }
            account->profileTemplate = value;
          }
          if (call.body.contains(QLatin1String("interface_design"))) {
            const QString value = call.body.value(QLatin1String("interface_design")).toString();
            if (!kDesigns.contains(value)) {
              return mavuBadRequest(QStringLiteral("Неизвестный дизайн интерфейса"));
            }
            account->interfaceDesign = value;
          }
        }
        // Both settings are answered as they now stand, so a client that changed one also learns
        // the other.
        return MavuGatewayReply::success(
            QJsonObject{{QStringLiteral("profile_template"), account->profileTemplate},
                        {QStringLiteral("interface_design"), account->interfaceDesign}});
      });

  mavuRouteSignedIn(gateway, QStringLiteral("auth/google_link_status"),
                    [](MavuServiceModel& model, qint64 me, const MavuGatewayCall&) {
                      return MavuGatewayReply::success(QJsonObject{
                          {QStringLiteral("connected"), model.account(me)->googleConnected}});
                    });

  // The caller's id is unused: the same list is given to every signed-in user.
  mavuRouteSignedIn(gateway, QStringLiteral("mavu/storage/targets"),
                    [](MavuServiceModel& model, qint64, const MavuGatewayCall&) {
                      return MavuGatewayReply::success(model.storageTargets);
                    });

  mavuRouteSignedIn(gateway, QStringLiteral("mavu/storage/list"),
                    [&gateway](MavuServiceModel&, qint64 me, const MavuGatewayCall&) {
                      QJsonArray files;
                      for (const QJsonValue& file : ownFiles(gateway, me)) {
                        // The status is worked out for each answer, so a file sent since the last
                        // call shows up as changed without its record holding a status.
                        files.append(withStatus(file.toObject()));
                      }
                      return MavuGatewayReply::success(files);
                    });

  mavuRouteSignedIn(gateway, QStringLiteral("mavu/storage/status"),
                    [&gateway](MavuServiceModel&, qint64 me, const MavuGatewayCall& call) {
                      const QString id = call.query.value(QLatin1String("id")).toString();
                      QJsonObject file = ownFile(gateway, me, id);
                      if (file.isEmpty()) return mavuNotFound(QStringLiteral("Файл не найден"));
                      const bool sent = file.value(QLatin1String("sent")).toBool();
                      // "state" and "status" are two separate words for the same flag: a sent file
                      // has state "sent" and, unless its record sets one, status "remote"; an
                      // unsent one has "stored" and "local".
                      file.insert(QStringLiteral("state"),
                                  sent ? QStringLiteral("sent") : QStringLiteral("stored"));
                      file = withStatus(file);
                      file.insert(QStringLiteral("download_url"), mavuStoredFileLink(gateway, id));
                      return MavuGatewayReply::success(file);
                    });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/storage/send_now"),
      [&gateway](MavuServiceModel&, qint64 me, const MavuGatewayCall& call) {
        const QString id = call.body.value(QLatin1String("id")).toString();
        // A reference to the live state is needed, because ownFile returns copies and a flag set
        // on one would be lost.
        QJsonObject& storage = gateway.state(QStringLiteral("storage"));
        // The array is a copy as well, so it has to be put back into the storage object after the
        // change.
        QJsonArray files = storage.value(QLatin1String("files")).toArray();
        for (qsizetype i = 0; i < files.size(); ++i) {
          QJsonObject file = files.at(i).toObject();
          // Id and owner must both match; another user's file is passed over and ends in "not
          // found".
          if (file.value(QLatin1String("id")).toString() != id ||
              file.value(QLatin1String("owner")).toInteger() != me) {
            continue;
          }
          // The flag is all that sending changes, and both the list and the status route read it.
          // Sending the same file again sets it to the same value and gives the same answer.
          file.insert(QStringLiteral("sent"), true);
          files.replace(i, file);
          storage.insert(QStringLiteral("files"), files);
          return MavuGatewayReply::success(QJsonObject{
              {QStringLiteral("id"), id}, {QStringLiteral("state"), QStringLiteral("sent")}});
        }
        return mavuNotFound(QStringLiteral("Файл не найден"));
      });
}
