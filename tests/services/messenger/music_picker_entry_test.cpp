// Which tracks and friends the music pickers offer, read from the service's
// answers.
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include "services/gateway/mavu_json.h"
#include "services/messenger/mavu_music_picker_entry.h"

namespace {

// Feeds hand-built JSON to the picker functions in three stages: the id check on single tracks,
// the list made from a library object, and the list made from friend records. Records that fail a
// rule are left out and the others keep their order, so the checks by index depend on input order.
QJsonObject track(const QString& id, const QString& title, const QString& artist,
                  QJsonObject extra = {}) {
  extra.insert("id", id);
  extra.insert("title", title);
  extra.insert("artist", artist);
  return extra;
}

QStringList entryIds(const QList<MavuMusicPickerEntry>& entries) {
  QStringList out;
  for (const auto& entry : entries) out.append(entry.id);
  return out;
}

}  // namespace

TEST(MusicPickerRules, TracksAndFriendsOffered) {
  const QString a(32, 'a');
  const QString b(32, 'b');
  const struct {
    QJsonObject track;
    std::optional<QString> id;
  } tracks[] = {
      {track(a, "A", "x"), a},
      {track(QString(32, 'A'), "Upper", "x"), std::nullopt},
      {track(a.left(31), "Short", "x"), std::nullopt},
      {track(a, "Offline", "x", {{"offline_only", true}}), std::nullopt},
      {track(a, "Offline text", "x", {{"offline_only", "true"}}), a},
      {QJsonObject{{"id", 12345}}, std::nullopt},
  };
  // An id passes with 32 lower-case characters; upper case, 31 characters or a number give
  // nullopt. Only a JSON true in offline_only blocks a track, so the text "true" does not.
  for (const auto& c : tracks)
    EXPECT_EQ(mavuShareableTrackId(c.track), c.id) << QJsonDocument(c.track).toJson().toStdString();

  // Four items go in and two come out: the studio track and the bare string are dropped.
  const QJsonObject library{
      {"tracks",
       QJsonArray{track(a, "Первый", "Группа"), track(b, "Студия", "MAVU AI", {{"studio", true}}),
                  track(QString(32, 'c'), "", "", {{"file_name", "my_song.mp3"}}),
                  QJsonValue("not a record")}}};
  const QList<MavuMusicPickerEntry> offered = mavuMusicTrackEntries(library);
  // ASSERT stops the test here, since the indexing below needs both entries.
  ASSERT_EQ(offered.size(), 2);
  EXPECT_EQ(offered[0], (MavuMusicPickerEntry{a, "Первый", "Группа"}));
  EXPECT_EQ(offered[1].id, QString(32, 'c'));
  // Qt treats null and empty strings as equal, so either passes.
  EXPECT_EQ(offered[1].subtitle, QString());

  // Ids by the shared rule: up to 12 digits, no leading zero.
  const QList<QJsonObject> friends = {
      {{"user_id", 7}, {"user_firstname", "Анна"}, {"user_lastname", "Смирнова"}},
      {{"user_id", "123456789012"}, {"user_firstname", "  "}, {"user_lastname", "Длинный"}},
      {{"user_id", "1234567890123"}, {"user_firstname", "Слишком"}},
      {{"user_id", "012"}, {"user_firstname", "Ноль"}},
      {{"user_firstname", "Без id"}},
      {{"user_id", 9}, {"user_name", "nina"}, {"user_fullname", "Нина К."}},
  };
  const QList<MavuMusicPickerEntry> people = mavuMusicRecipientEntries(friends);
  EXPECT_EQ(entryIds(people), (QStringList{"7", "123456789012", "9"}));
  EXPECT_EQ(people[0].title, QStringLiteral("Анна Смирнова"));
  // The blank first name must not leave leading spaces.
  EXPECT_EQ(people[1].title, QStringLiteral("Длинный"));
  // Three friends before this one are dropped, so friends[5] becomes people[2].
  EXPECT_EQ(people[2].title, displayName(friends[5]));
  EXPECT_EQ(people[2].subtitle, QStringLiteral("nina"));
}
