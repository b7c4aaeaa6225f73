// Story routes: the current stories of friends and the account, publishing
// (uploads and the chosen track resolved into media and music records), the
// music catalogue, views, 1-based poll votes, viewers by page with their
// reactions, deletion and the own archive by cursor. Stored stories keep
// their viewers and votes; answers carry the documented shapes.
//
// Switches in the gateway's "stories" state: `archive_page` and
// `viewers_page` (page sizes), `repeat_cursor` (the archive answers the
// cursor it was sent), `more_as` (the value sent for a further page: true by
// default, 1 or "1").
#include <QDateTime>
#include <QJsonArray>

#include "mavu_service_model.h"
#include "mavu_test_gateway.h"
#include "routes.h"

namespace {

using Model = MavuServiceModel;

// Finds a story by comparing ids as text and returns its position in model.stories, or -1 when
// none matches. Callers must test for a negative result before using it. The position holds until
// the array changes: createStory prepends, which shifts every story by one.
qsizetype storyIndex(const Model& model, const QString& id) {
  for (qsizetype i = 0; i < model.stories.size(); ++i) {
    if (mavuText(model.stories.at(i).toObject().value(QLatin1String("id"))) == id) return i;
  }
  return -1;
}

// Stored times may be text or seconds since the epoch. Text passes through untouched, while a
// number becomes an ISO date in UTC, so 0 gives 1970-01-01T00:00:00Z. A missing time reads as 0
// and gives the same date.
QString isoTime(const QJsonValue& time) {
  if (time.isString()) return time.toString();
  return QDateTime::fromSecsSinceEpoch(time.toInteger(), Qt::UTC).toString(Qt::ISODate);
}

// Viewers as {user_id, reaction}; the older demo data lists bare ids.
QJsonArray viewersOf(const QJsonObject& story) {
  // Brings both stored forms to one shape so that counting, paging and lookup need not tell them
  // apart. An object is kept as it is and a bare id gains an empty reaction. A story without a
  // viewers list gives an empty array.
  QJsonArray out;
  for (const QJsonValue& viewer : story.value(QLatin1String("viewers")).toArray()) {
    if (viewer.isObject()) {
      out.append(viewer);
    } else {
      out.append(QJsonObject{{QStringLiteral("user_id"), mavuText(viewer)},
                             {QStringLiteral("reaction"), QString()}});
    }
  }
  return out;
}

// Goes through viewersOf, so a bare id counts as a view just as an object does. Ids are compared
// as decimal text.
bool viewedBy(const QJsonObject& story, qint64 user) {
  for (const QJsonValue& viewer : viewersOf(story)) {
    if (mavuText(viewer.toObject().value(QLatin1String("user_id"))) == QString::number(user))
      return true;
  }
  return false;
}

// Votes are stored as a map from user id to 1-based option, and the totals are counted anew on
// each call. With {"5": 1, "7": 2, "9": 2} the counts are [1, 2], and user 9 gets voted 2. A user
// without a vote gets 0, which is no valid option and so means "not voted".
QJsonObject pollState(const QJsonObject& story, qint64 me) {
  const QJsonObject votes = story.value(QLatin1String("poll_votes")).toObject();
  QJsonArray counts{0, 0};
  for (const QJsonValue& vote : votes) {
    const qint64 option = vote.toInteger();
    // Option 1 is counted in slot 0 and option 2 in slot 1. The range test keeps the index inside
    // the two-element array, and other stored values are left out of the totals.
    if (option >= 1 && option <= 2) counts[option - 1] = counts.at(option - 1).toInteger() + 1;
  }
  return QJsonObject{{QStringLiteral("votes"), counts},
                     {QStringLiteral("voted"), votes.value(QString::number(me)).toInteger()}};
}

// A poll is recognised by its layer or by votes already stored, so a story with recorded votes
// shows its poll even when none of its layers has that type.
bool hasPoll(const QJsonObject& story) {
  for (const QJsonValue& layer : story.value(QLatin1String("layers")).toArray()) {
    if (layer.toObject().value(QLatin1String("type")) == QLatin1String("poll")) return true;
  }
  return story.contains(QLatin1String("poll_votes"));
}

// The record a user receives.
QJsonObject storyFor(const QJsonObject& stored, qint64 me) {
  // The answer is built on a copy, so the stored story keeps its viewers and votes. The computed
  // fields read from `stored`, not from the copy being changed.
  QJsonObject story = stored;
  const bool mine = mavuText(stored.value(QLatin1String("author_id"))) == QString::number(me);
  story.insert(QStringLiteral("mine"), mine);
  story.insert(QStringLiteral("seen"), viewedBy(stored, me));
  story.insert(QStringLiteral("time"), isoTime(stored.value(QLatin1String("time"))));
  // Just the author's answer carries the view count. For other users the key is absent rather than
  // zero.
  if (mine) story.insert(QStringLiteral("views_count"), viewersOf(stored).size());
  if (hasPoll(stored)) story.insert(QStringLiteral("poll"), pollState(stored, me));
  // Other users' ids must not reach the client: viewers and votes leave only as the seen flag, the
  // count and the poll totals worked out above. The expiry time is dropped as well.
  for (const char* internal : {"viewers", "poll_votes", "expires_at"})
    story.remove(QLatin1String(internal));
  return story;
}

// Supplies the value for "there is a further page", so that clients can be tried with true, 1 or
// "1". Callers use it just when more entries remain; a last page answers plain false whatever the
// switch holds.
QJsonValue moreValue(MavuTestGateway& gateway) {
  const QJsonValue as = gateway.state(QStringLiteral("stories")).value(QLatin1String("more_as"));
  return as.isUndefined() ? QJsonValue(true) : as;
}

qsizetype pageSize(MavuTestGateway& gateway, const char* key, qsizetype fallback) {
  // An absent, zero, negative or non-numeric switch reads as no usable size and gives the
  // fallback. The result is therefore at least 1 for the fallbacks used here, and a page can't be
  // stuck at zero entries.
  const qint64 size =
      gateway.state(QStringLiteral("stories")).value(QLatin1String(key)).toInteger();
  return size > 0 ? size : fallback;
}

// An upload of the account served as media: its address and type.
std::optional<QPair<QString, QString>> servedUpload(MavuTestGateway& gateway, const QString& id) {
  // Looks the upload up in the storage state, publishes its bytes under a media path and returns
  // the full address with the type. An unknown id gives nullopt, which createStory turns into a
  // bad request.
  const QJsonArray files =
      gateway.state(QStringLiteral("storage")).value(QLatin1String("files")).toArray();
  for (const QJsonValue& file : files) {
    if (file.toObject().value(QLatin1String("id")).toString() != id) continue;
    const QString mime = file.toObject().value(QLatin1String("mime")).toString();
    const QString path = QStringLiteral("/media/stories/%1").arg(id);
    // The bytes live apart from the file record, under the key "upload:" plus the id. They are put
    // in place before the address is returned, so the story never points at a path that has not
    // been registered.
    gateway.serveMedia(path, gateway.blob(QStringLiteral("upload:") + id), mime.toUtf8());
    return QPair<QString, QString>{gateway.baseUrl() + path, mime};
  }
  return std::nullopt;
}

// Builds the whole record first and adds it to the model last. Each refusal returns before the
// prepend, so a request with a missing file, drawing or track leaves the story list as it was.
MavuGatewayReply createStory(MavuTestGateway& gateway, Model& model, qint64 me,
                             const MavuGatewayCall& call) {
  const QJsonObject& body = call.body;
  // A missing lifetime reads as 0 and is refused. So is the text "24", because toInteger does not
  // convert strings.
  const qint64 hours = body.value(QLatin1String("hours")).toInteger();
  if (hours != 24 && hours != 48)
    return mavuBadRequest(QStringLiteral("Недопустимый срок истории"));
  const QJsonObject author = model.userRecord(me);
  // The author's name and picture are copied in at publishing time. The type starts as "card" and
  // changes only if an upload follows. The expiry is in seconds: 24 hours adds 86400 to the
  // current time.
  QJsonObject story{{QStringLiteral("id"), QString::number(model.nextId())},
                    {QStringLiteral("author_id"), QString::number(me)},
                    {QStringLiteral("name"), author.value(QLatin1String("user_fullname"))},
                    {QStringLiteral("picture"), author.value(QLatin1String("user_picture"))},
                    {QStringLiteral("text"), body.value(QLatin1String("text"))},
                    {QStringLiteral("privacy"), body.value(QLatin1String("privacy"))},
                    {QStringLiteral("background"), body.value(QLatin1String("background"))},
                    {QStringLiteral("filter"), body.value(QLatin1String("filter"))},
                    {QStringLiteral("layers"), body.value(QLatin1String("layers"))},
                    {QStringLiteral("type"), QStringLiteral("card")},
                    {QStringLiteral("time"), Model::now()},
                    {QStringLiteral("expires_at"), Model::now() + hours * 3600},
                    {QStringLiteral("viewers"), QJsonArray()}};
  if (body.contains(QLatin1String("upload_id"))) {
    const auto media = servedUpload(gateway, mavuText(body.value(QLatin1String("upload_id"))));
    if (!media) return mavuBadRequest(QStringLiteral("Файл истории не найден"));
    // Only the exact type video/mp4 makes a video; any other upload is stored as a photo. A photo
    // serves as its own preview, while a video gets no preview field.
    const bool video = media->second == QLatin1String("video/mp4");
    story.insert(QStringLiteral("type"), video ? QStringLiteral("video") : QStringLiteral("photo"));
    story.insert(QStringLiteral("source"), media->first);
    if (!video) story.insert(QStringLiteral("preview"), media->first);
  }
  // The drawing is a second upload with its own address. It leaves the story's type alone, so a
  // card with a drawing is still a card.
  if (body.contains(QLatin1String("drawing_upload_id"))) {
    const auto drawing =
        servedUpload(gateway, mavuText(body.value(QLatin1String("drawing_upload_id"))));
    if (!drawing) return mavuBadRequest(QStringLiteral("Рисунок не найден"));
    story.insert(QStringLiteral("drawing"), drawing->first);
  }
  if (body.contains(QLatin1String("music"))) {
    // Just the id is taken from the sent music object. Title, artist and cover come from the
    // catalogue entry, whatever the client put beside the id.
    const QString id = mavuText(body.value(QLatin1String("music")).toObject().value("id"));
    bool found = false;
    for (const QJsonValue& value : model.tracks) {
      const QJsonObject track = value.toObject();
      if (mavuText(track.value(QLatin1String("id"))) != id) continue;
      found = true;
      QString source = track.value(QLatin1String("source")).toString();
      // A track without a source of its own gets an address built from its id: track 12 becomes
      // /media/music/12.mp3 under the gateway's base address.
      if (source.isEmpty())
        source = gateway.baseUrl() + QStringLiteral("/media/music/%1.mp3").arg(id);
      story.insert(QStringLiteral("music"),
                   QJsonObject{{QStringLiteral("source"), source},
                               {QStringLiteral("title"), track.value(QLatin1String("title"))},
                               {QStringLiteral("artist"), track.value(QLatin1String("artist"))},
                               {QStringLiteral("cover"), track.value(QLatin1String("cover"))}});
    }
    if (!found) return mavuBadRequest(QStringLiteral("Трек не найден"));
  }
  // Prepending keeps the newest story first. The feed and the archive walk the array in this order
  // without sorting, and the archive's cursor depends on it.
  model.stories.prepend(story);
  return MavuGatewayReply::success(QJsonObject{{QStringLiteral("id"), story.value("id")}});
}

}  // namespace

// The handlers that need switches or uploads keep a reference to the gateway, so it must outlive
// the routes registered here.
void registerStoryRoutes(MavuTestGateway& gateway) {
  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/stories"),
      [&gateway](Model& model, qint64 me, const MavuGatewayCall& call) {
        // One path serves both uses: GET lists the stories, and any other method publishes.
        if (call.method != QLatin1String("GET")) return createStory(gateway, model, me, call);
        QJsonArray items;
        for (const QJsonValue& value : model.stories) {
          const QJsonObject story = value.toObject();
          // A story is still listed in the very second it expires. One without expires_at reads as
          // 0 and is left out. Expired stories stay in the model, where the archive still finds
          // them.
          if (story.value(QLatin1String("expires_at")).toInteger() < Model::now()) continue;
          const qint64 author = mavuInteger(story.value(QLatin1String("author_id")));
          // The account's own stories pass without a friendship test; those of others need one.
          if (author != me && !model.areFriends(author, me)) continue;
          items.append(storyFor(story, me));
        }
        return MavuGatewayReply::success(QJsonObject{{QStringLiteral("items"), items}});
      });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/stories/music"),
      [](Model& model, qint64, const MavuGatewayCall& call) {
        QJsonArray items;
        // The library tab answers with an empty list. Any other tab, or none, gives the full
        // catalogue.
        if (mavuText(call.query.value(QLatin1String("tab"))) != QLatin1String("library")) {
          for (const QJsonValue& value : model.tracks) {
            QJsonObject track = value.toObject();
            track.insert(QStringLiteral("provider"), QStringLiteral("mavu"));
            items.append(track);
          }
        }
        return MavuGatewayReply::success(QJsonObject{{QStringLiteral("items"), items}});
      });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/stories/view"),
      [](Model& model, qint64 me, const MavuGatewayCall& call) {
        const qsizetype index = storyIndex(model, mavuText(call.body.value(QLatin1String("id"))));
        if (index < 0) return mavuNotFound(QStringLiteral("История не найдена"));
        QJsonObject story = model.stories.at(index).toObject();
        // A repeated view changes nothing, so a user is counted once and a reaction already stored
        // is kept.
        if (!viewedBy(story, me)) {
          // The list is written back in the shape viewersOf gives, so bare ids in this story turn
          // into objects with the first new view.
          QJsonArray viewers = viewersOf(story);
          viewers.append(QJsonObject{{QStringLiteral("user_id"), QString::number(me)},
                                     {QStringLiteral("reaction"), QString()}});
          story.insert(QStringLiteral("viewers"), viewers);
          // QJsonArray hands out values, not references. The changed copy has to be put back, or
          // the view would be lost.
          model.stories.replace(index, story);
        }
        return MavuGatewayReply::success(QJsonObject{{QStringLiteral("viewed"), true}});
      });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/stories/delete"),
      [](Model& model, qint64 me, const MavuGatewayCall& call) {
        const qsizetype index = storyIndex(model, mavuText(call.body.value(QLatin1String("id"))));
        if (index < 0) return mavuNotFound(QStringLiteral("История не найдена"));
        // Existence is tested before ownership: an unknown id answers "not found", someone else's
        // story answers 403.
        if (mavuInteger(model.stories.at(index).toObject().value(QLatin1String("author_id"))) != me)
          return MavuGatewayReply::error(403, QStringLiteral("Удалить может только автор"));
        model.stories.removeAt(index);
        return MavuGatewayReply::success(QJsonObject{{QStringLiteral("deleted"), true}});
      });

  mavuRouteSignedIn(gateway, QStringLiteral("mavu/stories/vote"),
                    [](Model& model, qint64 me, const MavuGatewayCall& call) {
                      // The story's id arrives as story_id here, unlike in the view and delete
                      // routes, which read id.
                      const qsizetype index =
                          storyIndex(model, mavuText(call.body.value(QLatin1String("story_id"))));
                      if (index < 0) return mavuNotFound(QStringLiteral("История не найдена"));
                      const qint64 option = mavuInteger(call.body.value(QLatin1String("option")));
                      if (option < 1 || option > 2)
                        return mavuBadRequest(QStringLiteral("Нет такого варианта"));
                      QJsonObject story = model.stories.at(index).toObject();
                      QJsonObject votes = story.value(QLatin1String("poll_votes")).toObject();
                      // The user's id is the key, so voting again replaces the earlier choice.
                      // Moving from option 1 to option 2 as the sole voter turns the counts from
                      // [1, 0] into [0, 1].
                      votes.insert(QString::number(me), option);
                      story.insert(QStringLiteral("poll_votes"), votes);
                      model.stories.replace(index, story);
                      // Counted from the updated copy, so the answer already includes this vote.
                      return MavuGatewayReply::success(pollState(story, me));
                    });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/stories/viewers"),
      [&gateway](Model& model, qint64 me, const MavuGatewayCall& call) {
        const qsizetype index =
            storyIndex(model, mavuText(call.query.value(QLatin1String("story_id"))));
        if (index < 0) return mavuNotFound(QStringLiteral("История не найдена"));
        const QJsonObject story = model.stories.at(index).toObject();
        if (mavuInteger(story.value(QLatin1String("author_id"))) != me)
          return MavuGatewayReply::error(403, QStringLiteral("Просмотры видит только автор"));
        const QJsonArray viewers = viewersOf(story);
        const qsizetype size = pageSize(gateway, "viewers_page", 20);
        // The offset counts pages, not entries: offset 2 with a page of 20 starts at entry 40.
        const qsizetype from = mavuInteger(call.query.value(QLatin1String("offset"))) * size;
        QJsonArray items;
        for (qsizetype i = from; i < viewers.size() && i < from + size; ++i) {
          const QJsonObject viewer = viewers.at(i).toObject();
          // Name, picture and verified mark are looked up on each request, since the stored viewer
          // holds just an id and a reaction.
          const QJsonObject user = model.userRecord(mavuInteger(viewer.value("user_id")));
          items.append(QJsonObject{{QStringLiteral("user_id"), viewer.value("user_id")},
                                   {QStringLiteral("user_name"), user.value("user_name")},
                                   {QStringLiteral("name"), user.value("user_fullname")},
                                   {QStringLiteral("picture"), user.value("user_picture")},
                                   {QStringLiteral("verified"), user.value("verified")},
                                   {QStringLiteral("reaction"), viewer.value("reaction")}});
        }
        // With 45 viewers and pages of 20, page 1 ends at 40 and reports more; page 2 would end at
        // 60 and does not.
        const bool more = from + size < viewers.size();
        return MavuGatewayReply::success(
            QJsonObject{{QStringLiteral("items"), items},
                        {QStringLiteral("views_count"), viewers.size()},
                        {QStringLiteral("more"), more ? moreValue(gateway) : QJsonValue(false)}});
      });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/stories/archive"),
      [&gateway](Model& model, qint64 me, const MavuGatewayCall& call) {
        // The presence of the key decides, not its value. Without it the first page is sent.
        const bool cursor = call.query.contains(QLatin1String("before"));
        const QString before = mavuText(call.query.value(QLatin1String("before")));
        QJsonArray own;
        // Expired stories are kept here on purpose of the listing: no expiry test is made, and the
        // model's newest-first order carries over.
        for (const QJsonValue& value : model.stories) {
          if (mavuInteger(value.toObject().value(QLatin1String("author_id"))) == me)
            own.append(value);
        }
        qsizetype from = 0;
        if (cursor) {
          // Starting at the end makes an unknown cursor, such as that of a deleted story, give an
          // empty page with more set to false instead of the first page again.
          from = own.size();
          for (qsizetype i = 0; i < own.size(); ++i) {
            // The page starts just after the story named by the cursor. With own ids 9, 7, 4 and
            // before = 7, it starts at index 2, with story 4.
            if (mavuText(own.at(i).toObject().value(QLatin1String("id"))) == before) from = i + 1;
          }
        }
        const qsizetype size = pageSize(gateway, "archive_page", 12);
        QJsonArray items;
        for (qsizetype i = from; i < own.size() && i < from + size; ++i)
          items.append(storyFor(own.at(i).toObject(), me));
        const bool more = from + size < own.size();
        QJsonObject data{{QStringLiteral("items"), items},
                         {QStringLiteral("more"), more ? moreValue(gateway) : QJsonValue(false)}};
        // The cursor is the id of the last story sent, so an empty page has none and the key is
        // left out.
        if (!items.isEmpty()) {
          const bool repeat = gateway.state(QStringLiteral("stories"))
                                  .value(QLatin1String("repeat_cursor"))
                                  .toBool();
          // The repeat switch works only once a cursor was sent. The first page still gives a true
          // cursor; the second then returns the one it received, which lets a suite check that a
          // client does not load the same page forever.
          data.insert(QStringLiteral("before"),
                      repeat && cursor ? QJsonValue(before)
                                       : items.last().toObject().value(QLatin1String("id")));
        }
        return MavuGatewayReply::success(data);
      });
}
