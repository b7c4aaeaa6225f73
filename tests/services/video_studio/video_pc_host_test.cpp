// The PC host through the local gateway with an engine folder of stand-ins:
// attach and detach, the intake switch, jobs the service hands out rendered
// and uploaded, every way a job fails, and the worker's polls.
#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QJsonArray>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>

#include <gtest/gtest.h>

#include <functional>

#include "operations_fixture.h"
#include "services/preferences/mavu_preferences.h"
#include "services/share/mavu_share_download.h"
#include "services/video_studio/mavu_video_checks.h"
#include "services/video_studio/mavu_video_job.h"
#include "services/video_studio/mavu_video_pc_host.h"
#include "services/video_studio/mavu_video_preferences.h"
#include "services/video_studio/mavu_video_timings.h"
#include "video_engine_folder.h"
#include "video_test_download.h"

namespace {

using namespace std::chrono_literals;

const QString kPath = QStringLiteral("mavu/video");
const QString kJob = QStringLiteral("0123456789abcdef0123456789abcdef");

class VideoPcHostTest : public OperationsFixture {
 protected:
  void SetUp() override {
    // A failed ASSERT leaves SetUp at once and GoogleTest skips the test body, but TearDown still
    // runs, possibly with a null host.
    ASSERT_TRUE(root.isValid());
    MavuPreferences::useFileForTesting(root.filePath(QStringLiteral("prefs.ini")));
    // The timings are shared by the whole process, so they start from the defaults here and
    // TearDown puts the defaults back. Polling every 20 ms keeps the waits short.
    mavuVideoTimings() = MavuVideoTimings{};
    mavuVideoTimings().pollIdle = 20ms;
    mavuVideoTimings().pollWithJob = 20ms;
    engine = root.filePath(QStringLiteral("engine"));
    ASSERT_TRUE(mavu::test::installVideoEngine(engine, qEnvironmentVariable("MAVU_VIDEO_STANDIN")));
    MavuPreferences::setValue(kMavuVideoEngineFolderKey, engine);
    scenario = root.filePath(QStringLiteral("scenario"));
    log = root.filePath(QStringLiteral("log"));
    qputenv("MAVU_VIDEO_STANDIN_SCENARIO", QFile::encodeName(scenario));
    qputenv("MAVU_VIDEO_STANDIN_LOG", QFile::encodeName(log));
    host = std::make_unique<MavuVideoPcHost>();
    host->setDownloadMaker([](MavuApi& api) { return mavu::test::videoTestDownload(api); });
    // The host is its own context object, so the connection ends with it. A test that makes a new
    // host gets none of its changes recorded in statuses.
    QObject::connect(host.get(), &MavuVideoPcHost::statusChanged, host.get(),
                     [this] { statuses << host->status(); });
    signInDemo();
    studio = std::make_unique<MavuVideoServerClient>(api(), mavu::test::videoTestDownload(api()));
  }

  void TearDown() override {
    // The host is null when SetUp stopped early. One that is still working is detached and waited
    // for, so that the checks below see the state after its job has ended.
    if (host && host->working()) wait(host->detach());
    host.reset();
    EXPECT_FALSE(MavuVideoJob::generationRunning());
    // The pattern also matches the photo folders, whose names start with mavu-video-server-, so a
    // folder of either kind that outlives its job fails the test.
    EXPECT_TRUE(QDir(QDir::tempPath())
                    .entryList({QStringLiteral("mavu-video-*")}, QDir::Dirs | QDir::NoDotAndDotDot)
                    .isEmpty());
    qunsetenv("MAVU_VIDEO_STANDIN_SCENARIO");
    qunsetenv("MAVU_VIDEO_STANDIN_LOG");
    mavuVideoTimings() = MavuVideoTimings{};
  }

  void writeScenario(const QString& text) {
    // A scenario line names a program and then what it does, as in "sd: exit 3". In the tests'
    // literals \\n puts a backslash and an n into the file, while \n ends the scenario line.
    QFile file(scenario);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
  }

  // Runs the event loop until the condition holds, looked at after every
  // status change and every poll of the worker.
  void waitUntil(const std::function<bool()>& condition) {
    // A condition that already holds must return here, because no further signal may come to end
    // the loop. There is no time limit, so the condition has to be one that shows at a status
    // change or a poll.
    if (condition()) return;
    QEventLoop loop;
    auto check = [&] {
      if (condition()) loop.quit();
    };
    // The loop is the context object of both connections, so they vanish when it goes out of scope
    // and check never runs with dangling references.
    const auto a = QObject::connect(host.get(), &MavuVideoPcHost::statusChanged, &loop, check);
    const auto b = QObject::connect(host.get(), &MavuVideoPcHost::pollEnded, &loop, check);
    loop.exec();
  }

  // Works on the calls the gateway has recorded, so a test calls gateway.clearCalls() first when
  // it wants to see only what comes later.
  QList<QJsonObject> actions(const QString& action) const {
    QList<QJsonObject> found;
    for (const MavuGatewayCall& call : gateway.callsTo(kPath))
      if (call.body.value(QLatin1String("action")).toString() == action) found << call.body;
    return found;
  }

  // The last report that said the job is no longer running.
  std::optional<QJsonObject> finalReport() const {
    // Returns the first report, in recorded order, whose state is anything but "running". A test
    // with several jobs therefore has to clear the calls between them, or it reads the earlier
    // job's result.
    for (const QJsonObject& report : actions(QStringLiteral("report")))
      if (report.value(QLatin1String("state")).toString() != QLatin1String("running"))
        return report;
    return std::nullopt;
  }

  QJsonObject serviceJob(const QString& id) {
    // A missing key yields an empty object at each step, so a job the service does not know yet
    // simply has no state and the waits can ask for it early.
    return gateway.state(QStringLiteral("video"))
        .value(QLatin1String("jobs"))
        .toObject()
        .value(id)
        .toObject();
  }

  void attach() {
    wait(host->attach(api()));
    // This ASSERT leaves only the helper. The wait below is needed because a working host first
    // shows that it is connecting.
    ASSERT_TRUE(host->working());
    waitUntil([this] { return host->status() == QStringLiteral("Готов принимать задания"); });
  }

  // The next idle poll is handed this job instead of the queue's; the
  // service knows it as ordered and taken by this PC, so its reports land.
  void handOut(const QJsonObject& job) {
    const QString id = job.value(QLatin1String("id")).toString();
    // The order is always a plain wan job, whatever the job to hand out says. It only gives the
    // service an entry for the reports; the host acts on the object passed in.
    wait(studio->start(id, MavuVideoModel::wan, "x", std::nullopt, MavuVideoPreset::quick));
    QJsonObject& video = gateway.state(QStringLiteral("video"));
    // toObject() returns copies, so the changed job goes back into jobs and jobs back into the
    // state. The worker id must be the host's current one, so attach() has to come before
    // handOut().
    QJsonObject jobs = video.value(QLatin1String("jobs")).toObject();
    QJsonObject taken = jobs.value(id).toObject();
    taken.insert(QStringLiteral("state"), QStringLiteral("running"));
    taken.insert(QStringLiteral("worker"), host->workerId());
    jobs.insert(id, taken);
    video.insert(QStringLiteral("jobs"), jobs);
    // Despite its type this is a successful answer: status 200 with the job as data, in place of
    // what the service would have said.
    MavuGatewayFault fault = MavuGatewayFault::httpStatus(
        200, QJsonObject{{QStringLiteral("status"), QStringLiteral("success")},
                         {QStringLiteral("data"), QJsonObject{{QStringLiteral("job"), job}}}});
    fault.times = 1;
    // Only a work call without an id is an idle poll. Reports and polls that name a job go through
    // to the service, and times = 1 leaves later idle polls alone too.
    fault.only = [](const MavuGatewayCall& call) {
      return call.body.value(QLatin1String("action")).toString() == QLatin1String("work") &&
             !call.body.contains(QLatin1String("id"));
    };
    gateway.setFault(kPath, fault);
  }

  // A real encoded image, so it passes the check of the first bytes that refuses a photo of any
  // other kind.
  QByteArray png() {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::yellow);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
  }

  // Declared first and so destroyed last, after the host and the client that may use files inside
  // it.
  QTemporaryDir root;
  QString engine;
  QString scenario;
  QString log;
  std::unique_ptr<MavuVideoPcHost> host;
  std::unique_ptr<MavuVideoServerClient> studio;
  QStringList statuses;
};

// Takes away one condition at a time, then attaches for real, attaches twice and attaches again
// after a detach. The worker id must survive the second attach but not the detach.
TEST_F(VideoPcHostTest, AttachNeedsASignedInClientIntakeAndFfmpeg) {
  MavuApi signedOut(options());
  wait(host->attach(signedOut));
  EXPECT_FALSE(host->working());
  EXPECT_EQ(host->status(), QStringLiteral("Ожидает входа в MAVU"));

  MavuPreferences::setValue(kMavuVideoIntakeKey, false);
  wait(host->attach(api()));
  EXPECT_FALSE(host->working());
  EXPECT_FALSE(host->enabled());
  EXPECT_EQ(host->status(), QStringLiteral("Ожидает входа в MAVU"));

  MavuPreferences::setValue(kMavuVideoIntakeKey, true);
  // Without ffmpeg.exe the folder no longer counts as an installed engine. The intake stays
  // enabled, so enabled() and working() differ here.
  ASSERT_TRUE(QFile::remove(engine + QStringLiteral("/engine/ffmpeg.exe")));
  wait(host->attach(api()));
  EXPECT_TRUE(host->enabled());
  EXPECT_FALSE(host->working());
  EXPECT_EQ(host->status(), QStringLiteral("Выберите папку установленного движка"));

  ASSERT_TRUE(mavu::test::installVideoEngine(engine, qEnvironmentVariable("MAVU_VIDEO_STANDIN")));
  attach();
  const QString first = host->workerId();
  EXPECT_TRUE(mavuVideoIsJobId(first));
  wait(host->attach(api()));
  EXPECT_EQ(host->workerId(), first);
  // The two refused attaches left the initial status as it was and so recorded nothing, which is
  // why the list starts with the missing engine.
  EXPECT_EQ(statuses.mid(0, 3), (QStringList{QStringLiteral("Выберите папку установленного движка"),
                                             QStringLiteral("Подключение…"),
                                             QStringLiteral("Готов принимать задания")}));
  wait(host->detach());
  EXPECT_EQ(host->status(), QStringLiteral("Ожидает входа в MAVU"));
  ASSERT_FALSE(actions(QStringLiteral("offline")).isEmpty());
  EXPECT_EQ(actions(QStringLiteral("offline")).last().value(QLatin1String("worker")).toString(),
            first);
  attach();
  EXPECT_NE(host->workerId(), first);
}

TEST_F(VideoPcHostTest, ADetachWhileAttachIsLookingForTheEngineLeavesNoWorker) {
  // Both calls are made before either is waited for, so the detach arrives while the attach is
  // unfinished and must win over it.
  auto attaching = host->attach(api());
  auto detaching = host->detach();
  wait(std::move(attaching));
  wait(std::move(detaching));
  EXPECT_FALSE(host->working());
  EXPECT_EQ(host->status(), QStringLiteral("Ожидает входа в MAVU"));
}

TEST_F(VideoPcHostTest, RendersAnOrderedPhotoJobUploadsTheClipAndTheStudioPlaysIt) {
  attach();
  wait(studio->start(kJob, MavuVideoModel::wan, QStringLiteral("Кот на солнце"), png(),
                     MavuVideoPreset::longer));
  waitUntil(
      [this] { return serviceJob(kJob).value(QLatin1String("state")) == QJsonValue("ready"); });
  // The service marks the job ready before the host has finished with it, so the test also waits
  // for the host to be idle again before it looks at files.
  waitUntil([this] { return host->status() == QStringLiteral("Готов принимать задания"); });
  EXPECT_TRUE(statuses.contains(QStringLiteral("Загрузка задания…")));
  const QByteArray clip = wait(studio->video(kJob));
  EXPECT_TRUE(mavuVideoIsMp4(clip));
  const QJsonObject done = *finalReport();
  EXPECT_EQ(done.value(QLatin1String("message")).toString(), QStringLiteral("Сохранение видео…"));
  // isNull() is false for a missing key, so the report must carry progress as an explicit null.
  EXPECT_TRUE(done.value(QLatin1String("progress")).isNull());
  // The clip also stays on this PC.
  EXPECT_EQ(QDir(engine + QStringLiteral("/output")).entryList(QDir::Files).size(), 1);
  // The photo came down into a folder of its own and went with the job.
  QStringList photoArgs;
  for (const QString& name :
       QDir(log).entryList({QStringLiteral("call-??")}, QDir::Files, QDir::Name)) {
    QFile call(log + u'/' + name);
    call.open(QIODevice::ReadOnly);
    // A call file holds the program name and its arguments separated by NUL bytes, so parts[6] is
    // the sixth argument, here the photo's path. The -update option singles out the ffmpeg run
    // that writes one image.
    const QList<QByteArray> parts = call.readAll().split('\0');
    if (parts.first() == "ffmpeg" && parts.contains("-update"))
      photoArgs << QString::fromUtf8(parts[6]);
  }
  ASSERT_EQ(photoArgs.size(), 1);
  EXPECT_TRUE(photoArgs[0].startsWith(QDir::tempPath() + QStringLiteral("/mavu-video-server-")));
  EXPECT_TRUE(photoArgs[0].endsWith(QStringLiteral("/photo.png")));
}

// The root's form: job photos through file sharing's exact-size download,
// which sends no token and trusts what the client trusts.
TEST_F(VideoPcHostTest, APhotoJobComesDownThroughFileSharingsDownload) {
  // Replaces the host from SetUp, which was never attached. The new one needs its own download
  // maker, and waitUntil() connects to whichever host is current.
  host = std::make_unique<MavuVideoPcHost>();
  host->setDownloadMaker([](MavuApi& api) -> MavuVideoDownload {
    return [&api](QUrl link, qint64 size) { return mavuShareDownload(api, std::move(link), size); };
  });
  attach();
  wait(studio->start(kJob, MavuVideoModel::wan, QStringLiteral("Кот на солнце"), png(),
                     MavuVideoPreset::quick));
  // Waiting for "failed" as well ends the wait when the download goes wrong, and the check below
  // then prints the service's error.
  waitUntil([this] {
    const QJsonValue state = serviceJob(kJob).value(QLatin1String("state"));
    return state == QJsonValue("ready") || state == QJsonValue("failed");
  });
  EXPECT_EQ(serviceJob(kJob).value(QLatin1String("state")), QJsonValue("ready"))
      << serviceJob(kJob).value(QLatin1String("error")).toString().toStdString();
  EXPECT_TRUE(mavuVideoIsMp4(wait(studio->video(kJob))));
}

// One handed-out job and the text its report must carry. An Undefined remaining leaves the key out
// of the job, and prompt is a JSON value so that it can be something other than text.
struct FailedJobCase {
  const char* name;
  const char* model;
  QJsonValue remaining;
  QJsonValue prompt;
  const char* scenario;
  const char* message;
};

class VideoPcHostFailures : public VideoPcHostTest,
                            public ::testing::WithParamInterface<FailedJobCase> {};

// The scenario is written before attaching, so it is in place whenever the job starts a program. A
// failed job must report a null progress and no video key at all.
TEST_P(VideoPcHostFailures, AreReportedWithTheirOwnText) {
  const FailedJobCase& c = GetParam();
  writeScenario(QString::fromUtf8(c.scenario));
  attach();
  QJsonObject job{{"id", kJob}, {"model", c.model}, {"preset", "quick"}, {"prompt", c.prompt}};
  if (!c.remaining.isUndefined())
    job.insert(QStringLiteral("processing_remaining_seconds"), c.remaining);
  handOut(job);
  waitUntil([this] { return finalReport().has_value(); });
  const QJsonObject report = *finalReport();
  EXPECT_EQ(report.value(QLatin1String("state")).toString(), "failed");
  EXPECT_EQ(report.value(QLatin1String("message")).toString(), QString::fromUtf8(c.message));
  EXPECT_TRUE(report.value(QLatin1String("progress")).isNull());
  EXPECT_FALSE(report.contains(QLatin1String("video")));
}

// The worker knows "wanPro" but not the service's "wan_pro", and refuses the former with its own
// text. Zero seconds left ends a render that would hang. 7201 and the text "5" are not taken as
// limits, so those renders run on to their own failures: exit code 3, and the MAVU_ERROR text,
// which replaces the code.
INSTANTIATE_TEST_SUITE_P(
    Cases, VideoPcHostFailures,
    ::testing::Values(FailedJobCase{"ServiceModelName", "wan_pro", QJsonValue::Undefined, "x", "",
                                    "Не удалось обработать задание."},
                      FailedJobCase{"ServiceOnlyModel", "wanPro", QJsonValue::Undefined, "x", "",
                                    "Выберите эту модель в видеостудии."},
                      FailedJobCase{"PromptNotText", "wan", QJsonValue::Undefined, 5, "",
                                    "Не удалось обработать задание."},
                      FailedJobCase{"NoTimeLeft", "wan", 0, "x", "sd: hang\n",
                                    "Истекло максимальное время обработки видео."},
                      FailedJobCase{"LimitPastTheRangeIsNone", "wan", 7201, "x",
                                    "sd: lines 3\nsd: exit 3\n", "Код 3. line 1"},
                      FailedJobCase{"LimitAsTextIsNone", "ltx", "5", "x",
                                    "ltx: print MAVU_ERROR=Сбой\nltx: exit 1\n", "Сбой"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VideoPcHostTest, JobPhotosMustComeFromTheServiceAndBeImages) {
  attach();
  const QString upload = QStringLiteral("fedcba9876543210fedcba9876543210");
  // Forty bytes that are no image, so only the link and the size decide how far each case gets.
  gateway.blob(QStringLiteral("upload:") + upload) = QByteArray(40, 'z');
  const QString link = mavuStoredFileLink(gateway, upload);
  struct Case {
    QJsonValue url;
    QJsonValue size;
    QString message;
  };
  // The right link and size get as far as the image check. An http link or a size of 0 is refused
  // as a bad link, and 41 does not match the 40 stored bytes.
  const QList<Case> cases{
      {link, 40, QStringLiteral("Фото задания повреждено.")},
      {QString(link).replace(QStringLiteral("https:"), QStringLiteral("http:")), 40,
       QStringLiteral("Сервер вернул неверную ссылку на файл.")},
      {link, 0, QStringLiteral("Сервер вернул неверную ссылку на файл.")},
      {link, 41, QStringLiteral("Не удалось обработать задание.")},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.toStdString());
    // Without this finalReport() would return the previous case's report at once.
    gateway.clearCalls();
    // Replacing the first digit gives each case an id of its own that is still 32 hex digits: the
    // first becomes 1123456789abcdef and so on.
    handOut(QJsonObject{{"id", QString::number(++n) + kJob.mid(1)},
                        {"model", "wan"},
                        {"prompt", "x"},
                        {"photo_url", c.url},
                        {"photo_size", c.size}});
    waitUntil([this] { return finalReport().has_value(); });
    EXPECT_EQ(finalReport()->value(QLatin1String("message")).toString(), c.message);
    waitUntil([this] { return host->status() == QStringLiteral("Готов принимать задания"); });
  }
  // No log folder means that no engine program was started for any of the bad photos.
  EXPECT_FALSE(QDir(log).exists());
}

TEST_F(VideoPcHostTest, IntakeOffWhileRenderingCancelsTheJobAndGoesOffline) {
  writeScenario(QStringLiteral("sd: print MAVU_STAGE=generating\\n\nsd: hang\n"));
  attach();
  wait(studio->start(kJob, MavuVideoModel::wan, "x", std::nullopt, MavuVideoPreset::quick));
  waitUntil([this] { return host->status() == QStringLiteral("Создание кадров…"); });
  // Turning the intake off sends a single offline call and no report about the cancelled job, so
  // this count must not change.
  const qsizetype reportsBefore = actions(QStringLiteral("report")).size();
  wait(host->setEnabled(api(), false));
  EXPECT_FALSE(host->working());
  EXPECT_FALSE(host->enabled());
  EXPECT_EQ(MavuPreferences::value(kMavuVideoIntakeKey).toBool(), false);
  EXPECT_EQ(host->status(), QStringLiteral("Приём заданий выключен"));
  EXPECT_EQ(actions(QStringLiteral("offline")).size(), 1);
  EXPECT_EQ(actions(QStringLiteral("report")).size(), reportsBefore);
  // Turning the intake on attaches by itself; no separate attach() is needed.
  wait(host->setEnabled(api(), true));
  EXPECT_TRUE(host->working());
}

TEST_F(VideoPcHostTest, AServiceCancelStopsTheRenderAndItIsReportedCancelled) {
  writeScenario(QStringLiteral("sd: print MAVU_STAGE=generating\\n\nsd: hang\n"));
  attach();
  wait(studio->start(kJob, MavuVideoModel::wan, "x", std::nullopt, MavuVideoPreset::quick));
  waitUntil([this] { return host->status() == QStringLiteral("Создание кадров…"); });
  wait(studio->cancel(kJob));
  // Unlike switching the intake off, a cancel from the service leaves the host attached and is
  // answered with a final report.
  waitUntil([this] { return finalReport().has_value(); });
  EXPECT_EQ(finalReport()->value(QLatin1String("state")).toString(), "cancelled");
  EXPECT_EQ(finalReport()->value(QLatin1String("message")).toString(),
            QStringLiteral("Генерация остановлена."));
}

TEST_F(VideoPcHostTest, ANotFoundWhileTheJobRunsKeepsItAndReportsLater) {
  // The pause keeps the render going while polls come in, so the 404 meets a running job.
  writeScenario(QStringLiteral("sd: print MAVU_STAGE=generating\\n\nsd: pause 300\nsd: clip\n"));
  attach();
  wait(studio->start(kJob, MavuVideoModel::wan, "x", std::nullopt, MavuVideoPreset::quick));
  waitUntil([this] { return host->status() == QStringLiteral("Создание кадров…"); });
  MavuGatewayFault gone = MavuGatewayFault::httpStatus(
      404, QJsonObject{{"status", "error"}, {"message", QStringLiteral("Задание не найдено")}});
  gone.times = 1;
  gone.only = [](const MavuGatewayCall& call) {
    return call.body.value(QLatin1String("action")).toString() == QLatin1String("work");
  };
  gateway.setFault(kPath, gone);
  // Looks through the recorded statuses because the next stage or poll may already have replaced
  // the message.
  waitUntil([this] { return statuses.contains(QStringLiteral("Задание не найдено")); });
  waitUntil(
      [this] { return serviceJob(kJob).value(QLatin1String("state")) == QJsonValue("ready"); });
}

TEST_F(VideoPcHostTest, ClaimsNothingWhileALocalGenerationRuns) {
  writeScenario(QStringLiteral("sd: print MAVU_STAGE=generating\\n\nsd: hang\n"));
  bool generating = false;
  MavuVideoJob local(engine, root.filePath(QStringLiteral("local")), MavuVideoModel::wan,
                     MavuVideoPreset::quick, [&](const QString& stage, std::optional<double>) {
                       // Stays true once the stage has been seen, since later stages must not undo
                       // it.
                       generating = generating || stage == QStringLiteral("Создание кадров…");
                     });
  auto running = local.run(QStringLiteral("x"));
  attach();
  waitUntil([&] { return generating; });
  gateway.clearCalls();
  // Two polls are awaited so that the refusal to claim is seen to last beyond a single poll.
  waitUntil([this] { return actions(QStringLiteral("work")).size() >= 2; });
  for (const QJsonObject& work : actions(QStringLiteral("work")))
    EXPECT_EQ(work.value(QLatin1String("claim")), QJsonValue(false));
  local.cancel();
  // The cancelled run ends with MavuStateError, which is expected. It must be over before the
  // calls are cleared, or a poll made during it could be taken for a later one.
  try {
    wait(std::move(running));
  } catch (const MavuStateError&) {
  }
  gateway.clearCalls();
  waitUntil([this] { return actions(QStringLiteral("work")).size() >= 1; });
  // A host that is free to take work leaves the claim key out instead of sending true.
  EXPECT_FALSE(actions(QStringLiteral("work")).last().contains(QLatin1String("claim")));
}

TEST_F(VideoPcHostTest, AHostDestroyedWhileAttachingIsNotTouchedAgain) {
  auto attaching = host->attach(api());
  // The attach is still pending when its host goes away. Waiting for it afterwards shows that it
  // can finish without the object it was called on.
  host.reset();
  wait(std::move(attaching));
  host = std::make_unique<MavuVideoPcHost>();
  EXPECT_FALSE(host->working());
}

}  // namespace
