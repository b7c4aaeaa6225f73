// The music tab's state without widgets: the search form, the display rules
// and the lists each section, filter and sort give.
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "operations_fixture.h"
#include "screens/music/mavu_music_tab_state.h"
#include "services/music/fake_music_backend.h"
#include "services/music/mavu_music_player.h"
#include "support/test_ids.h"

namespace {

using mavu::test::hexId;

// The extra fields go in last and QJsonObject::insert replaces an existing key, so a test can
// override the defaults as well as add to them.
QJsonObject stateTrack(char c, QJsonObject extra = {}) {
  QJsonObject record{{"id", hexId(c)}, {"mime", "audio/mpeg"}, {"published", true}};
  for (auto it = extra.begin(); it != extra.end(); ++it) record.insert(it.key(), it.value());
  return record;
}

// Shortens each id to its first character, which is the letter given to stateTrack, so expected
// lists can be written as letters in order.
QStringList ids(const QList<MavuTrackEntry>& entries) {
  QStringList out;
  for (const MavuTrackEntry& entry : entries) out.append(entry.track.id().left(1));
  return out;
}

}  // namespace

// The search form is lower case with ё written as е; runs of spaces, dashes, slashes, dots,
// underscores and brackets become one space, and the ends are trimmed. "Ёлка – Live (2020)" thus
// gives "елка live 2020", and text made of separators alone gives an empty string.
TEST(MusicSearchText, NormalisesCaseYoAndSeparators) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"Ёлка – Live (2020)", "елка live 2020"},
      {"  AC/DC  ", "ac dc"},
      {"ac-dc", "ac dc"},
      {"a_b.c\\d—e", "a b c d e"},
      {" . - _ ", ""},
      {"ЁЖИК\tв\nтумане", "ежик в тумане"},
      {"", ""},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(MavuMusicTabState::searchText(QString::fromUtf8(row.in)), QString::fromUtf8(row.out))
        << row.in;
  }
  EXPECT_TRUE(MavuMusicTabState::searchTokens(QStringLiteral(" -- .. ")).isEmpty());
  // A comma is not a separator: it stays attached in "елка,", while the hyphen splits "ac-dc" in
  // two.
  EXPECT_EQ(MavuMusicTabState::searchTokens(QStringLiteral("Ёлка, ac-dc")),
            QStringList({"елка,", "ac", "dc"}));
}

// A record without a title is read from its name: "Кино - Группа_крови.mp3" splits at the dash
// into artist and song, the extension goes and the underscore becomes a space. Numbers are shown
// as text, null and empty values count as absent, and the album artist falls back to the artist
// before the placeholder.
TEST(MusicDisplayRules, FallBackThroughTheDisplayTitle) {
  const struct {
    QJsonObject track;
    const char* song;
    const char* artist;
    const char* album;
    const char* albumArtist;
  } cases[] = {
      {{{"title", " Песня "}, {"artist", " Группа "}, {"album", "Альбом"}},
       "Песня",
       "Группа",
       "Альбом",
       "Группа"},
      {{{"name", "Кино - Группа_крови.mp3"}}, "Группа крови", "Кино", "Без альбома", "Кино"},
      {{{"title", "Просто"}},
       "Просто",
       "Исполнитель не указан",
       "Без альбома",
       "Исполнитель не указан"},
      {{{"title", 1984}, {"artist", "A"}, {"album", 7}, {"album_artist", "Various"}},
       "1984",
       "A",
       "7",
       "Various"},
      {{{"title", QJsonValue::Null}, {"artist", ""}},
       "Без названия",
       "Исполнитель не указан",
       "Без альбома",
       "Исполнитель не указан"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.song);
    const MavuTrackRecord track(row.track);
    EXPECT_EQ(MavuMusicTabState::song(track), QString::fromUtf8(row.song));
    EXPECT_EQ(MavuMusicTabState::artist(track), QString::fromUtf8(row.artist));
    EXPECT_EQ(MavuMusicTabState::album(track), QString::fromUtf8(row.album));
    EXPECT_EQ(MavuMusicTabState::albumArtist(track), QString::fromUtf8(row.albumArtist));
  }
  // The search compares the normalised form on both sides: "ёлка" finds "Елка".
  const MavuTrackRecord tree(QJsonObject{{"title", "Елка"}, {"artist", "AC DC"}});
  EXPECT_TRUE(MavuMusicTabState::matchesTrack(tree, MavuMusicTabState::searchTokens("ёлка ac-dc")));
  // The search also covers the placeholder text: this record has no album, so it is found by the
  // words shown in the album's place.
  EXPECT_TRUE(
      MavuMusicTabState::matchesTrack(tree, MavuMusicTabState::searchTokens("без альбома")));
  // Words are compared by their letters, without word forms: "елки" does not occur in "елка".
  EXPECT_FALSE(MavuMusicTabState::matchesTrack(tree, MavuMusicTabState::searchTokens("ёлки")));
}

// Each test calls start() with its own catalogue before it uses the player or the state, since
// both are null until then. Members are destroyed in reverse order, so the state goes before the
// player it was built on, and the folder goes last.
class MusicTabState : public OperationsFixture {
 protected:
  void start(QList<QJsonObject> catalogue) {
    auto backend = std::make_unique<FakeMusicBackend>();
    MavuMusicPlayerOptions options;
    options.library.folder = folder.path();
    player = std::make_unique<MavuMusicPlayer>(api(), std::move(backend), options);
    // The library finishes loading before the catalogue is cached and before the state is built,
    // so the state begins with the tracks in place.
    wait(player->library().load());
    player->library().cacheCatalog(std::move(catalogue));
    state = std::make_unique<MavuMusicTabState>(*player, MavuMusicSection::forYou);
  }

  QTemporaryDir folder;
  std::unique_ptr<MavuMusicPlayer> player;
  std::unique_ptr<MavuMusicTabState> state;
};

// The tracks a and c are the user's own, b and e belong to others, and d is a studio track that
// none of the expected lists contain.
TEST_F(MusicTabState, SectionsFiltersAndSortsGiveTheirLists) {
  start({
      stateTrack('a', {{"title", "Звезда"}, {"artist", "Кино"}, {"is_owner", true}}),
      stateTrack('b', {{"title", "Ёлка"}, {"artist", "Бах"}}),
      stateTrack('c', {{"title", "апрель"}, {"artist", "Кино"}, {"is_owner", true}}),
      stateTrack('d', {{"title", "Studio"}, {"artist", "MAVU AI"}, {"studio", true}}),
      stateTrack('e', {{"title", "Берёза"}, {"artist", "Ансамбль"}}),
  });
  // Marked in the order e, a, yet the favourites are expected as a, e: without a search they
  // follow the catalogue, not the time of marking.
  player->library().toggleFavorite(hexId('e'));
  player->library().toggleFavorite(hexId('a'));
  // Filter 0 keeps both kinds of tracks, 1 the user's own and 2 those of others. Equal sort keys
  // keep catalogue order: by artist, a and c are both "Кино" and stay in that order. The word "а"
  // occurs in both "береза" and "звезда", so there the title sort applies and e comes first.
  const struct {
    MavuMusicSection section;
    int filter;
    MavuTrackSort sort;
    const char* search;
    QStringList expected;
  } cases[] = {
      // Without words "Для вас" lists the user's own tracks; words widen it.
      {MavuMusicSection::forYou, 0, MavuTrackSort::recent, "", {"a", "c"}},
      {MavuMusicSection::forYou, 0, MavuTrackSort::recent, "елка", {"b"}},
      {MavuMusicSection::forYou, 0, MavuTrackSort::title, "кино", {"c", "a"}},
      {MavuMusicSection::tracks, 0, MavuTrackSort::recent, "", {"a", "b", "c", "e"}},
      {MavuMusicSection::tracks, 1, MavuTrackSort::recent, "", {"a", "c"}},
      {MavuMusicSection::tracks, 2, MavuTrackSort::recent, "", {"b", "e"}},
      // Code-unit order of the normalised song: а < б < е < з.
      {MavuMusicSection::tracks, 0, MavuTrackSort::title, "", {"c", "e", "b", "a"}},
      {MavuMusicSection::tracks, 0, MavuTrackSort::artist, "", {"e", "b", "a", "c"}},
      // Sorting by title changes nothing in the favourites without words.
      {MavuMusicSection::favorites, 0, MavuTrackSort::title, "", {"a", "e"}},
      {MavuMusicSection::favorites, 0, MavuTrackSort::title, "а", {"e", "a"}},
      {MavuMusicSection::offline, 0, MavuTrackSort::recent, "", {}},
      {MavuMusicSection::playlists, 0, MavuTrackSort::recent, "", {"a", "b", "c", "e"}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.search);
    // Packs two values into one number for the failure message; the filter is below 10, so the
    // last digit is the filter and the rest the section.
    SCOPED_TRACE(int(row.section) * 10 + row.filter);
    // The same state serves the whole table, so each row sets sort, search and section anew
    // instead of inheriting them from the row before.
    state->setSort(row.sort);
    state->setSearch(QString::fromUtf8(row.search));
    state->updateSection(row.section, row.filter);
    EXPECT_EQ(ids(state->visible()), row.expected);
  }
  // Smart order: favourites rise, equal scores keep list order.
  state->setSearch({});
  state->setSort(MavuTrackSort::smart);
  state->updateSection(MavuMusicSection::tracks);
  const QStringList smart = ids(state->visible());
  ASSERT_EQ(smart.size(), 4);
  // Compared as a set, because the test fixes which two tracks lead and not which of the two is
  // first.
  EXPECT_EQ(QSet<QString>({smart.at(0), smart.at(1)}), QSet<QString>({"a", "e"}));

  // The four tracks are two own and two of others; the studio track d is left out of the total
  // too.
  const MavuMusicCounts counts = state->counts();
  EXPECT_EQ(counts.all, 4);
  EXPECT_EQ(counts.mine, 2);
  EXPECT_EQ(counts.community, 2);
  EXPECT_EQ(counts.offline, 0);
}

TEST_F(MusicTabState, GroupsRecentAndSectionChanges) {
  start({
      stateTrack('a', {{"title", "1"}, {"artist", "Кино"}, {"album", "Звезда"}}),
      stateTrack('b', {{"title", "2"}, {"artist", "Кино"}, {"album", "Звезда"}, {"cover", "x"}}),
      stateTrack('c', {{"title", "3"}, {"artist", "Алиса"}, {"album", "Звезда"}}),
      stateTrack('d', {{"title", "4"}, {"artist", "кино"}}),
  });
  // Artists are grouped by exact spelling, so "Кино" with a and b and "кино" with d stay apart,
  // which with "Алиса" makes three groups.
  const QList<MavuTrackGroup> artists = state->groups(false);
  ASSERT_EQ(artists.size(), 3);
  EXPECT_EQ(artists.at(0).key, "Алиса");
  EXPECT_EQ(artists.at(1).key, "Кино");
  EXPECT_EQ(artists.at(1).count, 2);
  // The group is represented by b, the track with a cover, although a comes first in the
  // catalogue.
  EXPECT_EQ(artists.at(1).representative.id(), hexId('b'));
  // The same album title by two album artists is two albums.
  const QList<MavuTrackGroup> albums = state->groups(true);
  // "Звезда" by "Кино", "Звезда" by "Алиса", and the group of d, which has no album.
  EXPECT_EQ(albums.size(), 3);
  state->setSearch(QStringLiteral("звезда алиса"));
  EXPECT_EQ(state->groups(true).size(), 1);

  state->updateSection(MavuMusicSection::albums);
  state->setSearch(QStringLiteral("x"));
  // An album's key is its title and its album artist joined by a line break. Opening a group
  // clears the search; otherwise the "x" typed before would still filter the two tracks a and b.
  state->openGroup(QStringLiteral("Звезда\nКино"));
  EXPECT_TRUE(state->search().isEmpty());
  EXPECT_EQ(ids(state->visible()).size(), 2);
  // Created after openGroup(), so the single signal counted below comes from selectSection().
  QSignalSpy chosen(state.get(), &MavuMusicTabState::sectionChosen);
  state->setSearch(QStringLiteral("1"));
  state->setSort(MavuTrackSort::title);
  // Choosing a section closes the open group and sets the filter, but leaves the search and the
  // sort as they were.
  state->selectSection(MavuMusicSection::tracks, 2);
  EXPECT_EQ(chosen.size(), 1);
  EXPECT_FALSE(state->group().has_value());
  EXPECT_EQ(state->trackFilter(), 2);
  EXPECT_EQ(state->search(), "1");
  EXPECT_EQ(state->sort(), MavuTrackSort::title);

  // Recent: newest first, ids without a catalogue entry skipped.
  player->library().markPlayed(hexId('c'));
  player->library().markPlayed(hexId('f'));
  player->library().markPlayed(hexId('a'));
  // Played in the order c, f, a, so newest first is a, f, c, and f drops out because the catalogue
  // has no such track.
  EXPECT_EQ(ids(state->recent()), QStringList({"a", "c"}));
}

// Under the home's music bar only tracks, artists and albums keep their
// chips, and offline trades its filter row for its own header.
TEST_F(MusicTabState, TheBottomBarLeavesFewerChips) {
  start({stateTrack('a', {{"title", "1"}})});
  using S = MavuMusicSection;
  // Offline has no chip in either list; without the bar it shows the filter row, and under the bar
  // its own header.
  const QList<S> all{S::forYou, S::playlists, S::tracks, S::favorites, S::artists, S::albums};
  const QList<S> catalogue{S::tracks, S::artists, S::albums};
  const struct {
    S section;
    bool compact;
    QList<S> chips;
    bool filters;
    bool offlineHeader;
  } cases[] = {
      {S::forYou, false, all, false, false},      {S::offline, false, all, true, false},
      {S::forYou, true, {}, false, false},        {S::playlists, true, {}, false, false},
      {S::favorites, true, {}, false, false},     {S::offline, true, {}, false, true},
      {S::tracks, true, catalogue, true, false},  {S::artists, true, catalogue, false, false},
      {S::albums, true, catalogue, false, false},
  };
  QSignalSpy changed(state.get(), &MavuMusicTabState::changed);
  for (const auto& row : cases) {
    SCOPED_TRACE(int(row.section) * 10 + row.compact);
    state->setCompactNavigation(row.compact);
    state->updateSection(row.section);
    EXPECT_EQ(state->chipSections(), row.chips);
    EXPECT_EQ(state->showsFilters(), row.filters);
    EXPECT_EQ(state->showsOfflineHeader(), row.offlineHeader);
  }
  // Setting the same value again changes nothing.
  changed.clear();
  // The last table row left compact navigation on, so this repeats the current value; the signals
  // sent by the loop were cleared just before.
  state->setCompactNavigation(true);
  EXPECT_EQ(changed.size(), 0);
}
