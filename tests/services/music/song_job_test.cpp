// The song job record, the studio snapshot and settings, the phase table and
// the time labels: pure readings of the service's maps.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "services/music/mavu_song_job.h"
#include "services/music/mavu_song_phases.h"
#include "services/music/mavu_song_studio_draft.h"
#include "services/music/mavu_song_studio_snapshot.h"
#include "services/music/mavu_source_words.h"

namespace {

// Checks how the song studio's data is read: time labels, phases, jobs, settings, snapshots,
// drafts and recognised words. Most tests walk a table of small JSON texts, build the value type
// from the parsed object and compare its getters. The rows concentrate on missing keys and wrong
// types, where a reading has to fall back or report no value. The draft tests go the other way as
// well, writing fields to text and reading them back.
QJsonObject json(const char* text) { return QJsonDocument::fromJson(text).object(); }

}  // namespace

TEST(SongTimeLabel, WritesMinutesAndSeconds) {
  // Zero parts are dropped, except that 0 itself reads "0 с". Negative input rounds the minutes
  // down and keeps the seconds positive: -15 is -1 * 60 + 45, hence "-1 мин 45 с".
  const struct {
    int seconds;
    const char* label;
  } cases[] = {{0, "0 с"},     {45, "45 с"},   {60, "1 мин"},     {150, "2 мин 30 с"},
               {300, "5 мин"}, {420, "7 мин"}, {61, "1 мин 1 с"}, {-15, "-1 мин 45 с"}};
  for (const auto& c : cases)
    EXPECT_EQ(mavuSongTimeLabel(c.seconds), QString::fromUtf8(c.label)) << c.seconds;
}

TEST(SongPhase, TitlesExplanationsAndStages) {
  // The stage is a step index from 0 to 3, and several phases share one. Reconnecting has its own
  // title but no stage, since it can't say how far the work has come; an unknown key and no key
  // both read as queued.
  const struct {
    std::optional<QString> key;
    const char* title;
    std::optional<int> stage;
  } cases[] = {
      {QStringLiteral("source_audio"), "Готовим основу", 0},
      {QStringLiteral("separating_vocals"), "Отделяем вокал", 0},
      {QStringLiteral("mixing_vocals"), "Очищаем и сводим дорожки", 2},
      {QStringLiteral("preparing"), "Подготовка", 0},
      {QStringLiteral("lyrics"), "Пишем слова", 0},
      {QStringLiteral("arranging"), "Готовим аранжировку", 0},
      {QStringLiteral("synthesizing"), "Создаём аудио", 1},
      {QStringLiteral("synthesizing_long"), "Создаём длинную песню", 1},
      {QStringLiteral("synthesizing_cpu"), "Синтез в резервном режиме", 1},
      {QStringLiteral("checking_audio"), "Мастеринг аудио", 2},
      {QStringLiteral("uploading"), "Загружаем в Mavu", 2},
      {QStringLiteral("saving"), "Сохраняем в «Моих треках»", 3},
      {QStringLiteral("reconnecting"), "Повторное подключение", std::nullopt},
      {QStringLiteral("dancing"), "В очереди", std::nullopt},
      {std::nullopt, "В очереди", std::nullopt},
  };
  for (const auto& c : cases) {
    const MavuSongPhase phase = MavuSongPhase::of(c.key);
    // value_or only names the row in a failure message, as the key may be absent.
    EXPECT_EQ(phase.title, QString::fromUtf8(c.title)) << c.key.value_or("none").toStdString();
    EXPECT_EQ(phase.stage, c.stage) << c.key.value_or("none").toStdString();
    // Holds for the unknown phase too, so a caller can show the explanation without checking for
    // empty text.
    EXPECT_FALSE(phase.explanation.isEmpty());
  }
  EXPECT_EQ(MavuSongPhase::of(std::nullopt).explanation,
            QStringLiteral("Задание принято и ждёт обработки в Mavu."));
}

TEST(SongJob, PhaseOfAWorkingJobWithoutOne) {
  // A working job that names no phase is taken to be synthesizing, whereas sentPhase on the next
  // line still tells that none was sent. The fallback needs the working status: a queued job has
  // no phase.
  EXPECT_EQ(MavuSongJob(json(R"({"status":"working"})")).phase(), QStringLiteral("synthesizing"));
  EXPECT_EQ(MavuSongJob(json(R"({"status":"working"})")).sentPhase(), std::nullopt);
  EXPECT_EQ(MavuSongJob(json(R"({"status":"queued"})")).phase(), std::nullopt);
  EXPECT_EQ(MavuSongJob(json(R"({"status":"working","phase":"saving"})")).phase(),
            QStringLiteral("saving"));
  EXPECT_TRUE(MavuSongJob(json(R"({"status":"queued"})")).isPending());
  EXPECT_TRUE(MavuSongJob(json(R"({"status":"working"})")).isPending());
  EXPECT_FALSE(MavuSongJob(json(R"({"status":"ready"})")).isPending());
  // A job without a status is not pending, so an empty record can't keep anything waiting.
  EXPECT_FALSE(MavuSongJob(json(R"({})")).isPending());
}

TEST(SongJob, VersionsAndWorkDuration) {
  // The work's length comes from the version itself only when there is exactly one with a numeric
  // length. Otherwise the ordered duration is used, and if that isn't a whole number there is
  // none: 12.5 is refused, not rounded.
  const struct {
    const char* job;
    int versions;
    std::optional<int> workDuration;
    QString trackId;
  } cases[] = {
      // One version of 61.6 s rounds to 62; halves away from zero.
      {R"({"duration":60,"tracks":[{"id":"a","variant":1,"duration":61.6}]})", 1, 62, "a"},
      {R"({"duration":60,"tracks":[{"id":"a","variant":1,"duration":60.5}]})", 1, 61, "a"},
      // Two versions: the ordered length.
      {R"({"duration":60,"tracks":[{"id":"a","variant":1,"duration":58},{"id":"b","variant":2}]})",
       2, 60, "a"},
      // An empty list with a track id: one version, variant 1.
      {R"({"duration":30,"tracks":[],"track_id":"t"})", 1, 30, "t"},
      {R"({"track_id":"t"})", 1, std::nullopt, "t"},
      // A non-numeric version duration falls back; a non-int duration is none.
      {R"({"duration":"90","tracks":[{"id":"a","duration":"61"}]})", 1, std::nullopt, "a"},
      {R"({"duration":12.5})", 0, std::nullopt, ""},
      // Entries without a text id are no versions.
      {R"({"tracks":[{"id":5},"x"]})", 0, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const MavuSongJob job(json(c.job));
    EXPECT_EQ(job.versions().size(), c.versions) << c.job;
    EXPECT_EQ(job.workDuration(), c.workDuration) << c.job;
    // With two versions this is the first one's id; without versions it is empty text.
    EXPECT_EQ(job.trackId(), c.trackId) << c.job;
  }
  // A bare track_id stands in for a version list. The version made from it has variant 1 and no
  // duration, since the job names none.
  const QList<MavuSongVersion> single = MavuSongJob(json(R"({"track_id":"t"})")).versions();
  EXPECT_EQ(single.first().variant, 1);
  EXPECT_FALSE(single.first().duration.has_value());
  EXPECT_TRUE(MavuSongJob(json(R"({"tracks":[{"id":"a"},{"id":"b"}]})")).hasTrack("b"));
  // Membership is decided by the versions' ids, so an id that isn't listed must not match.
  EXPECT_FALSE(MavuSongJob(json(R"({"tracks":[{"id":"a"}]})")).hasTrack("b"));
}

TEST(SongJob, LyricsUploadAndDefaults) {
  // Generated words win over the ordered ones, and both are trimmed. Blank generated words count
  // as none, so the second check falls back to "old".
  EXPECT_EQ(MavuSongJob(json(R"({"generated_lyrics":"  new  ","lyrics":"old"})")).workLyrics(),
            QStringLiteral("new"));
  EXPECT_EQ(MavuSongJob(json(R"({"generated_lyrics":"  ","lyrics":" old "})")).workLyrics(),
            QStringLiteral("old"));
  EXPECT_EQ(MavuSongJob(json(R"({})")).workLyrics(), QString());
  const MavuSongJob upload(json(
      R"({"status":"working","phase":"uploading","uploaded_bytes":1024000,"total_bytes":2048000})"));
  // 1024000 of 2048000 bytes is one half.
  EXPECT_DOUBLE_EQ(upload.uploadFraction().value(), 0.5);
  // The byte counts alone are not enough: this job has no uploading phase, so it has no fraction
  // even though 1 of 2 bytes is given.
  EXPECT_FALSE(MavuSongJob(json(R"({"status":"working","uploaded_bytes":1,"total_bytes":2})"))
                   .uploadFraction());
  // A total of zero yields no fraction, which avoids a division by zero.
  EXPECT_FALSE(
      MavuSongJob(
          json(R"({"status":"working","phase":"uploading","uploaded_bytes":1,"total_bytes":0})"))
          .uploadFraction());
  // 9 of 3 bytes would be 3.0 and is held at 1.0, so a progress bar can't run past its end. The
  // phase is enough here; no status is given.
  EXPECT_DOUBLE_EQ(MavuSongJob(json(R"({"phase":"uploading","uploaded_bytes":9,"total_bytes":3})"))
                       .uploadFraction()
                       .value(),
                   1.0);
  const MavuSongJob empty;
  // Counting starts at 1: an empty job reads as one variant, currently the first, which keeps "1
  // of 1" labels meaningful.
  EXPECT_EQ(empty.variantCount(), 1);
  EXPECT_EQ(empty.variantIndex(), 1);
  EXPECT_FALSE(empty.canCancel());
  EXPECT_FALSE(empty.isLyrics());
  EXPECT_TRUE(MavuSongJob(json(R"({"kind":"lyrics"})")).isLyrics());
  // Only a JSON boolean permits cancelling; the text "true" does not.
  EXPECT_FALSE(MavuSongJob(json(R"({"can_cancel":"true"})")).canCancel());
  EXPECT_EQ(MavuSongJob(json(R"({"source_id":"s"})")).sourceId(), QStringLiteral("s"));
  // A source id of another type reads as absent and is not turned into text.
  EXPECT_EQ(MavuSongJob(json(R"({"source_id":7})")).sourceId(), std::nullopt);
}

TEST(SongStudioSettings, DefaultsAndSwitches) {
  // Missing or wrongly typed values fall back to the permissive defaults, with 420 seconds as the
  // longest song. A numeric bound is used but never goes under 30: 120 stays 120, 20 becomes 30,
  // and the text "300" is ignored.
  const struct {
    const char* settings;
    bool enabled;
    int maxDuration;
    bool canUseTwo;
    bool instrumental;
    bool drafts;
  } cases[] = {
      {R"({})", true, 420, true, true, true},
      {R"({"enabled":false,"instrumental_enabled":false,"drafts_enabled":false})", false, 420, true,
       false, false},
      // Only a literal false switches off.
      {R"({"enabled":0,"two_variants":"no","instrumental_enabled":null})", true, 420, true, true,
       true},
      {R"({"max_duration":120})", true, 120, true, true, true},
      // A bound below the shortest song leaves the shortest.
      {R"({"max_duration":20})", true, 30, true, true, true},
      {R"({"max_duration":"300"})", true, 420, true, true, true},
      {R"({"two_variants":false})", true, 420, false, true, true},
      {R"({"daily_variants":1})", true, 420, false, true, true},
      {R"({"daily_variants":2})", true, 420, true, true, true},
  };
  for (const auto& c : cases) {
    const MavuSongStudioSettings settings(json(c.settings));
    EXPECT_EQ(settings.enabled(), c.enabled) << c.settings;
    EXPECT_EQ(settings.maxDuration(), c.maxDuration) << c.settings;
    // Two variants need both conditions: two_variants is not a literal false, and a given
    // daily_variants is at least 2. One per day therefore rules out a pair.
    EXPECT_EQ(settings.canUseTwo(), c.canUseTwo) << c.settings;
    EXPECT_EQ(settings.instrumentalEnabled(), c.instrumental) << c.settings;
    EXPECT_EQ(settings.draftsEnabled(), c.drafts) << c.settings;
  }
  EXPECT_EQ(MavuSongStudioSettings(json(R"({"default_duration":60})")).defaultDuration(), 60);
  // Without settings the default number of variants is absent, so a caller has to choose its own.
  EXPECT_EQ(MavuSongStudioSettings().defaultVariants(), std::nullopt);
}

TEST(SongStudioSnapshot, WorkerStateJobsAndSettings) {
  // An explicit worker_state beats the online flag, as the last row shows with "ready" against
  // false. Without it only a literal true means ready; the text "yes" reads as offline.
  const struct {
    const char* data;
    const char* worker;
    int jobs;
    bool settings;
  } cases[] = {
      {R"({"worker_state":"engine_offline","jobs":[{"id":"a"},3,{"id":"b"}],"settings":{}})",
       "engine_offline", 2, true},
      {R"({"online":true})", "ready", 0, false},
      {R"({"online":"yes"})", "offline", 0, false},
      {R"({})", "offline", 0, false},
      {R"({"worker_state":"ready","online":false,"settings":[1]})", "ready", 0, false},
  };
  for (const auto& c : cases) {
    const MavuSongStudioSnapshot snapshot = MavuSongStudioSnapshot::fromData(json(c.data));
    EXPECT_EQ(snapshot.workerState, QString::fromUtf8(c.worker)) << c.data;
    // Entries that aren't objects are skipped: the first row sends three and keeps two.
    EXPECT_EQ(snapshot.jobs.size(), c.jobs) << c.data;
    // An empty settings object counts as present, while an array or a missing key leaves the
    // settings unset.
    EXPECT_EQ(snapshot.settings.has_value(), c.settings) << c.data;
  }
}

TEST(SongStudioDraft, WritesKeysInOrderAndReadsThemBack) {
  // Only some fields are set; the others keep the defaults of Fields.
  MavuSongStudioDraft::Fields fields;
  fields.title = QStringLiteral("Песня");
  fields.custom = true;
  fields.duration = 90;
  fields.variantCount = 3;
  fields.remixing = true;
  fields.remixMode = QStringLiteral("cover");
  fields.originalLyrics = QStringLiteral("строка");
  // The source uses the alternative forms on purpose of the check below: a name in place of a
  // title, and a length given as text.
  fields.source = MavuTrackRecord(json(R"({"id":"t1","name":"Файл","duration":"185"})"));
  const QByteArray text = MavuSongStudioDraft::write(fields);
  // Order is checked on the raw bytes, because a parsed QJsonObject keeps its keys sorted and
  // would hide it. Sorted output would put description before title and fail here.
  EXPECT_LT(text.indexOf("\"title\""), text.indexOf("\"description\""));
  EXPECT_LT(text.indexOf("\"original_lyrics\""), text.indexOf("\"keep_original_vocals\""));
  const auto draft = MavuSongStudioDraft::read(text);
  // The draft is dereferenced from here on, so an unreadable text must end the test.
  ASSERT_TRUE(draft.has_value());
  EXPECT_TRUE(draft->custom());
  EXPECT_TRUE(draft->remixing());
  EXPECT_EQ(draft->originalLyrics(), QStringLiteral("строка"));
  // The draft exposes its form values as a job record, under the key names a job uses.
  EXPECT_EQ(draft->job().map().value("variant_count").toInt(), 3);
  ASSERT_TRUE(draft->source().has_value());
  EXPECT_EQ(draft->source()->id(), QStringLiteral("t1"));
  EXPECT_EQ(draft->source()->titleText(), QStringLiteral("Файл"));
  // The text "185" comes out as the number 185.0 after the round trip.
  EXPECT_EQ(draft->source()->durationSeconds(), 185.0);
}

TEST(SongStudioDraft, SourceWithoutDurationAndUnreadableTexts) {
  MavuSongStudioDraft::Fields fields;
  // No duration is given, and after the round trip it is still null, so it reads as unknown and
  // not as a length of 0.
  fields.source = MavuTrackRecord(json(R"({"id":"t2","title":"Мелодия"})"));
  const auto draft = MavuSongStudioDraft::read(MavuSongStudioDraft::write(fields));
  ASSERT_TRUE(draft.has_value());
  EXPECT_FALSE(draft->custom());
  EXPECT_TRUE(draft->source()->map().value("duration").isNull());
  EXPECT_FALSE(draft->source()->durationSeconds().has_value());
  // Empty text, an array, broken JSON and a bare number are no drafts and give no value, without
  // an exception.
  for (const char* text : {"", "[]", "не json", "42"})
    EXPECT_FALSE(MavuSongStudioDraft::read(text).has_value()) << text;
  // An empty object is still a valid draft. Its missing parts read as absent, which callers must
  // tell apart from a text that can't be read.
  const auto bare = MavuSongStudioDraft::read("{}");
  ASSERT_TRUE(bare.has_value());
  EXPECT_FALSE(bare->source().has_value());
  EXPECT_FALSE(bare->originalLyrics().has_value());
}

TEST(SourceWords, BusyStatesMessageAndLines) {
  // Queued and processing are busy; ready, failed and a missing status are not, so waiting ends on
  // a failure as well. Line texts are trimmed, blank ones dropped and the rest joined by newlines,
  // which turns three lines into "раз" and "два".
  const struct {
    const char* data;
    bool busy;
    const char* text;
    bool message;
  } cases[] = {
      {R"({"status":"queued"})", true, "", false},
      {R"({"status":"processing","message":"Распознаём"})", true, "", true},
      {R"({"status":"ready","lines":[{"text":" раз "},{"text":""},{"text":"два"}]})", false,
       "раз\nдва", false},
      {R"({"status":"failed","message":null})", false, "", false},
      {R"({})", false, "", false},
  };
  for (const auto& c : cases) {
    const MavuSourceWords words = MavuSourceWords::fromData(json(c.data));
    EXPECT_EQ(words.busy(), c.busy) << c.data;
    EXPECT_EQ(words.text(), QString::fromUtf8(c.text)) << c.data;
    // A null message counts as no message, the same as a missing key.
    EXPECT_EQ(words.message.has_value(), c.message) << c.data;
  }
}
