// The service's video path through the local gateway: the fields of each
// order, the photo and link checks, the clip and the history as read once.
#include <QtCore/QJsonArray>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include "operations_fixture.h"
#include "services/video_studio/mavu_video_checks.h"
#include "services/video_studio/mavu_video_job.h"
#include "services/video_studio/mavu_video_server_client.h"
#include "video_test_download.h"

namespace {

// Drives the video client against the suite's gateway and checks both sides of the exchange: the
// body that was sent and the value or error that came back. A test makes a call through `wait`,
// then reads the last request to `kPath`; ordered keys come from its raw text and values from its
// parsed body. To reach states that would need a worker, tests edit the gateway's stored job and
// upload blob, or queue one canned answer with `answerDataOnce`. The fixture signs in first,
// builds one client on demand and counts the downloads that client starts, so refusals can be
// shown to happen before a fetch.
const QString kPath = QStringLiteral("mavu/video");
const QString kJob = QStringLiteral("0123456789abcdef0123456789abcdef");

// Only the eight signature bytes are real PNG; the rest is filler, 56 bytes at the default size of
// 64. `size` counts the signature too, so a caller can land exactly on a limit or one byte past
// it.
QByteArray pngBytes(qsizetype size = 64) {
  QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
  bytes.append(QByteArray(size - bytes.size(), '\x01'));
  return bytes;
}

// The length is passed explicitly because the text starts with a zero byte and would otherwise be
// read as empty. The literal is split after `\x18` because a hex escape takes as many hex digits
// as follow, and the `f` of `ftyp` is one.
QByteArray mp4Bytes() {
  return QByteArray(
      "\0\0\0\x18"
      "ftypisom\0\0\0\0mdat",
      20);
}

class VideoServerClientTest : public OperationsFixture {
 protected:
  void SetUp() override { signInDemo(); }

  // The client is built on first use and then kept for the whole test. It gets the address of
  // `fetches`, so downloads started by `video` show up in the fixture's counter.
  MavuVideoServerClient& client() {
    if (!_client)
      _client = std::make_unique<MavuVideoServerClient>(
          api(), mavu::test::videoTestDownload(api(), &fetches));
    return *_client;
  }

  // The body keys of the last call after `action`, in the order sent.
  QStringList sentKeys() {
    // The raw text is parsed again with an ordered type because `QJsonObject` sorts its keys,
    // which would hide the order they were sent in.
    const auto envelope = MavuOrderedObject::fromJson(lastCall(kPath).rawBody);
    QStringList keys;
    // A body that can't be parsed gives an empty list, so the caller's comparison fails instead of
    // an empty optional being read.
    if (!envelope) return keys;
    const MavuOrderedObject body = envelope->object(QStringLiteral("body"));
    for (const auto& member : body.members()) keys << member.first;
    return keys;
  }
  QJsonObject sentBody() { return lastCall(kPath).body; }

  // A stored upload of these bytes, as a PC host's report leaves it.
  QString storeUpload(const QByteArray& bytes) {
    // The id is fixed, so a second call replaces the bytes under the same id. The clip test relies
    // on this to change a finished job's file without touching the job.
    const QString id = QStringLiteral("fedcba9876543210fedcba9876543210");
    gateway.blob(QStringLiteral("upload:") + id) = bytes;
    return id;
  }

  // Places a normal order first, so that the gateway holds a complete job, then marks it ready and
  // points it at `upload`. No worker has to claim or report anything. The account must have no
  // other active order, or the start is refused.
  void readyJob(const QString& upload) {
    wait(client().start(kJob, MavuVideoModel::wan, QStringLiteral("кот"), std::nullopt,
                        MavuVideoPreset::quick));
    QJsonObject& video = gateway.state(QStringLiteral("video"));
    // `toObject` returns copies, so the edited job has to go back into `jobs`, and `jobs` back
    // into the `video` state held by reference. Leaving out either insert would lose the change.
    QJsonObject jobs = video.value(QLatin1String("jobs")).toObject();
    QJsonObject job = jobs.value(kJob).toObject();
    job.insert(QStringLiteral("state"), QStringLiteral("ready"));
    job.insert(QStringLiteral("video"), upload);
    jobs.insert(kJob, job);
    video.insert(QStringLiteral("jobs"), jobs);
  }

  // Declared before `_client` so that it is destroyed after it; the client's download function
  // keeps a pointer to this counter.
  int fetches = 0;
  std::unique_ptr<MavuVideoServerClient> _client;
};

TEST_F(VideoServerClientTest, OrdersSendTheirFieldsInOrderAndOnlyWhatTheModelTakes) {
  // All three options are set for both orders. The ltx body still lacks `resolution` and
  // `generate_audio`, which shows that the client drops what that model doesn't take.
  MavuVideoStartOptions options{
      .processingSeconds = 7200, .resolution = MavuVideoResolution::qhd, .generateAudio = true};
  // The spaces around the prompt are deliberate: the text must arrive untrimmed.
  const QJsonObject status =
      wait(client().start(kJob, MavuVideoModel::ltx, QStringLiteral(" как есть "), std::nullopt,
                          MavuVideoPreset::detail, options));
  EXPECT_EQ(status.value(QLatin1String("state")).toString(), QStringLiteral("queued"));
  EXPECT_EQ(sentKeys(),
            (QStringList{"action", "id", "model", "preset", "prompt", "processing_seconds"}));
  EXPECT_EQ(sentBody().value(QLatin1String("model")).toString(), "ltx");
  EXPECT_EQ(sentBody().value(QLatin1String("preset")).toString(), "detail");
  EXPECT_EQ(sentBody().value(QLatin1String("prompt")).toString(), QStringLiteral(" как есть "));

  // The gateway answers 409 to a second order while the first is active, so the first is cancelled
  // before the next model is tried.
  wait(client().cancel(kJob));
  const QString pro = QStringLiteral("1123456789abcdef0123456789abcdef");
  wait(client().start(pro, MavuVideoModel::wanPro, QStringLiteral("x"), pngBytes(),
                      MavuVideoPreset::quick, options));
  EXPECT_EQ(sentKeys(),
            (QStringList{"action", "id", "model", "preset", "prompt", "processing_seconds", "photo",
                         "resolution", "generate_audio"}));
  EXPECT_EQ(sentBody().value(QLatin1String("model")).toString(), "wan_pro");
  // The wire name differs from the enum's: `qhd` is sent as "2k".
  EXPECT_EQ(sentBody().value(QLatin1String("resolution")).toString(), "2k");
  EXPECT_EQ(sentBody().value(QLatin1String("generate_audio")), QJsonValue(true));
  // The photo goes to storage as its own upload and the order carries only the stored id. The
  // stored name is built from the job id, and the type is the generic binary one even though the
  // bytes are PNG.
  const QJsonArray files =
      gateway.state(QStringLiteral("storage")).value(QLatin1String("files")).toArray();
  ASSERT_FALSE(files.isEmpty());
  const QJsonObject photo = files.last().toObject();
  EXPECT_EQ(photo.value(QLatin1String("name")).toString(), QStringLiteral("MAVU-") + pro + ".png");
  EXPECT_EQ(photo.value(QLatin1String("kind")).toString(), "share");
  EXPECT_EQ(photo.value(QLatin1String("mime")).toString(), "application/octet-stream");
  EXPECT_EQ(sentBody().value(QLatin1String("photo")), photo.value(QLatin1String("id")));
}

TEST_F(VideoServerClientTest, APhotoOfTheWrongKindOrSizeIsRefusedBeforeAnyUpload) {
  QByteArray gif("GIF89a", 6);
  gif.append(QByteArray(20, '\0'));
  // Each photo breaks one rule only: the first has a valid signature but is one byte too long, the
  // second is just 26 bytes but starts as a GIF. Both must give the same message.
  for (const QByteArray& photo : {pngBytes(MavuVideoServerClient::kMaxPhotoBytes + 1), gif}) {
    try {
      wait(client().start(kJob, MavuVideoModel::wan, "x", photo, MavuVideoPreset::quick));
      ADD_FAILURE() << "accepted";
    } catch (const MavuStateError& error) {
      EXPECT_EQ(error.message(), QStringLiteral("Выберите JPG, PNG или WebP размером до 12 МБ."));
    }
  }
  // With both counts at zero, the photo was checked before storage or the video path was called.
  EXPECT_EQ(callCount(QStringLiteral("mavu/storage/start")), 0);
  EXPECT_EQ(callCount(kPath), 0);
}

TEST_F(VideoServerClientTest, APickedPhotoIsReadOnlyToOneBytePastTheLimit) {
  QTemporaryDir folder;
  const QString huge = folder.filePath(QStringLiteral("huge.png"));
  QFile file(huge);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // `resize` gives the file its length without the test having to build that many bytes in memory.
  ASSERT_TRUE(file.resize(MavuVideoServerClient::kMaxPhotoBytes + 4096));
  file.close();
  const QByteArray read = wait(MavuVideoServerClient::readPhoto(huge));
  // One byte past the limit is enough for `start` to refuse the photo as too large, so the
  // remaining 4095 bytes never need to be read.
  EXPECT_EQ(read.size(), MavuVideoServerClient::kMaxPhotoBytes + 1);
  EXPECT_THROW(wait(MavuVideoServerClient::readPhoto(folder.filePath(QStringLiteral("gone.png")))),
               MavuVideoFileError);
}

TEST_F(VideoServerClientTest, TheClipComesFromTheServicesOwnMediaLinkAndMustBeAnMp4) {
  readyJob(storeUpload(mp4Bytes()));
  EXPECT_EQ(wait(client().video(kJob)), mp4Bytes());
  EXPECT_EQ(sentKeys(), (QStringList{"action", "id"}));

  // The same stored clip, now something else.
  storeUpload(QByteArray("not a movie at all"));
  // The job still names the same upload, so the link and the order are as good as before. Only the
  // check on the downloaded bytes can refuse this.
  try {
    wait(client().video(kJob));
    ADD_FAILURE() << "accepted";
  } catch (const MavuStateError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Сервер вернул неверный MP4."));
  }
}

TEST_F(VideoServerClientTest, LinksAndSizesOutsideTheServicesMediaPathAreNotFetched) {
  const QString site = api().siteName();
  const QString good = mavuStoredFileLink(gateway, QStringLiteral("x"));
  struct Case {
    QJsonValue url;
    QJsonValue size;
  };
  // Each row spoils one half of the answer: rows with a bad link keep size 10, and rows with a bad
  // size keep the good link. The link rows cover another host, plain http, credentials in the
  // address, an extra slash after the script name, a missing folder and values that aren't text.
  // The size rows cover zero, one over the limit, a number sent as text and a fraction.
  const QList<Case> refused{
      {QStringLiteral("https://elsewhere.invalid/mavu_gateway/media.php?id=x"), 10},
      {QString(good).replace(QStringLiteral("https:"), QStringLiteral("http:")), 10},
      {QString(good).replace(QStringLiteral("https://"), QStringLiteral("https://me:pw@")), 10},
      {QString(good).replace(QStringLiteral("media.php"), QStringLiteral("media.php/")), 10},
      {QString(good).replace(QStringLiteral("/mavu_gateway"), QString()), 10},
      {good, 0},
      {good, MavuVideoServerClient::kMaxDownloadBytes + 1},
      {good, QStringLiteral("10")},
      {good, 10.5},
      {QJsonValue(), 10},
      {42, 10},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.url.toString().toStdString());
    // The canned answer serves one call, so it is queued again for each row.
    answerDataOnce(kPath,
                   QJsonObject{{QStringLiteral("url"), c.url}, {QStringLiteral("size"), c.size}});
    try {
      wait(client().video(kJob));
      ADD_FAILURE() << "accepted";
    } catch (const MavuStateError& error) {
      EXPECT_EQ(error.message(), QStringLiteral("Сервер вернул неверную ссылку на файл."));
    }
  }
  // The message alone wouldn't show when the refusal came; a zero count shows that no download was
  // started for any row.
  EXPECT_EQ(fetches, 0);
  // The accepting side of the same checks: the unmodified link passes, and a size exactly at the
  // limit is still allowed. Without this, a check that refused everything would satisfy the loop
  // above.
  EXPECT_TRUE(MavuVideoServerClient::checkedLink(good, site).has_value());
  EXPECT_EQ(MavuVideoServerClient::checkedSize(MavuVideoServerClient::kMaxDownloadBytes),
            MavuVideoServerClient::kMaxDownloadBytes);
}

TEST_F(VideoServerClientTest, HistoryEntriesAreReadOnceWithTheirOwnFallbacks) {
  const QString id = kJob;
  // Seven entries go in and four come out. The uppercase id, the 31-character id and the bare
  // string are dropped whole, so `history[1]` to `history[3]` are the entries whose ids start with
  // 1, 2 and 3.
  QJsonArray items{
      QJsonObject{{"id", id},
                  {"created", 1700000000},
                  {"prompt", 42},
                  {"model", "wan_pro"},
                  {"preset", "longer"},
                  {"mode", "photo"},
                  {"state", "ready"},
                  {"resolution", "4k"},
                  {"generate_audio", false},
                  {"processing_seconds", 7200}},
      QJsonObject{{"id", id.toUpper()}},
      QJsonObject{{"id", id.left(31)}},
      QStringLiteral("not a map"),
      QJsonObject{{"id", QStringLiteral("1") + id.mid(1)},
                  {"created", 0},
                  {"model", "wanPro"},
                  {"mode", "text"},
                  {"resolution", "uhd"},
                  {"generate_audio", "yes"},
                  {"processing_seconds", 3599}},
      QJsonObject{{"id", QStringLiteral("2") + id.mid(1)},
                  {"created", 4102444800LL},
                  {"processing_seconds", 7201}},
      QJsonObject{{"id", QStringLiteral("3") + id.mid(1)}, {"created", "1700000000"}},
  };
  answerDataOnce(kPath, QJsonObject{{"items", items}});
  const QList<MavuVideoHistoryItem> history = wait(client().history());
  ASSERT_EQ(history.size(), 4);
  EXPECT_EQ(history[0].created, QDateTime::fromSecsSinceEpoch(1700000000));
  // A prompt that isn't text is turned into text, not dropped.
  EXPECT_EQ(history[0].prompt, "42");
  EXPECT_EQ(history[0].model, MavuVideoModel::wanPro);
  EXPECT_EQ(history[0].preset, MavuVideoPreset::longer);
  EXPECT_TRUE(history[0].photo);
  EXPECT_EQ(history[0].resolution, MavuVideoResolution::uhd);
  EXPECT_EQ(history[0].generateAudio, false);
  EXPECT_EQ(history[0].processingSeconds, 7200);
  // A creation time of 0, one at the start of 2100 and one sent as text all leave `created` empty,
  // while the entry itself is kept.
  EXPECT_FALSE(history[1].created.has_value());
  // "wanPro" and "uhd" are the enum spellings, not the wire names "wan_pro" and "4k", so they fall
  // back to `wan` and `native`.
  EXPECT_EQ(history[1].model, MavuVideoModel::wan);
  EXPECT_FALSE(history[1].photo);
  EXPECT_EQ(history[1].resolution, MavuVideoResolution::native);
  // An explicit false stays false in the first entry, while "yes" leaves the value unset; callers
  // can tell "off" from "not stated".
  EXPECT_FALSE(history[1].generateAudio.has_value());
  // 7200 is kept, but 3599 and 7201 are dropped rather than moved to the nearest limit.
  EXPECT_FALSE(history[1].processingSeconds.has_value());
  EXPECT_FALSE(history[2].created.has_value());
  EXPECT_FALSE(history[2].processingSeconds.has_value());
  EXPECT_FALSE(history[3].created.has_value());
  EXPECT_EQ(history[3].state, QString());

  // The gateway's own history of what this account ordered.
  wait(client().start(kJob, MavuVideoModel::ltx, "x", std::nullopt, MavuVideoPreset::quick));
  // The canned answer was used up by the first `history` call, so this one reaches the gateway's
  // own records.
  const QList<MavuVideoHistoryItem> own = wait(client().history());
  ASSERT_EQ(own.size(), 1);
  EXPECT_EQ(own[0].model, MavuVideoModel::ltx);
  EXPECT_EQ(own[0].state, "queued");
}

TEST_F(VideoServerClientTest, AnswersOfTheWrongShapeAreTypeErrorsAndStatusesPassThrough) {
  // Three levels of wrong shape: a list as the whole answer, a map in place of the `items` list,
  // and a job whose id is a number. Unlike a bad history entry, which is skipped, these fail the
  // call.
  answerDataOnce(kPath, QJsonArray{1, 2});
  EXPECT_THROW(wait(client().status(kJob)), MavuTypeError);
  answerDataOnce(kPath, QJsonObject{{"items", QJsonObject{}}});
  EXPECT_THROW(wait(client().history()), MavuTypeError);
  answerDataOnce(kPath, QJsonObject{{"job", QJsonObject{{"id", 7}}}});
  EXPECT_THROW(wait(client().work(kJob, std::nullopt, false)), MavuTypeError);

  wait(client().start(kJob, MavuVideoModel::wan, "x", std::nullopt, MavuVideoPreset::quick));
  // The first order is still active, so a second one under a new id is a conflict. The gateway's
  // 409, and the 404 for an unknown id, must reach the caller as they are.
  const MavuApiException busy =
      failure(client().start(QStringLiteral("4") + kJob.mid(1), MavuVideoModel::wan, "y",
                             std::nullopt, MavuVideoPreset::quick));
  EXPECT_EQ(busy.statusCode(), 409);
  EXPECT_EQ(failure(client().status(QStringLiteral("5") + kJob.mid(1))).statusCode(), 404);
}

TEST_F(VideoServerClientTest, TheWorkersPollClaimsOnlyWhenIdleAndReportsItsJob) {
  const QString worker = QStringLiteral("aa23456789abcdef0123456789abcdef");
  // The last argument decides whether `claim` is sent. True without a job sends `claim` as false,
  // false leaves the key out and lets the gateway hand over a job, and a poll that names a running
  // job sends its `id` and no `claim`.
  EXPECT_FALSE(wait(client().work(worker, std::nullopt, true)).job.has_value());
  EXPECT_EQ(sentKeys(), (QStringList{"action", "worker", "presets", "detail", "claim"}));
  EXPECT_EQ(sentBody().value(QLatin1String("claim")), QJsonValue(false));
  wait(client().start(kJob, MavuVideoModel::wan, "кот", std::nullopt, MavuVideoPreset::longer));
  const MavuVideoWorkAnswer handed = wait(client().work(worker, std::nullopt, false));
  EXPECT_EQ(sentKeys(), (QStringList{"action", "worker", "presets", "detail"}));
  ASSERT_TRUE(handed.job.has_value());
  EXPECT_EQ(handed.job->id, kJob);
  EXPECT_EQ(handed.job->model, QJsonValue("wan"));
  EXPECT_EQ(handed.job->preset, QJsonValue("longer"));
  EXPECT_EQ(handed.job->prompt, QJsonValue(QStringLiteral("кот")));
  // The order gave no processing time, and the worker is handed 3600 seconds.
  EXPECT_EQ(handed.job->remainingSeconds, QJsonValue(3600));

  wait(client().report(worker, kJob, "running", QStringLiteral("Создание кадров…"), 0.5,
                       std::nullopt));
  EXPECT_EQ(sentKeys(), (QStringList{"action", "worker", "id", "state", "message", "progress"}));
  wait(client().report(worker, kJob, "running", QStringLiteral("Сохранение видео…"), std::nullopt,
                       std::nullopt));
  // Unknown progress is sent as an explicit null, whereas the last argument, also empty here, adds
  // no key at all.
  EXPECT_TRUE(sentBody().value(QLatin1String("progress")).isNull());
  wait(client().cancel(kJob));
  // The worker learns of a cancellation from its next poll for that job; a report sent after it is
  // refused with 409.
  EXPECT_TRUE(wait(client().work(worker, kJob, true)).cancel);
  EXPECT_EQ(sentKeys(), (QStringList{"action", "worker", "presets", "detail", "id"}));
  EXPECT_EQ(failure(client().report(worker, kJob, "running", "x", std::nullopt, std::nullopt))
                .statusCode(),
            409);
  wait(client().offline(worker));
  EXPECT_EQ(sentKeys(), (QStringList{"action", "worker"}));
}

TEST_F(VideoServerClientTest, TheDemoHistoryHoldsAReadyTestPatternClip) {
  const qint64 me = session().sessionUserId().value_or(QString()).toLongLong();
  seedVideoDemoData(gateway, me);
  const QList<MavuVideoHistoryItem> history = wait(client().history());
  ASSERT_EQ(history.size(), 1);
  EXPECT_EQ(history[0].state, "ready");
  // `video` has already applied the link, size and content checks to the seeded clip; this
  // confirms the bytes it returned.
  EXPECT_TRUE(mavuVideoIsMp4(wait(client().video(history[0].id))));
}

}  // namespace
