// The listening history and a playlist's page over the session's player on a fake backend: what it
// lists and says for missing, partly available and searched playlists, its
// buttons, rows that play the whole playlist, removal, and the menu rules.
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include "base/mavu_launch.h"
#include "operations_fixture.h"
#include "screens/music/mavu_music_history_page.h"
#include "screens/music/mavu_music_playlist_page.h"
#include "screens/music/mavu_music_tab_state.h"
#include "screens/music/mavu_music_track_choice_state.h"
#include "screens/music/mavu_music_track_delegate.h"
#include "screens/music/mavu_music_track_list.h"
#include "screens/music/mavu_music_track_model.h"
#include "services/music/fake_music_backend.h"
#include "services/music/mavu_music_player.h"
#include "support/test_ids.h"
#include "widgets/common/mavu_app_bar.h"
#include "widgets/common/mavu_chip.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_text_field.h"

namespace {

// Timeout in milliseconds for the qWaitFor calls; a wait ends as soon as its condition holds, so
// the full time passes only on a failure.
constexpr int kMusicPlaylistWait = 20000;

using mavu::test::hexId;

// The id comes from hexId(c), so the same letter names a track both in the catalogue and in the
// playlists the tests fill.
QJsonObject playlistTrack(char c, QString title, QString artist) {
  return {{"id", hexId(c)}, {"mime", "audio/mpeg"}, {"title", title}, {"artist", artist}};
}

// Reads the display text row by row in model order, so a comparison with the result checks the
// order as well as the content.
QStringList playlistTitles(const MavuMusicTrackModel& model) {
  QStringList out;
  for (int row = 0; row < model.rowCount(); ++row) out.append(model.index(row).data().toString());
  return out;
}

}  // namespace

// Gives the tests one player with a three-track catalogue and a tab state built on that player.
// Pages are constructed inside the tests from both, so they are gone before TearDown runs.
class MusicPlaylist : public OperationsFixture {
 protected:
  void SetUp() override {
    auto backend = std::make_unique<FakeMusicBackend>();
    // The pointer is taken before the move, because afterwards the local unique_ptr is empty and
    // the backend belongs to the player.
    fake = backend.get();
    player = std::make_unique<MavuMusicPlayer>(api(), std::move(backend),
                                               fakePlayerOptions(folder.path()));
    // Loading is waited out first, so the three tracks are cached into a library that has finished
    // reading its folder.
    mavuWait(player->library().load());
    player->library().cacheCatalog({playlistTrack('a', "Елка", "Бах"),
                                    playlistTrack('b', "Апрель", "Кино"),
                                    playlistTrack('c', "Звезда", "Кино")});
    tab = std::make_unique<MavuMusicTabState>(*player, MavuMusicSection::playlists);
  }
  // The tab state was built on *player, so it is destroyed before the player is disposed of.
  void TearDown() override {
    tab.reset();
    player->dispose();
  }
  // Adds the ids one at a time, so the playlist keeps their order. An id need not be in the
  // catalogue, which is how the tests make unavailable tracks. A failed ASSERT_TRUE returns from
  // this helper but does not stop the calling test.
  void fill(const QString& name, QStringList ids) {
    ASSERT_TRUE(player->library().createPlaylist(name));
    for (const QString& id : ids) player->library().setPlaylistTrack(name, id, true);
  }

  QTemporaryDir folder;
  // Borrowed: the player owns the backend, so this pointer is of use only while the player lives.
  FakeMusicBackend* fake = nullptr;
  std::unique_ptr<MavuMusicPlayer> player;
  std::unique_ptr<MavuMusicTabState> tab;
};

// A playlist stores ids, and the page lists those the catalogue knows. "Частично" holds b and an
// id of 32 f's; only b is found, hence "Доступно 1 из 2". When nothing is unavailable the line is
// a plain count. "Удалённый" is never created, and its page reads like that of an empty playlist.
TEST_F(MusicPlaylist, LinesForEveryKindOfPlaylist) {
  fill("Все есть", {hexId('c'), hexId('a')});
  fill("Частично", {hexId('b'), QString(32, 'f')});
  fill("Пропали", {QString(32, 'e'), QString(32, 'f')});
  fill("Пустой", {});
  const struct {
    const char* name;
    const char* count;
    QStringList rows;
    const char* empty;
  } cases[] = {
      {"Все есть", "2 трека", {"Звезда", "Елка"}, ""},
      {"Частично", "Доступно 1 из 2", {"Апрель"}, ""},
      {"Пропали", "Доступно 0 из 2", {}, "Треки появятся, когда станут доступны в каталоге."},
      {"Пустой", "0 треков", {}, "Здесь пока нет треков. Добавьте их из списка музыки."},
      {"Удалённый", "0 треков", {}, "Здесь пока нет треков. Добавьте их из списка музыки."},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    MavuMusicPlaylistPage page(*player, *tab, QString::fromUtf8(row.name));
    EXPECT_EQ(page.findChild<QLabel*>("playlistPageCount")->text(), QString::fromUtf8(row.count));
    EXPECT_EQ(playlistTitles(*page.model()), row.rows);
    EXPECT_EQ(page.state().emptyText(), QString::fromUtf8(row.empty));
    // The buttons and the search field follow the available rows, not the stored ids: "Пропали"
    // stores two ids, yet playing, shuffling and searching are all off.
    EXPECT_EQ(page.playButton()->isEnabled(), !row.rows.isEmpty());
    EXPECT_EQ(page.shuffleButton()->isEnabled(), !row.rows.isEmpty());
    // The page is never shown here, so isVisible() would be false in each case; isVisibleTo()
    // tells whether the field would appear along with the page.
    EXPECT_EQ(page.searchField()->isVisibleTo(&page), !row.rows.isEmpty());
  }
}

TEST_F(MusicPlaylist, SearchRowsRemovalAndTheBuiltInOne) {
  fill("Вечер", {hexId('a'), hexId('b'), hexId('c')});
  MavuMusicPlaylistPage page(*player, *tab, "Вечер");
  EXPECT_FALSE(page.manageButton()->isHidden());
  page.searchField()->setText("ёлка");
  EXPECT_EQ(playlistTitles(*page.model()), QStringList{"Елка"});
  // Words may match in different fields, but both must match: "Апрель" is by "Кино" too and drops
  // out for want of "звезда".
  page.searchField()->setText("кино звезда");
  EXPECT_EQ(playlistTitles(*page.model()), QStringList{"Звезда"});
  page.searchField()->setText("нет такого");
  EXPECT_EQ(page.state().emptyText(), "По этому запросу ничего не найдено");
  // Leaves b in row 0 and c in row 1, in playlist order. Both the play and the removal below count
  // rows in this filtered list.
  page.searchField()->setText("кино");
  // A row plays every available track of the playlist, from itself.
  page.playRow(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fake->opened.isEmpty(); }, kMusicPlaylistWait));
  EXPECT_EQ(fake->opened.last(), "/music/" + hexId('c') + ".mp3");
  // The queue holds three tracks although the search shows two rows, so the filter picks the
  // starting track and does not narrow what is played.
  ASSERT_TRUE(QTest::qWaitFor([&] { return player->queue().size() == 3; }, kMusicPlaylistWait));
  EXPECT_EQ(player->queue(), (QStringList{hexId('a'), hexId('b'), hexId('c')}));
  // Removal is at once and shows on the page.
  page.removeRow(0);
  // Filtered row 0 is b, which stands second in the whole playlist; removing by the unfiltered
  // position would have taken out a.
  EXPECT_FALSE(player->library().containsTrack("Вечер", hexId('b')));
  EXPECT_EQ(playlistTitles(*page.model()), QStringList{"Звезда"});

  player->library().toggleSaved(hexId('a'));
  // The name is passed in upper case, so the built-in playlist has to be recognised whatever the
  // case of its letters.
  MavuMusicPlaylistPage builtIn(*player, *tab, MavuMusicLibrary::kMyMusic.toUpper());
  EXPECT_TRUE(builtIn.state().builtIn());
  EXPECT_TRUE(builtIn.manageButton()->isHidden());
}

TEST_F(MusicPlaylist, HistoryFiltersAndButtons) {
  {
    // This page lives in its own block, so it is destroyed before the first track is marked as
    // played.
    MavuMusicHistoryPage page(*player, *tab);
    EXPECT_EQ(page.state().emptyText(), "В истории пока нет треков");
    EXPECT_FALSE(page.playButton()->isEnabled());
  }
  player->library().markPlayed(hexId('a'));
  MavuMusicHistoryPage page(*player, *tab);
  EXPECT_EQ(playlistTitles(*page.model()), QStringList{"Елка"});
  EXPECT_TRUE(page.playButton()->isEnabled());
  // One visible track cannot be shuffled.
  EXPECT_FALSE(page.shuffleButton()->isEnabled());
  // Nothing is downloaded, so the filter empties the list. The text differs from that of an empty
  // history, since tracks do exist behind the filter; the second click lifts it again.
  page.downloadedChip()->click();
  EXPECT_EQ(playlistTitles(*page.model()), QStringList{});
  EXPECT_EQ(page.state().emptyText(), "Подходящих треков нет");
  page.downloadedChip()->click();
  player->library().markPlayed(hexId('c'));
  // The page was already open when c was marked, so it follows the library, with the latest played
  // track on top.
  EXPECT_EQ(playlistTitles(*page.model()), (QStringList{"Звезда", "Елка"}));
  EXPECT_TRUE(page.shuffleButton()->isEnabled());
  page.searchField()->setText("ЁЛКА");
  EXPECT_EQ(playlistTitles(*page.model()), QStringList{"Елка"});
  // Without the search both rows are back and row 1 is "Елка" again, the track expected to open
  // below.
  page.searchField()->setText("");
  page.playRow(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fake->opened.isEmpty(); }, kMusicPlaylistWait));
  EXPECT_EQ(fake->opened.last(), "/music/" + hexId('a') + ".mp3");
}

// Pushed on the page stack the history offers its way back: the bar's back
// button and Esc each close it (it had neither: the page could not be left).
TEST_F(MusicPlaylist, TheHistoryPageIsLeftByItsBackButtonAndEsc) {
  // Each way of leaving gets its own stack and page, so the second round does not depend on how
  // the first one closed.
  for (const bool byKey : {false, true}) {
    SCOPED_TRACE(byKey ? "Esc" : "back button");
    auto* root = new QWidget;
    MavuPageStack stack(root);
    stack.resize(700, 500);
    stack.show();
    bool closed = false;
    // The flag is set after the awaited opener returns, so it proves that the caller resumes, not
    // just that the page vanished. The lambda is a named local because the coroutine reaches its
    // captures through the lambda object, which must still exist at that moment.
    auto opening = [&]() -> QCoro::Task<> {
      auto waiting = mavuOpenMusicHistory(root, *player, *tab);
      co_await std::move(waiting);
      closed = true;
    };
    mavuLaunch(&stack, opening(), "test history");
    ASSERT_TRUE(QTest::qWaitFor([&] { return stack.findChild<MavuMusicHistoryPage*>(); },
                                kMusicPlaylistWait));
    auto* page = stack.findChild<MavuMusicHistoryPage*>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->isVisible(); }, kMusicPlaylistWait));
    auto* bar = page->findChild<MavuAppBar*>();
    ASSERT_TRUE(bar);
    ASSERT_TRUE(bar->backButton()->isVisible());
    if (byKey) {
      // Qt reports a focus widget only while one of the application's windows is active, so
      // activation comes before the focus is set and read.
      stack.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&stack));
      page->searchField()->setFocus();
      QWidget* focused = QApplication::focusWidget();
      // The search field may hand its focus to an inner editor, so the key goes to the widget that
      // really has it, once that is known to lie inside the page.
      ASSERT_TRUE(focused && page->isAncestorOf(focused));
      QTest::keyClick(focused, Qt::Key_Escape);
    } else {
      bar->backButton()->click();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed; }, kMusicPlaylistWait));
  }
}

// The playlist starts as b, c. Toggling b twice cancels out, c is taken out and a is added, so
// saving gives b, a, with b still in its old place.
TEST_F(MusicPlaylist, TrackChoiceAppliesOnlyTheDifferences) {
  fill("Дорога", {hexId('b'), hexId('c')});
  MavuMusicTrackChoiceState choice(*player, "Дорога");
  EXPECT_EQ(choice.selectedCount(), 2);
  choice.setSearch("ЁЛКА");
  ASSERT_EQ(choice.matching().size(), 1);
  EXPECT_EQ(choice.matching().first().track.id(), hexId('a'));
  choice.setSearch("");
  EXPECT_EQ(choice.matching().size(), 3);
  // Unticked and ticked again: unchanged; a new tick is appended.
  choice.toggle(hexId('b'));
  choice.toggle(hexId('b'));
  choice.toggle(hexId('c'));
  choice.toggle(hexId('a'));
  choice.save();
  const auto& playlists = player->library().playlists();
  const auto found = std::find_if(playlists.cbegin(), playlists.cend(),
                                  [](const auto& p) { return p.first == "Дорога"; });
  ASSERT_NE(found, playlists.cend());
  EXPECT_EQ(found->second, (QStringList{hexId('b'), hexId('a')}));
}

// The history's and a playlist's rows act like the tab's: the save button
// saves, the last button opens the menu or takes the track out, a click plays.
TEST_F(MusicPlaylist, RowButtonsOfTheHistoryAndAPlaylistAct) {
  fill("Вечер", {hexId('a'), hexId('b')});
  player->library().markPlayed(hexId('c'));
  MavuMusicHistoryPage history(*player, *tab);
  // The list needs a size and a shown window before visualRect() gives real positions to click on.
  history.resize(600, 400);
  history.show();
  MavuMusicTrackList* list = history.list();
  ASSERT_EQ(list->trackModel()->rowCount(), 1);
  const QRect row = list->visualRect(list->trackModel()->index(0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    MavuMusicTrackDelegate::markRect(row, list->layoutDirection()).center());
  EXPECT_TRUE(player->library().isSaved(hexId('c')));
  // Saving must not start playback as well. The empty list also matters further down, where the
  // first opened file is taken as proof that the row click played.
  EXPECT_TRUE(fake->opened.isEmpty());

  MavuMusicPlaylistPage page(*player, *tab, "Вечер");
  page.resize(600, 400);
  page.show();
  MavuMusicTrackList* rows = page.list();
  ASSERT_EQ(rows->trackModel()->rowCount(), 2);
  EXPECT_EQ(rows->trackDelegate()->optionTip(), "Убрать из плейлиста");
  const QRect first = rows->visualRect(rows->trackModel()->index(0));
  // The target comes from the delegate's own geometry for this row and layout direction. Clicks go
  // to the viewport, which is the widget that receives an item view's mouse events.
  QTest::mouseClick(rows->viewport(), Qt::LeftButton, {},
                    MavuMusicTrackDelegate::optionsRect(first, rows->layoutDirection()).center());
  EXPECT_FALSE(player->library().containsTrack("Вечер", hexId('a')));
  ASSERT_EQ(rows->trackModel()->rowCount(), 1);
  // With a removed, row 0 is now b, and the middle of the row lies outside the button areas, so
  // this click plays.
  QTest::mouseClick(rows->viewport(), Qt::LeftButton, {},
                    rows->visualRect(rows->trackModel()->index(0)).center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fake->opened.isEmpty(); }, kMusicPlaylistWait));
  EXPECT_EQ(fake->opened.last(), "/music/" + hexId('b') + ".mp3");
}
