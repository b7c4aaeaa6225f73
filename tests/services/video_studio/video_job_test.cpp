// The local engine's job over an engine folder of stand-ins that render real
// test patterns through ffmpeg: the commands as the programs receive them,
// stages and steps, failure texts, cancels, the time limit, the lock and
// what is left behind on every path.
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "mavu_test_wait.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/video_studio/mavu_video_job.h"
#include "services/video_studio/mavu_video_timings.h"
#include "support/test_time.h"
#include "video_engine_folder.h"

namespace {

using namespace std::chrono_literals;

struct Report {
  QString stage;
  std::optional<double> progress;
};

// How a run ended, as finish() fills it: `file` is set on success only, and `error` holds the
// failure's text.
struct Outcome {
  std::optional<QString> file;
  QString error;
};

struct Call {
  QString part;
  QStringList arguments;
  QByteArray prompt;
};

// A process that is gone, or a zombie no one has reaped yet. A process
// killed a moment ago is waited for: its end is announced on a pidfd.
bool processGone(qint64 pid) {
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
  // ESRCH means the process no longer exists; any other failure to open the pidfd counts as not
  // gone.
  if (pidfd < 0) return errno == ESRCH;
  pollfd ended{pidfd, POLLIN, 0};
  // A pidfd turns readable once its process has ended, even while it is still an unreaped zombie.
  const int ready = ::poll(&ended, 1, mavu::test::limitMs(10000));
  ::close(pidfd);
  if (ready == 1) return true;
  // Reached when the wait timed out or failed. Signal 0 delivers nothing and only tests whether
  // the process exists.
  if (::kill(static_cast<pid_t>(pid), 0) != 0) return errno == ESRCH;
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return true;
  const QByteArray text = stat.readAll();
  // The state letter follows the command name, which stands in parentheses and may itself contain
  // one, hence the last ')'. In "42 (python.exe) Z 1" it is at 14, and the letter two further on,
  // at 16.
  const qsizetype close = text.lastIndexOf(')');
  return close > 0 && text.mid(close + 2, 1) == "Z";
}

// The fixture gives each test its own temporary root, engine folder, log and scenario path.
// Helpers start jobs, wait on them and read the log back.
class VideoJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mavuVideoTimings() = MavuVideoTimings{};
    ASSERT_TRUE(root.isValid());
    // The space in the name makes every run carry paths that a careless join or split of arguments
    // would break.
    engine = root.path() + QStringLiteral("/engine folder");
    output = root.path() + QStringLiteral("/out");
    log = root.path() + QStringLiteral("/log");
    scenario = root.path() + QStringLiteral("/scenario");
    ASSERT_TRUE(mavu::test::installVideoEngine(engine, standin()));
    qputenv("MAVU_VIDEO_STANDIN_LOG", QFile::encodeName(log));
    qputenv("MAVU_VIDEO_STANDIN_SCENARIO", QFile::encodeName(scenario));
  }

  void TearDown() override {
    // Whatever happened, nothing of a run stays behind.
    EXPECT_FALSE(MavuVideoJob::generationRunning());
    // This looks in the system's temporary folder, not under `root`, so a job folder of another
    // run going on at the same time would show up here too.
    EXPECT_TRUE(leftTempFolders().isEmpty()) << leftTempFolders().join(u' ').toStdString();
    for (const QString& name :
         {QStringLiteral("sd"), QStringLiteral("ltx"), QStringLiteral("grandchild")}) {
      QFile pid(log + QStringLiteral("/pid-") + name);
      if (pid.open(QIODevice::ReadOnly)) {
        EXPECT_TRUE(processGone(pid.readAll().toLongLong())) << name.toStdString();
      }
    }
    qunsetenv("MAVU_VIDEO_STANDIN_LOG");
    qunsetenv("MAVU_VIDEO_STANDIN_SCENARIO");
    mavuVideoTimings() = MavuVideoTimings{};
  }

  static QString standin() { return qEnvironmentVariable("MAVU_VIDEO_STANDIN"); }

  static QStringList leftTempFolders() {
    return QDir(QDir::tempPath())
        .entryList({QStringLiteral("mavu-video-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
  }

  void writeScenario(const QString& text) {
    QFile file(scenario);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
  }

  // The callback captures the fixture, so a job must not outlive it. The report is stored before
  // the loop is told to quit, so whoever waited finds it in `reports`.
  std::unique_ptr<MavuVideoJob> makeJob(MavuVideoModel model, MavuVideoPreset preset) {
    return std::make_unique<MavuVideoJob>(engine, output, model, preset,
                                          [this](const QString& stage, std::optional<double> p) {
                                            reports.append({stage, p});
                                            // Outside waitForStage the pointer is null and the
                                            // report is only stored.
                                            if (stage == awaitedStage && stageLoop)
                                              stageLoop->quit();
                                          });
  }

  // Takes the task over and runs it to its end, turning exceptions into text so that tests can
  // compare failures as plain strings.
  static Outcome finish(QCoro::Task<QString>&& task) {
    try {
      return {mavuWait(std::move(task)), {}};
    } catch (const MavuStateError& error) {
      return {std::nullopt, error.message()};
    } catch (const std::exception& error) {
      return {std::nullopt, QString::fromUtf8(error.what())};
    }
  }

  Outcome runOnce(MavuVideoModel model, MavuVideoPreset preset, const QString& prompt = {},
                  std::optional<QString> photo = std::nullopt) {
    // The job stays in this scope until its task has ended; destroying it earlier would stop the
    // run.
    auto job = makeJob(model, preset);
    return finish(job->run(prompt, photo));
  }

  // Starts a job, stops it once it reports `stage` and gives how it ended.
  Outcome cancelledAt(MavuVideoModel model, const QString& stage) {
    auto job = makeJob(model, MavuVideoPreset::quick);
    auto task = job->run(QStringLiteral("x"));
    waitForStage(stage);
    job->cancel();
    // A repeated cancel must change nothing: the run still ends once, with one text.
    job->cancel();
    return finish(std::move(task));
  }

  // Runs the event loop until the job reports the stage.
  void waitForStage(const QString& stage) {
    // A stage may be reported before any loop runs, and its quit would then be lost, so the stored
    // reports are searched first. They are not cleared between jobs of one test, so a stage that
    // an earlier job reported also returns at once.
    for (const Report& report : reports)
      if (report.stage == stage) return;
    QEventLoop loop;
    awaitedStage = stage;
    stageLoop = &loop;
    // There is no time limit here, so wait only for a stage that the scenario is certain to print.
    loop.exec();
    // The loop lives on this stack frame; a later report must not reach it through the pointer.
    stageLoop = nullptr;
  }

  // Reads the calls back in the order they were made. The numbers are padded to two digits, so
  // sorting by name is sorting by call up to 99, and the two-character pattern leaves out the
  // ".prompt" files beside them.
  QList<Call> calls() const {
    QList<Call> found;
    const QStringList names =
        QDir(log).entryList({QStringLiteral("call-??")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
      QFile file(log + u'/' + name);
      if (!file.open(QIODevice::ReadOnly)) continue;
      // The bytes "sd", NUL, "-M", NUL, "vid_gen" give the part "sd" and two arguments. NUL cannot
      // occur inside an argument, so spaces, quotes and newlines come through unchanged.
      const QList<QByteArray> parts = file.readAll().split('\0');
      Call call;
      call.part = QString::fromUtf8(parts.first());
      for (qsizetype i = 1; i < parts.size(); ++i) call.arguments << QString::fromUtf8(parts[i]);
      QFile prompt(log + u'/' + name + QStringLiteral(".prompt"));
      if (prompt.open(QIODevice::ReadOnly)) call.prompt = prompt.readAll();
      found.append(call);
    }
    return found;
  }

  QString photoFile() {
    const QString path = root.path() + QStringLiteral("/photo.png");
    // A portrait picture, unlike the landscape clips, so that fitting it needs both scaling and
    // padding.
    QImage image(200, 300, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    // EXPECT rather than ASSERT, because a fatal assertion can only return from a void function.
    EXPECT_TRUE(image.save(path));
    return path;
  }

  // width,height,frames of the first video stream and every stream's type.
  static QString probe(const QString& file) {
    QProcess ffprobe;
    // Counting frames makes ffprobe decode the stream instead of trusting the header, and p=0
    // drops the section name from each line. A second stream would add a line and so fail the
    // comparison, which is how an unwanted audio track is noticed.
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                   QStringLiteral("-show_entries"),
                   QStringLiteral("stream=codec_type,width,height,nb_read_frames"),
                   QStringLiteral("-of"), QStringLiteral("csv=p=0"), file});
    ffprobe.waitForFinished(-1);
    return QString::fromUtf8(ffprobe.readAllStandardOutput()).trimmed();
  }

  static bool moovFirst(const QString& file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = in.readAll();
    const qsizetype moov = bytes.indexOf("moov");
    const qsizetype mdat = bytes.indexOf("mdat");
    // The index has to come before the media data, so that playback can begin before the whole
    // file is read. A missing box gives -1, and either one missing makes this false.
    return moov > 0 && mdat > moov;
  }

  QTemporaryDir root;
  QString engine;
  QString output;
  QString log;
  QString scenario;
  QList<Report> reports;
  QString awaitedStage;
  QEventLoop* stageLoop = nullptr;
};

// The name becomes the end of the test's name, so it may hold only letters and digits and must
// differ from the others.
struct CommandCase {
  const char* name;
  MavuVideoModel model;
  MavuVideoPreset preset;
  bool photo;
  // ffprobe's lines for the clip: width,height and frames, no audio stream.
  const char* probe;
};

// Mixes in only the parameter interface, because the fixture already derives from Test and
// TestWithParam would bring in a second Test base.
class VideoJobCommands : public VideoJobTest, public ::testing::WithParamInterface<CommandCase> {};

// The arguments each program gets, written out in full per case: W x H and
// frames follow the preset for wan and are fixed for ltx, detail options go
// with wan's detail only, the photo is fitted first.
std::vector<QStringList> expectedCommands(const CommandCase& c, const QString& e, const QString& j,
                                          const QString& photo) {
  const bool ltx = c.model == MavuVideoModel::ltx;
  const bool detail = !ltx && c.preset == MavuVideoPreset::detail;
  const QString w = ltx ? "320" : QString::number(mavuVideoPresetWidth(c.preset));
  const QString h = ltx ? "192" : QString::number(mavuVideoPresetHeight(c.preset));
  // Sizes and frame counts come from the preset functions here, while the cases' probe strings pin
  // them as literals: detail must really yield 384x224 with 17 frames.
  const QString frames = ltx ? "9" : QString::number(mavuVideoPresetFrames(c.preset));
  std::vector<QStringList> commands;
  if (c.photo) {
    // For the 200x300 test photo and a 320x192 clip the scale factor is the smaller of 1.6 and
    // 0.64, giving 128x192. Padding then centres it with (320-128)/2 = 96 columns on each side.
    commands.push_back({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-i", photo,
                        "-frames:v", "1", "-vf",
                        "scale=" + w + ":" + h + ":force_original_aspect_ratio=decrease,pad=" + w +
                            ":" + h + ":(ow-iw)/2:(oh-ih)/2,setsar=1",
                        "-update", "1", j + "/photo.png"});
  }
  if (ltx) {
    // The first entry is the part, not an argument, to match how the test joins a recorded call.
    // The worker writes the MP4 itself, so no encoding command follows.
    QStringList d{"ltx",           e + "/engine/mavu_ltx_worker.py",
                  "--runtime",     e + "/ltx/ComfyUI_windows_portable",
                  "--prompt-file", j + "/prompt.txt"};
    if (c.photo) d << "--photo" << j + "/photo.png";
    d << "--output" << j + "/clip.mp4"
      << "--cancel" << j + "/cancel";
    commands.push_back(d);
    return commands;
  }
  QStringList b{"sd",
                "-M",
                "vid_gen",
                "--diffusion-model",
                e + "/models/wan.gguf",
                "--t5xxl",
                e + "/models/umt5.gguf",
                "--vae",
                e + "/models/vae.safetensors",
                "--prompt-file",
                j + "/prompt.txt"};
  if (detail) {
    b << "--negative-prompt"
      << "blur, flicker, watermark, text, distorted shapes"
      << "--vae-tiling"
      << "--vae-tile-size"
      << "192x192"
      << "--temporal-tiling";
  }
  b << "--backend"
    << "diffusion=vulkan0,te=cpu,vae=vulkan0"
    << "--max-vram"
    << "vulkan0=2.8"
    << "--diffusion-fa"
    << "--sampling-method"
    << "euler"
    << "--cfg-scale"
    << "5"
    << "--flow-shift"
    << "3"
    << "--steps"
    << "12"
    << "-W" << w << "-H" << h << "--video-frames" << frames << "--fps"
    << "12";
  if (c.photo) b << "--init-img" << j + "/photo.png";
  b << "-o" << j + "/clip.avi";
  commands.push_back(b);
  // The sd program leaves an AVI in the job folder, and this second program turns it into the MP4.
  // Only detail sets a quality of its own.
  QStringList encode{"ffmpeg", "-hide_banner",  "-loglevel", "error", "-nostdin",
                     "-i",     j + "/clip.avi", "-an",       "-c:v",  "libx264"};
  if (detail)
    encode << "-crf"
           << "18";
  encode << "-pix_fmt"
         << "yuv420p"
         << "-movflags"
         << "+faststart" << j + "/clip.mp4";
  commands.push_back(encode);
  return commands;
}

TEST_P(VideoJobCommands, RunsEachProgramWithItsArgumentsAndPlacesAWholeClip) {
  const CommandCase& c = GetParam();
  const QString photo = c.photo ? photoFile() : QString();
  const Outcome outcome = runOnce(c.model, c.preset, QStringLiteral("  A boat at dawn \n"),
                                  c.photo ? std::optional(photo) : std::nullopt);
  ASSERT_TRUE(outcome.file.has_value()) << outcome.error.toStdString();

  const QList<Call> made = calls();
  ASSERT_FALSE(made.isEmpty());
  // The job folder, as the first program that names its prompt saw it.
  QString job;
  for (const Call& call : made) {
    const qsizetype at = call.arguments.indexOf(QStringLiteral("--prompt-file"));
    if (at >= 0) job = QFileInfo(call.arguments[at + 1]).path();
  }
  // This is the same prefix that leftTempFolders searches for; if the two drifted apart,
  // TearDown's check would pass without seeing anything.
  ASSERT_TRUE(job.startsWith(QDir::tempPath() + QStringLiteral("/mavu-video-")))
      << job.toStdString();
  // The job folder's name is known only from the recorded call, so the expected commands can be
  // built only after the run.
  const std::vector<QStringList> expected = expectedCommands(c, engine, job, photo);
  ASSERT_EQ(made.size(), static_cast<qsizetype>(expected.size()));
  for (qsizetype i = 0; i < made.size(); ++i) {
    // Lists are compared whole, so the order of options counts as well as their values.
    EXPECT_EQ(QStringList{made[i].part} + made[i].arguments, expected[static_cast<size_t>(i)])
        << "call " << i;
    if (!made[i].prompt.isEmpty()) {
      EXPECT_EQ(made[i].prompt, QByteArray("A boat at dawn"));
    }
  }

  const QFileInfo file(*outcome.file);
  EXPECT_EQ(file.path(), output);
  // \A and \z tie the pattern to the entire name; $ would also accept a newline at the end.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("\\AMAVU-\\d{16,}\\.mp4\\z"))
                  .match(file.fileName())
                  .hasMatch())
      << file.fileName().toStdString();
  EXPECT_EQ(probe(*outcome.file), QString::fromLatin1(c.probe));
  EXPECT_TRUE(moovFirst(*outcome.file));
  // The finished clip must be the only file, so a partial file left beside it fails the test.
  EXPECT_EQ(QDir(output).entryList(QDir::Files), QStringList{file.fileName()});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VideoJobCommands,
    ::testing::Values(CommandCase{"WanQuick", MavuVideoModel::wan, MavuVideoPreset::quick, false,
                                  "video,320,192,13"},
                      CommandCase{"WanLongerWithPhoto", MavuVideoModel::wan,
                                  MavuVideoPreset::longer, true, "video,320,192,25"},
                      CommandCase{"WanDetail", MavuVideoModel::wan, MavuVideoPreset::detail, false,
                                  "video,384,224,17"},
                      CommandCase{"LtxDetailWithPhoto", MavuVideoModel::ltx,
                                  MavuVideoPreset::detail, true, "video,320,192,9"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VideoJobTest, ReportsStagesAndStepsOfTwelveOnly) {
  // The first stage line is wrapped in colour codes and spaces and the second ends in CRLF; both
  // must still be recognised. Counts out of 30 must report nothing, and 13/12 must be held at 1.
  writeScenario(
      QStringLiteral("sd: print \\e[1;32m  MAVU_STAGE=loading  \\e[0m\\n\n"
                     "sd: print MAVU_STAGE=generating\\r\\n\n"
                     "sd: steps 30\n"
                     "sd: steps 12\n"
                     "sd: print |====| 13/12 - 0.1s/it\\r\n"
                     "sd: clip\n"));
  const Outcome outcome = runOnce(MavuVideoModel::wan, MavuVideoPreset::quick, "x");
  ASSERT_TRUE(outcome.file.has_value()) << outcome.error.toStdString();
  QStringList seen;
  for (const Report& report : reports) {
    // One row per report, such as "Создание кадров… 0.083" for step 1 of 12, with "-" where the
    // report has no progress.
    seen << report.stage + u' ' +
                (report.progress ? QString::number(*report.progress, 'f', 3) : QStringLiteral("-"));
  }
  QStringList expected{QStringLiteral("Загрузка модели и генерация… -"),
                       QStringLiteral("Загрузка модели… -"), QStringLiteral("Создание кадров… -")};
  for (int step = 1; step <= 12; ++step)
    expected << QStringLiteral("Создание кадров… ") + QString::number(step / 12.0, 'f', 3);
  // The first 1.000 after the loop's own comes from the 13/12 line, and the stage behind it from
  // the encoding.
  expected << QStringLiteral("Создание кадров… 1.000") << QStringLiteral("Сохранение MP4… -");
  EXPECT_EQ(seen, expected);
}

// A scenario and the exact text it must fail with.
struct FailureCase {
  const char* name;
  const char* scenario;
  const char* message;
};

class VideoJobFailures : public VideoJobTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(VideoJobFailures, FailWithTheProgramsText) {
  writeScenario(QString::fromUtf8(GetParam().scenario));
  const Outcome outcome = runOnce(MavuVideoModel::wan, MavuVideoPreset::quick, "x");
  EXPECT_FALSE(outcome.file.has_value());
  EXPECT_EQ(outcome.error, QString::fromUtf8(GetParam().message));
  EXPECT_TRUE(QDir(output).entryList(QDir::Files).isEmpty());
}

// A marker's text replaces the "Код N." form, and the last marker counts. Without one, the exit
// code and the last six output lines are shown, so ten lines leave 5 to 10. A program killed by a
// signal counts as 128 plus its number: SIGSEGV is 11, giving 139. In the split case the two bytes
// of "п" arrive 50 ms apart and must be decoded together. The encoder's case has no sd lines, so
// the render does its default work first.
INSTANTIATE_TEST_SUITE_P(
    Cases, VideoJobFailures,
    ::testing::Values(
        // "Ошибка" cut in the middle of its second letter, the halves written apart.
        FailureCase{"SplitCyrillicMarker",
                    "sd: print first\\n\nsd: print MAVU_ERROR=Нет \\xd0\nsd: pause 50\n"
                    "sd: print \\xbf\\xd0\\xb0\\xd0\\xbc\\xd1\\x8f\\xd1\\x82\\xd0\\xb8 GPU\\n\n"
                    "sd: exit 1\n",
                    "Нет памяти GPU"},
        FailureCase{"LaterMarkerWins",
                    "sd: print MAVU_ERROR=первая\\n\nsd: print MAVU_ERROR=вторая\\n\nsd: exit 2\n",
                    "вторая"},
        FailureCase{"LastSixLinesOfTen", "sd: lines 10\nsd: exit 3\n",
                    "Код 3. line 5\nline 6\nline 7\nline 8\nline 9\nline 10"},
        FailureCase{"Crash", "sd: print before\\n\nsd: segv\n", "Код 139. before"},
        FailureCase{"EncoderFails", "ffmpeg: eprint broken input\\n\nffmpeg: exit 8\n",
                    "Код 8. broken input"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VideoJobTest, MarkerWithExitZeroStillSucceeds) {
  // The marker is only a text for a failure; the exit code alone decides whether there was one.
  writeScenario(QStringLiteral("sd: print MAVU_ERROR=ignored\\n\nsd: clip\nsd: exit 0\n"));
  const Outcome outcome = runOnce(MavuVideoModel::wan, MavuVideoPreset::quick, "x");
  EXPECT_TRUE(outcome.file.has_value()) << outcome.error.toStdString();
}

TEST_F(VideoJobTest, RefusesWithoutStartingAndNamesTheFirstMissingFile) {
  EXPECT_EQ(runOnce(MavuVideoModel::wanPro, MavuVideoPreset::quick, "x").error,
            QStringLiteral("Выберите эту модель в видеостудии."));
  struct Missing {
    MavuVideoModel model;
    QString removed;
  };
  const QList<Missing> cases{
      {MavuVideoModel::wan, QStringLiteral("models/umt5.gguf")},
      {MavuVideoModel::wan, QStringLiteral("engine/sd-cli.exe")},
      {MavuVideoModel::ltx, QStringLiteral("engine/mavu_ltx_worker.py")},
      {MavuVideoModel::ltx,
       mavu::test::kVideoRuntime + QStringLiteral("/python_env/Scripts/python.exe")},
      {MavuVideoModel::wan, QStringLiteral("engine/ffmpeg.exe")},
  };
  // One file is missing per pass, and reinstalling restores it, so each message can name only that
  // file.
  for (const Missing& missing : cases) {
    ASSERT_TRUE(QFile::remove(engine + u'/' + missing.removed));
    EXPECT_EQ(runOnce(missing.model, MavuVideoPreset::quick, "x").error,
              QStringLiteral("Для выбранной модели отсутствует файл ") + engine + u'/' +
                  missing.removed + QStringLiteral(". Проверьте папку движка."));
    ASSERT_TRUE(mavu::test::installVideoEngine(engine, standin()));
  }
  // The log covers all passes above, so being empty shows that no program was started in any of
  // them.
  EXPECT_TRUE(calls().isEmpty());
}

TEST_F(VideoJobTest, EmptyPromptWithPhotoWritesTheDefaultMotion) {
  const Outcome outcome =
      runOnce(MavuVideoModel::ltx, MavuVideoPreset::quick, QStringLiteral(" \n "), photoFile());
  ASSERT_TRUE(outcome.file.has_value()) << outcome.error.toStdString();
  // The photo is fitted by an ffmpeg call first, so the worker's call, the one carrying a prompt,
  // is the last.
  EXPECT_EQ(calls().last().prompt, QByteArray("Natural subtle motion, gentle camera movement."));
}

TEST_F(VideoJobTest, HostilePromptAndFoldersArriveByteExact) {
  const QString folder = root.path() + QStringLiteral("/e \"q\" $(x) `y`\nz");
  ASSERT_TRUE(mavu::test::installVideoEngine(folder, standin()));
  // makeJob reads both folders when it is called, so changing them here redirects the next job,
  // while the log and scenario stay where SetUp put them.
  engine = folder;
  output = folder + QStringLiteral("/out $(rm -rf ~)");
  const QString prompt = QStringLiteral("Кот «сказал» \"$(rm -rf /)\"; `ls`\n\tконец 🐈");
  const Outcome outcome =
      runOnce(MavuVideoModel::wan, MavuVideoPreset::quick, prompt, std::nullopt);
  ASSERT_TRUE(outcome.file.has_value()) << outcome.error.toStdString();
  EXPECT_TRUE(outcome.file->startsWith(output + QStringLiteral("/MAVU-")));
  const QList<Call> made = calls();
  ASSERT_EQ(made.size(), 2);
  EXPECT_EQ(made[0].prompt, prompt.trimmed().toUtf8());
  // Index 3 is the value after "-M", "vid_gen" and "--diffusion-model".
  EXPECT_EQ(made[0].arguments[3], folder + QStringLiteral("/models/wan.gguf"));
  EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + QStringLiteral("/pwned")));
}

TEST_F(VideoJobTest, CancelKillsARenderThatIgnoresTerminationAndItsChildren) {
  // The second stage is printed only after the grandchild exists and its pid is recorded.
  // Cancelling at that stage therefore always has a child to clear, and TearDown checks that it is
  // gone.
  writeScenario(QStringLiteral(
      "sd: print MAVU_STAGE=generating\\n\nsd: grandchild\nsd: print MAVU_STAGE=loading\\n\n"
      "sd: hang\n"));
  EXPECT_EQ(cancelledAt(MavuVideoModel::wan, QStringLiteral("Загрузка модели…")).error,
            QStringLiteral("Генерация остановлена."));
  // No stage follows the cancelled one, so encoding was never announced.
  EXPECT_EQ(reports.last().stage, QStringLiteral("Загрузка модели…"));
}

TEST_F(VideoJobTest, CancelOfTheWorkerWritesItsFileAndLetsItEndItself) {
  // With an hour of grace the test can finish promptly only if the worker ends by itself after
  // seeing its cancel file, not by being killed.
  mavuVideoTimings().cancelGrace = std::chrono::hours(1);
  writeScenario(QStringLiteral("ltx: print MAVU_STAGE=generating\\n\nltx: honour-cancel\n"));
  EXPECT_EQ(cancelledAt(MavuVideoModel::ltx, QStringLiteral("Создание кадров…")).error,
            QStringLiteral("Генерация остановлена."));
  EXPECT_TRUE(QFileInfo::exists(log + QStringLiteral("/saw-cancel")));
}

TEST_F(VideoJobTest, AWorkerIgnoringItsCancelFileIsKilledAfterTheGraceAndFreesTheEngine) {
  mavuVideoTimings().cancelGrace = 100ms;
  writeScenario(
      QStringLiteral("ltx: print MAVU_STAGE=generating\\n\nltx: grandchild\nltx: ignore-cancel\n"));
  EXPECT_EQ(cancelledAt(MavuVideoModel::ltx, QStringLiteral("Создание кадров…")).error,
            QStringLiteral("Генерация остановлена."));
  EXPECT_TRUE(QFileInfo::exists(log + QStringLiteral("/saw-cancel")));
  // The next job is not refused.
  writeScenario({});
  // An empty scenario gives the worker its default work. The run succeeds only if the killed one
  // released both the lock and the running state.
  EXPECT_TRUE(runOnce(MavuVideoModel::ltx, MavuVideoPreset::quick, "x").file.has_value());
}

TEST_F(VideoJobTest, TheTimeLimitWinsOverACancelAndTakesTheWorkersPath) {
  // Nobody cancels the first run: at 200 ms the limit itself must write the cancel file, and the
  // worker, which ignores it, is killed about 100 ms later.
  mavuVideoTimings().generationLimit = 200ms;
  mavuVideoTimings().cancelGrace = 100ms;
  writeScenario(QStringLiteral("ltx: ignore-cancel\n"));
  auto job = makeJob(MavuVideoModel::ltx, MavuVideoPreset::quick);
  auto task = job->run(QStringLiteral("x"));
  EXPECT_EQ(finish(std::move(task)).error, QStringLiteral("Превышено время генерации."));
  EXPECT_TRUE(QFileInfo::exists(log + QStringLiteral("/saw-cancel")));

  // A stop asked first and the limit passing while the worker lingers.
  mavuVideoTimings().cancelGrace = 400ms;
  // The grace is now longer than the limit, so the 200 ms run out while the stopped worker is
  // still being waited for. The limit's text must then replace the cancel's.
  writeScenario(QStringLiteral("ltx: print MAVU_STAGE=generating\\n\nltx: ignore-cancel\n"));
  EXPECT_EQ(cancelledAt(MavuVideoModel::ltx, QStringLiteral("Создание кадров…")).error,
            QStringLiteral("Превышено время генерации."));
}

TEST_F(VideoJobTest, ASecondJobIsRefusedAtOnceAndTheFirstGoesOn) {
  writeScenario(QStringLiteral("sd: print MAVU_STAGE=generating\\n\nsd: pause 200\nsd: clip\n"));
  auto first = makeJob(MavuVideoModel::wan, MavuVideoPreset::quick);
  auto running = first->run(QStringLiteral("x"));
  waitForStage(QStringLiteral("Создание кадров…"));
  EXPECT_TRUE(MavuVideoJob::generationRunning());
  // The second job uses the other model on purpose: one job at a time holds across models. It ends
  // while the first is still suspended in its own task.
  EXPECT_EQ(runOnce(MavuVideoModel::ltx, MavuVideoPreset::quick, "y").error,
            QStringLiteral("Другое задание уже обрабатывается."));
  EXPECT_TRUE(finish(std::move(running)).file.has_value());
}

TEST_F(VideoJobTest, TheLockOfAnotherOpenFileRefusesTheJob) {
  // Another process's lock, as an open-file lock looks from here: a lock of
  // this process on another open file conflicts alike.
  const QByteArray path = QFile::encodeName(engine + QStringLiteral("/generation.lock"));
  // O_CLOEXEC keeps programs started meanwhile from inheriting the descriptor; an inherited copy
  // would hold the lock past the close below.
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  // Zeroing matters: open-file locks require l_pid to be 0, and l_start 0 with length 1 covers
  // just the first byte.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_len = 1;
  // This kind of lock belongs to the open file, not to the process, which is why the job in the
  // same process is refused.
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
  EXPECT_EQ(runOnce(MavuVideoModel::wan, MavuVideoPreset::quick, "x").error,
            QStringLiteral("Другое задание уже обрабатывается."));
  ::close(fd);
  EXPECT_TRUE(runOnce(MavuVideoModel::wan, MavuVideoPreset::quick, "x").file.has_value());
  // Freed after the run: a lock of our own succeeds.
  const int again = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
  EXPECT_EQ(::fcntl(again, F_OFD_SETLK, &lock), 0);
  ::close(again);
}

TEST_F(VideoJobTest, ACancelBeforeTheRunStopsItBeforeTheLockFile) {
  auto job = makeJob(MavuVideoModel::wan, MavuVideoPreset::quick);
  job->cancel();
  EXPECT_EQ(finish(job->run(QStringLiteral("x"))).error, QStringLiteral("Генерация остановлена."));
  // The engine folder is new for this test, so a lock file could only have come from this run.
  EXPECT_FALSE(QFileInfo::exists(engine + QStringLiteral("/generation.lock")));
}

TEST_F(VideoJobTest, AJobDestroyedMidRunReleasesEverythingAndItsRunFails) {
  writeScenario(QStringLiteral("sd: print MAVU_STAGE=generating\\n\nsd: grandchild\nsd: hang\n"));
  auto job = makeJob(MavuVideoModel::wan, MavuVideoPreset::quick);
  auto task = job->run(QStringLiteral("x"));
  waitForStage(QStringLiteral("Создание кадров…"));
  // The task outlives its job here. The two checks below run without returning to the event loop,
  // so destruction itself has to release the state and remove the folder.
  job.reset();
  EXPECT_FALSE(MavuVideoJob::generationRunning());
  EXPECT_TRUE(leftTempFolders().isEmpty());
  // The suspended run must still finish, with the cancel's text, rather than leave its caller
  // waiting.
  EXPECT_EQ(finish(std::move(task)).error, QStringLiteral("Генерация остановлена."));
}

TEST_F(VideoJobTest, AnUnwritableOutputFolderLeavesNoFinalNameAndNoPart) {
  // An ordinary file where the output folder should be makes creating that folder fail.
  QFile blocker(output);
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const Outcome outcome = runOnce(MavuVideoModel::wan, MavuVideoPreset::quick, "x");
  EXPECT_FALSE(outcome.file.has_value());
  EXPECT_TRUE(outcome.error.startsWith(QStringLiteral("Не удалось создать папку ")))
      << outcome.error.toStdString();
  // A program that ends well without a clip leaves no final name either.
  ASSERT_TRUE(QFile::remove(output));
  // Only ffmpeg is scripted, so the render succeeds and the encoder then exits 0 without writing
  // anything. A zero exit code alone must not count as a clip.
  writeScenario(QStringLiteral("ffmpeg: exit 0\n"));
  EXPECT_FALSE(runOnce(MavuVideoModel::wan, MavuVideoPreset::quick, "x").file.has_value());
  EXPECT_TRUE(QDir(output).entryList(QDir::Files).isEmpty());
}

TEST_F(VideoJobTest, AProgramThatCannotStartPassesThePlatformsText) {
  // The file still exists, so the check for missing files passes and the failure comes from
  // starting it. Without any execute bit, even root cannot run it.
  QFile::setPermissions(engine + QStringLiteral("/engine/sd-cli.exe"), QFile::ReadOwner);
  const Outcome outcome = runOnce(MavuVideoModel::wan, MavuVideoPreset::quick, "x");
  EXPECT_TRUE(outcome.error.startsWith(QStringLiteral("Не удалось запустить ") + engine))
      << outcome.error.toStdString();
}

}  // namespace
