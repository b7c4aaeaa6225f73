// People routes: friends and requests, user look-up, presence, activity
// statuses and the listening-now broadcast, and the signalling of calls
// between two signed-in users.
#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>

#include "mavu_service_model.h"
#include "mavu_test_gateway.h"
#include "routes.h"

namespace {

// Candidate lines ("candidate:<foundation> <component> <transport> <priority>
// <address> <port> typ ...") with their port replaced; `port` 0 leaves them.
QString withCandidatePort(const QString& text, int port) {
  if (port == 0) return text;
  // The two groups keep the text on either side of the port; compiled once, on first use.
  static const QRegularExpression line(
      QStringLiteral("(candidate:\\S+ \\d+ \\S+ \\d+ \\S+ )\\d+( typ)"));
  QString rewritten = text;
  // Rewrites each candidate in the text, so a whole session description works as well as a single
  // line: with port 9, "... 5000 typ host" becomes "... 9 typ host". The port's digits directly
  // follow \1, as in "\19\2". Qt takes a second digit into a back-reference only when a group of
  // that number exists, so adding many groups to the pattern would change the meaning.
  rewritten.replace(line, QStringLiteral("\\1%1\\2").arg(port));
  return rewritten;
}

using Model = MavuServiceModel;

// Serves both the catalogue sent to clients and the status write, which stores the matching item
// whole, with its label and icon. The labels and icons are UTF-16 literals because they hold
// Cyrillic and emoji, while the kinds are plain Latin-1 keys.
QJsonArray catalogItems() {
  QJsonArray items;
  const struct {
    const char* kind;
    const char16_t* label;
    const char16_t* icon;
  } entries[] = {{"walking", u"Гуляю", u"🚶"},   {"work", u"Работаю", u"💻"},
                 {"coffee", u"Пью кофе", u"☕"}, {"movie", u"Смотрю кино", u"🍿"},
                 {"reading", u"Читаю", u"📖"},   {"sleep", u"Сплю", u"🌙"}};
  for (const auto& entry : entries) {
    items.append(QJsonObject{{QStringLiteral("kind"), QString::fromLatin1(entry.kind)},
                             {QStringLiteral("label"), QString::fromUtf16(entry.label)},
                             {QStringLiteral("icon"), QString::fromUtf16(entry.icon)}});
  }
  return items;
}

// Finds a call that the user takes part in, as caller or callee. An unknown id and somebody else's
// call both give null, so the routes answer them alike. The pointer leads into model.calls:
// changes through it alter the stored call, and the handlers use it only within one request.
Model::Call* ownCall(Model& model, qint64 me, const QString& id) {
  auto it = model.calls.find(id);
  if (it == model.calls.end() || (it->callerId != me && it->calleeId != me)) return nullptr;
  return &*it;
}

// Sets both the length of a page of friend requests and the entry its cursor is taken from.
constexpr qsizetype kRequestPage = 10;

// A user as the friend list sends him: the online mark in the three forms
// the service uses (by id), the badges a person holds.
QJsonObject friendRecord(Model& model, qint64 id) {
  QJsonObject user = model.userRecord(id);
  const bool online = user.value(QLatin1String("online")).toBool();
  // The form depends on the id alone, so a given user is always sent the same way: 9 gets a
  // boolean, 10 gets 1 or 0, and 11 gets "1" or "0". A friend list with mixed ids thus makes a
  // client cope with all three.
  switch (id % 3) {
    case 0:
      user.insert(QStringLiteral("user_is_online"), online);
      break;
    case 1:
      user.insert(QStringLiteral("user_is_online"), online ? 1 : 0);
      break;
    default:
      user.insert(QStringLiteral("user_is_online"),
                  online ? QStringLiteral("1") : QStringLiteral("0"));
  }
  const Model::Account* account = model.account(id);
  // The key is added only when the account has it, so a person without badges has no such field
  // instead of a null one.
  if (account && account->extra.contains(QLatin1String("professional_badges"))) {
    user.insert(QStringLiteral("professional_badges"),
                account->extra.value(QLatin1String("professional_badges")));
  }
  return user;
}

MavuGatewayReply noCall() { return mavuNotFound(QStringLiteral("Звонок не найден")); }

}  // namespace

// Handlers work on the model passed to them; only the friend list also captures the gateway, which
// must therefore outlive its routes. A call is created by start, then accepted or declined by
// respond and closed by end. Meanwhile both sides add network candidates through ice and read the
// other's through state, all on the same stored call.
void registerPeopleRoutes(MavuTestGateway& gateway) {
  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/friends"),
      [&gateway](Model& model, qint64 me, const MavuGatewayCall&) {
        QJsonArray items;
        for (qint64 id : model.friendsOf(me)) {
          items.append(friendRecord(model, id));
        }
        // Records a suite adds as given under the user's id (bad ids among them).
        const QJsonArray extra =
            gateway.state(QStringLiteral("friend_records")).value(QString::number(me)).toArray();
        // Appended untouched, without passing through friendRecord, so malformed records reach the
        // client as they were seeded.
        for (const QJsonValue& record : extra) items.append(record);
        // The whole list goes out in one answer, so there is never a further page.
        return MavuGatewayReply::success(
            QJsonObject{{QStringLiteral("items"), items}, {QStringLiteral("has_more"), false}});
      });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/friends/requests"),
      [](Model& model, qint64 me, const MavuGatewayCall& call) {
        // Newest first, kRequestPage a page; `before` is the cursor of the
        // page before, `user_id` keeps one requester.
        const qint64 before = mavuInteger(call.query.value(QLatin1String("before")));
        const qint64 requester = mavuInteger(call.query.value(QLatin1String("user_id")));
        // Holds pointers into model.friendRequests, which must not change until the items below
        // are built.
        QList<const Model::FriendRequest*> mine;
        for (const Model::FriendRequest& request : model.friendRequests) {
          // The cursor is exclusive, so the last request of one page doesn't reappear on the next.
          // A value of 0 or less means the first page.
          if (request.to != me || (before > 0 && request.id >= before)) continue;
          // The presence of the key switches the filter on, whatever its value.
          if (call.query.contains(QLatin1String("user_id")) && request.from != requester) continue;
          mine.append(&request);
        }
        std::sort(mine.begin(), mine.end(), [](auto* a, auto* b) { return a->id > b->id; });
        QJsonArray items;
        for (const Model::FriendRequest* request : mine.mid(0, kRequestPage)) {
          QJsonObject item = friendRecord(model, request->from);
          item.insert(QStringLiteral("request_id"), QString::number(request->id));
          item.insert(QStringLiteral("time"), request->time);
          items.append(item);
        }
        // A cursor is given only when more requests remain. With ids 1 to 23 the first page holds
        // 23 to 14 and gives "14", the second holds 13 to 4 and gives "4", and the third holds 3
        // to 1 and gives null. Exactly ten remaining requests also give null, which spares the
        // client an empty page.
        const QJsonValue cursor = mine.size() > kRequestPage
                                      ? QJsonValue(QString::number(mine.at(kRequestPage - 1)->id))
                                      : QJsonValue();
        return MavuGatewayReply::success(
            QJsonObject{{QStringLiteral("items"), items}, {QStringLiteral("cursor"), cursor}});
      });

  mavuRouteSignedIn(
      gateway, QStringLiteral("user/connect"),
      [](Model& model, qint64 me, const MavuGatewayCall& call) {
        const QString action = call.body.value(QLatin1String("do")).toString();
        const qint64 other = mavuInteger(call.body.value(QLatin1String("id")));
        // An unknown user and the caller's own id get the same answer, so no request to oneself
        // can arise.
        if (!model.account(other) || other == me)
          return mavuNotFound(QStringLiteral("Пользователь не найден"));
        auto& requests = model.friendRequests;
        // The search has a direction: adding looks for a request from me to the other user,
        // accepting and declining for one from him to me. Swapping the arguments would let a
        // sender accept his own request.
        const auto pending = [&](qint64 from, qint64 to) {
          return std::find_if(requests.begin(), requests.end(), [&](const Model::FriendRequest& r) {
            return r.from == from && r.to == to;
          });
        };
        if (action == QLatin1String("friend-add")) {
          if (model.areFriends(me, other)) return mavuBadRequest(QStringLiteral("Вы уже друзья"));
          // Adding twice is harmless: the second time stores no request and sends no notice, yet
          // still answers done.
          if (pending(me, other) == requests.end()) {
            requests.append({model.nextId(), me, other, Model::now()});
            // The target id is the sender's user id, not the id of the request.
            model.notify(other, {{QStringLiteral("kind"), QStringLiteral("friend_request")},
                                 {QStringLiteral("title"), QStringLiteral("Новая заявка в друзья")},
                                 {QStringLiteral("actor"), model.userRecord(me)},
                                 {QStringLiteral("target_type"), QStringLiteral("friend_request")},
                                 {QStringLiteral("target_id"), QString::number(me)}});
          }
        } else if (action == QLatin1String("friend-accept") ||
                   action == QLatin1String("friend-decline")) {
          const auto it = pending(other, me);
          if (it == requests.end()) return mavuNotFound(QStringLiteral("Заявка не найдена"));
          // Both outcomes use up the request, so a second accept or decline finds none. Only an
          // accept notifies the sender; a decline stays silent.
          requests.erase(it);
          if (action == QLatin1String("friend-accept")) {
            model.makeFriends(me, other);
            model.notify(other, {{QStringLiteral("kind"), QStringLiteral("friend_accept")},
                                 {QStringLiteral("title"), QStringLiteral("Заявка принята")},
                                 {QStringLiteral("actor"), model.userRecord(me)},
                                 {QStringLiteral("target_type"), QStringLiteral("profile")},
                                 {QStringLiteral("target_id"), QString::number(me)}});
          }
        } else {
          return mavuBadRequest(QStringLiteral("Неизвестное действие"));
        }
        return MavuGatewayReply::success(QJsonObject{{QStringLiteral("done"), true}});
      });

  mavuRouteSignedIn(gateway, QStringLiteral("mavu/user_lookup"),
                    [](Model& model, qint64 me, const MavuGatewayCall& call) {
                      const QString name = call.query.value(QLatin1String("username")).toString();
                      Model::Account* account = model.accountByLogin(name);
                      // The look-up by login may match on something other than the username. The
                      // comparison, which ignores case, lets only a username match through.
                      if (!account || account->username.compare(name, Qt::CaseInsensitive) != 0) {
                        return mavuNotFound(QStringLiteral("Пользователь не найден"));
                      }
                      QJsonObject user = model.userRecord(account->id);
                      user.insert(QStringLiteral("is_self"), account->id == me);
                      user.insert(QStringLiteral("is_friend"), model.areFriends(account->id, me));
                      return MavuGatewayReply::success(user);
                    });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/presence"),
      [](Model& model, qint64 me, const MavuGatewayCall&) {
        // Overwrites the earlier time, so only the latest ping is kept.
        model.lastSeen.insert(me, Model::now());
        return MavuGatewayReply::success(QJsonObject{{QStringLiteral("online"), true}});
      });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/profile/activity"),
      [](Model& model, qint64 me, const MavuGatewayCall& call) {
        Model::Account* account = model.account(me);
        // GET reads the catalogue and the current status; any other method is handled as a write.
        if (call.method == QLatin1String("GET")) {
          return MavuGatewayReply::success(
              QJsonObject{{QStringLiteral("enabled"), true},
                          {QStringLiteral("custom_enabled"), true},
                          {QStringLiteral("items"), catalogItems()},
                          {QStringLiteral("current"), account->activityStatus}});
        }
        // Checked first, so a body with this key never reaches the handling of `kind` and `text`.
        if (call.body.contains(QLatin1String("music_presence"))) {
          const QJsonObject presence = call.body.value(QLatin1String("music_presence")).toObject();
          const QJsonValue title = presence.value(QLatin1String("title"));
          if (title.isNull()) {
            // An explicit null title ends the broadcast, but clears the status only while it still
            // is one. If the user has picked "coffee" since, stopping the music leaves that in
            // place.
            if (account->activityStatus.toObject().value(QLatin1String("kind")) ==
                QLatin1String("music_broadcast")) {
              account->activityStatus = QJsonValue();
            }
          } else {
            // Replaces whatever status was set before. A track id or device that was not sent is
            // left out of the object.
            account->activityStatus =
                QJsonObject{{QStringLiteral("kind"), QStringLiteral("music_broadcast")},
                            {QStringLiteral("track_title"), title.toString()},
                            {QStringLiteral("track_artist"),
                             presence.value(QLatin1String("artist")).toString()},
                            {QStringLiteral("track_id"), presence.value(QLatin1String("track_id"))},
                            {QStringLiteral("device"), presence.value(QLatin1String("device"))}};
          }
          return MavuGatewayReply::success(QJsonObject{{QStringLiteral("music_presence"), true}});
        }
        const QString kind = call.body.value(QLatin1String("kind")).toString();
        // Trimmed before the checks, so a custom status of blanks counts as empty and outer spaces
        // don't use up the limit of 60. Sixty walking emoji pass, although they take 120 UTF-16
        // units.
        const QString text = call.body.value(QLatin1String("text")).toString().trimmed();
        // An empty or missing kind clears the status to null.
        if (kind.isEmpty()) {
          account->activityStatus = QJsonValue();
        } else if (kind == QLatin1String("custom")) {
          // Counted in code points, as the service counts them.
          if (text.isEmpty() || text.toUcs4().size() > 60)
            return mavuBadRequest(QStringLiteral("Недопустимый статус"));
          account->activityStatus =
              QJsonObject{{QStringLiteral("kind"), kind}, {QStringLiteral("text"), text}};
        } else {
          QJsonValue chosen;
          for (const QJsonValue& item : catalogItems()) {
            if (item.toObject().value(QLatin1String("kind")).toString() == kind) chosen = item;
          }
          if (chosen.isUndefined()) return mavuBadRequest(QStringLiteral("Неизвестный статус"));
          account->activityStatus = chosen;
        }
        return MavuGatewayReply::success(
            QJsonObject{{QStringLiteral("activity_status"), account->activityStatus}});
      });

  mavuRouteSignedIn(gateway, QStringLiteral("mavu/calls/ice_config"),
                    [](Model& model, qint64, const MavuGatewayCall&) {
                      return MavuGatewayReply::success(
                          QJsonObject{{QStringLiteral("ice_servers"), model.iceServers}});
                    });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/calls/start"),
      [](Model& model, qint64 me, const MavuGatewayCall& call) {
        const qint64 peer = mavuInteger(call.body.value(QLatin1String("recipient_id")));
        const QString kind = call.body.value(QLatin1String("kind")).toString();
        // Refusing a call to oneself also guarantees that caller and callee differ, which the
        // routes below rely on to tell the two sides apart.
        if (!model.account(peer) || peer == me)
          return mavuNotFound(QStringLiteral("Собеседник не найден"));
        if (kind != QLatin1String("audio") && kind != QLatin1String("video")) {
          return mavuBadRequest(QStringLiteral("Неизвестный тип звонка"));
        }
        for (const Model::Call& existing : model.calls) {
          const bool live = existing.status == QLatin1String("ringing") ||
                            existing.status == QLatin1String("active");
          // The peer is busy whether he placed the live call or received it, so calling him again
          // while the first call still rings gives 409 too. Declined, missed and ended calls don't
          // count.
          if (live && (existing.callerId == peer || existing.calleeId == peer)) {
            return MavuGatewayReply::error(409, QStringLiteral("Собеседник занят"),
                                           QStringLiteral("CALL_BUSY"));
          }
        }
        Model::Call created;
        created.id = Model::randomHex(16);
        created.callerId = me;
        created.calleeId = peer;
        created.kind = kind;
        created.offer = call.body.value(QLatin1String("sdp")).toString();
        created.createdAt = Model::now();
        // Stored before the notice goes out, so the call id in the notice can be looked up as soon
        // as the peer receives it.
        model.calls.insert(created.id, created);
        model.notify(peer, {{QStringLiteral("kind"), QStringLiteral("call")},
                            {QStringLiteral("title"), QStringLiteral("Входящий звонок")},
                            {QStringLiteral("actor"), model.userRecord(me)},
                            {QStringLiteral("target_type"), QStringLiteral("call")},
                            {QStringLiteral("target_id"), created.id}});
        return MavuGatewayReply::success(QJsonObject{{QStringLiteral("call_id"), created.id}});
      });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/calls/state"),
      [](Model& model, qint64 me, const MavuGatewayCall& call) {
        Model::Call* found =
            ownCall(model, me, call.query.value(QLatin1String("call_id")).toString());
        if (!found) return noCall();
        // Runs before the status is read for the answer, as it takes the call by a mutable
        // reference; keep this order.
        const qint64 left = model.ringLeft(*found);
        const qint64 after = call.query.value(QLatin1String("after")).toInteger();
        const int port = model.callCandidatePort;
        QJsonArray candidates;
        // `after` is an index into the one list both sides append to. Own candidates are skipped
        // but still counted in the cursor: if the list holds one from the caller, one from the
        // callee and another from the caller, the caller asking from 0 gets a single candidate and
        // cursor 3, and then asks from 3.
        for (qsizetype i = after; i < found->candidates.size(); ++i) {
          if (found->candidates.at(i).first == me) continue;
          // A copy, so the port is replaced only in the answer and the stored candidate keeps the
          // one it came with. The offer and the answer below are treated the same way.
          QJsonObject candidate = found->candidates.at(i).second;
          candidate.insert(
              QStringLiteral("candidate"),
              withCandidatePort(candidate.value(QLatin1String("candidate")).toString(), port));
          candidates.append(candidate);
        }
        return MavuGatewayReply::success(
            QJsonObject{{QStringLiteral("status"), found->status},
                        {QStringLiteral("offer"), withCandidatePort(found->offer, port)},
                        {QStringLiteral("answer"), withCandidatePort(found->answer, port)},
                        {QStringLiteral("candidates"), candidates},
                        {QStringLiteral("cursor"), found->candidates.size()},
                        {QStringLiteral("expires_in"), left}});
      });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/calls/ice"),
      [](Model& model, qint64 me, const MavuGatewayCall& call) {
        Model::Call* found =
            ownCall(model, me, call.body.value(QLatin1String("call_id")).toString());
        if (!found) return noCall();
        // Kept with the sender's id, by which the state route leaves out a user's own candidates.
        // The status isn't checked, so candidates may arrive while the call still rings.
        found->candidates.append({me, call.body.value(QLatin1String("candidate")).toObject()});
        return MavuGatewayReply::success(
            QJsonObject{{QStringLiteral("cursor"), found->candidates.size()}});
      });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/calls/respond"),
      [](Model& model, qint64 me, const MavuGatewayCall& call) {
        Model::Call* found =
            ownCall(model, me, call.body.value(QLatin1String("call_id")).toString());
        // The caller takes part in the call too, but may not answer it, and gets the same reply as
        // a stranger.
        if (!found || found->calleeId != me) return noCall();
        // The result is dropped: the call is made for its effect on the stored call, so it has to
        // precede the status test.
        model.ringLeft(*found);
        // Only a ringing call can be answered, so a second response, or one after the caller has
        // hung up, gets 410.
        if (found->status != QLatin1String("ringing")) {
          return MavuGatewayReply::error(410, QStringLiteral("Звонок уже завершён"),
                                         QStringLiteral("CALL_GONE"));
        }
        const bool accept = call.body.value(QLatin1String("accept")).toBool();
        found->status = accept ? QStringLiteral("active") : QStringLiteral("declined");
        // A session description sent along with a refusal is ignored.
        if (accept) found->answer = call.body.value(QLatin1String("sdp")).toString();
        return MavuGatewayReply::success(QJsonObject{{QStringLiteral("status"), found->status}});
      });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/calls/end"),
      [](Model& model, qint64 me, const MavuGatewayCall& call) {
        Model::Call* found =
            ownCall(model, me, call.body.value(QLatin1String("call_id")).toString());
        if (!found) return noCall();
        // The status at hang-up decides, not who hangs up: a call still ringing becomes missed, an
        // active one ended.
        found->status = found->status == QLatin1String("ringing") ? QStringLiteral("missed")
                                                                  : QStringLiteral("ended");
        return MavuGatewayReply::success(QJsonObject{{QStringLiteral("status"), found->status}});
      });

  mavuRouteSignedIn(gateway, QStringLiteral("mavu/calls/pending"),
                    [](Model& model, qint64 me, const MavuGatewayCall&) {
                      for (Model::Call& found : model.calls) {
                        // Done for each call visited before its status is tested, as in the state
                        // route. The first ringing call addressed to the user is returned; the
                        // calls he placed himself are passed over.
                        const qint64 left = model.ringLeft(found);
                        if (found.calleeId == me && found.status == QLatin1String("ringing")) {
                          return MavuGatewayReply::success(QJsonObject{
                              {QStringLiteral("call_id"), found.id},
                              {QStringLiteral("kind"), found.kind},
                              {QStringLiteral("caller"), model.userRecord(found.callerId)},
                              {QStringLiteral("expires_in"), left}});
                        }
                      }
                      // Having no incoming call is a normal result, so it is a success with null
                      // data, not a not-found error.
                      return MavuGatewayReply::success(QJsonValue());
                    });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/calls/details"),
      [](Model& model, qint64 me, const MavuGatewayCall& call) {
        Model::Call* found = ownCall(model, me, call.query.value(QLatin1String("id")).toString());
        if (!found) return noCall();
        // The same call reads differently from each side: the callee sees it as incoming with the
        // caller as peer, the caller as outgoing with the callee as peer.
        const bool incoming = found->calleeId == me;
        // The stored creation time is in seconds and is written in UTC, so 60 would read
        // 1970-01-01T00:01:00Z. can_answer is true only for the callee, and only while the status
        // is ringing.
        return MavuGatewayReply::success(QJsonObject{
            {QStringLiteral("call_id"), found->id},
            {QStringLiteral("peer"),
             model.userRecord(incoming ? found->callerId : found->calleeId)},
            {QStringLiteral("kind"), found->kind},
            {QStringLiteral("status"), found->status},
            {QStringLiteral("incoming"), incoming},
            // A time text, as the service gives it.
            {QStringLiteral("created_at"),
             QDateTime::fromSecsSinceEpoch(found->createdAt, Qt::UTC).toString(Qt::ISODate)},
            {QStringLiteral("can_answer"), incoming && found->status == QLatin1String("ringing")}});
      });
}
