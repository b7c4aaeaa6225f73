// Display title, studio test and time format of music track records.
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include "services/gateway/mavu_json.h"
#include "services/music/mavu_track_record.h"

using namespace std::chrono_literals;

// The title rules run in order. A title that is blank after trimming gives way to the file name,
// which loses one extension in either letter case and has its underscores turned into spaces, so
// "song.mp3.mp3" keeps "song.mp3". The placeholder needs a record without either key: a name that
// is present but empty gives an empty title.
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
  // A null record pointer is accepted. QString() compares equal to an empty string, so this does
  // not tell a null result from an empty one.
  EXPECT_EQ(MavuTrackRecord::titleOf(nullptr), QString());
}

// An explicit studio flag wins even against a matching metadata source. Without the flag the
// source "mavu-ai" is enough by itself, while the artist "MAVU AI" needs a second sign, either
// offline_only or the studio album. That album under another artist does not count.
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
  // The numeric id fails although id() would read it as the text "7", so this check depends on the
  // kind of the stored value.
  EXPECT_FALSE(MavuTrackRecord(QJsonObject{{"id", 7}, {"mime", "audio/mpeg"}}).isPlayerTrack());
  EXPECT_FALSE(MavuTrackRecord(QJsonObject{{"id", "a"}, {"mime", "audio/mp4"}}).isPlayerTrack());
  // Padded text is accepted for a duration. 181.5 is exact in binary, so plain equality is enough.
  EXPECT_EQ(MavuTrackRecord(QJsonObject{{"duration", " 181.5 "}}).durationSeconds(), 181.5);
  // Unlike the duration, a size given as text is not parsed and counts as absent.
  EXPECT_FALSE(MavuTrackRecord(QJsonObject{{"size", "12"}}).size().has_value());
}

// Parts of a second are cut off, not rounded: 59900 ms stays at 0:59. Minutes never roll over into
// hours, so 3 h 2 min is 3 * 60 + 2 = 182 minutes, and a negative time is shown as zero.
TEST(MusicTrackRecord, TimeIsMinutesAndSeconds) {
  EXPECT_EQ(mavuMusicTime(0ms), "0:00");
  EXPECT_EQ(mavuMusicTime(59900ms), "0:59");
  EXPECT_EQ(mavuMusicTime(61s), "1:01");
  EXPECT_EQ(mavuMusicTime(3h + 2min), "182:00");
  EXPECT_EQ(mavuMusicTime(75min + 3s), "75:03");
  EXPECT_EQ(mavuMusicTime(-5s), "0:00");
}

// Each getter read from one key that is missing, null, a number, blank, of the
// wrong kind or a usable text.
TEST(MusicTrackRecord, FieldsReadByTheirOwnRule) {
  // Undefined stands for a key that is not in the record at all, which some getters treat
  // differently from a stored null.
  const QJsonValue missing = QJsonValue::Undefined;
  const QJsonValue null = QJsonValue::Null;
  const QJsonValue number = 1984;
  const QJsonValue blank = "  ";
  const QJsonValue list = QJsonArray{"x"};
  const QJsonValue map = QJsonObject{{"x", 1}};
  const QJsonValue truth = true;
  const QJsonValue text = " Кино ";
  // Builds a record with a single key, so that no other field can influence the getter under test.
  const auto with = [](const char* key, const QJsonValue& value) {
    QJsonObject record;
    if (!value.isUndefined()) record.insert(QLatin1String(key), value);
    return MavuTrackRecord(record);
  };

  // The trimmed text forms: numbers and booleans as text, other kinds empty.
  const struct {
    QJsonValue value;
    const char* trimmed;
  } texts[] = {
      {missing, ""}, {null, ""},      {number, "1984"}, {blank, ""},  {list, ""},
      {map, ""},     {truth, "true"}, {text, "Кино"},   {1.5, "1.5"},
  };
  for (const auto& row : texts) {
    SCOPED_TRACE(row.trimmed);
    // The expected texts are UTF-8 bytes, some of them Cyrillic, and are decoded once for the four
    // getters that share this rule.
    const QString want = QString::fromUtf8(row.trimmed);
    EXPECT_EQ(with("title", row.value).trimmedTitle(), want);
    EXPECT_EQ(with("artist", row.value).trimmedArtist(), want);
    EXPECT_EQ(with("album", row.value).trimmedAlbum(), want);
    EXPECT_EQ(with("album_artist", row.value).trimmedAlbumArtist(), want);
  }

  // A whole number written as a real reads as written, not as the real the
  // decoder keeps it as.
  const MavuTrackRecord decoded(decodeMavuJsonNow(R"({"album": 12.0})").toObject());
  EXPECT_EQ(decoded.trimmedAlbum(), "12.0");

  // The stored text: only a text, blank or not, and untrimmed.
  const struct {
    QJsonValue value;
    std::optional<QString> stored;
  } stored[] = {
      {missing, std::nullopt}, {null, std::nullopt}, {number, std::nullopt}, {blank, "  "},
      {list, std::nullopt},    {map, std::nullopt},  {truth, std::nullopt},  {text, " Кино "},
  };
  for (const auto& row : stored) {
    // The trace shows the row's value as text, so rows whose value has no text form look alike in
    // a failure.
    SCOPED_TRACE(mavuValueText(row.value).toStdString());
    EXPECT_EQ(with("title", row.value).titleText(), row.stored);
    EXPECT_EQ(with("artist", row.value).artistText(), row.stored);
    EXPECT_EQ(with("album", row.value).albumText(), row.stored);
    EXPECT_EQ(with("year", row.value).yearText(), row.stored);
    EXPECT_EQ(with("genre", row.value).genreText(), row.stored);
    EXPECT_EQ(with("description", row.value).descriptionText(), row.stored);
  }

  // Presence: a title key counts even when null; an album or cover only when
  // it holds something, an empty text included.
  const struct {
    QJsonValue value;
    bool title;
    bool held;
  } presence[] = {
      {missing, false, false},      {null, true, false}, {number, true, true},
      {QJsonValue(""), true, true}, {list, true, true},
  };
  for (const auto& row : presence) {
    SCOPED_TRACE(mavuValueText(row.value).toStdString());
    // The rules part at null: {"title": null} has a title, while a null album or cover counts as
    // not held.
    EXPECT_EQ(with("title", row.value).hasTitle(), row.title);
    EXPECT_EQ(with("album", row.value).hasAlbum(), row.held);
    EXPECT_EQ(with("cover", row.value).hasCover(), row.held);
  }

  // Flags: only the boolean true counts; the owner flag keeps false apart
  // from anything that is no boolean.
  const struct {
    QJsonValue value;
    std::optional<bool> owner;
    bool verified;
  } flags[] = {
      {missing, std::nullopt, false}, {null, std::nullopt, false}, {1, std::nullopt, false},
      {"true", std::nullopt, false},  {false, false, false},       {true, true, true},
  };
  for (const auto& row : flags) {
    SCOPED_TRACE(mavuValueText(row.value).toStdString());
    EXPECT_EQ(with("is_owner", row.value).ownerFlag(), row.owner);
    // Comparing the optional with true gives false both for an empty optional and for a stored
    // false, so one column covers both getters.
    EXPECT_EQ(with("is_owner", row.value).isOwner(), row.owner == true);
    EXPECT_EQ(with("fingerprint_verified", row.value).isFingerprintVerified(), row.verified);
  }

  // The metadata source: exactly "musicbrainz".
  const struct {
    // Case and surrounding spaces matter here, unlike in the trimmed getters: "MusicBrainz" and "
    // musicbrainz" both fail.
    QJsonValue value;
    bool checked;
  } sources[] = {
      {missing, false},       {null, false},           {number, false},       {blank, false},
      {"MusicBrainz", false}, {" musicbrainz", false}, {"musicbrainz", true},
  };
  for (const auto& row : sources) {
    SCOPED_TRACE(mavuValueText(row.value).toStdString());
    EXPECT_EQ(with("metadata_source", row.value).isMusicBrainzChecked(), row.checked);
  }
}

// Numbers and booleans become their text form, while null and a missing key both give an empty id,
// so a caller cannot tell those two apart by the id.
TEST(MusicTrackRecord, IdsReadAsText) {
  const struct {
    QJsonValue id;
    const char* text;
  } cases[] = {
      {"00ff", "00ff"}, {42, "42"}, {QJsonValue::Null, ""}, {QJsonValue::Undefined, ""},
      {true, "true"},
  };
  for (const auto& row : cases) {
    QJsonObject map;
    if (!row.id.isUndefined()) map.insert("id", row.id);
    EXPECT_EQ(MavuTrackRecord(map).id(), row.text) << row.text;
  }
}
