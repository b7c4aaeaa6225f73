// Cinema and room routes: the film catalogue with comments and playback
// addresses, and rooms where up to four people watch or listen together.
#include <QDateTime>
#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <utility>

#include "mavu_service_model.h"
#include "mavu_test_gateway.h"
#include "routes.h"
#include "routes_cinema.h"

namespace {

using Model = MavuServiceModel;

// Pages count from 0: page 0 holds matches 0 to 19, page 1 holds 20 to 39.
constexpr int kCataloguePage = 20;
// Checked when someone joins, not when they are invited, so a room can have more invitations out
// than free places.
constexpr int kRoomSize = 4;
// The service's clock runs apart from the client's, so a client that mixes
// the two clocks up drifts by this much.
constexpr qint64 kServerClockOffsetMs = -86'400'000 * 3 + 1234;

// Playback samples and the server_time of a record both use this clock, about three days behind
// the local one, so the offset cancels out when one is subtracted from the other.
qint64 serverTime() { return QDateTime::currentMSecsSinceEpoch() + kServerClockOffsetMs; }

// Finds the highest id by comparing, without relying on the order of the list; an empty list gives
// 0. A nonzero toId limits it to items addressed to that user: with id 5 sent to user 1 and id 6
// to user 2, toId 1 gives 5.
qint64 lastId(const QJsonArray& items, qint64 toId = 0) {
  qint64 last = 0;
  for (const QJsonValue& value : items) {
    const QJsonObject item = value.toObject();
    if (toId && item.value(QLatin1String("to_id")).toString() != QString::number(toId)) continue;
    last = std::max(last, item.value(QLatin1String("id")).toInteger());
  }
  return last;
}

// The site a member spoke to, for the addresses in the room's records.
struct Site {
  MavuTestGateway& gateway;
  QString site;
  Site(MavuTestGateway& g, const MavuGatewayCall& call) : gateway(g), site(mavuSiteOf(g, call)) {}
  // Passes anything but a string through unchanged. A missing cover stays undefined, and inserting
  // an undefined value into a QJsonObject leaves the key out.
  QJsonValue of(const QJsonValue& address) const {
    return address.isString() ? QJsonValue(mavuOnSite(gateway, site, address.toString())) : address;
  }
};

// A track of the music catalogue; empty when it is not there.
QJsonObject musicTrack(const Model& model, const QString& id) {
  for (const QJsonValue& value : model.tracks) {
    if (value.toObject().value(QLatin1String("id")).toString() == id) return value.toObject();
  }
  return {};
}

// An unattended room takes a new sample as often as a host publishes.
constexpr qint64 kUnattendedSampleMs = 2000;

// An unattended room played on to the service's present: past a track's end
// the next queued track plays, and the ended one is queued again, so the
// room never runs dry.
void playOnUnattended(const Model& model, Model::Room& room) {
  // Rooms not marked unattended are left alone here, since their position comes from the host's
  // playback calls; so are paused rooms and film rooms.
  if (!room.unattended || !room.playing || room.kind != QLatin1String("music")) return;
  const qint64 now = serverTime();
  const qint64 elapsed = now - room.playbackUpdatedAt;
  // Within two seconds the sample stays as it is, so quick polls see the same revision, position
  // and time.
  if (elapsed < kUnattendedSampleMs) return;
  // Elapsed service time is scaled by the rate: 3000 ms at rate 1.5 adds 4500 ms.
  qint64 position = room.positionMs + std::llround(double(elapsed) * room.rate);
  for (;;) {
    // Catalogue durations are in seconds, positions in milliseconds. An unknown track gives length
    // 0.
    const qint64 length =
        musicTrack(model, room.trackId).value(QLatin1String("duration")).toInteger() * 1000;
    // The loop stops when the position falls inside the track, when the length is unknown or when
    // nothing is queued; in the last two cases the position just runs on. Each further round
    // subtracts a positive length, so it ends even after a long gap between calls.
    if (length <= 0 || position < length || room.queue.isEmpty()) break;
    position -= length;
    // Appended before trackId is overwritten, or the ended track would be lost. With A playing and
    // B, C queued, one round leaves B playing and C, A queued. If A lasts 180 s and the position
    // came to 181,000, B starts at 1000.
    room.queue.append(room.trackId);
    room.trackId = room.queue.takeFirst();
    room.trackRevision += 1;
    room.queueRevision += 1;
  }
  // Position and time change together: the next call measures from this pair, so moving one alone
  // would make playback jump.
  room.positionMs = position;
  room.playbackRevision += 1;
  room.playbackUpdatedAt = now;
}

// A music room's queue as a member reads it, its covers on the member's site.
QJsonArray listeningQueue(const Model& model, const Model::Room& room, const Site& site) {
  QJsonArray queue;
  for (const QString& id : room.queue) {
    const QJsonObject track = musicTrack(model, id);
    QJsonObject entry{{QStringLiteral("track_id"), id}};
    // A queued id the catalogue lacks keeps its place, with track_id as its single field.
    if (!track.isEmpty()) {
      entry.insert(QStringLiteral("title"), track.value(QLatin1String("title")));
      entry.insert(QStringLiteral("artist"), track.value(QLatin1String("artist")));
      entry.insert(QStringLiteral("poster"), site.of(track.value(QLatin1String("cover"))));
    }
    queue.append(entry);
  }
  return queue;
}

// The room as its member `me` sees it (0: as an invitation lists it).
QJsonObject roomRecord(Model& model, const Model::Room& room, const Site& site, qint64 me = 0) {
  QJsonArray members;
  for (qint64 id : room.members) {
    QJsonObject member = model.userRecord(id);
    member.insert(QStringLiteral("picture"), member.value(QLatin1String("user_picture")));
    const QJsonObject call = room.memberMedia.value(id);
    // A member without a media entry reads as none and carries no media_session, since switching
    // to none removes the entry.
    member.insert(QStringLiteral("media"),
                  call.value(QLatin1String("kind")).toString(QStringLiteral("none")));
    if (call.contains(QLatin1String("media_session")))
      member.insert(QStringLiteral("media_session"), call.value(QLatin1String("media_session")));
    members.append(member);
  }
  QJsonObject record{{QStringLiteral("room_id"), room.id},
                     {QStringLiteral("kind"), room.kind},
                     {QStringLiteral("host_id"), QString::number(room.hostId)},
                     {QStringLiteral("members"), members},
                     {QStringLiteral("playing"), room.playing},
                     {QStringLiteral("position_ms"), room.positionMs},
                     {QStringLiteral("rate"), room.rate},
                     {QStringLiteral("track_revision"), room.trackRevision},
                     {QStringLiteral("queue_revision"), room.queueRevision},
                     {QStringLiteral("queue"), listeningQueue(model, room, site)}};
  // Lets a reader age the playback sample on one clock. While playing, the position now is
  // position_ms + (server_time - updated_at) * rate: 10,000 ms sampled 2000 ms ago at rate 1.5 is
  // 13,000 ms.
  record.insert(QStringLiteral("server_time"), serverTime());
  record.insert(QStringLiteral("playback"),
                QJsonObject{{QStringLiteral("revision"), room.playbackRevision},
                            {QStringLiteral("playing"), room.playing},
                            {QStringLiteral("rate"), room.rate},
                            {QStringLiteral("updated_at"), room.playbackUpdatedAt},
                            {QStringLiteral("position_ms"), room.positionMs}});
  QJsonArray invites;
  for (qint64 id : room.invited) {
    const QJsonObject person = model.userRecord(id);
    invites.append(QJsonObject{{QStringLiteral("user_id"), QString::number(id)},
                               {QStringLiteral("name"), person.value(QLatin1String("name"))}});
  }
  record.insert(QStringLiteral("invites"), invites);
  if (me) record.insert(QStringLiteral("self_id"), QString::number(me));
  if (room.kind == QLatin1String("movie")) {
    record.insert(QStringLiteral("movie_id"), QString::number(room.movieId));
    record.insert(QStringLiteral("movie"), mavuCinemaMovie(model, room.movieId));
  } else {
    // For a track outside the catalogue, title, artist and poster are undefined, so the inserts
    // below add no keys for them and the reader has just the track_id to go by.
    record.insert(QStringLiteral("track_id"), room.trackId);
    const QJsonObject track = musicTrack(model, room.trackId);
    record.insert(QStringLiteral("title"), track.value(QLatin1String("title")));
    record.insert(QStringLiteral("artist"), track.value(QLatin1String("artist")));
    record.insert(QStringLiteral("poster"), site.of(track.value(QLatin1String("cover"))));
    record.insert(QStringLiteral("queue_limit"), room.queueLimit);
    if (room.queueStartRevision >= 0)
      record.insert(QStringLiteral("queue_start_revision"), room.queueStartRevision);
  }
  return record;
}

// Finds a room for a caller who must be in it. An unknown room and a room of others both give
// null, so the handlers answer them alike. The pointer leads into model.rooms and holds until that
// container changes.
Model::Room* memberRoom(Model& model, qint64 me, const QJsonValue& id) {
  auto it = model.rooms.find(id.toString());
  if (it == model.rooms.end() || !it->members.contains(me)) return nullptr;
  return &*it;
}

MavuGatewayReply noRoom() { return mavuNotFound(QStringLiteral("Комната не найдена")); }

// Adds invitations and notifies the invited. It works on the room passed in, which may not be in
// the model yet, as when a room is created.
void invite(Model& model, Model::Room& room, qint64 me, const QJsonArray& ids) {
  for (const QJsonValue& value : ids) {
    const qint64 id = mavuInteger(value);
    // Skips unknown accounts, members and people already invited, so repeating a call sends no
    // second notification.
    if (!model.account(id) || room.members.contains(id) || room.invited.contains(id)) continue;
    room.invited.insert(id);
    room.invitedBy.insert(id, me);
    model.notify(id,
                 {{QStringLiteral("kind"), QStringLiteral("watch_invite")},
                  {QStringLiteral("title"), room.kind == QLatin1String("movie")
                                                ? QStringLiteral("Приглашение в кинозал")
                                                : QStringLiteral("Приглашение послушать музыку")},
                  {QStringLiteral("actor"), model.userRecord(me)},
                  {QStringLiteral("target_type"), QStringLiteral("watch")},
                  {QStringLiteral("target_id"), room.id}});
  }
}

// The episode after `episode` in its series (the next number, else the next
// season's first), in the playback reply's shape; empty after the last one.
QJsonObject nextEpisode(Model& model, const QJsonObject& episode) {
  if (episode.value(QLatin1String("type")).toString() != QLatin1String("episode")) return {};
  const QString series = episode.value(QLatin1String("series_title")).toString();
  const qint64 season = episode.value(QLatin1String("season_number")).toInteger();
  const qint64 number = episode.value(QLatin1String("episode_number")).toInteger();
  // After season 1 episode 8 it looks for 1x9, then for 2x1. A gap in the numbers is not searched:
  // with 1x8 and 1x10 present, 1x8 leads to 2x1 or to nothing.
  for (const auto& [s, n] : {std::pair{season, number + 1}, std::pair{season + 1, qint64(1)}}) {
    for (const QJsonValue& value : model.movies) {
      const QJsonObject other = value.toObject();
      if (other.value(QLatin1String("series_title")).toString() != series ||
          other.value(QLatin1String("season_number")).toInteger() != s ||
          other.value(QLatin1String("episode_number")).toInteger() != n)
        continue;
      return {{QStringLiteral("id"), other.value(QLatin1String("id"))},
              {QStringLiteral("title"), other.value(QLatin1String("title"))},
              {QStringLiteral("season"), s},
              {QStringLiteral("number"), n},
              {QStringLiteral("series_title"), series},
              {QStringLiteral("still"), other.value(QLatin1String("poster"))}};
    }
  }
  return {};
}

// The four sorts; "" keeps the model's order.
void sortCatalogue(Model&, QList<QJsonObject>& items, const QString& sort) {
  // Stable, so films with equal keys keep the model's order and do not swap between pages.
  const auto by = [&items](auto less) { std::stable_sort(items.begin(), items.end(), less); };
  const auto number = [](const QJsonObject& item, const char* key) {
    // A missing or non-numeric field counts as 0, which the descending sorts place after the
    // positive values.
    return item.value(QLatin1String(key)).toDouble();
  };
  if (sort == QLatin1String("popular")) {
    by([&](const QJsonObject& a, const QJsonObject& b) {
      return number(a, "rating") > number(b, "rating");
    });
  } else if (sort == QLatin1String("release_year")) {
    by([&](const QJsonObject& a, const QJsonObject& b) {
      return number(a, "year") > number(b, "year");
    });
  } else if (sort == QLatin1String("title")) {
    by([](const QJsonObject& a, const QJsonObject& b) {
      return a.value(QLatin1String("title"))
                 .toString()
                 .localeAwareCompare(b.value(QLatin1String("title")).toString()) < 0;
    });
  } else if (sort == QLatin1String("recent")) {
    by([&](const QJsonObject& a, const QJsonObject& b) {
      return number(a, "id") > number(b, "id");
    });
  }
}

}  // namespace

// Looks a film up by numeric id, hidden ones included. An empty object means there is no such
// film; the playback and create routes use that as their existence check.
QJsonObject mavuCinemaMovie(MavuServiceModel& model, qint64 id) {
  for (const QJsonValue& value : model.movies) {
    if (value.toObject().value(QLatin1String("id")).toInteger() == id) return value.toObject();
  }
  return {};
}

// A film of the model in the catalogue's shape: `content_type` and `genres`.
QJsonObject mavuCinemaCatalogueRecord(MavuServiceModel& model, QJsonObject item) {
  // The item is a copy, so the additions stay out of the model. Fields the film already has win
  // over the derived ones.
  if (!item.contains(QLatin1String("content_type")))
    item.insert(QStringLiteral("content_type"), item.value(QLatin1String("type")));
  if (!item.contains(QLatin1String("genres"))) {
    QJsonArray genres;
    for (const QJsonValue& genre : model.genres) {
      if (genre.toObject().value(QLatin1String("id")).toInteger() ==
          item.value(QLatin1String("genre_id")).toInteger())
        genres.append(genre);
    }
    item.insert(QStringLiteral("genres"), genres);
  }
  return item;
}

// Several handlers keep a reference to the gateway, so it must outlive the routes. Rooms live in
// the model, where changes made by one call are seen by the next.
void registerCinemaRoutes(MavuTestGateway& gateway) {
  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/movies"),
      [](Model& model, qint64, const MavuGatewayCall& call) {
        const QJsonObject& q = call.query;
        const QString text = q.value(QLatin1String("query")).toString().trimmed();
        const qint64 genre = q.value(QLatin1String("genre_id")).toInteger();
        const QString type = q.value(QLatin1String("type")).toString();
        const QString filter = q.value(QLatin1String("filter")).toString();
        QList<QJsonObject> matching;
        for (const QJsonValue& value : model.movies) {
          // Hidden films are left out of the list and its total, yet playback still finds them by
          // id.
          if (value.toObject().value(QLatin1String("catalogue_hidden")).toBool()) continue;
          const QJsonObject item = mavuCinemaCatalogueRecord(model, value.toObject());
          if (!text.isEmpty() &&
              !item.value(QLatin1String("title")).toString().contains(text, Qt::CaseInsensitive))
            continue;
          if (genre && value.toObject().value(QLatin1String("genre_id")).toInteger() != genre)
            continue;
          if (!type.isEmpty() && type != QLatin1String("all") &&
              item.value(QLatin1String("content_type")).toString() != type)
            continue;
          // Trending means a rating of at least 8; a film without a rating counts as 0 and drops
          // out.
          if (filter == QLatin1String("trending") &&
              value.toObject().value(QLatin1String("rating")).toDouble() < 8)
            continue;
          matching.append(item);
        }
        sortCatalogue(model, matching, q.value(QLatin1String("sort")).toString());
        const qint64 page = q.value(QLatin1String("page")).toInteger();
        QJsonArray items;
        // With 45 matches, page 2 covers 40 to 44. A page past the end gives an empty list.
        for (qint64 i = page * kCataloguePage;
             i < matching.size() && i < (page + 1) * kCataloguePage; ++i) {
          items.append(matching.at(i));
        }
        // With 45 matches, page 1 compares 40 with 45, so next_page is 2; page 2 compares 60 with
        // 45, so next_page is null.
        const bool more = (page + 1) * kCataloguePage < matching.size();
        QJsonObject data{{QStringLiteral("items"), items},
                         {QStringLiteral("total"), matching.size()},
                         {QStringLiteral("next_page"), more ? QJsonValue(page + 1) : QJsonValue()}};
        // The first page also carries up to six leading films, in the chosen sort, when the type
        // is given as all and there is no search text or filter. A genre does not suppress them.
        if (page == 0 && filter.isEmpty() && text.isEmpty() && type == QLatin1String("all")) {
          QJsonArray showcase;
          for (const QJsonObject& item : matching.mid(0, 6)) showcase.append(item);
          data.insert(QStringLiteral("showcase"), showcase);
        }
        return MavuGatewayReply::success(data);
      });

  mavuRouteSignedIn(gateway, QStringLiteral("mavu/movie_genres"),
                    [](Model& model, qint64, const MavuGatewayCall&) {
                      return MavuGatewayReply::success(model.genres);
                    });

  registerCinemaTitleRoutes(gateway);

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/movie/playback"),
      [&gateway](Model& model, qint64, const MavuGatewayCall& call) {
        const qint64 id = call.query.value(QLatin1String("id")).toInteger();
        if (mavuCinemaMovie(model, id).isEmpty())
          return mavuNotFound(QStringLiteral("Фильм не найден"));
        const QString source = call.query.contains(QLatin1String("source_id"))
                                   ? call.query.value(QLatin1String("source_id")).toString()
                                   : QStringLiteral("main");
        // Compared as text, so the number 1 would not count. It is reported back in refreshed and
        // changes nothing else in the answer.
        const bool refreshed =
            call.query.value(QLatin1String("refresh")) == QJsonValue(QStringLiteral("1"));
        // The film in the player's reply shape: two sources, two
        // renditions of the main one, all served by /media/demo/.
        // On the host the client asked, as the service serves its own media:
        // the demo program's site is localhost, the suites' 127.0.0.1.
        const QByteArray host = call.headers.value("host");
        // The gateway's own baseUrl serves calls without a Host header; otherwise https is put
        // before the header's value.
        const QString base =
            (host.isEmpty() ? gateway.baseUrl()
                            : QStringLiteral("https://") + QString::fromLatin1(host)) +
            QStringLiteral("/media/demo/");
        // Made once per answer, so the main address and both renditions carry the same token.
        const QString tail = QStringLiteral("?movie=") + QString::number(id) +
                             QStringLiteral("&token=") + Model::randomHex(8);
        const QJsonObject movie = mavuCinemaMovie(model, id);
        QJsonObject answer{
            {QStringLiteral("id"), id},
            {QStringLiteral("source_id"), source},
            {QStringLiteral("url"), base + source + QStringLiteral(".mp4") + tail},
            {QStringLiteral("kind"), QStringLiteral("video")},
            {QStringLiteral("title"), movie.value(QLatin1String("title"))},
            {QStringLiteral("active_source"), source},
            {QStringLiteral("sources"),
             QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("main")},
                                    {QStringLiteral("label"), QStringLiteral("MAVU")}},
                        QJsonObject{{QStringLiteral("id"), QStringLiteral("backup")},
                                    {QStringLiteral("label"), QStringLiteral("Резервный")}}}},
            {QStringLiteral("source_status"),
             QJsonObject{
                 {QStringLiteral("variants"),
                  QJsonArray{QJsonObject{{QStringLiteral("label"), QStringLiteral("720p")},
                                         {QStringLiteral("url"),
                                          base + QStringLiteral("main-720.mp4") + tail}},
                             QJsonObject{{QStringLiteral("label"), QStringLiteral("480p")},
                                         {QStringLiteral("url"),
                                          base + QStringLiteral("main-480.mp4") + tail}}}}}},
            {QStringLiteral("refreshed"), refreshed},
            {QStringLiteral("expires_in"), 3600}};
        // A film, or the last episode of a series, leaves next_episode out rather than sending an
        // empty object.
        const QJsonObject next = nextEpisode(model, movie);
        if (!next.isEmpty()) answer.insert(QStringLiteral("next_episode"), next);
        const QJsonObject demo = gateway.state(QStringLiteral("cinema"));
        // The demo's dubs and audio descriptions, when it served them.
        QJsonObject status = answer.value(QLatin1String("source_status")).toObject();
        // The status object is a copy taken out of the answer, so the additions reach the client
        // through the insert after the loop.
        for (const char* key : {"translation", "voices", "audio_tracks"}) {
          if (demo.contains(QLatin1String(key)))
            status.insert(QLatin1String(key), demo.value(QLatin1String(key)));
        }
        answer.insert(QStringLiteral("source_status"), status);
        // A demo title whose main source is gone, so the player falls over
        // to the backup.
        if (source == QLatin1String("main") &&
            demo.value(QLatin1String("failing_main")).toArray().contains(QJsonValue(id)))
          answer.insert(QStringLiteral("url"), base + QStringLiteral("gone.mp4") + tail);
        // A title the demo serves from the Vidora host: its player link only.
        const QJsonValue vidora =
            demo.value(QLatin1String("vidora")).toObject().value(QString::number(id));
        // Comes last so that it replaces whatever address was chosen above, the failing one
        // included, and drops the source status with its renditions.
        if (vidora.isString()) {
          answer.insert(QStringLiteral("provider"), QStringLiteral("vidora"));
          answer.insert(QStringLiteral("url"), vidora);
          answer.remove(QStringLiteral("source_status"));
        }
        return MavuGatewayReply::success(answer);
      });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/movie/ad"), [&gateway](Model&, qint64, const MavuGatewayCall&) {
        QJsonObject answer{{QStringLiteral("enabled"), false}, {QStringLiteral("skip_after"), 5}};
        // The demo's pre-roll, when the demo data served one.
        const QJsonValue ad = gateway.state(QStringLiteral("cinema")).value(QLatin1String("ad"));
        if (ad.isObject()) {
          answer.insert(QStringLiteral("skip_after_seconds"), 5);
          answer.insert(QStringLiteral("ad"), ad);
        }
        return MavuGatewayReply::success(answer);
      });

  mavuRouteSignedIn(gateway, QStringLiteral("mavu/watch/create"),
                    [&gateway](Model& model, qint64 me, const MavuGatewayCall& call) {
                      // Built as a local value and stored after the checks, so an unknown film
                      // leaves no room behind.
                      Model::Room room;
                      room.id = Model::randomHex(16);
                      room.hostId = me;
                      room.members = {me};
                      room.playbackUpdatedAt = serverTime();
                      if (call.body.contains(QLatin1String("movie_id"))) {
                        room.kind = QStringLiteral("movie");
                        room.movieId = call.body.value(QLatin1String("movie_id")).toInteger();
                        if (mavuCinemaMovie(model, room.movieId).isEmpty())
                          return mavuNotFound(QStringLiteral("Фильм не найден"));
                      } else {
                        room.kind = QStringLiteral("music");
                        room.trackId = call.body.value(QLatin1String("track_id")).toString();
                        room.trackRevision = 1;
                      }
                      // Must come before the insert, which stores a copy: invitations added to the
                      // local room afterwards would be lost. The reply is then read from the
                      // stored room.
                      invite(model, room, me, call.body.value(QLatin1String("user_ids")).toArray());
                      model.rooms.insert(room.id, room);
                      return MavuGatewayReply::success(
                          roomRecord(model, model.rooms[room.id], Site(gateway, call), me));
                    });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/watch/join"),
      [&gateway](Model& model, qint64 me, const MavuGatewayCall& call) {
        // Looked up directly, since memberRoom would refuse someone who is not in the room yet.
        auto it = model.rooms.find(call.body.value(QLatin1String("room_id")).toString());
        if (it == model.rooms.end()) return noRoom();
        playOnUnattended(model, *it);
        // A member who joins again skips the checks and just gets the room's present state.
        if (!it->members.contains(me)) {
          if (!it->invited.contains(me))
            return MavuGatewayReply::error(403, QStringLiteral("Нет приглашения в комнату"));
          // Tested before the invitation is used up, so someone refused at a full room can try
          // again with it later. With three members the caller becomes the fourth.
          if (it->members.size() >= kRoomSize)
            return MavuGatewayReply::error(409, QStringLiteral("В комнате уже четыре человека"));
          it->invited.remove(me);
          it->members.append(me);
        }
        return MavuGatewayReply::success(roomRecord(model, *it, Site(gateway, call), me));
      });

  mavuRouteSignedIn(gateway, QStringLiteral("mavu/watch/leave"),
                    [](Model& model, qint64 me, const MavuGatewayCall& call) {
                      Model::Room* room =
                          memberRoom(model, me, call.body.value(QLatin1String("room_id")));
                      if (!room) return noRoom();
                      room->members.removeAll(me);
                      // Without this the entry would come back as the member's media if they
                      // rejoined.
                      room->memberMedia.remove(me);
                      // The last one out closes the room. The pointer is no longer valid after the
                      // remove, so nothing below may use it in that case.
                      if (room->members.isEmpty()) {
                        model.rooms.remove(room->id);
                      } else if (room->hostId == me) {
                        // Members are kept in joining order, so the longest present takes over: of
                        // A, B, C, when host A leaves, B leads.
                        room->hostId = room->members.first();
                      }
                      return MavuGatewayReply::success(QJsonObject{{QStringLiteral("left"), true}});
                    });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/watch/state"),
      [&gateway](Model& model, qint64 me, const MavuGatewayCall& call) {
        Model::Room* room = memberRoom(model, me, call.query.value(QLatin1String("room_id")));
        if (!room) return noRoom();
        // Runs before the record is built, so the snapshot shows the track and position as moved
        // on, not the old sample.
        playOnUnattended(model, *room);
        QJsonObject record = roomRecord(model, *room, Site(gateway, call), me);
        // A missing cursor reads as 0 and brings the whole log. Reading removes nothing, so
        // repeating a call with the same cursor gives the same items again.
        const qint64 messageAfter = call.query.value(QLatin1String("message_after")).toInteger();
        const qint64 signalAfter = call.query.value(QLatin1String("signal_after")).toInteger();
        QJsonArray messages;
        for (const QJsonValue& value : room->messages) {
          if (value.toObject().value(QLatin1String("id")).toInteger() > messageAfter)
            messages.append(value);
        }
        QJsonArray signalItems;
        for (const QJsonValue& value : room->signalLog) {
          const QJsonObject signal = value.toObject();
          if (signal.value(QLatin1String("id")).toInteger() > signalAfter &&
              signal.value(QLatin1String("to_id")).toString() == QString::number(me)) {
            signalItems.append(signal);
          }
        }
        // The cursors come with the lists they close.
        record.insert(QStringLiteral("messages"), messages);
        // Taken over the full log, not the filtered list, so a poll with nothing new still returns
        // the last id and not 0, which would replay the log.
        record.insert(QStringLiteral("message_cursor"), lastId(room->messages));
        record.insert(QStringLiteral("signals"), signalItems);
        // Counts signals to the caller alone: with 5 for them and 6 for someone else, the cursor
        // is 5.
        record.insert(QStringLiteral("signal_cursor"), lastId(room->signalLog, me));
        record.insert(QStringLiteral("media"), room->media);
        return MavuGatewayReply::success(record);
      });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/watch/playback"),
      [&gateway](Model& model, qint64 me, const MavuGatewayCall& call) {
        Model::Room* room = memberRoom(model, me, call.body.value(QLatin1String("room_id")));
        if (!room) return noRoom();
        const QJsonObject& b = call.body;
        // Optional, and checked before the host's rights. After a change from revision 3 to 4, a
        // report still carrying 3 gets 409 instead of moving the new track.
        if (b.contains(QLatin1String("track_revision")) &&
            b.value(QLatin1String("track_revision")).toInteger() != room->trackRevision) {
          return MavuGatewayReply::error(409, QStringLiteral("Трек уже сменился"),
                                         QStringLiteral("STALE_TRACK_REVISION"));
        }
        qint64 skipped = 0;
        if ((b.contains(QLatin1String("next_track_id")) ||
             b.contains(QLatin1String("queue_action"))) &&
            room->hostId != me) {
          return MavuGatewayReply::error(403, QStringLiteral("Музыку в комнате выбирает ведущий"));
        }
        if (b.contains(QLatin1String("next_track_id"))) {
          room->trackId = b.value(QLatin1String("next_track_id")).toString();
          room->trackRevision += 1;
          room->positionMs = 0;
        } else if (b.contains(QLatin1String("queue_action"))) {
          // Of two edits made on queue revision 4, the first is applied and makes it 5, and the
          // second gets 409. A missing revision reads as 0.
          if (b.value(QLatin1String("queue_revision")).toInteger() != room->queueRevision) {
            return MavuGatewayReply::error(409, QStringLiteral("Очередь уже изменилась"),
                                           QStringLiteral("STALE_QUEUE_REVISION"));
          }
          const QString action = b.value(QLatin1String("queue_action")).toString();
          const QString track = b.value(QLatin1String("queue_track_id")).toString();
          // Conditions that fail in this chain fall through to the bad request at its end: adding
          // an empty id, moving a track that is not queued, or advancing an empty queue.
          if (action == QLatin1String("add") && !track.isEmpty()) {
            if (room->queue.size() >= room->queueLimit)
              return MavuGatewayReply::error(409, QStringLiteral("Очередь заполнена"));
            // The same track may be queued twice; remove then drops both copies, and move_first
            // leaves a single one at the front.
            room->queue.append(track);
          } else if (action == QLatin1String("remove")) {
            room->queue.removeAll(track);
          } else if (action == QLatin1String("move_first") && room->queue.contains(track)) {
            room->queue.removeAll(track);
            room->queue.prepend(track);
          } else if (action == QLatin1String("advance") && !room->queue.isEmpty()) {
            // Tracks that left the catalogue are skipped; none left: the track stays.
            while (!room->queue.isEmpty() && musicTrack(model, room->queue.first()).isEmpty()) {
              room->queue.removeFirst();
              ++skipped;
            }
            // With X and Y gone from the catalogue and B behind them, skipped is 2 and B becomes
            // the track. If the queue ran empty, the current track and its playback stay.
            if (!room->queue.isEmpty()) {
              room->trackId = room->queue.takeFirst();
              room->trackRevision += 1;
              room->positionMs = 0;
              // The new track waits at 0, paused, until the host reports playback.
              room->playing = false;
              room->playbackRevision += 1;
              room->playbackUpdatedAt = serverTime();
              // Ties the autoplay wish to this track revision. After a later change without
              // autoplay the stored number no longer equals track_revision, so a reader can tell
              // the mark is old.
              if (b.value(QLatin1String("autoplay")).toBool())
                room->queueStartRevision = room->trackRevision;
            }
          } else {
            return mavuBadRequest(QStringLiteral("Недопустимое действие с очередью"));
          }
          // Reached by each accepted action, also when remove found nothing or advance just
          // dropped missing tracks.
          room->queueRevision += 1;
        } else {
          if (room->hostId != me)
            return MavuGatewayReply::error(403,
                                           QStringLiteral("Воспроизведением управляет ведущий"));
          // Missing fields read as paused, position 0 and rate 1.0, so a report has to carry the
          // full state, not just what changed.
          room->playing = b.value(QLatin1String("playing")).toBool();
          room->positionMs = b.value(QLatin1String("position_ms")).toInteger();
          room->rate = b.value(QLatin1String("rate")).toDouble(1.0);
          room->playbackRevision += 1;
          room->playbackUpdatedAt = serverTime();
        }
        QJsonObject reply = roomRecord(model, *room, Site(gateway, call), me);
        if (skipped) reply.insert(QStringLiteral("queue_skipped"), skipped);
        return MavuGatewayReply::success(reply);
      });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/watch/message"),
      [](Model& model, qint64 me, const MavuGatewayCall& call) {
        Model::Room* room = memberRoom(model, me, call.body.value(QLatin1String("room_id")));
        if (!room) return noRoom();
        const QString text = call.body.value(QLatin1String("text")).toString().trimmed();
        if (text.isEmpty()) return mavuBadRequest(QStringLiteral("Пустое сообщение"));
        const QJsonObject sender = model.userRecord(me);
        // The id has to exceed the earlier ones in this log, or the message_after cursor of the
        // state route would pass the message over.
        room->messages.append(
            QJsonObject{{QStringLiteral("id"), model.nextId()},
                        {QStringLiteral("user"), sender},
                        {QStringLiteral("user_id"), QString::number(me)},
                        {QStringLiteral("name"), sender.value(QLatin1String("name"))},
                        {QStringLiteral("text"), text},
                        {QStringLiteral("time"), Model::now()}});
        return MavuGatewayReply::success(QJsonObject{{QStringLiteral("sent"), true}});
      });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/watch/invite"),
      [&gateway](Model& model, qint64 me, const MavuGatewayCall& call) {
        Model::Room* room = memberRoom(model, me, call.body.value(QLatin1String("room_id")));
        if (!room) return noRoom();
        invite(model, *room, me, call.body.value(QLatin1String("user_ids")).toArray());
        return MavuGatewayReply::success(roomRecord(model, *room, Site(gateway, call), me));
      });

  mavuRouteSignedIn(gateway, QStringLiteral("mavu/watch/signal"),
                    [](Model& model, qint64 me, const MavuGatewayCall& call) {
                      Model::Room* room =
                          memberRoom(model, me, call.body.value(QLatin1String("room_id")));
                      if (!room) return noRoom();
                      const qint64 to = mavuInteger(call.body.value(QLatin1String("to_id")));
                      if (!room->members.contains(to))
                        return mavuNotFound(QStringLiteral("Участник не в комнате"));
                      // The rest of the body is passed on as sent. The id, from_id and to_id are
                      // written after the copy, so values of those names in the body are
                      // overwritten.
                      QJsonObject signal = call.body;
                      signal.remove(QStringLiteral("room_id"));
                      signal.insert(QStringLiteral("id"), model.nextId());
                      signal.insert(QStringLiteral("from_id"), QString::number(me));
                      // Rewritten as text whatever form it came in, because the state route
                      // compares it as text.
                      signal.insert(QStringLiteral("to_id"), QString::number(to));
                      room->signalLog.append(signal);
                      return MavuGatewayReply::success(
                          QJsonObject{{QStringLiteral("id"), signal.value(QLatin1String("id"))}});
                    });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/watch/media"),
      [](Model& model, qint64 me, const MavuGatewayCall& call) {
        Model::Room* room = memberRoom(model, me, call.body.value(QLatin1String("room_id")));
        if (!room) return noRoom();
        const QString kind = call.body.value(QLatin1String("kind")).toString();
        if (kind != QLatin1String("none") && kind != QLatin1String("audio") &&
            kind != QLatin1String("video"))
          return mavuBadRequest(QStringLiteral("Неизвестный вид связи"));
        // Every switch and renewal is a new session of its own.
        const QString session = kind == QLatin1String("none") ? QString() : Model::randomHex(8);
        if (session.isEmpty())
          room->memberMedia.remove(me);
        else
          room->memberMedia.insert(me, QJsonObject{{QStringLiteral("kind"), kind},
                                                   {QStringLiteral("media_session"), session}});
        // Holds the last switch by anyone in the room, so one member's none lands here while
        // others may still be connected; memberMedia keeps what each of them chose.
        room->media = QJsonObject{{QStringLiteral("kind"), kind},
                                  {QStringLiteral("session_id"), session},
                                  {QStringLiteral("media_session"), session},
                                  {QStringLiteral("started_by"), QString::number(me)}};
        return MavuGatewayReply::success(room->media);
      });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/watch/decline"),
      [](Model& model, qint64 me, const MavuGatewayCall& call) {
        auto it = model.rooms.find(call.body.value(QLatin1String("room_id")).toString());
        // The remove returns false for someone who was not invited, so a second decline gets the
        // same answer as an unknown room.
        if (it == model.rooms.end() || !it->invited.remove(me)) return noRoom();
        return MavuGatewayReply::success(QJsonObject{{QStringLiteral("declined"), true}});
      });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/watch/pending"),
      [&gateway](Model& model, qint64 me, const MavuGatewayCall& call) {
        const bool music = call.query.value(QLatin1String("include_music")).toInteger() == 1;
        QJsonArray items;
        for (Model::Room& room : model.rooms) {
          // Music invitations are listed just for callers that ask with include_music; for others
          // they are withheld, not removed.
          if (!room.invited.contains(me) || (!music && room.kind == QLatin1String("music")))
            continue;
          playOnUnattended(model, room);
          // Built without a member id, so the record carries no self_id: the caller is not in the
          // room yet.
          QJsonObject item = roomRecord(model, room, Site(gateway, call));
          item.insert(QStringLiteral("host"), model.userRecord(room.hostId));
          const QJsonObject inviter = model.userRecord(room.invitedBy.value(me, room.hostId));
          item.insert(QStringLiteral("inviter_name"), inviter.value(QLatin1String("name")));
          if (room.kind == QLatin1String("movie")) {
            // A music record already has title and poster at the top; for films they are lifted
            // out of the nested record, so both kinds read alike.
            const QJsonObject movie = item.value(QLatin1String("movie")).toObject();
            item.insert(QStringLiteral("title"), movie.value(QLatin1String("title")));
            item.insert(QStringLiteral("poster"), movie.value(QLatin1String("poster")));
          }
          items.append(item);
        }
        return MavuGatewayReply::success(QJsonObject{{QStringLiteral("items"), items}});
      });
}

// Sets up a music room that plays without client reports. The host is its sole member and need not
// call, since playOnUnattended moves the room along when someone joins, polls or lists
// invitations. The queue needs at least one track for the rotation to work. Returns the room's id.
QString mavuSeedUnattendedListeningRoom(MavuServiceModel& model, qint64 hostId,
                                        const QString& trackId, const QStringList& queue,
                                        qint64 invited) {
  Model::Room room;
  room.id = Model::randomHex(16);
  room.kind = QStringLiteral("music");
  room.hostId = hostId;
  room.members = {hostId};
  room.trackId = trackId;
  room.trackRevision = 1;
  room.queue = queue;
  room.playing = true;
  room.playbackRevision = 1;
  room.playbackUpdatedAt = serverTime();
  room.unattended = true;
  // Done before the insert for the same reason as in the create route. An unknown account is
  // skipped and the room is made all the same.
  invite(model, room, hostId, QJsonArray{QString::number(invited)});
  model.rooms.insert(room.id, room);
  return room.id;
}
