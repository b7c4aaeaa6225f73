// The clip cache over a client that answers when the suite says: one file
// per job, a request shared by two asks, short and half-written leftovers,
// and the copy the save dialog asks for.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include "mavu_test_wait.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/video_studio/mavu_video_clip_cache.h"
#include "services/video_studio/mavu_video_job.h"
#include "services/video_studio/mavu_video_server_client.h"

namespace {

// 32 lower-case hexadecimal digits, the form the cache accepts; the file name is built from it.
const QString kJob = QStringLiteral("0123456789abcdef0123456789abcdef");

// The length is given because the data begins with zero bytes, at which a plain C string would
// end: 4 bytes and 19 letters make 23. The literal is split so that the f of ftyp is not read as
// another hexadecimal digit of the escape before it.
QByteArray mp4() {
  return QByteArray(
      "\0\0\0\x18"
      "ftypisom-clip-bytes",
      23);
}

// Answers `video` once the suite opens its gate, with `bytes` or a failure.
class GatedClient : public MavuVideoRemoteClient {
 public:
  // The three job calls give empty answers; these tests need the client just for its video.
  QCoro::Task<QJsonObject> start(QString, MavuVideoModel, QString, std::optional<QByteArray>,
                                 MavuVideoPreset) override {
    co_return QJsonObject();
  }
  QCoro::Task<QJsonObject> status(QString) override { co_return QJsonObject(); }
  QCoro::Task<QJsonObject> cancel(QString) override { co_return QJsonObject(); }
  QCoro::Task<QByteArray> video(QString) override {
    // Counted before the gate, so a request still waiting there is already included.
    ++requests;
    if (gate) {
      auto waiting = mavuAwait(gate, std::chrono::milliseconds(-1));
      co_await std::move(waiting);
    }
    // Decided after the gate, so a test can still choose the outcome while the request waits.
    if (fails) throw MavuStateError(QStringLiteral("Сервер вернул неверный MP4."));
    // A copy: GCC 12 moves a member named by co_return.
    QByteArray answer = bytes;
    co_return answer;
  }

  int requests = 0;
  bool fails = false;
  QByteArray bytes = mp4();
  // Null means that video answers at once. A test that sets it decides when the download ends.
  std::shared_ptr<MavuWaiter<bool>> gate;
};

class VideoClipCacheTest : public ::testing::Test {
 protected:
  // Hidden files are listed too, so a leftover part cannot escape notice under a dotted name.
  QStringList files() const {
    return QDir(cache.folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  }
  // Returns the message of the failure, or an empty string if the task succeeded. The cache's own
  // error is caught first, since its text comes from message().
  static QString failure(QCoro::Task<QString>&& task) {
    try {
      mavuWait(std::move(task));
    } catch (const MavuStateError& error) {
      return error.message();
    } catch (const std::exception& error) {
      return QString::fromUtf8(error.what());
    }
    return {};
  }
  // Catches the file error alone; anything else leaves the helper and fails the test.
  static QString saveFailure(QString clip, QString target) {
    try {
      mavuWait(MavuVideoClipCache::saveCopy(std::move(clip), std::move(target)));
    } catch (const MavuVideoFileError& error) {
      return QString::fromUtf8(error.what());
    }
    return {};
  }
  // Gives an empty array for an unreadable file as well as for an empty one, so compare it with
  // contents that are not empty.
  static QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // Must stay above the cache, whose initialiser takes its path from it. The folder below it does
  // not exist yet, and the first clip has to create it.
  QTemporaryDir root;
  MavuVideoClipCache cache{root.filePath(QStringLiteral("documents/mavu-video"))};
  GatedClient client;
};

TEST_F(VideoClipCacheTest, FetchesOnceAndKeepsOneFilePerJob) {
  const QString file = mavuWait(cache.clip(client, kJob));
  EXPECT_EQ(file, cache.folder() + QStringLiteral("/MAVU-") + kJob + QStringLiteral(".mp4"));
  QFile clip(file);
  ASSERT_TRUE(clip.open(QIODevice::ReadOnly));
  EXPECT_EQ(clip.readAll(), mp4());
  // The same path comes back from disk; the request count below stays at one.
  EXPECT_EQ(mavuWait(cache.clip(client, kJob)), file);
  EXPECT_EQ(client.requests, 1);
  EXPECT_EQ(files(), QStringList{QStringLiteral("MAVU-") + kJob + QStringLiteral(".mp4")});
}

TEST_F(VideoClipCacheTest, TwoAsksWhileItComesDownShareOneRequest) {
  client.gate = std::make_shared<MavuWaiter<bool>>();
  auto first = cache.clip(client, kJob);
  auto second = cache.clip(client, kJob);
  // Lets both asks get as far as they can before the gate opens. Without it the second might find
  // a finished file instead of a download to join.
  QCoreApplication::processEvents();
  client.gate->complete(true);
  EXPECT_EQ(mavuWait(std::move(first)), mavuWait(std::move(second)));
  EXPECT_EQ(client.requests, 1);
}

TEST_F(VideoClipCacheTest, ShortAndHalfWrittenLeftoversAreReplaced) {
  // Made by hand, because the leftovers are written before the cache has been used.
  QDir().mkpath(cache.folder());
  const QString file = cache.fileOf(kJob);
  // A file of 8 bytes and an empty one: both are too short to pass for a clip, so existing at the
  // right path is not enough.
  for (const QByteArray& leftover : {QByteArray("12345678"), QByteArray()}) {
    QFile stub(file);
    ASSERT_TRUE(stub.open(QIODevice::WriteOnly | QIODevice::Truncate));
    stub.write(leftover);
    stub.close();
    // Imitates a download that broke off. Its name extends the clip's name, so it lies beside the
    // clip without being taken for it.
    QFile half(file + QStringLiteral(".00000000000000000000000000000000.part"));
    ASSERT_TRUE(half.open(QIODevice::WriteOnly));
    half.write("half");
    half.close();
    EXPECT_EQ(mavuWait(cache.clip(client, kJob)), file);
    QFile clip(file);
    ASSERT_TRUE(clip.open(QIODevice::ReadOnly));
    EXPECT_EQ(clip.readAll(), mp4());
    QFile::remove(file);
    QFile::remove(half.fileName());
  }
  // One download for each of the two leftovers.
  EXPECT_EQ(client.requests, 2);
}

TEST_F(VideoClipCacheTest, FailuresPassAndLeaveNoPart) {
  EXPECT_EQ(failure(cache.clip(client, kJob.toUpper())), QStringLiteral("Видео недоступно."));
  // The line break is a case of its own: in a regular expression a closing dollar sign also
  // matches before a final newline, so a check written that way would let this id through.
  EXPECT_EQ(failure(cache.clip(client, kJob + u'\n')), QStringLiteral("Видео недоступно."));
  // Both ids were refused before the client was asked.
  EXPECT_EQ(client.requests, 0);
  client.fails = true;
  EXPECT_EQ(failure(cache.clip(client, kJob)), QStringLiteral("Сервер вернул неверный MP4."));
  EXPECT_TRUE(files().isEmpty());
  // A folder standing where the clip goes: the rename fails, no part stays.
  client.fails = false;
  // The inner folder keeps the one at the clip's path from being empty. The listing below counts
  // files alone, so it ignores both.
  QDir().mkpath(cache.fileOf(kJob) + QStringLiteral("/inside"));
  EXPECT_TRUE(failure(cache.clip(client, kJob)).startsWith(QStringLiteral("Не удалось записать ")));
  EXPECT_TRUE(files().isEmpty());
}

TEST_F(VideoClipCacheTest, ACacheGoneWhileItsClipComesDownFailsTheAsk) {
  client.gate = std::make_shared<MavuWaiter<bool>>();
  // A second cache over the same folder, owned here so that it can be destroyed in the middle of
  // an ask. The client belongs to the fixture and outlives it.
  auto owned = std::make_unique<MavuVideoClipCache>(cache.folder());
  auto asking = owned->clip(client, kJob);
  // Brings the ask to the gate, so the cache goes away during the download and not before it.
  QCoreApplication::processEvents();
  owned.reset();
  client.gate->complete(true);
  // The request ends on its own; the ask gets its file or a clear failure.
  try {
    // Two outcomes pass, a file or this one message; an exception of another type fails the test.
    mavuWait(std::move(asking));
  } catch (const MavuStateError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Видео недоступно."));
  }
}

}  // namespace

TEST_F(VideoClipCacheTest, ASavedCopyIsWholeOnceTheSaveCompletes) {
  const QString clip = mavuWait(cache.clip(client, kJob));
  QDir().mkpath(root.filePath(QStringLiteral("saved")));
  const QString target =
      root.filePath(QStringLiteral("saved/MAVU-") + kJob + QStringLiteral(".mp4"));
  QFile earlier(target);
  ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
  // 30 bytes, longer than the 23 of the clip. Writing over it without cutting it off would leave a
  // tail that the comparison would find.
  earlier.write("an older file of the same name");
  earlier.close();
  EXPECT_EQ(saveFailure(clip, target), QString());
  EXPECT_EQ(contents(target), mp4());
  EXPECT_EQ(QDir(root.filePath(QStringLiteral("saved"))).entryList(QDir::Files | QDir::Hidden),
            QStringList{QStringLiteral("MAVU-") + kJob + QStringLiteral(".mp4")})
      << "nothing but the copy is left beside it";
  EXPECT_EQ(contents(clip), mp4()) << "the cached clip stays";
}

TEST_F(VideoClipCacheTest, AFailedSaveLeavesWhatStoodAtThePath) {
  const QString clip = mavuWait(cache.clip(client, kJob));
  const QString target = root.filePath(QStringLiteral("kept.mp4"));
  QFile earlier(target);
  ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
  earlier.write("kept");
  earlier.close();
  // The clip gone from the cache: nothing is written.
  const QString gone = root.filePath(QStringLiteral("gone.mp4"));
  // The source is missing, so the save ends with a read error, and the file already at the target
  // keeps its contents.
  EXPECT_TRUE(saveFailure(gone, target).startsWith(QStringLiteral("Не удалось прочитать ")));
  EXPECT_EQ(contents(target), QByteArray("kept"));
  // A folder that is not there: the save fails and reports the path.
  const QString nowhere = root.filePath(QStringLiteral("missing/clip.mp4"));
  // The save does not create missing folders, and the message names the target and not the clip.
  EXPECT_TRUE(
      saveFailure(clip, nowhere).startsWith(QStringLiteral("Не удалось записать ") + nowhere));
  EXPECT_FALSE(QFileInfo::exists(nowhere));
  // A folder standing at the path stays a folder.
  const QString folder = root.filePath(QStringLiteral("a-folder.mp4"));
  QDir().mkpath(folder);
  // Any message will do here; what counts is that the save reports a failure and does not replace
  // the folder.
  EXPECT_FALSE(saveFailure(clip, folder).isEmpty());
  EXPECT_TRUE(QFileInfo(folder).isDir());
}
