// Cinema, room and music operations against the local gateway.
#include <QJsonArray>

#include "operations_fixture.h"
#include "services/cinema/mavu_cinema_operations.h"
#include "services/music/mavu_music_operations.h"
#include "services/session/mavu_session_operations.h"

// Runs cinema, watch-room, listening-room and music operations from start to finish and compares
// them with what the gateway recorded and now holds. SetUp signs in first, so the operations act
// for that account. wait() gives the result of a finished call and failure() its error. lastCall()
// gives the newest request on a path, and several operations share one path, so it has to be read
// right after the call it is meant to check. Tests also read or prepare state through model(), and
// answerDataOnce() swaps the data of one answer to show how malformed replies are handled.
class MediaOperations : public OperationsFixture {
 protected:
  MavuCinemaOperations& cinema() { return operations<MavuCinemaOperations>(); }
  MavuMusicOperations& music() { return operations<MavuMusicOperations>(); }
  void SetUp() override { signInDemo(); }
  // Taken from the model, so no test depends on a fixed track id. With no tracks this gives an
  // empty string, because QJsonArray::first() on an empty array is an undefined value.
  QString firstTrack() { return model().tracks.first().toObject().value("id").toString(); }
};

TEST_F(MediaOperations, CatalogueQueriesSendTheirDefaultsAndFilters) {
  const QJsonObject all = wait(cinema().movies());
  // The demo catalogue fills more than one page of 20.
  EXPECT_EQ(all.value("items").toArray().size(), 20);
  // Pages count from zero: the request below carries page 0, so the following page is 1.
  EXPECT_EQ(all.value("next_page").toInteger(), 1);
  // The whole object is compared, so this also shows that no sort key is sent unless a query sets
  // one.
  EXPECT_EQ(
      lastCall(QStringLiteral("mavu/movies")).query,
      QJsonObject({{"page", 0}, {"filter", ""}, {"query", ""}, {"genre_id", 0}, {"type", "all"}}));
  // Just type and sort are changed; the remaining fields keep the defaults checked above.
  MavuMovieQuery series;
  series.type = QStringLiteral("series");
  series.sort = QStringLiteral("release_year");
  const QJsonArray items = wait(cinema().movies(series)).value("items").toArray();
  // Stops here on a wrong count, since the title check below reads the first element and would
  // otherwise report a misleading empty title.
  ASSERT_EQ(items.size(), 6);
  EXPECT_EQ(items.first().toObject().value("title").toString(), QStringLiteral("Город огней"));
  EXPECT_EQ(lastCall(QStringLiteral("mavu/movies")).query.value("sort").toString(),
            QStringLiteral("release_year"));
  // type stays at its default here, so the search covers films and series together.
  MavuMovieQuery search;
  search.query = QStringLiteral("орбита");
  EXPECT_EQ(wait(cinema().movies(search)).value("items").toArray().size(), 1);

  EXPECT_EQ(wait(cinema().movieGenres()).size(), 4);
  EXPECT_EQ(wait(cinema().movieDetail(501)).title, QStringLiteral("Северный ветер"));
  // An id missing from the catalogue reaches the caller as the HTTP status, not as an empty
  // detail.
  EXPECT_EQ(failure(cinema().movieDetail(9)).statusCode(), 404);
  // Title 501 decoded correctly two steps earlier, so the error comes from the shape of the data
  // alone: a list where an object is expected is a type error and not an empty detail.
  answerDataOnce(QStringLiteral("mavu/movie"), QJsonArray{});
  EXPECT_THROW(wait(cinema().movieDetail(501)), MavuTypeError);
}

TEST_F(MediaOperations, CommentsAreStoredOncePerNonce) {
  wait(cinema().addMovieComment(502, QStringLiteral("Смешно!"), QStringLiteral("n1")));
  // Same text and same nonce as the line above, as a retry would send it. The list read below
  // holds one comment, so the repeat is absorbed by the nonce.
  wait(cinema().addMovieComment(502, QStringLiteral("Смешно!"), QStringLiteral("n1")));
  // A top-level comment leaves the parent key out altogether and does not send it as null or 0.
  EXPECT_FALSE(lastCall(QStringLiteral("mavu/movie/comments")).body.contains("parent_comment_id"));
  const QJsonArray comments = wait(cinema().movieComments(502)).value("items").toArray();
  ASSERT_EQ(comments.size(), 1);
  const qint64 id = comments.first().toObject().value("id").toInteger();
  // Passing the id of the first comment as the last argument makes this a reply; a new nonce keeps
  // it from counting as a repeat.
  wait(cinema().addMovieComment(502, QStringLiteral("Согласен"), QStringLiteral("n2"), id));
  // The cursor is an id: replies below it.
  const qint64 cursor = id + 1000;
  // The reply was stored after its parent and so has a larger id. A cursor 1000 above the parent
  // lies beyond the reply and lets it through.
  EXPECT_EQ(
      wait(cinema().movieComments(502, QJsonValue(cursor), id)).value("items").toArray().size(), 1);
  // With the parent's own id as cursor the reply falls outside the range, because its id is not
  // below the cursor.
  EXPECT_EQ(wait(cinema().movieComments(502, QJsonValue(id), id)).value("items").toArray().size(),
            0);
  EXPECT_EQ(lastCall(QStringLiteral("mavu/movie/comments")).query,
            QJsonObject({{"id", 502}, {"before", id}, {"parent_comment_id", id}}));
  wait(cinema().deleteMovieComment(502, id));
  // Deleting uses the same path as listing and adding; the action in the body tells it apart.
  EXPECT_EQ(lastCall(QStringLiteral("mavu/movie/comments")).body,
            QJsonObject({{"action", "delete"}, {"id", 502}, {"comment_id", id}}));
  // Reads another account's comment on film 501 straight from the model. The signed-in account did
  // not write it, so deleting it is refused with 403.
  const qint64 ivans = model().movieComments.value(501).first().toObject().value("id").toInteger();
  EXPECT_EQ(failure(cinema().deleteMovieComment(501, ivans)).statusCode(), 403);
}

TEST_F(MediaOperations, PlaybackAddressesAndTheirRefresh) {
  EXPECT_TRUE(
      wait(cinema().moviePlayback(503)).value("url").toString().startsWith(gateway.baseUrl()));
  // With no source and no refresh requested, the id travels alone.
  EXPECT_EQ(lastCall(QStringLiteral("mavu/movie/playback")).query, QJsonObject({{"id", 503}}));
  wait(cinema().moviePlaybackFromSource(503, QStringLiteral("backup")));
  EXPECT_EQ(lastCall(QStringLiteral("mavu/movie/playback")).query,
            QJsonObject({{"id", 503}, {"source_id", "backup"}}));
  // The third argument asks for a new address from the same source; the answer confirms it with
  // its refreshed flag.
  EXPECT_TRUE(wait(cinema().moviePlaybackFromSource(503, QStringLiteral("backup"), true))
                  .value("refreshed")
                  .toBool());
  // The flag is the string "1". QJsonValue compares types as well as values, so a number or a
  // boolean would fail here.
  EXPECT_EQ(lastCall(QStringLiteral("mavu/movie/playback")).query.value("refresh"),
            QJsonValue("1"));
  wait(cinema().refreshMoviePlayback(503));
  // Refreshing without naming a source must leave source_id out, not send it empty.
  EXPECT_EQ(lastCall(QStringLiteral("mavu/movie/playback")).query,
            QJsonObject({{"id", 503}, {"refresh", "1"}}));
  EXPECT_FALSE(wait(cinema().mavuPlayerAd()).value("enabled").toBool());
}

TEST_F(MediaOperations, WatchRoomWithAnInvitedFriend) {
  // Account 1003 is the one that signs in below and finds this invitation.
  const QJsonObject room = wait(cinema().watchCreate(501, {QStringLiteral("1003")}));
  const QString roomId = room.value("room_id").toString();
  ASSERT_FALSE(roomId.isEmpty());
  EXPECT_EQ(lastCall(QStringLiteral("mavu/watch/create")).body,
            QJsonObject({{"movie_id", 501}, {"user_ids", QJsonArray{"1003"}}}));

  // A second client with its own session on the same gateway. The host stays signed in on the
  // fixture's client, so both sides can act in turn.
  MavuApi ivan(options());
  wait(MavuSessionOperations(ivan).signIn(QStringLiteral("ivan"), QStringLiteral("mavu-friend")));
  // The operations object is a temporary over the second client. It lives until the end of the
  // full expression, and wait() completes the call before that.
  const auto invites = wait(MavuCinemaOperations(ivan).watchPending());
  ASSERT_EQ(invites.size(), 1);
  // The query carries its switches as the number 1, while the join body below uses a JSON true.
  EXPECT_EQ(lastCall(QStringLiteral("mavu/watch/pending")).query,
            QJsonObject({{"include_music", 1}, {"track_switch", 1}}));
  // The host and the invited account make two members.
  EXPECT_EQ(wait(MavuCinemaOperations(ivan).watchJoin(roomId)).value("members").toArray().size(),
            2);
  EXPECT_EQ(lastCall(QStringLiteral("mavu/watch/join")).body,
            QJsonObject({{"room_id", roomId}, {"track_switch", true}}));

  // The host reports that it is playing at 125000 ms, or 2 min 5 s, at normal speed; the state
  // read further down must show the same.
  wait(cinema().watchPlayback(roomId, true, 125000, 1.0));
  const MavuGatewayCall playback = lastCall(QStringLiteral("mavu/watch/playback"));
  // Once parsed, 1 and 1.0 are the same JSON number, so the decimal point can be checked only in
  // the raw bytes.
  EXPECT_TRUE(playback.rawBody.contains("\"rate\":1.0")) << playback.rawBody.toStdString();
  wait(cinema().watchMessage(roomId, QStringLiteral("Начинаем!")));
  // The argument order is sender session, payload, recipient, recipient session, type. It differs
  // from the order of the body below, and several arguments are plain strings that the compiler
  // would let you swap.
  wait(cinema().watchSignal(roomId, QStringLiteral("s1"), QJsonObject{{"sdp", "offer"}},
                            QStringLiteral("1003"), QStringLiteral("s2"), QStringLiteral("offer")));
  EXPECT_EQ(lastCall(QStringLiteral("mavu/watch/signal")).body,
            QJsonObject({{"room_id", roomId},
                         {"to_id", "1003"},
                         {"from_session", "s1"},
                         {"to_session", "s2"},
                         {"type", "offer"},
                         {"payload", QJsonObject{{"sdp", "offer"}}}}));
  // Zero for both cursors asks for messages and signals from the beginning, so one of each is
  // expected.
  const QJsonObject state = wait(MavuCinemaOperations(ivan).watchState(roomId, 0, 0));
  EXPECT_TRUE(state.value("playing").toBool());
  EXPECT_EQ(state.value("position_ms").toInt(), 125000);
  EXPECT_EQ(state.value("messages").toArray().size(), 1);
  EXPECT_EQ(state.value("signals").toArray().size(), 1);
  EXPECT_EQ(lastCall(QStringLiteral("mavu/watch/state")).query,
            QJsonObject({{"room_id", roomId}, {"message_after", 0}, {"signal_after", 0}}));
  EXPECT_EQ(wait(MavuCinemaOperations(ivan).watchMedia(roomId, QStringLiteral("audio")))
                .value("kind")
                .toString(),
            QStringLiteral("audio"));
  // Only the host drives playback.
  EXPECT_EQ(failure(MavuCinemaOperations(ivan).watchPlayback(roomId, false, 0, 1.0)).statusCode(),
            403);
  wait(MavuCinemaOperations(ivan).watchLeave(roomId));
  // After leaving, the room answers 404 to this account, although it still exists: the host
  // invites somebody else into it next.
  EXPECT_EQ(failure(MavuCinemaOperations(ivan).watchState(roomId, 0, 0)).statusCode(), 404);

  wait(cinema().watchInvite(roomId, {QStringLiteral("1004")}));
  MavuApi maria(options());
  wait(MavuSessionOperations(maria).signIn(QStringLiteral("maria"), QStringLiteral("mavu-friend")));
  wait(MavuCinemaOperations(maria).watchDecline(roomId));
  // Declining removes the invitation, so nothing is pending without the account ever having
  // joined.
  EXPECT_TRUE(wait(MavuCinemaOperations(maria).watchPending()).isEmpty());
}

TEST_F(MediaOperations, ListeningRoomQueueFollowsRevisions) {
  const QString track = firstTrack();
  const QJsonObject room = wait(cinema().listeningCreate(track, {}));
  const QString roomId = room.value("room_id").toString();
  // Listening rooms use the same path as film rooms; track_id in place of movie_id makes the
  // difference. An empty guest list is still sent as an empty array.
  EXPECT_EQ(lastCall(QStringLiteral("mavu/watch/create")).body,
            QJsonObject({{"track_id", track}, {"user_ids", QJsonArray{}}, {"track_switch", true}}));
  // The second track, so that the change of the current track can be seen after the advance.
  const QString next = model().tracks.at(1).toObject().value("id").toString();

  // A new room starts at queue revision 0 and track revision 1. Both are sent so the room can tell
  // whether the caller has seen its current state.
  QJsonObject state =
      wait(cinema().listeningUpdateQueue(roomId, MavuListeningQueueAction::add, 0, next, 1));
  EXPECT_EQ(lastCall(QStringLiteral("mavu/watch/playback")).body,
            QJsonObject({{"room_id", roomId},
                         {"track_revision", 1},
                         {"queue_revision", 0},
                         {"queue_action", "add"},
                         {"queue_track_id", next}}));
  EXPECT_EQ(state.value("queue").toArray().size(), 1);
  // Advancing names no track, as the head of the queue is taken. The add moved the queue revision
  // from 0 to 1, while the track revision is still 1; the last argument asks for playback to
  // start.
  state = wait(cinema().listeningUpdateQueue(roomId, MavuListeningQueueAction::advance, 1,
                                             std::nullopt, 1, true));
  EXPECT_EQ(lastCall(QStringLiteral("mavu/watch/playback")).body.value("queue_action").toString(),
            QStringLiteral("advance"));
  EXPECT_TRUE(lastCall(QStringLiteral("mavu/watch/playback")).body.value("autoplay").toBool());
  EXPECT_EQ(state.value("track_id").toString(), next);
  // Changing the current track raises its revision from 1 to 2, which makes the 1 sent next out of
  // date.
  EXPECT_EQ(state.value("track_revision").toInt(), 2);
  // A stale revision is refused by the room.
  EXPECT_EQ(failure(cinema().listeningPlayback(roomId, true, 1000, 1, 1.0)).statusCode(), 409);
  // The same report with revision 2 is accepted. It does not raise the revision itself: the
  // selection below still sends 2 and gets 3 back.
  wait(cinema().listeningPlayback(roomId, true, 1000, 2, 1.25));
  state = wait(cinema().listeningSelectTrack(roomId, track, 2));
  EXPECT_EQ(state.value("track_revision").toInt(), 3);
  // Selecting a track sends no playing, position or rate.
  EXPECT_EQ(lastCall(QStringLiteral("mavu/watch/playback")).body,
            QJsonObject({{"room_id", roomId}, {"next_track_id", track}, {"track_revision", 2}}));

  // These texts are what the gateway receives, so renaming an enumerator must not change them;
  // moveFirst, for one, is sent as move_first.
  for (const auto& [action, text] :
       std::initializer_list<std::pair<MavuListeningQueueAction, const char*>>{
           {MavuListeningQueueAction::add, "add"},
           {MavuListeningQueueAction::remove, "remove"},
           {MavuListeningQueueAction::moveFirst, "move_first"},
           {MavuListeningQueueAction::advance, "advance"}}) {
    EXPECT_EQ(mavuListeningQueueActionText(action), QString::fromLatin1(text));
  }
  // Room answers never fail on the shape of data.
  answerDataOnce(QStringLiteral("mavu/watch/state"), QJsonValue());
  // A null answer becomes an empty object here, unlike a film detail, where a wrong shape throws.
  EXPECT_TRUE(wait(cinema().watchState(roomId, 0, 0)).isEmpty());
  answerDataOnce(QStringLiteral("mavu/watch/pending"), QJsonValue());
  EXPECT_TRUE(wait(cinema().watchPending()).isEmpty());
}

TEST_F(MediaOperations, MusicActionsAndPresence) {
  const QString track = firstTrack();
  EXPECT_EQ(wait(music().musicLibrary()).value("tracks").toArray().size(), 4);
  EXPECT_TRUE(wait(music().musicStream(track)).value("url").toString().contains(track));
  EXPECT_EQ(lastCall(QStringLiteral("mavu/music/action")).body,
            QJsonObject({{"action", "stream"}, {"id", track}}));
  // The general form takes the action as ordered pairs; its effect is then checked in the model
  // and not in the answer.
  wait(music().musicAction(MavuOrderedObject{{QStringLiteral("action"), QStringLiteral("like")},
                                             {QStringLiteral("id"), track}}));
  EXPECT_TRUE(model().tracks.first().toObject().value("liked").toBool());

  wait(music().musicLyrics(track));
  // By default existing lyrics are requested without generating any, and the language and retry
  // keys are left out.
  EXPECT_EQ(lastCall(QStringLiteral("mavu/music/action")).body,
            QJsonObject({{"action", "lyrics"}, {"id", track}, {"generate", false}}));
  // The options are filled by position: generate, language, retry.
  wait(music().musicLyrics(track, {true, QStringLiteral("ru"), true}));
  EXPECT_EQ(lastCall(QStringLiteral("mavu/music/action")).body, QJsonObject({{"action", "lyrics"},
                                                                             {"id", track},
                                                                             {"generate", true},
                                                                             {"language", "ru"},
                                                                             {"retry", true}}));
  EXPECT_EQ(wait(music().musicKaraokeMix(track, false)).value("status").toString(),
            QStringLiteral("ready"));
  // smooth is sent as true although the call does not mention it.
  EXPECT_EQ(lastCall(QStringLiteral("mavu/music/action")).body,
            QJsonObject(
                {{"action", "karaoke_mix"}, {"id", track}, {"generate", false}, {"smooth", true}}));

  MavuStudioSongRequest song;
  // The caller picks the id of the job, and the same id cancels it at the end.
  song.id = QStringLiteral("0123456789abcdef");
  song.title = QStringLiteral("Зимняя");
  song.duration = 120;
  song.voice = QStringLiteral("auto");
  const MavuSongJob job = wait(music().createMusicStudioSong(song));
  EXPECT_EQ(job.status(), QStringLiteral("queued"));
  const QJsonObject body = lastCall(QStringLiteral("mavu/music/action")).body;
  EXPECT_EQ(body.value("action").toString(), QStringLiteral("song_generate"));
  // Without a source track the request is no remix, so the five keys that describe one must be
  // missing, not empty.
  for (const char* key :
       {"source_id", "remix_mode", "source_strength", "remix_lyrics", "keep_original_vocals"}) {
    EXPECT_FALSE(body.contains(key)) << key;
  }
  // The same request object now asks for lyrics alone, which changes the action, and names a
  // source, which brings the remix keys in.
  song.lyricsOnly = true;
  song.sourceId = QStringLiteral("src");
  song.keepOriginalVocals = false;
  wait(music().createMusicStudioSong(song));
  EXPECT_EQ(lastCall(QStringLiteral("mavu/music/action")).body.value("action").toString(),
            QStringLiteral("song_lyrics"));
  // Compared as a QJsonValue because a missing key would be undefined and fail, while toBool()
  // would read it as false and hide the loss.
  EXPECT_EQ(lastCall(QStringLiteral("mavu/music/action")).body.value("keep_original_vocals"),
            QJsonValue(false));
  // Both requests above carried the same id, and the list shows one job.
  EXPECT_EQ(wait(music().musicStudioJobs()).jobs.size(), 1);
  EXPECT_EQ(wait(music().cancelMusicStudioJob(QStringLiteral("0123456789abcdef"))).status(),
            QStringLiteral("cancelled"));

  // The artist is unknown but the title is set, so the artist goes out as an empty string.
  wait(music().setMusicPresence(
      {QStringLiteral("ПК"), QStringLiteral("Белые ночи"), std::nullopt, track}));
  EXPECT_EQ(
      lastCall(QStringLiteral("mavu/profile/activity")).body.value("music_presence").toObject(),
      QJsonObject(
          {{"device", "ПК"}, {"title", "Белые ночи"}, {"artist", ""}, {"track_id", track}}));
  // Beyond the request itself, the account's activity status must have changed to a broadcast.
  EXPECT_EQ(model().account(1001)->activityStatus.toObject().value("kind").toString(),
            QStringLiteral("music_broadcast"));
  // An upper-case track id is not accepted as one: the key is dropped, and the rest of the
  // presence is still sent.
  wait(music().setMusicPresence(
      {QStringLiteral("ПК"), QStringLiteral("x"), QStringLiteral("y"), track.toUpper()}));
  EXPECT_FALSE(lastCall(QStringLiteral("mavu/profile/activity"))
                   .body.value("music_presence")
                   .toObject()
                   .contains("track_id"));
  // No title means that nothing is playing. The title is sent as null, and the artist and track
  // are left out even though they were given.
  wait(music().setMusicPresence({QStringLiteral("ПК"), std::nullopt, QStringLiteral("y"), track}));
  EXPECT_EQ(
      lastCall(QStringLiteral("mavu/profile/activity")).body.value("music_presence").toObject(),
      QJsonObject({{"device", "ПК"}, {"title", QJsonValue()}}));
  // The request succeeds, but music_presence comes back as a number and so confirms nothing. The
  // client turns that into an error with its own message.
  answerDataOnce(QStringLiteral("mavu/profile/activity"), QJsonObject{{"music_presence", 1}});
  EXPECT_OWN_FAILURE(failure(music().setMusicPresence(
                         {QStringLiteral("ПК"), std::nullopt, std::nullopt, std::nullopt})),
                     "Сервер не подтвердил трансляцию музыки");
}

TEST_F(MediaOperations, CommentPagesCarryAuthorsRepliesAndCursors) {
  const QJsonObject first = wait(cinema().movieComments(505));
  const QJsonArray items = first.value("items").toArray();
  ASSERT_EQ(items.size(), 2) << "top level only";
  // A null cursor marks the last page.
  EXPECT_TRUE(first.value("next_before").isNull());
  EXPECT_TRUE(first.value("can_comment").toBool());
  const QJsonObject newest = items.at(0).toObject();
  const QJsonObject older = items.at(1).toObject();
  EXPECT_GT(newest.value("id").toInteger(), older.value("id").toInteger()) << "newest first";
  EXPECT_TRUE(newest.value("can_delete").toBool()) << "the demo account's own";
  EXPECT_FALSE(older.value("can_delete").toBool());
  // The reply is counted on its parent and does not appear as an item of its own.
  EXPECT_EQ(older.value("replies_count").toInteger(), 1);
  EXPECT_FALSE(older.value("author_name").toString().isEmpty());
  EXPECT_FALSE(older.value("text").toString().isEmpty());

  // Each pass uses its own nonce; a shared one would leave a single comment.
  for (int i = 0; i < 12; ++i) {
    wait(cinema().addMovieComment(503, QStringLiteral("Кадр %1").arg(i),
                                  QStringLiteral("page-%1").arg(i)));
  }
  const QJsonObject page = wait(cinema().movieComments(503));
  EXPECT_EQ(page.value("items").toArray().size(), 10);
  const QJsonValue cursor = page.value("next_before");
  // The cursor has to be a JSON number before it is handed back unchanged for the next page.
  ASSERT_TRUE(cursor.isDouble());
  const QJsonObject rest = wait(cinema().movieComments(503, cursor));
  EXPECT_EQ(rest.value("items").toArray().size(), 2);
  EXPECT_TRUE(rest.value("next_before").isNull());
  // Newest first, the first page holds numbers 11 down to 2, so the second starts with 1 and ends
  // with 0.
  EXPECT_EQ(rest.value("items").toArray().first().toObject().value("text").toString(),
            QStringLiteral("Кадр 1"));
}

TEST_F(MediaOperations, TitleDetailsCarrySeasonsArtworkCastAndLink) {
  const MavuMovieDetail series = wait(cinema().movieDetail(505));
  EXPECT_EQ(series.kind, MavuCinemaKind::series);
  // The season and episode lists are indexed next, and QList::at() requires a valid index, so a
  // wrong size has to stop the test here.
  ASSERT_EQ(series.seasons.size(), 2);
  ASSERT_FALSE(series.seasons.at(0).episodes.isEmpty());
  const MavuMovieEpisode episode = series.seasons.at(0).episodes.at(0);
  EXPECT_TRUE(episode.still.contains("/t/p/w780/"));
  EXPECT_EQ(series.stills.size(), 14);
  EXPECT_EQ(series.watchUrl, gateway.baseUrl() + "/movie/505");
  const MavuMovieDetail film = wait(cinema().movieDetail(501));
  QStringList cast;
  for (const MavuCinemaActor& actor : film.actors) cast.append(actor.name);
  EXPECT_EQ(cast, (QStringList{"Пётр Соколов", "Анна Лебедева", "Ирина Белова"}))
      << "the leading names as text first, each as its record";
  EXPECT_EQ(wait(cinema().movieDetail(506)).stillsStatus, QStringLiteral("pending"));
  // An episode can be opened by its own id, although the search below does not list it.
  EXPECT_EQ(wait(cinema().movieDetail(episode.id)).kind, MavuCinemaKind::episode);
  MavuMovieQuery all;
  all.query = QStringLiteral("Новые жильцы");
  EXPECT_EQ(wait(cinema().movies(all)).value("items").toArray().size(), 0)
      << "episodes are not listed";
}
