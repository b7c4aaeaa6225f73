// Readings of a title detail: numbers, durations, links, seasons, the cast,
// the stills, and the nonce a comment carries.
#include <QJsonArray>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "operations_fixture.h"
#include "services/cinema/mavu_cinema_actor.h"
#include "services/cinema/mavu_cinema_comment_state.h"
#include "services/cinema/mavu_cinema_frames.h"
#include "services/cinema/mavu_cinema_title.h"

// Feeds JSON to the readers of a title and compares what comes out, then runs loads and comment
// sends against the fixture's gateway. The plain tests need no session; the two fixture classes
// sign in first and set up the gateway by path. An answer or fault has to be queued before the
// call that is to meet it, since it is used up by the next request. The comment tests also follow
// a nonce from the injected generator into the body of the POST.
TEST(CinemaNumber, OnlyWholeDecimalText) {
  // The spelling counts as well as the value: 2020.0 and 1e3 are whole numbers yet read as 0,
  // while signed digits inside a JSON string are accepted. So the rows stay JSON text and pass
  // through the decoder.
  const std::pair<const char*, qint64> rows[] = {{"2020", 2020},    {"\"-3\"", -3}, {"\"+4\"", 4},
                                                 {"12.5", 0},       {"2020.0", 0},  {"1e3", 0},
                                                 {"\"90 мин\"", 0}, {"null", 0}};
  for (const auto& [json, expected] : rows) {
    const QJsonValue value = decodeMavuJsonNow(QString::fromUtf8(json));
    EXPECT_EQ(mavuCinemaNumber(value), expected) << json;
  }
  // Undefined is what QJsonObject::value() gives for a missing key, so an absent field reads as 0
  // just as null does.
  EXPECT_EQ(mavuCinemaNumber(QJsonValue(QJsonValue::Undefined)), 0);
}

TEST(CinemaDurationText, Forms) {
  // The argument is in minutes, and a part that would be zero is left out: 95 is 60 + 35 and shows
  // both parts, 120 leaves no remainder and shows hours alone.
  EXPECT_EQ(mavuCinemaDurationText(45), QStringLiteral("45 мин"));
  EXPECT_EQ(mavuCinemaDurationText(95), QStringLiteral("1 ч 35 мин"));
  EXPECT_EQ(mavuCinemaDurationText(120), QStringLiteral("2 ч"));
}

class CinemaTitleTest : public OperationsFixture {
 protected:
  void SetUp() override { signInDemo(); }
};

TEST_F(CinemaTitleTest, AnOlderAnswerChangesNothing) {
  MavuCinemaTitle title(MavuCinemaOperations(api()), 501, api().siteName());
  MavuGatewayFault hold = MavuGatewayFault::holdHeaders(std::chrono::milliseconds(400));
  // Only the first request is held; the second passes at once and overtakes it.
  hold.times = 1;
  gateway.setFault(QStringLiteral("mavu/movie"), hold);
  QSignalSpy changes(&title, &MavuCinemaTitle::changed);
  // Both loads are started before either is awaited, otherwise the requests would not overlap.
  auto older = title.load();
  auto newer = title.load();
  wait(std::move(newer));
  EXPECT_EQ(changes.count(), 1);
  // The older load must run to its end before the second count, or an unchanged count would prove
  // nothing.
  wait(std::move(older));
  EXPECT_EQ(changes.count(), 1) << "the held answer of the older request is dropped";
  // Two requests did go out, so the single change comes from dropping an answer and not from
  // skipping a request.
  EXPECT_EQ(callCount(QStringLiteral("mavu/movie")), 2);
  EXPECT_FALSE(title.title().isEmpty());
}

TEST_F(CinemaTitleTest, LinkOnlyOnTheSiteUnderMovie) {
  const QString site = api().siteName();
  // Each refused row departs from the valid link in one part: the scheme, user info, the path, the
  // host.
  const std::pair<QString, bool> rows[] = {{"https://" + site + "/movie/501", true},
                                           {"http://" + site + "/movie/501", false},
                                           {"https://u:p@" + site + "/movie/501", false},
                                           {"https://" + site + "/film/501", false},
                                           {"https://evil.example/movie/501", false}};
  for (const auto& [link, valid] : rows) {
    // A new title for each row, so a link accepted earlier cannot linger and pass for this row's
    // result.
    MavuCinemaTitle title(MavuCinemaOperations(api()), 501, site);
    answerDataOnce(QStringLiteral("mavu/movie"), QJsonObject{{"watch_url", link}});
    wait(title.load());
    EXPECT_EQ(!title.validLink().isEmpty(), valid) << link.toStdString();
  }
}

TEST(CinemaSeasons, InitialSeasonFollowsThePickThenTheNewestWatchedEpisode) {
  // Seasons 0 and 2 both carry the number 1 and the middle one has none, which keeps number and
  // list index apart: initialSeason() takes a number as the pick but answers with an index.
  const QList<MavuMovieSeason> seasons =
      mavuMovieDetail(
          QJsonObject{
              {"seasons",
               QJsonArray{
                   QJsonObject{{"number", 1}, {"episodes", QJsonArray{QJsonObject{{"id", 11}}}}},
                   QJsonObject{{"episodes", QJsonArray{QJsonObject{{"movie_id", 21}}}}},
                   QJsonObject{{"number", 1}, {"episodes", QJsonArray{QJsonObject{{"id", 31}}}}}}}})
          .seasons;
  ASSERT_EQ(seasons.size(), 3);
  // Positions count from 1, so the season at index 1 becomes number 2.
  EXPECT_EQ(seasons.at(1).number, 2) << "its position";
  EXPECT_EQ(seasons.at(1).episodes.at(0).id, 21) << "movie_id stands in for id";
  EXPECT_EQ(MavuCinemaTitle::initialSeason(seasons, 1, nullptr), 0) << "the first of two";
  EXPECT_EQ(MavuCinemaTitle::initialSeason(seasons, std::nullopt, nullptr), 0);
  // Newest first. 99 belongs to no season and is passed over, 21 is found in the season at index
  // 1, and 31 is older, so the result is 1 and not 2.
  const QList<MavuCinemaProgress> history{
      {99, {}, {}, {}, {}, {}}, {21, {}, {}, {}, {}, {}}, {31, {}, {}, {}, {}, {}}};
  EXPECT_EQ(MavuCinemaTitle::initialSeason(seasons, std::nullopt, &history), 1);
}

TEST(CinemaDetail, IsReadOnceWithItsFallbacks) {
  const MavuMovieDetail detail = mavuMovieDetail(QJsonObject{
      {"content_type", "series"},
      {"title", "  Сад "},
      {"genres", QJsonArray{QJsonObject{{"name", " Драма "}}, QJsonObject{{"name", " "}}, 4}},
      {"views", "1842"},
      {"related",
       QJsonArray{QJsonObject{{"movie_id", "7"}, {"title", " Ещё "}}, QJsonObject{{"id", 8.5}}}},
      {"seasons",
       QJsonArray{
           QJsonObject{{"number", "2"},
                       {"episodes", QJsonArray{QJsonObject{{"still", ""}, {"poster", "p.jpg"}},
                                               QJsonObject{{"still", 3}, {"poster", "q.jpg"}},
                                               QJsonObject{{"still", "s.jpg"}, {"number", 4}}}}},
           QJsonObject{{"number", QJsonValue::Null}}}}});
  EXPECT_EQ(detail.kind, MavuCinemaKind::series);
  EXPECT_EQ(detail.title, QStringLiteral("Сад"));
  // Of three entries one is left: names are trimmed, a blank name is dropped, and so is the bare
  // 4.
  EXPECT_EQ(detail.genres, QStringList{QStringLiteral("Драма")});
  EXPECT_EQ(detail.views, 1842);
  EXPECT_EQ(detail.viewsText, QStringLiteral("1842"));
  ASSERT_EQ(detail.related.size(), 2);
  EXPECT_EQ(detail.related.at(0), (MavuMovieRelated{7, QStringLiteral("Ещё"), QString()}));
  // A related title with an unusable id stays in the list with id 0, unlike a comment, which is
  // dropped whole. Code that opens a related title has to expect the 0.
  EXPECT_EQ(detail.related.at(1).id, 0) << "not whole";
  ASSERT_EQ(detail.seasons.size(), 2);
  EXPECT_EQ(detail.seasons.at(0).number, 2);
  EXPECT_EQ(detail.seasons.at(0).label, QStringLiteral("2"));
  // The fallback number can equal a number the site gave: the first season says "2" and the second
  // gets 2 from its position. Numbers therefore do not identify a season.
  EXPECT_EQ(detail.seasons.at(1).number, 2) << "null: its position";
  EXPECT_EQ(detail.seasons.at(1).label, QStringLiteral("2"));
  const QList<MavuMovieEpisode>& episodes = detail.seasons.at(0).episodes;
  ASSERT_EQ(episodes.size(), 3);
  // The picture is the still when that is non-empty text, otherwise the poster.
  EXPECT_EQ(episodes.at(0).picture, QStringLiteral("p.jpg")) << "an empty still";
  EXPECT_EQ(episodes.at(1).picture, QStringLiteral("q.jpg")) << "a still that is no text";
  EXPECT_EQ(episodes.at(2).picture, QStringLiteral("s.jpg"));
  EXPECT_EQ(episodes.at(2).number, QStringLiteral("4"));
  // The same "s.jpg" fills picture but not still: picture keeps the text as it came, still takes
  // only an address that passes the artwork check.
  EXPECT_TRUE(episodes.at(2).still.isEmpty()) << "not an https artwork address";
}

TEST(CinemaCast, StarsFirstAsTheirRecordsThenTheRest) {
  // Names are matched with case, ё/е and repeated spaces evened out, so "петр федоров" finds the
  // record "Пётр  Фёдоров". The stars text is split at commas and names him twice; Юлия Пересильд
  // has no record among the actors.
  const QJsonObject detail{
      {"actors",
       QJsonArray{QJsonObject{{"name", "Пётр  Фёдоров"},
                              {"profile_url", "https://img.example/p.jpg"},
                              {"birthday", "1982-07-13"}},
                  QJsonObject{{"name", "Анна Ким"}, {"profile_url", "http://img.example/a.jpg"}},
                  QJsonObject{{"name", "анна ким"}}, 42, "Иван"}},
      {"stars", "петр федоров, Юлия Пересильд ,Пётр Фёдоров"}};
  const QList<MavuCinemaActor> cast = MavuCinemaActor::fromMovie(detail);
  QStringList names;
  for (const auto& actor : cast) names.append(actor.name);
  // The stars come first in their own order, each shown with the spelling of its record, double
  // space included. Then follow the remaining actors: the second Анна Ким is a repeat, 42 is no
  // actor, and the plain text "Иван" counts as a name.
  EXPECT_EQ(names, (QStringList{"Пётр  Фёдоров", "Юлия Пересильд", "Анна Ким", "Иван"}));
  EXPECT_EQ(cast.at(0).profileUrl, QStringLiteral("https://img.example/p.jpg"));
  EXPECT_TRUE(cast.at(0).hasBirthday());
  EXPECT_TRUE(cast.at(2).profileUrl.isEmpty()) << "http portrait dropped";
  // The double space adds no empty word between the two letters.
  EXPECT_EQ(cast.at(0).initials(), QStringLiteral("ПФ"));

  const QJsonObject listed{{"stars", QJsonArray{"петр федоров", "Юлия Пересильд"}},
                           {"actors", detail.value("actors")}};
  EXPECT_EQ(MavuCinemaActor::fromMovie(listed), cast) << "a list gives the same cast";
}

TEST(CinemaCast, BirthdayMustRoundTrip) {
  // The date must exist and must print back as the same text: 1982-02-30 has the right shape but
  // is no day, 1982-7-13 is a day but would come back as 1982-07-13.
  const std::pair<const char*, bool> rows[] = {{"1982-07-13", true},        {"1982-02-30", false},
                                               {"1982-7-13", false},        {"13-07-1982", false},
                                               {"1982-07-13T00:00", false}, {"", false}};
  for (const auto& [text, valid] : rows) {
    MavuCinemaActor actor;
    actor.birthday = QString::fromUtf8(text);
    EXPECT_EQ(actor.hasBirthday(), valid) << text;
  }
}

TEST(CinemaFrames, RewritesOnlyImageServiceEpisodeStills) {
  const QString service = QStringLiteral("https://image.tmdb.org");
  const MavuMovieDetail detail = mavuMovieDetail(QJsonObject{
      {"artwork",
       QJsonObject{{"frames", QJsonArray{QJsonObject{{"url", "http://x.example/1.jpg"}},
                                         QJsonObject{{"url", "https://x.example/2.jpg"}},
                                         QJsonObject{{"url", "https://x.example/3.jpg"},
                                                     {"preview", "https://x.example/3s.jpg"}},
                                         QJsonObject{{"url", "https://x.example/2.jpg"},
                                                     {"preview", "https://x.example/2s.jpg"}}}}}},
      {"seasons",
       QJsonArray{QJsonObject{
           {"episodes", QJsonArray{QJsonObject{{"still", service + "/t/p/w780/a.jpg"}},
                                   QJsonObject{{"still", "https://cdn.example/t/p/w780/b.jpg"}},
                                   QJsonObject{{"still", 5}}}}}}}});
  const QList<MavuMovieStill>& frames = detail.stills;
  const QList<MavuMovieSeason>& seasons = detail.seasons;
  // Without a season the title's own frames are used, each as preview and full address. The http
  // one is dropped. 2.jpg comes twice: it keeps its place ahead of 3.jpg but takes the preview
  // 2s.jpg from the later entry.
  EXPECT_EQ(mavuCinemaFrames(frames, seasons, std::nullopt, service),
            (QList<MavuCinemaFrame>{{"https://x.example/2s.jpg", "https://x.example/2.jpg"},
                                    {"https://x.example/3s.jpg", "https://x.example/3.jpg"}}))
      << "a repeat keeps the first place and the later record";
  // The 0 is an index into seasons. On the service's host the size part of the path is replaced,
  // w780 becoming w300 for the preview and original for the full picture; the same path on another
  // host is used unchanged for both. The still given as 5 yields no frame.
  EXPECT_EQ(mavuCinemaFrames(frames, seasons, 0, service),
            (QList<MavuCinemaFrame>{
                {service + "/t/p/w300/a.jpg", service + "/t/p/original/a.jpg"},
                {"https://cdn.example/t/p/w780/b.jpg", "https://cdn.example/t/p/w780/b.jpg"}}));
  EXPECT_EQ(mavuCinemaFrames({}, seasons, std::nullopt, service).size(), 2)
      << "no own frames: the episode stills";
  EXPECT_EQ(cinemaArtworkUrl(QJsonValue(7)), QString());
  // Three slashes leave the host empty, so https alone is not enough.
  EXPECT_EQ(cinemaArtworkUrl(QJsonValue("https:///x.jpg")), QString());
}

TEST(CommentNonce, SixteenLowerCaseHexDigits) {
  // Anchored at both ends, so a longer text that merely contains sixteen such digits does not
  // match.
  static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{16}$"));
  const QString a = mavuCommentNonce();
  EXPECT_TRUE(hex.match(a).hasMatch()) << a.toStdString();
  EXPECT_NE(a, mavuCommentNonce());
}

class CinemaCommentsTest : public OperationsFixture {
 protected:
  void SetUp() override { signInDemo(); }
  // The body of the last comment sent (a success reloads with a GET after it).
  QJsonObject lastSent() const {
    // Each POST overwrites the one before, which leaves the last. With no POST the object is empty
    // and sentNonce() gives an empty string.
    QJsonObject body;
    for (const MavuGatewayCall& call : gateway.callsTo(QStringLiteral("mavu/movie/comments"))) {
      if (call.method == QLatin1String("POST")) body = call.body;
    }
    return body;
  }
  QString sentNonce() const { return lastSent().value("nonce").toString(); }
};

TEST_F(CinemaCommentsTest, ARetryOfTheSameTextAndTargetRepeatsItsNonce) {
  int made = 0;
  // The generator counts up, so its first nonce is 0000000000000001 and every call gives a
  // different one; equal nonces therefore mean that it was not called again. It holds made by
  // reference, so made must outlive state.
  MavuCinemaCommentState state(MavuCinemaOperations(api()), 501, [&made]() {
    return QStringLiteral("%1").arg(++made, 16, 10, QChar('0'));
  });
  answerDataOnce(
      QStringLiteral("mavu/movie/comments"),
      QJsonObject{{"items", QJsonArray{QJsonObject{{"id", 1}}, QJsonObject{{"id", "2"}}}},
                  {"can_comment", true}});
  wait(state.load());
  ASSERT_TRUE(state.canComment());
  EXPECT_EQ(state.comments().size(), 1) << "an id written as text is never shown";

  // Queued for the POST that follows. A failed send is what keeps a nonce in use for the next try.
  answerOnce(QStringLiteral("mavu/movie/comments"), {{"status", "error"}, {"message", "Сбой"}},
             503);
  wait(state.send(QStringLiteral(" Привет ")));
  ASSERT_TRUE(state.error().has_value());
  EXPECT_TRUE(state.error()->startsWith(QStringLiteral("Не удалось отправить: ")));
  const QString first = sentNonce();
  answerOnce(QStringLiteral("mavu/movie/comments"), {{"status", "error"}, {"message", "Сбой"}},
             503);
  // The first try had spaces around the word, so the text is compared after trimming.
  wait(state.send(QStringLiteral("Привет")));
  EXPECT_EQ(sentNonce(), first) << "same text, same target";
  answerOnce(QStringLiteral("mavu/movie/comments"), {{"status", "error"}, {"message", "Сбой"}},
             503);
  wait(state.send(QStringLiteral("Привет!")));
  EXPECT_NE(sentNonce(), first) << "another text";
  const QString second = sentNonce();
  // Nothing is queued this time, so the send succeeds: it still carries the nonce of the failed
  // try, and it clears the error.
  wait(state.send(QStringLiteral("Привет!")));
  EXPECT_EQ(sentNonce(), second);
  EXPECT_FALSE(state.error().has_value());
  // The success ended that nonce's use, so the same words sent again count as a new comment and
  // not as a retry.
  wait(state.send(QStringLiteral("Привет!")));
  EXPECT_NE(sentNonce(), second) << "after a success a new nonce";
  EXPECT_EQ(lastSent().value("message").toString(), QStringLiteral("Привет!"));
}

TEST_F(CinemaCommentsTest, AFailingGeneratorFailsTheSendWithoutARequest) {
  MavuCinemaCommentState state(MavuCinemaOperations(api()), 501,
                               []() -> QString { throw std::runtime_error("нет энтропии"); });
  answerDataOnce(QStringLiteral("mavu/movie/comments"),
                 QJsonObject{{"items", QJsonArray{}}, {"can_comment", true}});
  wait(state.load());
  // The load has already called this path; without clearing, the count below would include its
  // GET.
  gateway.clearCalls();
  wait(state.send(QStringLiteral("Текст")));
  EXPECT_EQ(callCount(QStringLiteral("mavu/movie/comments")), 0);
  ASSERT_TRUE(state.error().has_value());
  // The generator's exception does not escape send(): its text lands in error() behind the same
  // prefix as a failure of the gateway.
  EXPECT_EQ(*state.error(), QStringLiteral("Не удалось отправить: нет энтропии"));
}

TEST(CinemaCommentRecord, KeepsOnlyWholeIdsAndSafePictures) {
  const QJsonObject full{{"id", 7},
                         {"replies_count", 3},
                         {"author_name", "Анна"},
                         {"author_picture", "https://img.example/a.jpg"},
                         {"text", "Смотрела дважды"},
                         {"time", "2026-12-01T10:00:00Z"},
                         {"can_delete", true}};
  const std::optional<MavuCinemaComment> read = MavuCinemaComment::read(full);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->id, 7);
  EXPECT_EQ(read->replyCount, 3);
  EXPECT_EQ(read->authorName, QString::fromUtf8("Анна"));
  EXPECT_EQ(read->authorPicture, QStringLiteral("https://img.example/a.jpg"));
  EXPECT_EQ(read->time, QStringLiteral("2026-12-01T10:00:00Z"));
  EXPECT_TRUE(read->canDelete);

  const struct {
    const char* why;
    QJsonObject comment;
    bool kept;
  } ids[] = {{"text id", {{"id", "7"}}, false},
             {"fractional id", {{"id", 7.5}}, false},
             {"no id", {{"text", "x"}}, false},
             {"whole id", {{"id", 8}}, true}};
  // Without a whole number as id there is no comment at all; the other fields cannot make up for
  // it.
  for (const auto& row : ids)
    EXPECT_EQ(MavuCinemaComment::read(row.comment).has_value(), row.kept) << row.why;

  const struct {
    const char* picture;
    bool kept;
  } pictures[] = {{"http://img.example/a.jpg", false},
                  {"https://user:pw@img.example/a.jpg", false},
                  {"https:///a.jpg", false},
                  {"https://img.example/b.png", true}};
  for (const auto& row : pictures) {
    // The id is valid in each row, so the comment is read and can be dereferenced; a refused
    // picture empties that one field and keeps the rest.
    const auto comment = MavuCinemaComment::read({{"id", 1}, {"author_picture", row.picture}});
    EXPECT_EQ(!comment->authorPicture.isEmpty(), row.kept) << row.picture;
  }
  const auto bare = MavuCinemaComment::read({{"id", 2}, {"can_delete", "true"}});
  EXPECT_EQ(bare->replyCount, 0);
  EXPECT_TRUE(bare->authorName.isEmpty());
  EXPECT_FALSE(bare->canDelete) << "only a true value allows deleting";

  // The search ignores case and covers the author's name as well as the text: "анн" is found in
  // "Анна", "дважды" in the text.
  EXPECT_TRUE(read->matches(QString::fromUtf8("анн")));
  EXPECT_TRUE(read->matches(QString::fromUtf8("дважды")));
  EXPECT_FALSE(read->matches(QString::fromUtf8("трижды")));
}

TEST(CinemaCommentRecord, APageDropsBrokenItemsAndReadsItsCursor) {
  // The 5 is no object and "x" no whole id; both are left out without failing the page, so ids 1
  // and 2 remain in order.
  const MavuCinemaCommentPage page = MavuCinemaCommentPage::read(
      {{"items", QJsonArray{QJsonObject{{"id", 1}}, QJsonValue(5), QJsonObject{{"id", "x"}},
                            QJsonObject{{"id", 2}}}},
       {"next_before", 2},
       {"can_comment", true}});
  ASSERT_EQ(page.items.size(), 2);
  EXPECT_EQ(page.items[1].id, 2);
  EXPECT_EQ(page.nextBefore, 2);
  EXPECT_TRUE(page.canComment);
  const MavuCinemaCommentPage last = MavuCinemaCommentPage::read({{"items", QJsonArray{}}});
  // A missing next_before gives no cursor rather than 0, and a missing can_comment refuses
  // commenting.
  EXPECT_FALSE(last.nextBefore.has_value());
  EXPECT_FALSE(last.canComment);
}
