// The composer's music choice: which tracks are offered and whose they are,
// the search with ё and е alike, the 30-track cap, the empty texts, and the
// choice through the composer from the server's library.
#include <QJsonArray>
#include <QSignalSpy>

#include "feed/feed_test_services.h"
#include "operations_fixture.h"
#include "services/feed/feed_news_composer_state.h"
#include "services/feed/mavu_news_music_picker_state.h"
#include "services/music/mavu_music_library.h"

namespace {

// Feeds small catalogues to MavuNewsMusicPickerState directly, then goes through the composer,
// whose chooseMusic() loads the library from the gateway and passes a picker to a callback that
// plays the sheet. The callback returns the chosen tracks, or nothing when the sheet is dismissed.
// A track built here uses its id as title unless one is given, and it is offered only if its flags
// say it is owned or published.
MavuTrackRecord pickerTrack(const QString& id, QJsonObject extra = {}) {
  extra.insert(QStringLiteral("id"), id);
  if (!extra.contains(QLatin1String("title"))) extra.insert(QStringLiteral("title"), id);
  return MavuTrackRecord(extra);
}

// An id that is not text comes out as an empty string, so such a track would show up in a
// comparison.
QStringList trackIds(const QList<MavuTrackRecord>& tracks) {
  QStringList out;
  for (const MavuTrackRecord& t : tracks) out.append(t.map().value("id").toString());
  return out;
}

const QJsonObject kOwn{{"is_owner", true}};
const QJsonObject kPublished{{"published", true}};

// Takes its argument by value, so the coroutine owns it even when the caller passes a temporary.
QCoro::Task<std::optional<QList<MavuTrackRecord>>> answer(
    std::optional<QList<MavuTrackRecord>> chosen) {
  co_return chosen;
}

}  // namespace

// Track 1 is mine because it is owned, track 5 because its id is among the saved ones; track 2 is
// only published and so appears just in the full list.
TEST(NewsMusicPicker, OffersOwnAndPublishedTracksAndMineByTheSavedIds) {
  const QList<MavuTrackRecord> catalogue = {
      pickerTrack("1", kOwn),
      pickerTrack("2", kPublished),
      pickerTrack("3"),                                             // neither own nor published
      MavuTrackRecord(QJsonObject{{"id", 4}, {"is_owner", true}}),  // an id that is no text
      pickerTrack("5", kPublished),
  };
  // The earlier choice is 5, 3, 1. Track 3 is not offered, which leaves 5, 1.
  MavuNewsMusicPickerState picker(catalogue, {"5"},
                                  {pickerTrack("5"), pickerTrack("3"), pickerTrack("1")});
  EXPECT_EQ(trackIds(picker.candidates()), (QStringList{"1", "2", "5"}));
  EXPECT_EQ(trackIds(picker.mine()), (QStringList{"1", "5"}));
  // Chosen before, still offered: ticked in their order; gone ones dropped.
  EXPECT_EQ(picker.selection(), (QStringList{"5", "1"}));
  EXPECT_TRUE(picker.showMine());
  EXPECT_EQ(trackIds(picker.visible()), (QStringList{"1", "5"}));
  picker.setShowMine(false);
  EXPECT_EQ(trackIds(picker.visible()), (QStringList{"1", "2", "5"}));
  // From 5, 1 the first toggle gives 5, 1, 2 and the second takes 5 out again, leaving 1, 2.
  picker.toggle("2");
  picker.toggle("5");
  EXPECT_EQ(trackIds(picker.result()), (QStringList{"1", "2"}));
  EXPECT_EQ(picker.addLabel(), QStringLiteral("Добавить · 2/30"));
  picker.toggle("3");
  EXPECT_EQ(picker.selection(), (QStringList{"1", "2"})) << "only candidates are ticked";
}

TEST(NewsMusicPicker, SearchReadsYoAsYeAndLooksAtArtistAndAlbum) {
  const QList<MavuTrackRecord> catalogue = {
      pickerTrack("1", QJsonObject{{"is_owner", true}, {"title", "Ёлка зимой"}}),
      pickerTrack("2", QJsonObject{{"is_owner", true}, {"title", "Другая"}, {"artist", "Елена"}}),
      pickerTrack("3", QJsonObject{{"is_owner", true}, {"title", "Третья"}, {"album", "Лето"}}),
  };
  MavuNewsMusicPickerState picker(catalogue, {}, {});
  // Queries are trimmed and compared without case. A lone "е" finds all three: through "Ёлка",
  // through the artist "Елена" and through "Третья".
  const struct {
    const char* query;
    QStringList found;
  } cases[] = {
      {"  ЕЛКА ", {"1"}},     {"ёлена", {"2"}},      {"лето", {"3"}},
      {"е", {"1", "2", "3"}}, {"", {"1", "2", "3"}}, {"нет такого", {}},
  };
  for (const auto& c : cases) {
    picker.setQuery(QString::fromUtf8(c.query));
    EXPECT_EQ(trackIds(picker.visible()), c.found) << c.query;
  }
  // The last query matched nothing, so the text speaks of the search and not of an empty library.
  EXPECT_EQ(picker.emptyText(), QStringLiteral("Треки не найдены."));
}

TEST(NewsMusicPicker, ThirtyTickedDisableTheRestAndNoOwnTracksOfferAll) {
  QList<MavuTrackRecord> catalogue;
  // All 31 are published but none is owned or saved, so the list of one's own is empty while the
  // full one is not.
  for (int i = 1; i <= 31; ++i) catalogue.append(pickerTrack(QString::number(i), kPublished));
  MavuNewsMusicPickerState picker(catalogue, {}, {});
  EXPECT_TRUE(picker.mine().isEmpty());
  EXPECT_TRUE(picker.offersShowAll());
  EXPECT_EQ(picker.emptyText(),
            QStringLiteral("Здесь будут ваши загрузки и треки, добавленные кнопкой «+»."));
  picker.setShowMine(false);
  EXPECT_TRUE(picker.emptyText().isEmpty());
  for (int i = 1; i <= 30; ++i) picker.toggle(QString::number(i));
  EXPECT_FALSE(picker.canToggle("31"));
  picker.toggle("31");
  EXPECT_EQ(picker.selection().size(), 30);
  // At the cap a ticked track can still be unticked. Taking out 4 leaves 29, which makes room for
  // 31.
  EXPECT_TRUE(picker.canToggle("4"));
  picker.toggle("4");
  EXPECT_TRUE(picker.canToggle("31"));
  picker.toggle("31");
  EXPECT_EQ(picker.selection().last(), QStringLiteral("31"));
}

class NewsMusicChoice : public OperationsFixture {
 protected:
  void SetUp() override { signInDemo(); }
  // The answer serves one request, so every chooseMusic() needs its own call to this before it.
  void library(const QJsonArray& tracks, const QJsonValue& playlists = QJsonArray()) {
    answerDataOnce(QStringLiteral("mavu/music/library"),
                   QJsonObject{{"tracks", tracks}, {"playlists", playlists}});
  }
};

TEST_F(NewsMusicChoice, TheComposerTakesTheSheetsTracksAndKeepsThemWhenDismissed) {
  FeedNewsComposerState composer(mavuTestComposerOperations(api()));
  library(QJsonArray{pickerTrack("7", kOwn).map(), pickerTrack("8", kPublished).map()});
  QStringList offered;
  // Track 8 is ticked before 7, and the composer keeps that order rather than the library's.
  mavuWait(composer.chooseMusic(nullptr, [&](MavuNewsMusicPickerState& picker) {
    offered = trackIds(picker.candidates());
    picker.toggle("8");
    picker.toggle("7");
    return answer(picker.result());
  }));
  EXPECT_EQ(offered, (QStringList{"7", "8"}));
  EXPECT_EQ(trackIds(composer.musicTracks()), (QStringList{"8", "7"}));
  EXPECT_FALSE(composer.isLoadingMusic());

  // Dismissed: nothing changes.
  library(QJsonArray{pickerTrack("7", kOwn).map(), pickerTrack("8", kPublished).map()});
  mavuWait(composer.chooseMusic(nullptr,
                                [](MavuNewsMusicPickerState&) { return answer(std::nullopt); }));
  EXPECT_EQ(trackIds(composer.musicTracks()), (QStringList{"8", "7"}));

  // Nothing of one's own or published: the error card, no sheet.
  library(QJsonArray{pickerTrack("9").map()});
  // Track 9 has neither flag, so there is no candidate and the callback must not run.
  bool shown = false;
  mavuWait(composer.chooseMusic(nullptr, [&](MavuNewsMusicPickerState&) {
    shown = true;
    return answer(std::nullopt);
  }));
  EXPECT_FALSE(shown);
  EXPECT_EQ(composer.error(), QStringLiteral("Сначала добавьте песни в раздел «Музыка»"));
  // The error leaves the earlier choice in place.
  EXPECT_EQ(trackIds(composer.musicTracks()), (QStringList{"8", "7"}));
}
