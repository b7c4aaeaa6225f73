// Profile, gift, storage and preference operations against the local gateway.
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

#include "operations_fixture.h"
#include "services/profile/mavu_profile_operations.h"
#include "services/session/mavu_account_storage.h"
#include "services/session/mavu_session_operations.h"

// Each test starts with the client signed in to the demo account, id 1001, because SetUp runs
// before the body. Tests that need a second session or a signed-out client build their own MavuApi
// from the same options().
class ProfileOperations : public OperationsFixture {
 protected:
  MavuProfileOperations& profile() { return operations<MavuProfileOperations>(); }
  void SetUp() override { signInDemo(); }
};

TEST_F(ProfileOperations, InterfaceDesignIsKeptPerAccount) {
  EXPECT_EQ(wait(profile().interfaceDesign()), QStringLiteral("classic"));
  EXPECT_EQ(wait(profile().updateInterfaceDesign(QStringLiteral("brisola"))),
            QStringLiteral("brisola"));
  // Reads use this same path, so the call has to be fetched before the next interfaceDesign(),
  // which would become the last one.
  const MavuGatewayCall call = lastCall(QStringLiteral("mavu/profile/preferences"));
  EXPECT_EQ(call.method, QStringLiteral("POST"));
  EXPECT_EQ(call.body, QJsonObject({{"interface_design", "brisola"}}));

  // Another sign-in of the same account finds it; another account does not.
  MavuApi other(options());
  // A second client with a session of its own; the fixture's client stays signed in. The later
  // sign-in as ivan reuses it and switches it to the other account.
  wait(MavuSessionOperations(other).signIn(QStringLiteral("demo@mavu.local"),
                                           QStringLiteral("mavu-demo")));
  EXPECT_EQ(wait(MavuProfileOperations(other).interfaceDesign()), QStringLiteral("brisola"));
  wait(MavuSessionOperations(other).signIn(QStringLiteral("ivan"), QStringLiteral("mavu-friend")));
  EXPECT_EQ(wait(MavuProfileOperations(other).interfaceDesign()), QStringLiteral("classic"));
}

TEST_F(ProfileOperations, PreferenceChecksBeforeAndAfterTheRequest) {
  // Names are matched exactly: "wide" is refused although "wide_cover" is a template. These checks
  // run before the request, which the call count of zero below confirms.
  EXPECT_OWN_FAILURE(failure(profile().updateInterfaceDesign(QStringLiteral("dark"))),
                     "Неизвестный дизайн интерфейса");
  EXPECT_OWN_FAILURE(failure(profile().updateProfileTemplate(QStringLiteral("wide"))),
                     "Неизвестный шаблон профиля");
  EXPECT_EQ(callCount(QStringLiteral("mavu/profile/preferences")), 0);

  // From here on the value passes the local check and the answer is at fault. An empty design and
  // a template name that is not known both count as unconfirmed, so the update fails although the
  // request itself succeeded.
  answerDataOnce(QStringLiteral("mavu/profile/preferences"), QJsonObject{{"interface_design", ""}});
  EXPECT_OWN_FAILURE(failure(profile().updateInterfaceDesign(QStringLiteral("social_dark"))),
                     "Сервер не подтвердил сохранение дизайна");
  answerDataOnce(QStringLiteral("mavu/profile/preferences"),
                 QJsonObject{{"profile_template", "unknown"}});
  EXPECT_OWN_FAILURE(failure(profile().updateProfileTemplate(QStringLiteral("compact"))),
                     "Сервер не подтвердил сохранение шаблона");
  // The echoed value is what counts.
  answerDataOnce(QStringLiteral("mavu/profile/preferences"),
                 QJsonObject{{"profile_template", "editorial"}});
  EXPECT_EQ(wait(profile().updateProfileTemplate(QStringLiteral("compact"))),
            QStringLiteral("editorial"));
  // The prepared answer was used up by the call before, so this update reaches the gateway's own
  // handler and the read below finds what it stored.
  EXPECT_EQ(wait(profile().updateProfileTemplate(QStringLiteral("wide_cover"))),
            QStringLiteral("wide_cover"));
  EXPECT_EQ(wait(profile().profileTemplate()), QStringLiteral("wide_cover"));
}

TEST_F(ProfileOperations, PreferenceReadsFallBackToClassic) {
  // The two reads differ on an unknown name: a design is passed on as it came, here "neon", while
  // a template with the same name becomes classic further down.
  answerDataOnce(QStringLiteral("mavu/profile/preferences"),
                 QJsonObject{{"interface_design", "neon"}});
  EXPECT_EQ(wait(profile().interfaceDesign()), QStringLiteral("neon"));
  // An answer of the wrong shape, an array or null, is treated like one without the field and does
  // not fail the read.
  answerDataOnce(QStringLiteral("mavu/profile/preferences"), QJsonArray{});
  EXPECT_EQ(wait(profile().interfaceDesign()), QStringLiteral("classic"));
  answerDataOnce(QStringLiteral("mavu/profile/preferences"), QJsonObject{});
  EXPECT_EQ(wait(profile().interfaceDesign()), QStringLiteral("classic"));
  answerDataOnce(QStringLiteral("mavu/profile/preferences"),
                 QJsonObject{{"profile_template", "neon"}});
  EXPECT_EQ(wait(profile().profileTemplate()), QStringLiteral("classic"));
  answerDataOnce(QStringLiteral("mavu/profile/preferences"), QJsonValue());
  EXPECT_EQ(wait(profile().profileTemplate()), QStringLiteral("classic"));
}

TEST_F(ProfileOperations, SummaryFallsBackToSettingsOnlyForMissingRoutes) {
  const QJsonObject own = wait(profile().profileSummary());
  EXPECT_EQ(own.value("data").toObject().value("user").toObject().value("user_id").toString(),
            QStringLiteral("1001"));

  // The first two rows count as a missing route by status alone. The other two do so only through
  // their error code, as the plain 500 after the loop shows.
  for (const auto& [status, code] : std::initializer_list<std::pair<int, const char*>>{
           {404, ""}, {302, ""}, {500, "UPSTREAM_ROUTE_NOT_FOUND"}, {502, "UPSTREAM_REDIRECT"}}) {
    QJsonObject json{{"status", "error"}, {"message", "нет"}};
    // An empty code is left out of the answer altogether, so those rows test the status by itself.
    if (*code) json.insert("error_code", code);
    answerOnce(QStringLiteral("mavu/profile/summary"), json, status);
    const QJsonObject answer = wait(profile().profileSummary());
    // The prepared failure covers only the summary route, so this data comes from the settings
    // request that follows it. The caller sees an ordinary answer and no error.
    EXPECT_TRUE(answer.value("data").toObject().value("logged_in").toBool()) << status;
  }
  answerOnce(QStringLiteral("mavu/profile/summary"), {{"status", "error"}, {"message", "Сбой"}},
             500);
  // Any fallback here would hide a real server failure behind settings data, so the status has to
  // reach the caller unchanged.
  EXPECT_EQ(failure(profile().profileSummary()).statusCode(), 500);
}

// The own summary read once: the record's values, a relative picture against
// the answer's uploads base, and a failure passed on as it came.
TEST_F(ProfileOperations, OwnSummaryIsReadIntoItsRecord) {
  answerDataOnce(
      QStringLiteral("mavu/profile/summary"),
      QJsonObject{{"user", QJsonObject{{"user_id", 1001},
                                       {"user_name", "@demo"},
                                       {"user_firstname", "Демо"},
                                       {"user_picture", "p/a.jpg"},
                                       {"posts_count", 3},
                                       {"professional_badges", QJsonArray{"singer"}},
                                       {"activity_status", QJsonObject{{"kind", "walking"}}}}},
                  {"system", QJsonObject{{"system_uploads", "https://h/files"}}}});
  const MavuProfileSummary summary = wait(profile().ownProfileSummary());
  EXPECT_EQ(summary.userId, QStringLiteral("1001"));
  EXPECT_EQ(summary.userName, QStringLiteral("demo"));
  EXPECT_EQ(summary.displayName, QStringLiteral("Демо"));
  EXPECT_EQ(summary.pictureLink, QStringLiteral("https://h/files/p/a.jpg"));
  EXPECT_EQ(summary.postsCount, QStringLiteral("3"));
  EXPECT_TRUE(summary.isSinger());
  // Guards the dereference on the next line.
  ASSERT_TRUE(summary.activity.has_value());
  EXPECT_EQ(summary.activity->kind(), QStringLiteral("walking"));

  answerOnce(QStringLiteral("mavu/profile/summary"), {{"status", "error"}, {"message", "Сбой"}},
             500);
  EXPECT_EQ(failure(profile().ownProfileSummary()).message(), QStringLiteral("Сбой"));
}

TEST_F(ProfileOperations, FriendProfileChecksItsArguments) {
  // Each row has one bad argument. The ids fail for being zero, for a leading zero or for having
  // 13 digits; the pages 501 and -1 come with a good id, so only the page can be the cause.
  for (const auto& [id, page] : std::initializer_list<std::pair<const char*, int>>{
           {"0", 0}, {"1003", 501}, {"1003", -1}, {"01003", 0}, {"1234567890123", 0}}) {
    // Bad arguments throw std::invalid_argument, unlike the unknown preference names above, which
    // end as the operation's own failure with a message.
    EXPECT_THROW(wait(profile().friendProfile(QString::fromLatin1(id), page)),
                 std::invalid_argument);
  }
  EXPECT_EQ(callCount(QStringLiteral("mavu/profile/summary")), 0);
  const QJsonObject answer = wait(profile().friendProfile(QStringLiteral("1003"), 2));
  EXPECT_EQ(answer.value("data").toObject().value("user").toObject().value("user_name").toString(),
            QStringLiteral("ivan"));
  EXPECT_TRUE(answer.value("data").toObject().value("is_friend").toBool());
  // The id travels as text and the page as a number; QJsonObject equality tells the two apart, so
  // a change of type would fail here.
  EXPECT_EQ(lastCall(QStringLiteral("mavu/profile/summary")).query,
            QJsonObject({{"user_id", "1003"}, {"page", 2}}));
}

TEST_F(ProfileOperations, SettingsOfASignedOutClient) {
  // This client never signs in. Its settings request still succeeds and reports logged_in as
  // false, so callers must look at that flag and not wait for a failure.
  MavuApi signedOut(options());
  const QJsonObject answer = wait(MavuProfileOperations(signedOut).settings());
  EXPECT_FALSE(answer.value("data").toObject().value("logged_in").toBool());
  EXPECT_EQ(wait(profile().settings())
                .value("data")
                .toObject()
                .value("user")
                .toObject()
                .value("user_name"),
            QJsonValue("demo"));
}

TEST_F(ProfileOperations, PhotoIsUploadedThenSet) {
  // An empty file, one byte over the limit, and an unknown kind whose size would be fine. The
  // three share one message and are refused before an upload is started.
  for (const auto& [kind, size] : std::initializer_list<std::pair<const char*, int>>{
           {"avatar", 0}, {"avatar", 680001}, {"banner", 100}}) {
    EXPECT_OWN_FAILURE(
        failure(profile().updateProfilePhoto(QString::fromLatin1(kind), QByteArray(size, 'x'))),
        "Недопустимый размер или тип фотографии");
  }
  EXPECT_EQ(callCount(QStringLiteral("mavu/storage/start")), 0);

  double progress = 0;
  // 680000 bytes is the largest size accepted. The callback writes to a local variable by
  // reference, which is sound because wait() returns before the variable goes out of scope.
  const MavuProfilePhoto data = wait(profile().updateProfilePhoto(
      QStringLiteral("avatar"), QByteArray(680000, 'j'), [&](double value) { progress = value; }));
  EXPECT_DOUBLE_EQ(progress, 1.0);
  const MavuGatewayCall start = lastCall(QStringLiteral("mavu/storage/start"));
  // The file name is built from the kind, so an avatar is stored as profile-avatar.jpg.
  EXPECT_EQ(start.body.value("name").toString(), QStringLiteral("profile-avatar.jpg"));
  EXPECT_EQ(start.body.value("mime").toString(), QStringLiteral("image/jpeg"));
  EXPECT_EQ(start.body.value("kind").toString(), QStringLiteral("avatar"));
  const MavuGatewayCall photo = lastCall(QStringLiteral("mavu/profile/photo"));
  EXPECT_EQ(photo.body.value("kind").toString(), QStringLiteral("avatar"));
  // This id ties the two steps together: the storage upload has to finish first, since the photo
  // request names the uploaded file and does not carry its bytes.
  EXPECT_EQ(photo.body.value("upload_id").toString().size(), 32);
  // Without this check two empty strings would satisfy the comparison with the account's picture
  // below.
  ASSERT_FALSE(data.url.isEmpty());
  EXPECT_EQ(model().account(1001)->picture, data.url);

  // The stored file is listed with its status and can be sent on.
  const auto files = wait(profile().storageFiles());
  ASSERT_EQ(files.size(), 1);
  const QString id = files.first().value("id").toString();
  EXPECT_EQ(files.first().value("status").toString(), QStringLiteral("local"));
  // The order of these calls matters. The state is stored until storageSendNow() moves it to sent,
  // and the second status read shows that the change lasts beyond that one answer.
  EXPECT_EQ(wait(profile().storageStatus(id)).value("state").toString(), QStringLiteral("stored"));
  EXPECT_EQ(wait(profile().storageSendNow(id)).value("state").toString(), QStringLiteral("sent"));
  EXPECT_EQ(wait(profile().storageStatus(id)).value("state").toString(), QStringLiteral("sent"));
  EXPECT_EQ(lastCall(QStringLiteral("mavu/storage/send_now")).body, QJsonObject({{"id", id}}));
  EXPECT_EQ(wait(profile().storageTargets()).size(), 1);

  // The same file and status as read records, now sent on.
  const QList<MavuStoredFile> records = wait(profile().storedFiles());
  // The raw answers give "sent" under state, while both read records give "remote" as their
  // status. Code that uses the records must compare with the latter.
  ASSERT_EQ(records.size(), 1);
  EXPECT_EQ(records.first().id, id);
  EXPECT_EQ(records.first().status, QStringLiteral("remote"));
  EXPECT_EQ(wait(profile().uploadStatus(id)).status, QStringLiteral("remote"));
}

// A storage file goes to the chosen target and gives the upload's id; an
// answer without one gives none.
TEST_F(ProfileOperations, AStorageFileGivesItsUploadId) {
  double progress = 0;
  const std::optional<QString> id = wait(profile().uploadStorageFile(
      QByteArray(1000, 'p'), QStringLiteral("application/pdf"), QStringLiteral("отчёт.pdf"),
      QStringLiteral("nas"), [&](double value) { progress = value; }));
  // The id is dereferenced further down when it is compared with the listed file, so an absent one
  // has to stop the test here.
  ASSERT_TRUE(id);
  EXPECT_DOUBLE_EQ(progress, 1.0);
  const MavuGatewayCall start = lastCall(QStringLiteral("mavu/storage/start"));
  EXPECT_EQ(start.body.value("name").toString(), QStringLiteral("отчёт.pdf"));
  EXPECT_EQ(start.body.value("mime").toString(), QStringLiteral("application/pdf"));
  EXPECT_EQ(start.body.value("storage_id").toString(), QStringLiteral("nas"));
  const auto files = wait(profile().storageFiles());
  ASSERT_EQ(files.size(), 1);
  EXPECT_EQ(files.first().value("id").toString(), *id);

  // A null id in the finish answer gives nullopt and no failure. The upload itself went through,
  // so the caller has to check the result before using it.
  answerDataOnce(QStringLiteral("mavu/storage/finish"), QJsonObject{{"id", QJsonValue()}});
  EXPECT_EQ(wait(profile().uploadStorageFile(QByteArray(10, 'p'), QStringLiteral("image/png"),
                                             QStringLiteral("a.png"), std::nullopt, {})),
            std::nullopt);
  // With no target chosen the field is left out of the request, not sent as null or empty.
  EXPECT_FALSE(lastCall(QStringLiteral("mavu/storage/start")).body.contains("storage_id"));
}

// Only an https link of the new picture is taken from the answer.
TEST(ProfilePhoto, TheLinkIsKeptOnlyAsHttps) {
  const struct {
    QJsonValue url;
    const char* kept;
  } cases[] = {{"https://cdn.example/p.jpg", "https://cdn.example/p.jpg"},
               {"http://cdn.example/p.jpg", ""},
               {"photos/p.jpg", ""},
               {QJsonValue::Null, ""},
               {QJsonValue::Undefined, ""},
               {42, ""}};
  for (const auto& c : cases) {
    QJsonObject data;
    // The undefined row stands for an answer without the url key, as opposed to the row where the
    // key is present and null.
    if (!c.url.isUndefined()) data.insert("url", c.url);
    EXPECT_EQ(MavuProfilePhoto::read(data).url, QString::fromLatin1(c.kept))
        << QJsonDocument(data).toJson().toStdString();
  }
}

TEST_F(ProfileOperations, APhotoUploadWithoutAnIdSendsNoPhoto) {
  // The finish answer has a name but no id, and the photo step cannot run without one. Unlike
  // uploadStorageFile(), which returns nullopt in this case, the photo update throws
  // MavuTypeError.
  answerDataOnce(QStringLiteral("mavu/storage/finish"), QJsonObject{{"name", "profile-cover.jpg"}});
  EXPECT_THROW(wait(profile().updateProfilePhoto(QStringLiteral("cover"), QByteArray(100, 'j'))),
               MavuTypeError);
  // The two counts place the stop exactly: the upload ran through its last step, and the account's
  // picture was never touched.
  EXPECT_EQ(callCount(QStringLiteral("mavu/storage/finish")), 1);
  EXPECT_EQ(callCount(QStringLiteral("mavu/profile/photo")), 0);
}

TEST_F(ProfileOperations, GiftsAreSentOnceByNonce) {
  EXPECT_EQ(wait(profile().profileGifts()).received.size(), 1);
  // Sends gift 2 to user 1004 under the nonce n-1. The null note is left out of the body, while
  // the one given in the next call is sent.
  const MavuGiftSent sent =
      wait(profile().sendProfileGift(2, QStringLiteral("n-1"), QString(), QStringLiteral("1004")));
  EXPECT_EQ(sent.gift.name, QStringLiteral("Торт"));
  EXPECT_FALSE(sent.repeat);
  EXPECT_FALSE(lastCall(QStringLiteral("mavu/gifts/send")).body.contains("note"));
  // The nonce alone decides what is a repeat: the note is new, but n-1 was already used, so the
  // answer is marked as a repeat. A caller that retries must keep the nonce, and a new gift needs
  // a new one.
  EXPECT_TRUE(wait(profile().sendProfileGift(2, QStringLiteral("n-1"), QStringLiteral("Ура"),
                                             QStringLiteral("1004")))
                  .repeat);
  EXPECT_EQ(lastCall(QStringLiteral("mavu/gifts/send")).body.value("note").toString(),
            QStringLiteral("Ура"));
  const MavuGiftsPage gifts = wait(profile().profileGifts(QStringLiteral("1004")));
  // One gift after two sends shows that the repeated request added nothing.
  EXPECT_EQ(gifts.received.size(), 1);
  EXPECT_EQ(gifts.profileId, QStringLiteral("1004"));
  EXPECT_EQ(lastCall(QStringLiteral("mavu/gifts")).query, QJsonObject({{"profile_id", "1004"}}));

  // A gift that is not an object does not confirm the sending, so the call fails with its own
  // message instead of returning an empty gift.
  answerDataOnce(QStringLiteral("mavu/gifts/send"), QJsonObject{{"gift", "x"}});
  EXPECT_OWN_FAILURE(failure(profile().sendProfileGift(1, QStringLiteral("n-2"), QString(),
                                                       QStringLiteral("1004"))),
                     "Сервер не подтвердил отправку подарка");
}

// A critic's review leads to its film's card: every reviewed film is one
// the catalogue answers.
TEST_F(ProfileOperations, ACriticsReviewsNameFilmsOfTheCatalogue) {
  const QList<QJsonObject> reviews =
      wait(profile().professionalProfile(QStringLiteral("1003"), QStringLiteral("critic")));
  // An empty list would let the loop below pass without checking a single film.
  ASSERT_FALSE(reviews.isEmpty());
  for (const QJsonObject& review : reviews) {
    const QString movie = review.value("movie_id").toString();
    // The id is held as text in the list and sent as a number. A movie_id that was not text would
    // turn into 0 here and ask for the wrong film.
    const QJsonObject answer = wait(api().request(
        QStringLiteral("GET"), QStringLiteral("mavu/movie"), {{"id", movie.toLongLong()}}));
    EXPECT_EQ(answer.value("data").toObject().value("title"), review.value("title"))
        << movie.toStdString();
  }
}

TEST_F(ProfileOperations, ClipsBiographyAchievementsAndGoogleLink) {
  // Without a user id the request asks for the signed-in user's own clips in the manage view; with
  // one, as below, it sends user_id and leaves view out.
  wait(profile().singerClips(0));
  EXPECT_EQ(lastCall(QStringLiteral("mavu/profile/clips")).query,
            QJsonObject({{"view", "manage"}, {"offset", 0}}));
  // Another user's clips without the one an administrator hid; the banner
  // clips as the singer header asks for them; a role the user lacks is not found.
  const MavuSingerClipsPage clips = wait(profile().singerClips(0, QStringLiteral("1004")));
  ASSERT_EQ(clips.items.size(), 2);
  // No next offset means that the two clips are the whole list and there is no further page to ask
  // for.
  EXPECT_FALSE(clips.nextOffset.has_value());
  EXPECT_EQ(lastCall(QStringLiteral("mavu/profile/clips")).query,
            QJsonObject({{"user_id", "1004"}, {"offset", 0}}));
  const MavuSingerClipItem& first = clips.items.first();
  EXPECT_EQ(first.clipId, QStringLiteral("7001"));
  // The source is an absolute link on the gateway's own address, so a player can use it without
  // adding a base.
  EXPECT_TRUE(first.record.value("video_sources")
                  .toObject()
                  .value("480p")
                  .toString()
                  .startsWith(gateway.baseUrl() + QStringLiteral("/media/clips/")));
  // The role chooses the list: for the same user singer_clips gives two items and singer gives
  // three.
  EXPECT_EQ(
      wait(profile().professionalProfile(QStringLiteral("1004"), QStringLiteral("singer_clips")))
          .size(),
      2);
  EXPECT_EQ(
      wait(profile().professionalProfile(QStringLiteral("1004"), QStringLiteral("singer"))).size(),
      3);
  EXPECT_EQ(failure(profile().professionalProfile(QStringLiteral("1005"), QStringLiteral("singer")))
                .statusCode(),
            404);
  // Items that are not a list fail the call. Returning an empty list would look like a user with
  // nothing to show.
  answerDataOnce(QStringLiteral("mavu/profile/professional"), QJsonObject{{"items", 3}});
  EXPECT_OWN_FAILURE(
      failure(profile().professionalProfile(QStringLiteral("1004"), QStringLiteral("singer"))),
      "Сервер не вернул данные профиля.");

  // Changing a clip of someone else's finds nothing.
  EXPECT_EQ(failure(profile().changeSingerClip(QStringLiteral("7001"), QStringLiteral("edit"),
                                               QStringLiteral("Новое"), QString()))
                .statusCode(),
            404);
  // A null description is sent as an empty text, unlike a gift's null note, which is left out. The
  // request is recorded although it was answered with 404.
  EXPECT_EQ(
      lastCall(QStringLiteral("mavu/profile/clips")).body,
      QJsonObject(
          {{"action", "edit"}, {"clip_id", "7001"}, {"title", "Новое"}, {"description", ""}}));

  wait(profile().updateProfileBiography(QStringLiteral("Новая биография")));
  EXPECT_EQ(model().account(1001)->biography, QStringLiteral("Новая биография"));
  // The counts the card shows agree with the items (the demo has a gift).
  const MavuAchievements achievements = wait(profile().profileAchievements());
  // Despite its name this is the full list, earned or not, which is why its size is compared with
  // the total and the earned ones are counted separately.
  const QList<MavuAchievement>& earnedItems = achievements.items;
  EXPECT_EQ(achievements.totalCount, earnedItems.size());
  EXPECT_EQ(achievements.earnedCount,
            std::count_if(earnedItems.begin(), earnedItems.end(),
                          [](const MavuAchievement& item) { return item.earned; }));
  // The equality above would also hold with zero on both sides; this makes sure that at least one
  // earned item was counted.
  EXPECT_GE(achievements.earnedCount, 1);

  EXPECT_TRUE(wait(profile().googleLinkStatus()));  // the demo account is linked
  // Only a real true means linked; the number 1 reads as not linked, the same strictness as for an
  // earned achievement.
  answerDataOnce(QStringLiteral("auth/google_link_status"), QJsonObject{{"connected", 1}});
  EXPECT_FALSE(wait(profile().googleLinkStatus()));
  answerDataOnce(QStringLiteral("auth/google_link_status"), QJsonObject{{"connected", true}});
  EXPECT_TRUE(wait(profile().googleLinkStatus()));
}

TEST_F(ProfileOperations, AccountStorageNameSurvivesANewSignIn) {
  const auto first = wait(MavuAccountStorage::accountName(api()));
  ASSERT_TRUE(first.has_value());
  // The name has to outlive the session, so it must not be built on the session token. The token
  // is dereferenced here, which needs the client to be signed in.
  EXPECT_FALSE(first->contains(*api().sessionToken()));
  wait(session().signOut());
  // Signed out there is no account to name a storage for, so the result is empty rather than a
  // shared default.
  EXPECT_FALSE(wait(MavuAccountStorage::accountName(api())).has_value());
  signInDemo();
  // A new session of the same account leads back to the same storage, while ivan's, read below
  // through the same client, has to differ so that two accounts do not share data.
  EXPECT_EQ(wait(MavuAccountStorage::accountName(api())), first);
  signInAs(QStringLiteral("ivan"));
  EXPECT_NE(wait(MavuAccountStorage::accountName(api())), first);
}
