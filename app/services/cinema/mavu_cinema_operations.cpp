// Cinema, watch-room and listening-room operations: the film catalogue,
// titles and their comments, playback addresses and the pre-roll, and the
// shared rooms (create, join, state, playback, queue, chat, invitations,
// signalling, call media).

#include <QJsonArray>

#include "services/cinema/mavu_cinema_operations.h"

#include "services/gateway/mavu_answer_readers.h"
#include "services/gateway/mavu_api.h"

using namespace mavu::operations;

namespace {

QJsonArray textArray(const QStringList& texts) { return QJsonArray::fromStringList(texts); }

}  // namespace

// These words go to the server as queue_action in listeningUpdateQueue(), so changing one changes
// the request. The switch has no default, which lets the compiler warn about an enumerator left
// out; the empty text after it covers a value outside the enum.
QString mavuListeningQueueActionText(MavuListeningQueueAction action) {
  switch (action) {
    case MavuListeningQueueAction::add:
      return QStringLiteral("add");
    case MavuListeningQueueAction::remove:
      return QStringLiteral("remove");
    case MavuListeningQueueAction::moveFirst:
      return QStringLiteral("move_first");
    case MavuListeningQueueAction::advance:
      return QStringLiteral("advance");
  }
  return {};
}

QUrl MavuCinemaOperations::siteUrl() const { return _api.siteUrl(); }

// Works on the media address through the API's HTTP client instead of making a gateway request. It
// is no coroutine itself and passes on the task of the free function.
QCoro::Task<bool> MavuCinemaOperations::requiresSoftwareDecode(QUrl url,
                                                               MavuDecodeProbeLimits limits) {
  return mavuRequiresSoftwareDecode(_api.httpClient(), std::move(url), limits);
}

QCoro::Task<VidoraRenditions> MavuCinemaOperations::vidoraRenditions(QUrl master) {
  // The leading :: is needed: without it the name would find this member, not the free function
  // that does the work.
  return ::vidoraRenditions(_api.httpClient(), std::move(master));
}

QCoro::Task<QString> MavuCinemaOperations::saveMovie(MavuMediaCache& cache, QString mediaId,
                                                     QString url, QString title,
                                                     MavuDownloadOptions options) {
  // The cast comes before the shift because 1 << 40 doesn't fit a 32-bit int; the value is
  // 1099511627776.
  return cache.download(_api, QStringLiteral("mp4"), QStringLiteral("movie"), qint64(1) << 40,
                        std::move(mediaId), std::move(url), std::move(title), std::move(options));
}

// Asks for one catalogue page and returns the raw map that moviePage() and pickedMoviePage() read.
// Page, filter, query, genre and type are sent even when empty or zero.
QCoro::Task<QJsonObject> MavuCinemaOperations::movies(MavuMovieQuery movieQuery) {
  MavuOrderedObject query{{QStringLiteral("page"), movieQuery.page},
                          {QStringLiteral("filter"), movieQuery.filter},
                          {QStringLiteral("query"), movieQuery.query},
                          {QStringLiteral("genre_id"), movieQuery.genreId},
                          {QStringLiteral("type"), movieQuery.type}};
  // An empty sort is left out of the request instead of being sent as an empty value.
  if (!movieQuery.sort.isEmpty()) query.insert(QStringLiteral("sort"), movieQuery.sort);
  auto pending = _api.request(QStringLiteral("GET"), QStringLiteral("mavu/movies"), query);
  co_return dataMap(co_await std::move(pending));
}

QCoro::Task<MavuMoviePage> MavuCinemaOperations::moviePage(MavuMovieQuery query) {
  QCoro::Task<QJsonObject> asking = movies(std::move(query));
  co_return mavuMoviePage(co_await std::move(asking));
}

// Sends the same request as moviePage(); the difference lies in the reader applied to the answer.
QCoro::Task<MavuMoviePage> MavuCinemaOperations::pickedMoviePage(MavuMovieQuery query) {
  QCoro::Task<QJsonObject> asking = movies(std::move(query));
  co_return mavuPickedMoviePage(co_await std::move(asking));
}

QCoro::Task<QList<MavuCinemaGenre>> MavuCinemaOperations::movieGenres() {
  auto pending = _api.request(QStringLiteral("GET"), QStringLiteral("mavu/movie_genres"));
  // The answer's data is a list here, so it goes through dataList() where the neighbouring calls
  // use dataMap().
  co_return mavuMovieGenres(dataList(co_await std::move(pending)));
}

QCoro::Task<MavuMovieDetail> MavuCinemaOperations::movieDetail(qint64 titleId) {
  const QJsonObject query{{QStringLiteral("id"), titleId}};
  auto pending = _api.request(QStringLiteral("GET"), QStringLiteral("mavu/movie"), query);
  co_return mavuMovieDetail(dataMap(co_await std::move(pending)));
}

// Reads comments by title, with two optional narrowings that are left out of the query when not
// given. The cursor is a JSON value, so a caller can hand one on in the form it has it.
QCoro::Task<QJsonObject> MavuCinemaOperations::movieComments(
    qint64 titleId, std::optional<QJsonValue> before, std::optional<qint64> parentCommentId) {
  QJsonObject query{{QStringLiteral("id"), titleId}};
  if (before) query.insert(QStringLiteral("before"), *before);
  if (parentCommentId) query.insert(QStringLiteral("parent_comment_id"), *parentCommentId);
  auto pending2 = _api.request(QStringLiteral("GET"), QStringLiteral("mavu/movie/comments"), query);
  co_return dataMap(co_await std::move(pending2));
}

QCoro::Task<MavuCinemaCommentPage> MavuCinemaOperations::movieCommentPage(
    qint64 titleId, std::optional<qint64> before, std::optional<qint64> parentCommentId) {
  // Without a cursor this must stay empty and not hold a null JSON value, because movieComments()
  // sends whatever value is present.
  std::optional<QJsonValue> cursor;
  if (before) cursor = QJsonValue(*before);
  auto asking = movieComments(titleId, cursor, parentCommentId);
  co_return MavuCinemaCommentPage::read(co_await std::move(asking));
}

// Adding and deleting share one path, and the action field tells them apart. The nonce comes from
// the caller, so a caller that repeats a call can send the same one again.
QCoro::Task<void> MavuCinemaOperations::addMovieComment(qint64 titleId, QString message,
                                                        QString nonce,
                                                        std::optional<qint64> parentCommentId) {
  MavuOrderedObject body{{QStringLiteral("action"), QStringLiteral("add")},
                         {QStringLiteral("id"), titleId},
                         {QStringLiteral("message"), message},
                         {QStringLiteral("nonce"), nonce}};
  // Set for a reply to another comment; a top-level comment goes without the key.
  if (parentCommentId) body.insert(QStringLiteral("parent_comment_id"), *parentCommentId);
  auto pending3 =
      _api.request(QStringLiteral("POST"), QStringLiteral("mavu/movie/comments"), {}, body);
  // The answer is dropped, but awaiting it keeps the task open until the request has ended and
  // lets its exception reach the caller.
  co_await std::move(pending3);
}

QCoro::Task<void> MavuCinemaOperations::deleteMovieComment(qint64 titleId, qint64 commentId) {
  const MavuOrderedObject body{{QStringLiteral("action"), QStringLiteral("delete")},
                               {QStringLiteral("id"), titleId},
                               {QStringLiteral("comment_id"), commentId}};
  // The empty braces fill the query argument, so the fields travel in the body.
  auto pending =
      _api.request(QStringLiteral("POST"), QStringLiteral("mavu/movie/comments"), {}, body);
  co_await std::move(pending);
}

// The plain form of the playback request: neither a source nor a refresh is named. The two methods
// below use the same path with more query fields.
QCoro::Task<QJsonObject> MavuCinemaOperations::moviePlayback(qint64 titleId) {
  const QJsonObject query{{QStringLiteral("id"), titleId}};
  auto pending = _api.request(QStringLiteral("GET"), QStringLiteral("mavu/movie/playback"), query);
  co_return dataMap(co_await std::move(pending));
}

QCoro::Task<QJsonObject> MavuCinemaOperations::moviePlaybackFromSource(qint64 titleId,
                                                                       QString sourceId,
                                                                       bool refresh) {
  QJsonObject query{{QStringLiteral("id"), titleId}, {QStringLiteral("source_id"), sourceId}};
  // Without a refresh the key is absent; no "0" is sent. The value is the text "1", as in
  // refreshMoviePlayback().
  if (refresh) query.insert(QStringLiteral("refresh"), QStringLiteral("1"));
  auto pending2 = _api.request(QStringLiteral("GET"), QStringLiteral("mavu/movie/playback"), query);
  co_return dataMap(co_await std::move(pending2));
}

// Asks for a refresh without naming a source; use moviePlaybackFromSource() with refresh set to do
// both.
QCoro::Task<QJsonObject> MavuCinemaOperations::refreshMoviePlayback(qint64 titleId) {
  const QJsonObject query{{QStringLiteral("id"), titleId},
                          {QStringLiteral("refresh"), QStringLiteral("1")}};
  auto pending = _api.request(QStringLiteral("GET"), QStringLiteral("mavu/movie/playback"), query);
  co_return dataMap(co_await std::move(pending));
}

QCoro::Task<QJsonObject> MavuCinemaOperations::mavuPlayerAd() {
  auto pending = _api.request(QStringLiteral("GET"), QStringLiteral("mavu/movie/ad"));
  co_return dataMap(co_await std::move(pending));
}

// The title id goes to the reader as well as into the request, so the reply can be read in
// relation to the title that was asked for. The two variants below do the same.
QCoro::Task<MavuMoviePlaybackReply> MavuCinemaOperations::moviePlaybackReply(qint64 titleId) {
  auto pending = moviePlayback(titleId);
  co_return mavuMoviePlaybackReply(co_await std::move(pending), titleId);
}

// The source id may be moved on because it isn't needed after the request, while the title id is
// used again for reading.
QCoro::Task<MavuMoviePlaybackReply> MavuCinemaOperations::moviePlaybackReplyFromSource(
    qint64 titleId, QString sourceId, bool refresh) {
  auto pending = moviePlaybackFromSource(titleId, std::move(sourceId), refresh);
  co_return mavuMoviePlaybackReply(co_await std::move(pending), titleId);
}

QCoro::Task<MavuMoviePlaybackReply> MavuCinemaOperations::refreshedMoviePlaybackReply(
    qint64 titleId) {
  auto pending = refreshMoviePlayback(titleId);
  co_return mavuMoviePlaybackReply(co_await std::move(pending), titleId);
}

// Typed form of mavuPlayerAd(). No title is named, so the request is the same whichever film is
// about to play.
QCoro::Task<MavuPlayerAdReply> MavuCinemaOperations::playerAd() {
  auto pending = mavuPlayerAd();
  co_return mavuPlayerAdReply(co_await std::move(pending));
}

// The shared way to the room endpoints: "create" becomes "mavu/watch/create". It reads the answer
// with dataMapOrEmpty(), unlike the catalogue calls with dataMap(), and the callers that return
// nothing discard the map. Query and body are taken by value so that they live in this coroutine's
// frame while the request runs.
QCoro::Task<QJsonObject> MavuCinemaOperations::_watch(QString method, QString subPath,
                                                      MavuOrderedObject query,
                                                      MavuOrderedObject body) {
  auto pending2 = _api.request(method, QStringLiteral("mavu/watch/") + subPath, query, body);
  co_return dataMapOrEmpty(co_await std::move(pending2));
}

QCoro::Task<QJsonObject> MavuCinemaOperations::watchCreate(qint64 titleId, QStringList userIds) {
  // Returning the task without awaiting it works because _watch() has its own copies of these
  // temporaries; they would otherwise be gone once this function returns.
  return _watch(
      QStringLiteral("POST"), QStringLiteral("create"), {},
      {{QStringLiteral("movie_id"), titleId}, {QStringLiteral("user_ids"), textArray(userIds)}});
}

// Uses the same "create" path as watchCreate(). Sending track_id in place of movie_id makes it a
// listening room, and track_switch is added for it.
QCoro::Task<QJsonObject> MavuCinemaOperations::listeningCreate(QString trackId,
                                                               QStringList userIds) {
  return _watch(QStringLiteral("POST"), QStringLiteral("create"), {},
                {{QStringLiteral("track_id"), trackId},
                 {QStringLiteral("user_ids"), textArray(userIds)},
                 {QStringLiteral("track_switch"), true}});
}

// Film and listening rooms are joined alike: just the room id is known here, so track_switch is
// sent for both.
QCoro::Task<QJsonObject> MavuCinemaOperations::watchJoin(QString roomId) {
  return _watch(QStringLiteral("POST"), QStringLiteral("join"), {},
                {{QStringLiteral("room_id"), roomId}, {QStringLiteral("track_switch"), true}});
}

QCoro::Task<void> MavuCinemaOperations::watchLeave(QString roomId) {
  const MavuOrderedObject body{{QStringLiteral("room_id"), roomId}};
  auto pending = _watch(QStringLiteral("POST"), QStringLiteral("leave"), {}, body);
  // Awaited for its end and its failure; the returned map has no use here.
  co_await std::move(pending);
}

// The two numbers are separate positions, one for chat messages and one for signals, so a caller
// has to advance each by itself. As a GET, the call puts its fields into the query and leaves the
// body empty, the reverse of the POST calls around it.
QCoro::Task<QJsonObject> MavuCinemaOperations::watchState(QString roomId, qint64 messageAfter,
                                                          qint64 signalAfter) {
  return _watch(QStringLiteral("GET"), QStringLiteral("state"),
                {{QStringLiteral("room_id"), roomId},
                 {QStringLiteral("message_after"), messageAfter},
                 {QStringLiteral("signal_after"), signalAfter}},
                {});
}

// Reports the state of a film room. It carries no track revision, which is what sets it apart from
// listeningPlayback() on the same path.
QCoro::Task<void> MavuCinemaOperations::watchPlayback(QString roomId, bool playing,
                                                      qint64 positionMs, double rate) {
  MavuOrderedObject body{{QStringLiteral("room_id"), roomId},
                         {QStringLiteral("position_ms"), positionMs},
                         {QStringLiteral("playing"), playing}};
  // The rate is the one field here that may have a fraction, and it is added by insertReal() after
  // the whole-number and flag fields.
  body.insertReal(QStringLiteral("rate"), rate);
  auto pending2 = _watch(QStringLiteral("POST"), QStringLiteral("playback"), {}, body);
  co_await std::move(pending2);
}

// As watchPlayback(), with the revision of the track that the position belongs to. The caller
// passes the revision it knows, since a position means nothing without its track.
QCoro::Task<void> MavuCinemaOperations::listeningPlayback(QString roomId, bool playing,
                                                          qint64 positionMs, qint64 trackRevision,
                                                          double rate) {
  MavuOrderedObject body{{QStringLiteral("room_id"), roomId},
                         {QStringLiteral("track_revision"), trackRevision},
                         {QStringLiteral("position_ms"), positionMs},
                         {QStringLiteral("playing"), playing}};
  body.insertReal(QStringLiteral("rate"), rate);
  auto pending3 = _watch(QStringLiteral("POST"), QStringLiteral("playback"), {}, body);
  co_await std::move(pending3);
}

// Changes the track through the "playback" path as well: next_track_id takes the place of
// position, playing and rate. The answer is returned, whereas the two playback reports above drop
// theirs.
QCoro::Task<QJsonObject> MavuCinemaOperations::listeningSelectTrack(QString roomId,
                                                                    QString nextTrackId,
                                                                    qint64 trackRevision) {
  return _watch(QStringLiteral("POST"), QStringLiteral("playback"), {},
                {{QStringLiteral("room_id"), roomId},
                 {QStringLiteral("next_track_id"), nextTrackId},
                 {QStringLiteral("track_revision"), trackRevision}});
}

// Sends a queue change with both the track and the queue revision the caller last knew. Advancing
// with autoplay and no track id sends room_id, both revisions, queue_action "advance" and autoplay
// true.
QCoro::Task<QJsonObject> MavuCinemaOperations::listeningUpdateQueue(
    QString roomId, MavuListeningQueueAction action, qint64 queueRevision,
    std::optional<QString> queueTrackId, qint64 trackRevision, bool autoplay) {
  MavuOrderedObject body{{QStringLiteral("room_id"), roomId},
                         {QStringLiteral("track_revision"), trackRevision},
                         {QStringLiteral("queue_revision"), queueRevision},
                         {QStringLiteral("queue_action"), mavuListeningQueueActionText(action)}};
  // An action that names no particular track leaves the key out; nothing here checks that the
  // action and the id fit together.
  if (queueTrackId) body.insert(QStringLiteral("queue_track_id"), *queueTrackId);
  // False is expressed by leaving the key out.
  if (autoplay) body.insert(QStringLiteral("autoplay"), true);
  return _watch(QStringLiteral("POST"), QStringLiteral("playback"), {}, body);
}

// The text is sent as given, without trimming or a check for an empty message, so that is up to
// the caller.
QCoro::Task<void> MavuCinemaOperations::watchMessage(QString roomId, QString text) {
  const MavuOrderedObject body{{QStringLiteral("room_id"), roomId}, {QStringLiteral("text"), text}};
  auto pending = _watch(QStringLiteral("POST"), QStringLiteral("message"), {}, body);
  co_await std::move(pending);
}

// One request invites the whole list. An empty list is still sent, as an empty array.
QCoro::Task<void> MavuCinemaOperations::watchInvite(QString roomId, QStringList userIds) {
  const MavuOrderedObject body{{QStringLiteral("room_id"), roomId},
                               {QStringLiteral("user_ids"), textArray(userIds)}};
  auto pending = _watch(QStringLiteral("POST"), QStringLiteral("invite"), {}, body);
  co_await std::move(pending);
}

// Passes one call-signalling message to a single session of a single user. The peer's user and
// session ids and the type are neighbouring parameters of the same type, so swapping them would
// still compile; the keys below show which is which.
QCoro::Task<void> MavuCinemaOperations::watchSignal(QString roomId, QString ownSessionId,
                                                    QJsonObject payload, QString peerUserId,
                                                    QString peerSessionId, QString type) {
  const MavuOrderedObject body{{QStringLiteral("room_id"), roomId},
                               {QStringLiteral("to_id"), peerUserId},
                               {QStringLiteral("from_session"), ownSessionId},
                               {QStringLiteral("to_session"), peerSessionId},
                               {QStringLiteral("type"), type},
                               {QStringLiteral("payload"), payload}};
  auto pending2 = _watch(QStringLiteral("POST"), QStringLiteral("signal"), {}, body);
  co_await std::move(pending2);
}

// The kind goes through unchanged, and the answer is left as a raw map for the caller to read.
QCoro::Task<QJsonObject> MavuCinemaOperations::watchMedia(QString roomId, QString kind) {
  return _watch(QStringLiteral("POST"), QStringLiteral("media"), {},
                {{QStringLiteral("room_id"), roomId}, {QStringLiteral("kind"), kind}});
}

QCoro::Task<QJsonObject> MavuCinemaOperations::iceConfiguration() {
  // This path lies outside "mavu/watch/", so the request bypasses _watch() and its answer is read
  // with dataMap().
  auto pending = _api.request(QStringLiteral("GET"), QStringLiteral("mavu/calls/ice_config"));
  co_return dataMap(co_await std::move(pending));
}

// Sends the same body as watchLeave() to a different path: this one turns down an invitation, the
// other ends a stay in the room.
QCoro::Task<void> MavuCinemaOperations::watchDecline(QString roomId) {
  const MavuOrderedObject body{{QStringLiteral("room_id"), roomId}};
  auto pending = _watch(QStringLiteral("POST"), QStringLiteral("decline"), {}, body);
  co_await std::move(pending);
}

QCoro::Task<QList<QJsonObject>> MavuCinemaOperations::watchPending() {
  // Both flags are the number 1 here because they travel in the query of a GET; the POST calls
  // send track_switch as a JSON true.
  const QJsonObject query{{QStringLiteral("include_music"), 1},
                          {QStringLiteral("track_switch"), 1}};
  auto pending = _watch(QStringLiteral("GET"), QStringLiteral("pending"), query, {});
  const QJsonObject room = co_await std::move(pending);
  // The records sit under "items" inside the answer's map, so they are unpacked here and callers
  // get a plain list.
  co_return asRecords(room.value(QStringLiteral("items")));
}

// Typed form of watchPending(): the same request, with the raw records turned into invitations by
// MavuRoomInvite.
QCoro::Task<QList<MavuRoomInvite>> MavuCinemaOperations::watchInvites() {
  auto listing = watchPending();
  co_return MavuRoomInvite::readAll(co_await std::move(listing));
}
