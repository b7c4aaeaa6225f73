// The tour's and the pet game's rules without a window: stored keys, the
// spoken command parser, the pet's numbers and its store, the spark game.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QTimeZone>

#include <gtest/gtest.h>

#include "appearance/qstring_printer.h"
#include "gateway/mavu_test_wait.h"
#include "services/preferences/mavu_preferences.h"
#include "services/tour/mavu_pet_progress.h"
#include "services/tour/mavu_pet_store.h"
#include "services/tour/mavu_spark_game_state.h"
#include "services/tour/mavu_tour_step.h"
#include "services/tour/mavu_tour_voice_command.h"
#include "support/test_paths.h"

namespace {

using std::chrono::milliseconds;

// A text ending in "Z" is read as UTC, so these times do not depend on the machine's time zone.
QDateTime at(const char* text) {
  return QDateTime::fromString(QString::fromUtf8(text), Qt::ISODate);
}

MavuPetProgress progress(int food, int energy, int mood, int experience = 0, int record = 0,
                         qint64 updatedAt = 0) {
  MavuPetProgress p;
  p.food = food;
  p.energy = energy;
  p.mood = mood;
  p.experience = experience;
  p.record = record;
  p.updatedAt = updatedAt;
  return p;
}

}  // namespace

TEST(TourKeys, ResumeStepFromTheSettingsFile) {
  // The file gives every value back as text; only exact integers and "true" count.
  struct Case {
    // An invalid QVariant, written {} below, means that the key is not stored at all.
    QVariant progress;
    QVariant seen;
    std::optional<MavuTourStep> expected;
  };
  // A usable progress value wins over the seen flag, as the last case shows: "2" with "true"
  // resumes at chats. Without progress, seen "true" means no tour, while "1" does not count as
  // true. Numbers outside the steps, such as "9" and "-5", fall back to welcome; only "-1" means
  // finished.
  const Case cases[] = {
      {{}, {}, MavuTourStep::welcome},      {"4", {}, MavuTourStep::cinema},
      {4, {}, MavuTourStep::cinema},        {"9", {}, MavuTourStep::welcome},
      {"-5", {}, MavuTourStep::welcome},    {"-1", {}, std::nullopt},
      {"", {}, MavuTourStep::welcome},      {" 3", {}, MavuTourStep::welcome},
      {"3.0", {}, MavuTourStep::welcome},   {"abc", {}, MavuTourStep::welcome},
      {{}, "true", std::nullopt},           {{}, true, std::nullopt},
      {{}, "false", MavuTourStep::welcome}, {{}, "1", MavuTourStep::welcome},
      {"2", "true", MavuTourStep::chats},
  };
  MavuPreferences::useFileForTesting(mavu::test::scratchDir() + "/keys.ini");
  for (const Case& c : cases) {
    // Both keys go before each case; otherwise a case without a value would read the one left by
    // the case before.
    MavuPreferences::remove("mavu_tour_progress_v1");
    MavuPreferences::remove("mavu_tour_seen_v1");
    if (c.progress.isValid()) MavuPreferences::setValue("mavu_tour_progress_v1", c.progress);
    if (c.seen.isValid()) MavuPreferences::setValue("mavu_tour_seen_v1", c.seen);
    // Written out first, because the store opened next knows only what is in the file.
    MavuPreferences::flush();
    // Read back through a fresh store on the same file.
    MavuPreferences::useFileForTesting(mavu::test::scratchDir() + "/keys.ini");
    EXPECT_EQ(mavuTourResumeStep(MavuPreferences::value("mavu_tour_progress_v1"),
                                 MavuPreferences::value("mavu_tour_seen_v1")),
              c.expected)
        << c.progress.toString().toStdString() << " / " << c.seen.toString().toStdString();
  }
}

TEST(TourSteps, EachTabHasOneStepAndControl) {
  // Tabs 0 to 5 belong to steps 1 to 6, since index 0 is the welcome step, which has no tab. The
  // controls are numbered like the tabs, so their enumerators must keep that order.
  for (int tab = 0; tab < 6; ++tab) {
    const std::optional<MavuTourStep> step = mavuTourStepOfTab(tab);
    ASSERT_TRUE(step);
    EXPECT_EQ(mavuTourIndex(*step), tab + 1);
    EXPECT_EQ(static_cast<int>(*mavuTourStepInfo(*step).control), tab);
  }
  EXPECT_FALSE(mavuTourStepInfo(MavuTourStep::welcome).tab);
  EXPECT_FALSE(mavuTourStepAt(7));
  EXPECT_FALSE(mavuTourStepAt(-1));
}

TEST(TourVoiceCommand, WholePhrasesOnly) {
  using C = MavuTourVoiceCommand;
  // Case, punctuation, extra spaces, the name and polite words do not matter; what remains must be
  // a whole known phrase. "Маву, дальше, пожалуйста!" comes down to "дальше" and gives next, but
  // "дальше дальше" and "Всё готово" give nothing. The name is dropped only as a word of its own,
  // so "mavuназад" is no command.
  const std::pair<const char*, std::optional<C>> cases[] = {
      {"Маву, дальше, пожалуйста!", C::next},
      {"ДАЛЬШЕ.", C::next},
      {"дальше дальше", std::nullopt},
      {"покажи", std::nullopt},
      {"Покажи кнопку", C::locate},
      {"  следующий   шаг ", C::next},
      {"Mavu назад", C::back},
      {"mavuназад", std::nullopt},
      {"Всё готово", std::nullopt},
      {"готово", C::finish},
      {"ещё раз", std::nullopt},
      {"Открой музыку", C::music},
      {"как дела?", C::chat},
      {"Большое спасибо, мауву", C::thanks},
      {"чем ты можешь помочь", C::help},
      {"открой друзей", C::friends},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(parseMavuTourVoiceCommand(QString::fromUtf8(text)), expected) << text;
}

TEST(PetProgress, DecayOnWholeHours) {
  const QDateTime saved = at("2026-03-10T08:00:00Z");
  const MavuPetProgress start = MavuPetProgress::initial(saved);
  struct Case {
    qint64 afterMinutes;
    int food, energy, mood;
    qint64 updatedAfterMinutes;
  };
  // Each whole hour takes 3 food, 2 energy and 1 mood. From 64, 72 and 68, five hours leave 64 -
  // 15 = 49, 72 - 10 = 62 and 68 - 5 = 63. After 100 hours all three stop at 0.
  const Case cases[] = {
      {340, 49, 62, 63, 300},  // 5 h 40 min: five hours applied
      {59, 64, 72, 68, 0},     // less than an hour: unchanged
      {-180, 64, 72, 68, 0},   // a clock set back decays nothing
      {60 * 100, 0, 0, 0, 60 * 100},
  };
  for (const Case& c : cases) {
    const MavuPetProgress p = start.at(saved.addSecs(c.afterMinutes * 60));
    EXPECT_EQ(p.food, c.food) << c.afterMinutes;
    EXPECT_EQ(p.energy, c.energy) << c.afterMinutes;
    EXPECT_EQ(p.mood, c.mood) << c.afterMinutes;
    // updatedAt moves on by the applied hours only, not to the present: after 340 minutes it
    // stands at 300, so the other 40 still count next time.
    EXPECT_EQ(p.updatedAt, saved.addSecs(c.updatedAfterMinutes * 60).toMSecsSinceEpoch());
  }
  // Twenty minutes later the carried 40 minutes make one more hour.
  const MavuPetProgress first = start.at(saved.addSecs(340 * 60));
  // Taken from first, not from start: 360 - 300 = 60 minutes make one hour, and food goes from 49
  // to 46. Had updatedAt jumped to 340, only 20 minutes would have passed and nothing would decay.
  const MavuPetProgress second = first.at(saved.addSecs(360 * 60));
  EXPECT_EQ(second.food, 46);
  EXPECT_EQ(second.updatedAt, saved.addSecs(6 * 3600).toMSecsSinceEpoch());
}

TEST(PetProgress, DaylightSavingChangeGainsNoHour) {
  // Under TZ=Europe/Berlin the clocks go forward on 2026-03-29 at 02:00: from
  // 01:30 to 04:30 on the wall is two real hours, and back on 2026-10-25 at
  // 03:00: from 01:30 to 03:30 is three.
  ASSERT_EQ(QTimeZone::systemTimeZoneId(), QByteArray("Europe/Berlin"));
  // Local times. Both ends lie outside the hour that is skipped in spring or repeated in autumn,
  // so each names exactly one instant.
  const QDateTime before(QDate(2026, 3, 29), QTime(1, 30));
  const QDateTime after(QDate(2026, 3, 29), QTime(4, 30));
  ASSERT_EQ(before.secsTo(after), 2 * 3600);
  const MavuPetProgress p = MavuPetProgress::initial(before).at(after);
  // Two real hours cost 2 * 3 = 6 food; counting by the wall clock would take three hours, 9 food.
  EXPECT_EQ(p.food, 64 - 6);
  EXPECT_EQ(p.mood, 68 - 2);
  const QDateTime autumnBefore(QDate(2026, 10, 25), QTime(1, 30));
  const QDateTime autumnAfter(QDate(2026, 10, 25), QTime(3, 30));
  ASSERT_EQ(autumnBefore.secsTo(autumnAfter), 3 * 3600);
  // Here the wall clock shows two hours but three have passed, so mood loses 3.
  EXPECT_EQ(MavuPetProgress::initial(autumnBefore).at(autumnAfter).mood, 68 - 3);
}

TEST(PetProgress, CareAndPlay) {
  struct Case {
    const char* what;
    MavuPetProgress before;
    std::function<MavuPetProgress(const MavuPetProgress&)> act;
    MavuPetProgress after;
  };
  // Care stops at 100 and pays experience only if it changed something: feeding at 90 earns 8, at
  // 100 nothing. A game result of 12 counts as 8 sparks, so the record becomes 8 and experience
  // grows by 8 * 3 = 24; two sparks give 6. A round costs 5 energy, never going below 0, and a
  // result of zero or less changes nothing.
  const Case cases[] = {
      {"feed at 90", progress(90, 50, 50), [](auto& p) { return p.care(MavuPetCare::feed); },
       progress(100, 50, 50, 8)},
      {"feed at 100", progress(100, 50, 50), [](auto& p) { return p.care(MavuPetCare::feed); },
       progress(100, 50, 50)},
      {"charge", progress(50, 20, 50), [](auto& p) { return p.care(MavuPetCare::charge); },
       progress(50, 52, 50, 8)},
      {"pet at 98", progress(50, 50, 98), [](auto& p) { return p.care(MavuPetCare::pet); },
       progress(50, 50, 100, 2)},
      {"play 0", progress(50, 50, 50), [](auto& p) { return p.play(0); }, progress(50, 50, 50)},
      {"play -3", progress(50, 50, 50), [](auto& p) { return p.play(-3); }, progress(50, 50, 50)},
      {"play 12", progress(50, 50, 50, 0, 3), [](auto& p) { return p.play(12); },
       progress(50, 45, 74, 24, 8)},
      {"play 2 keeps a record", progress(50, 3, 99, 0, 5), [](auto& p) { return p.play(2); },
       progress(50, 0, 100, 6, 5)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.act(c.before), c.after) << c.what;
  // 58 + 8 = 66 experience reaches level 2.
  EXPECT_EQ(progress(0, 0, 0, 58).care(MavuPetCare::feed).level(), 2);
}

TEST(PetProgress, FromJson) {
  const QDateTime now = at("2026-05-01T12:00:00Z");
  const qint64 nowMs = now.toMSecsSinceEpoch();
  struct Case {
    const char* json;
    MavuPetProgress expected;
  };
  // Numbers are clamped: 250 food becomes 100, -4 energy 0, a record of 99 becomes 8 and
  // experience stops at 1000000000, even from a number too large for 32 bits. A missing field or
  // one of the wrong type takes a new robot's value; the string "64" is not parsed, so energy is
  // 72.
  const Case cases[] = {
      {R"({"food":10,"energy":20,"mood":30,"experience":40,"record":5,"updatedAt":%1})",
       progress(10, 20, 30, 40, 5, nowMs)},
      {R"({"food":250,"energy":-4,"mood":68,"updatedAt":%1})", progress(100, 0, 68, 0, 0, nowMs)},
      {R"({"food":64.5,"energy":"64","mood":true,"updatedAt":%1})",
       progress(64, 72, 68, 0, 0, nowMs)},
      {R"({"record":99,"experience":5000000000,"updatedAt":%1})",
       progress(64, 72, 68, 1000000000, 8, nowMs)},
      // A stored time in the future counts as now; none at all too.
      {R"({"food":50,"updatedAt":99999999999999})", progress(50, 72, 68, 0, 0, nowMs)},
      {R"({"food":50,"updatedAt":"soon"})", progress(50, 72, 68, 0, 0, nowMs)},
  };
  for (const Case& c : cases) {
    // %1 becomes the present time, so no decay mixes into the expected numbers. The last two texts
    // have no %1 and stay as they are.
    const QString text = QString::fromUtf8(c.json).arg(nowMs);
    const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
    EXPECT_EQ(MavuPetProgress::fromJson(object, now), c.expected) << c.json;
  }
  const MavuPetProgress saved = progress(1, 2, 3, 4, 5, nowMs);
  EXPECT_EQ(MavuPetProgress::fromJson(saved.toJson(), now), saved);
}

class PetStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    _folder = mavu::test::scratchDir() + "/pet-" + QString::number(++_count);
    QDir().mkpath(_folder);
    usePreferences(_folder + "/prefs.ini");
  }
  // Calling it again with the same path drops the values in memory, so that the next read comes
  // from the file.
  void usePreferences(const QString& path) {
    _path = path;
    MavuPreferences::useFileForTesting(path);
  }
  MavuPetStore store() {
    // The clock reads _now at each call, so a test that changes _now also moves the time of stores
    // already made.
    return MavuPetStore([this] { return _now; });
  }

  // Static because each test gets a new fixture object; the growing number keeps their folders
  // apart.
  static inline int _count = 0;
  QString _folder;
  QString _path;
  QDateTime _now = QDateTime::fromString(QStringLiteral("2026-05-01T12:00:00Z"), Qt::ISODate);
};

TEST_F(PetStoreTest, ReadsBackThroughAFreshStore) {
  MavuPetProgress p = progress(30, 40, 50, 70, 6, _now.toMSecsSinceEpoch());
  MavuPetStore first = store();
  mavuWait(first.save(p));
  usePreferences(_path);
  // Two hours and one minute count as two hours: food 30 - 6 = 24, energy 40 - 4 = 36, mood 50 - 2
  // = 48. Experience and record do not decay.
  _now = _now.addSecs(2 * 3600 + 60);
  MavuPetStore second = store();
  const MavuPetProgress loaded = mavuWait(second.load());
  EXPECT_EQ(loaded.food, 24);
  EXPECT_EQ(loaded.energy, 36);
  EXPECT_EQ(loaded.mood, 48);
  EXPECT_EQ(loaded.experience, 70);
  EXPECT_EQ(loaded.record, 6);
  // Exactly the stored form: JSON integers, updatedAt in milliseconds.
  const QJsonObject stored =
      QJsonDocument::fromJson(MavuPreferences::value("mavu_pet_game_v1").toString().toUtf8())
          .object();
  EXPECT_EQ(stored.keys(),
            (QStringList{"energy", "experience", "food", "mood", "record", "updatedAt"}));
  // Still the time that was saved: loading returns the decayed numbers without writing them back.
  EXPECT_EQ(stored.value("updatedAt").toVariant().toLongLong(), p.updatedAt);
}

TEST_F(PetStoreTest, DamagedValuesStartANewRobot) {
  // "[1,2]" is valid JSON but not an object, so it counts as damaged just like text that does not
  // parse.
  for (const char* damaged : {"not json", "[1,2]", "42", ""}) {
    MavuPreferences::setValue("mavu_pet_game_v1", QString::fromUtf8(damaged));
    MavuPetStore pets = store();
    EXPECT_EQ(mavuWait(pets.load()), MavuPetProgress::initial(_now)) << damaged;
  }
}

TEST_F(PetStoreTest, SavesInOrderWhenTheFirstFails) {
  // A settings folder that is a plain file cannot be written, even as root.
  QFile plain(_folder + "/blocked");
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  usePreferences(_folder + "/blocked/prefs.ini");
  MavuPetStore pets = store();
  // Not awaited yet, so that the second save is asked for before the first one's result is known.
  auto first = pets.save(progress(1, 1, 1));
  usePreferences(_folder + "/prefs.ini");
  auto second = pets.save(progress(2, 2, 2, 0, 0, _now.toMSecsSinceEpoch()));
  // The failure reaches the caller of the first save alone; the second must still run and succeed.
  EXPECT_THROW(mavuWait(first), std::logic_error);
  EXPECT_NO_THROW(mavuWait(second));
  // Opened afresh, so that the 2 has to come from the file.
  usePreferences(_folder + "/prefs.ini");
  EXPECT_EQ(mavuWait(pets.load()).food, 2);
}

namespace {

// A stepped clock and a scripted random source.
struct SparkFixture {
  // Time passes only when a test adds to this. It and draws are declared before state, whose
  // callbacks read them through this, so the fixture must not be copied or moved.
  milliseconds now{1000};
  QList<int> draws;
  MavuSparkGameState state{[this] { return now; },
                           [this](int bound) {
                             // With the script used up, each draw is 0, so tests that do not care
                             // about the cell set no draws.
                             const int value = draws.isEmpty() ? 0 : draws.takeFirst();
                             EXPECT_LT(value, bound);
                             return value;
                           }};
};

}  // namespace

TEST(SparkGame, UnlitTapChangesNothing) {
  SparkFixture f;
  f.draws = {4};
  f.state.start();
  ASSERT_EQ(f.state.lit(), 4);
  // A tap on a dark cell neither counts nor moves the spark, and the round goes on.
  f.state.catchSpark(3);
  EXPECT_EQ(f.state.caught(), 0);
  EXPECT_EQ(f.state.lit(), 4);
  EXPECT_TRUE(f.state.ticker().isActive());
}

TEST(SparkGame, NeverTheSameCellTwice) {
  SparkFixture f;
  // One draw for the start and one for each of the six catches.
  f.draws = {8, 0, 7, 3, 0, 7, 5};
  f.state.start();
  for (int i = 0; i < 6; ++i) {
    const int cell = *f.state.lit();
    f.state.catchSpark(cell);
    // ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(f.state.lit());
    EXPECT_NE(*f.state.lit(), cell);
  }
}

TEST(SparkGame, EighthSparkAtTwelveSecondsEndsAtOnce) {
  SparkFixture f;
  f.state.start();
  for (int i = 0; i < 8; ++i) {
    // 8 * 1.5 s = 12 s, well inside the 18 s of a round, so it is the eighth catch that ends it
    // and not the clock.
    f.now += milliseconds(1500);
    f.state.tick();
    // The lit cell is read after the tick, since a tick may move the spark.
    f.state.catchSpark(*f.state.lit());
  }
  EXPECT_TRUE(f.state.finished());
  EXPECT_FALSE(f.state.lit());
  EXPECT_EQ(f.state.caught(), 8);
  EXPECT_FALSE(f.state.ticker().isActive());
}

TEST(SparkGame, TapAfterEighteenSecondsBeforeTheTickIsNotCounted) {
  SparkFixture f;
  f.state.start();
  // 0.2 s are left, and the display rounds up to 1, so a running round does not show 0.
  f.now += milliseconds(17800);
  f.state.tick();
  EXPECT_EQ(f.state.secondsLeft(), 1);
  f.state.catchSpark(*f.state.lit());
  EXPECT_EQ(f.state.caught(), 1);
  f.now += milliseconds(300);  // 18.1 s: the tick has not come yet
  // No tick has ended the round yet, so a cell is still lit; the tap itself must compare the clock
  // with the 18 s and close the round without counting.
  f.state.catchSpark(*f.state.lit());
  EXPECT_TRUE(f.state.finished());
  EXPECT_EQ(f.state.caught(), 1);
  f.state.start();  // a finished round does not start again
  EXPECT_FALSE(f.state.lit());
}

TEST(SparkGame, SecondsCountDownOnTicks) {
  SparkFixture f;
  f.state.start();
  QList<int> shown;
  // 95 steps of 200 ms are 19 s, one second more than the round, so the end is surely passed.
  for (int step = 0; step < 95; ++step) {
    f.now += milliseconds(200);
    f.state.tick();
    // Only changes are kept, and the value after the end is left out, so the list must hold each
    // second from 18 to 1 once, with no gap. The first tick, with 17.8 s left, shows 18.
    if (!f.state.finished() && (shown.isEmpty() || shown.last() != f.state.secondsLeft()))
      shown << f.state.secondsLeft();
  }
  QList<int> countdown;
  for (int left = 18; left >= 1; --left) countdown << left;
  EXPECT_EQ(shown, countdown);
  EXPECT_TRUE(f.state.finished());
  EXPECT_EQ(f.state.caught(), 0);
}
