// Display title, studio test and time format of music track records.
#include <QJsonObject>

#include <gtest/gtest.h>

#include "services/music/mavu_track_record.h"

using namespace std::chrono_literals;

TEST(MusicTrackRecord, DisplayTitleFallsBackToTheFileName) {
  const struct {
    QJsonObject record;
    QString title;
  } cases[] = {
      {{{"title", "  "}, {"name", "Evening_walk.MP3"}}, "Evening walk"},
      {{}, "Без названия"},
      {{{"name", ""}}, ""},
      {{{"name", "song.mp3.mp3"}}, "song.mp3"},
      {{{"title", " Дорога "}, {"name", "x.mp3"}}, "Дорога"},
      {{{"title", 42}}, "42"},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(MavuTrackRecord::titleOf(&row.record), row.title) << row.title.toStdString();
  }
  EXPECT_EQ(MavuTrackRecord::titleOf(nullptr), QString());
}

TEST(MusicTrackRecord, StudioTestTakesTheFirstRuleThatApplies) {
  const struct {
    QJsonObject record;
    bool studio;
  } cases[] = {
      {{{"studio", false}, {"metadata_source", "mavu-ai"}}, false},
      {{{"metadata_source", "mavu-ai"}}, true},
      {{{"artist", "MAVU AI"}, {"offline_only", true}}, true},
      {{{"artist", "MAVU AI"}, {"album", "ИИ-студия"}}, true},
      {{{"artist", "MAVU AI"}}, false},
      {{{"artist", "Другой"}, {"album", "ИИ-студия"}}, false},
  };
  for (const auto& row : cases) EXPECT_EQ(MavuTrackRecord::isStudioTrack(row.record), row.studio);
}

TEST(MusicTrackRecord, OnlyMp3WithTextIdsReachThePlayer) {
  EXPECT_TRUE(MavuTrackRecord(QJsonObject{{"id", "a"}, {"mime", "audio/mpeg"}}).isPlayerTrack());
  EXPECT_FALSE(MavuTrackRecord(QJsonObject{{"id", 7}, {"mime", "audio/mpeg"}}).isPlayerTrack());
  EXPECT_FALSE(MavuTrackRecord(QJsonObject{{"id", "a"}, {"mime", "audio/mp4"}}).isPlayerTrack());
  EXPECT_EQ(MavuTrackRecord(QJsonObject{{"duration", " 181.5 "}}).durationSeconds(), 181.5);
  EXPECT_FALSE(MavuTrackRecord(QJsonObject{{"size", "12"}}).size().has_value());
}

TEST(MusicTrackRecord, TimeIsMinutesAndSeconds) {
  EXPECT_EQ(mavuMusicTime(0ms), "0:00");
  EXPECT_EQ(mavuMusicTime(59900ms), "0:59");
  EXPECT_EQ(mavuMusicTime(61s), "1:01");
  EXPECT_EQ(mavuMusicTime(3h + 2min), "182:00");
  EXPECT_EQ(mavuMusicTime(75min + 3s), "75:03");
  EXPECT_EQ(mavuMusicTime(-5s), "0:00");
}
