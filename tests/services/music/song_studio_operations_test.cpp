// The studio's song jobs over the local gateway: snapshots, orders, cancels
// and the stand-in's job model on its stopped clock.
#include <QJsonArray>

#include "operations_fixture.h"
#include "services/music/mavu_music_operations.h"

namespace {

// Runs the studio's song jobs through the music operations against a local gateway and its job
// model. The fixture stops the model's clock, so a job moves only when a test calls advance, and
// states are then read through a snapshot. Tests set nextScript, nextEnding or the failure
// switches on the model before the call they should affect. Orders, cancels and snapshots go
// through music(), while studio() and model() give direct access to the state behind the gateway.
const QString kFirst = QStringLiteral("00112233445566aa");
// Ids must be 16 lower-case hexadecimal digits; the upper-case form of the first one is refused in
// a test below.
const QString kSecond = QStringLiteral("00112233445566bb");

// The id is the caller's choice and identifies the order, so sending the same one again is a
// repeat and not a second song.
MavuStudioSongRequest song(const QString& id, int variants = 2) {
  MavuStudioSongRequest request;
  request.id = id;
  request.title = QStringLiteral("Ночной город");
  request.prompt = QStringLiteral("Танцевальный поп о ночном городе");
  request.duration = 60;
  request.language = QStringLiteral("ru");
  request.voice = QStringLiteral("auto");
  request.variants = variants;
  return request;
}

}  // namespace

// The references returned here point at the model behind the gateway, so a test's changes to it
// take effect in the next call.
class SongStudioOperations : public OperationsFixture {
 protected:
  MavuMusicOperations& music() { return operations<MavuMusicOperations>(); }
  MavuSongStudioModel& studio() { return model().songStudio; }
  // With the clock stopped, the time a test takes to run can't move a job on. The demo user signed
  // in here is account 1001, the number used where a test addresses the model directly.
  void SetUp() override {
    studio().stopClock();
    signInDemo();
  }
};

TEST_F(SongStudioOperations, AJobFollowsItsScriptToTheLibrary) {
  const MavuSongJob created = wait(music().createMusicStudioSong(song(kFirst)));
  EXPECT_EQ(created.id(), kFirst);
  EXPECT_EQ(created.status(), QStringLiteral("queued"));
  EXPECT_TRUE(created.canCancel());
  EXPECT_EQ(created.queuePosition(), 1);
  EXPECT_EQ(created.variantCount(), 2);
  EXPECT_EQ(created.description(), QStringLiteral("Танцевальный поп о ночном городе"));

  // The advances add up: the rows are read at 2, 3, 6, 7, 9, 15 and 16 seconds. The second variant
  // goes through synthesis again before the single saving phase at the end.
  const struct {
    int advance;
    const char* status;
    std::optional<QString> phase;
    int variantIndex;
  } steps[] = {
      {2, "working", QStringLiteral("preparing"), 1},
      {1, "working", QStringLiteral("synthesizing"), 1},
      {3, "working", QStringLiteral("checking_audio"), 1},
      {1, "working", QStringLiteral("uploading"), 1},
      {2, "working", QStringLiteral("synthesizing"), 2},
      {6, "working", QStringLiteral("saving"), 2},
      {1, "ready", std::nullopt, 1},
  };
  // Taken before the job finishes, so the difference below is exactly what the job adds to the
  // library.
  const qsizetype libraryBefore = model().tracks.size();
  for (const auto& step : steps) {
    studio().advance(step.advance);
    const MavuSongStudioSnapshot snapshot = wait(music().musicStudioJobs());
    ASSERT_FALSE(snapshot.jobs.isEmpty());
    const MavuSongJob& job = snapshot.jobs.first();
    EXPECT_EQ(job.status(), QString::fromLatin1(step.status));
    // The last row has no phase, which skips these checks for the finished job; its variantIndex
    // is not compared.
    if (step.phase) {
      EXPECT_EQ(job.sentPhase(), step.phase);
      EXPECT_EQ(job.variantIndex(), step.variantIndex);
      // Cancelling was possible in the queue and ends as soon as work starts.
      EXPECT_FALSE(job.canCancel());
    }
  }
  const MavuSongJob ready = wait(music().musicStudioJobs()).jobs.first();
  ASSERT_EQ(ready.versions().size(), 2);
  EXPECT_EQ(ready.versions().at(1).variant, 2);
  // One library track for each of the two versions, appended in order, so the last track is
  // version 2.
  EXPECT_EQ(model().tracks.size(), libraryBefore + 2);
  const QJsonObject track = model().tracks.last().toObject();
  EXPECT_TRUE(MavuTrackRecord::isStudioTrack(track));
  EXPECT_EQ(track.value("id").toString(), ready.versions().at(1).id);
  // A later snapshot adds nothing more.
  wait(music().musicStudioJobs());
  // Reading must not repeat the effect of finishing: the count stays at two more, however often a
  // snapshot is taken.
  EXPECT_EQ(model().tracks.size(), libraryBefore + 2);
}

TEST_F(SongStudioOperations, UploadProgressGrowsWithinItsPhase) {
  // The script has to be set before the order that uses it. A single uploading step of 4 seconds,
  // halted at 2, has sent half of 2048000 bytes.
  studio().nextScript = QList<MavuSongStudioModel::Step>{
      {QStringLiteral("uploading"), 4, {{QStringLiteral("total_bytes"), 2048000}}}};
  wait(music().createMusicStudioSong(song(kFirst, 1)));
  studio().advance(2);
  const MavuSongJob job = wait(music().musicStudioJobs()).jobs.first();
  EXPECT_EQ(job.uploadedBytes(), 1024000);
  EXPECT_DOUBLE_EQ(job.uploadFraction().value(), 0.5);
  // Counted from the start of the current phase; here that phase is also the job's first.
  EXPECT_EQ(job.phaseSeconds(), 2);
}

TEST_F(SongStudioOperations, OrdersAreCheckedDedupedAndSingle) {
  // A malformed id is refused; the same id gives the same job back.
  const MavuApiException malformed = failure(music().createMusicStudioSong(song("job-1")));
  EXPECT_EQ(malformed.statusCode(), 400);
  EXPECT_EQ(failure(music().createMusicStudioSong(song(kFirst.toUpper()))).statusCode(), 400);
  wait(music().createMusicStudioSong(song(kFirst)));
  // The repeat arrives while the job is still pending, yet it returns that job and not a 409: the
  // id is matched before the check for a busy account.
  EXPECT_EQ(wait(music().createMusicStudioSong(song(kFirst))).id(), kFirst);
  EXPECT_EQ(studio().orders.size(), 1);
  // Another order while one is pending.
  const MavuApiException busy = failure(music().createMusicStudioSong(song(kSecond)));
  EXPECT_EQ(busy.statusCode(), 409);
  EXPECT_EQ(busy.message(), QStringLiteral("Дождитесь завершения текущего задания"));
  EXPECT_EQ(wait(music().musicStudioJobs()).jobs.size(), 1);
}

TEST_F(SongStudioOperations, JobsBelongToTheirAccount) {
  wait(music().createMusicStudioSong(song(kFirst)));
  // The jobs are stored per account: the first user's job stays in the model but must not appear
  // in this one's snapshot.
  signInAs(QStringLiteral("ivan"));
  EXPECT_TRUE(wait(music().musicStudioJobs()).jobs.isEmpty());
  // The other account orders freely while the first one's job is pending.
  EXPECT_EQ(wait(music().createMusicStudioSong(song(kSecond))).status(), QStringLiteral("queued"));
  EXPECT_EQ(wait(music().musicStudioJobs()).jobs.size(), 1);
}

TEST_F(SongStudioOperations, NewestFirstInTheSeededWorks) {
  seedMusicStudioDemoData(gateway, 1001);
  const MavuSongStudioSnapshot snapshot = wait(music().musicStudioJobs());
  EXPECT_EQ(snapshot.workerState, QStringLiteral("ready"));
  // The indexed checks below need five jobs.
  ASSERT_EQ(snapshot.jobs.size(), 5);
  QStringList statuses;
  for (const MavuSongJob& job : snapshot.jobs) statuses.append(job.status());
  // Comparing the whole list fixes the order, newest first, and also that failed and cancelled
  // works stay in it.
  EXPECT_EQ(statuses, (QStringList{"ready", "ready", "ready", "failed", "cancelled"}));
  EXPECT_EQ(snapshot.jobs.at(0).versions().size(), 2);
  EXPECT_EQ(snapshot.jobs.at(1).sourceTitle(), QStringLiteral("Набережная"));
  EXPECT_TRUE(snapshot.jobs.at(2).isLyrics());
  EXPECT_FALSE(snapshot.jobs.at(2).workLyrics().isEmpty());
  // Failed after one of two versions: one version kept, with its message.
  EXPECT_EQ(snapshot.jobs.at(3).versions().size(), 1);
  EXPECT_EQ(snapshot.jobs.at(3).variantCount(), 2);
  EXPECT_TRUE(snapshot.jobs.at(3).message().has_value());
}

TEST_F(SongStudioOperations, CancelOnlyWhileQueued) {
  // The job starts in a queued step and the clock is not advanced, so it is still queued when the
  // cancel arrives.
  studio().nextScript = QList<MavuSongStudioModel::Step>{{QStringLiteral("queued"), 5, {}},
                                                         {QStringLiteral("preparing"), 5, {}}};
  wait(music().createMusicStudioSong(song(kFirst)));
  const MavuSongJob cancelled = wait(music().cancelMusicStudioJob(kFirst));
  EXPECT_EQ(cancelled.status(), QStringLiteral("cancelled"));
  EXPECT_FALSE(cancelled.canCancel());
  // No longer pending: a new order goes through; once working it cannot be cancelled.
  studio().nextScript = QList<MavuSongStudioModel::Step>{{QStringLiteral("preparing"), 5, {}}};
  // This script opens with preparing, so the job is working at once, without an advance, and its
  // cancel gets 409. An id that no job has gets 404 instead.
  wait(music().createMusicStudioSong(song(kSecond)));
  EXPECT_EQ(failure(music().cancelMusicStudioJob(kSecond)).statusCode(), 409);
  EXPECT_EQ(failure(music().cancelMusicStudioJob(QStringLiteral("ffffffffffffffff"))).statusCode(),
            404);
}

TEST_F(SongStudioOperations, EndingsWorkerStatesAndFaults) {
  // The script lasts one second and the chosen ending follows it, so advance(1) is enough to reach
  // the failure.
  studio().nextScript = QList<MavuSongStudioModel::Step>{{QStringLiteral("lyrics"), 1, {}}};
  studio().nextEnding = MavuSongStudioModel::Ending::failed;
  wait(music().createMusicStudioSong(song(kFirst)));
  studio().advance(1);
  const MavuSongJob failed = wait(music().musicStudioJobs()).jobs.first();
  EXPECT_EQ(failed.status(), QStringLiteral("failed"));
  EXPECT_TRUE(failed.versions().isEmpty());

  // An explicit state would hide the online flag, so it is cleared first. Online then reads as
  // ready, and no flag at all reads as offline.
  studio().workerState.reset();
  studio().online = true;
  EXPECT_EQ(wait(music().musicStudioJobs()).workerState, QStringLiteral("ready"));
  studio().online.reset();
  EXPECT_EQ(wait(music().musicStudioJobs()).workerState, QStringLiteral("offline"));
  studio().workerState = QStringLiteral("engine_offline");
  studio().settings = QJsonObject{{QStringLiteral("max_duration"), 120}};
  const MavuSongStudioSnapshot snapshot = wait(music().musicStudioJobs());
  EXPECT_EQ(snapshot.workerState, QStringLiteral("engine_offline"));
  EXPECT_EQ(snapshot.settings->maxDuration(), 120);

  // The number is how many snapshots will fail: the first gets 503 and the next one succeeds.
  studio().failingSnapshots = 1;
  EXPECT_EQ(failure(music().musicStudioJobs()).statusCode(), 503);
  EXPECT_NO_THROW(wait(music().musicStudioJobs()));

  // Before the effect: nothing stored; after it: stored, then a resend finds it.
  studio().failingOrders = 1;
  EXPECT_EQ(failure(music().createMusicStudioSong(song(kSecond))).statusCode(), 503);
  // The first job has failed and no longer blocks an order, so the 503 comes from the switch, and
  // nothing was stored.
  EXPECT_EQ(studio().find(1001, kSecond), nullptr);
  // Unlike the counter, this stays on until it is cleared. The caller sees the same 503 in both
  // cases and can't tell whether the order exists, which is why resending with the same id has to
  // be harmless.
  studio().failOrderAfterStoring = true;
  EXPECT_EQ(failure(music().createMusicStudioSong(song(kSecond))).statusCode(), 503);
  studio().failOrderAfterStoring = false;
  EXPECT_EQ(wait(music().createMusicStudioSong(song(kSecond))).id(), kSecond);
  // kFirst and one kSecond: the resend found the stored order and did not add a third.
  EXPECT_EQ(studio().orders.size(), 2);
}
