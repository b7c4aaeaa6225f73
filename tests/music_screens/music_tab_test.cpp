// The music tab and the mini player on the session's player over a fake
// backend: rows listed and filtered, Enter and a double click play through
// the player, the mini player follows the current track.
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include "operations_fixture.h"
#include "screens/music/mavu_music_artwork.h"
#include "screens/music/mavu_music_bottom_navigation.h"
#include "screens/music/mavu_music_group_model.h"
#include "screens/music/mavu_music_mini_player.h"
#include "screens/music/mavu_music_overview.h"
#include "screens/music/mavu_music_tab.h"
#include "screens/music/mavu_music_track_delegate.h"
#include "screens/music/mavu_music_track_list.h"
#include "screens/music/mavu_music_track_menu.h"
#include "screens/music/mavu_music_track_model.h"
#include "services/music/fake_music_backend.h"
#include "services/music/mavu_music_library.h"
#include "services/music/mavu_music_player.h"
#include "services/music/mavu_music_session.h"
#include "support/test_ids.h"
#include "support/test_paths.h"
#include "widgets/common/mavu_chip.h"
#include "widgets/common/mavu_dialog.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_navigation_cell.h"
#include "widgets/common/mavu_snack_bar.h"
#include "widgets/common/mavu_text_field.h"
#include "widgets/common/mavu_tour_targets.h"

namespace {

// Timeout in milliseconds for the qWaitFor calls; it runs out in full only when the awaited
// condition never comes.
constexpr int kMusicTabWait = 20000;

using mavu::test::hexId;

// The duration is a plain JSON value, so a test can pass a number, a string such as "61.9", or
// leave it null. There is no is_owner field, and the tab counts such tracks as other people's.
QJsonObject track(char c, QString title, QString artist, QJsonValue duration = {}) {
  return {{"id", hexId(c)}, {"mime", "audio/mpeg"}, {"published", true},
          {"title", title}, {"artist", artist},     {"duration", duration}};
}

// Collects the display text in row order, so comparisons cover the sorting too.
QStringList titles(const MavuMusicTrackModel& model) {
  QStringList out;
  for (int row = 0; row < model.rowCount(); ++row) out.append(model.index(row).data().toString());
  return out;
}

// The bar's cell of a section: the items stand in their own order.
MavuNavigationCell* barItem(MavuMusicBottomNavigation& bar, MavuMusicSection section) {
  const QList<MavuNavigationItem> items = bar.items();
  // An item's index field holds the section's value, not its position in the bar. The position is
  // needed to pick the cell, since cells and items run in parallel.
  for (int i = 0; i < items.size(); ++i) {
    if (items.at(i).index == int(section)) return bar.cells().at(i);
  }
  // Artists and albums have no item in the bar, so callers first map a section with itemOf() and
  // then look up its cell.
  return nullptr;
}

}  // namespace

// The session owns the player, and the widgets under test are built on the session, so a test can
// swap the player beneath them. Tabs are created as children of the window and are deleted with
// it.
class MusicTab : public OperationsFixture {
 protected:
  void SetUp() override {
    auto backend = std::make_unique<FakeMusicBackend>();
    // Taken before the move, after which the player owns the backend and this is a borrowed
    // pointer.
    fake = backend.get();
    MavuMusicPlayerOptions options = fakePlayerOptions(folder.path());
    auto player = std::make_unique<MavuMusicPlayer>(api(), std::move(backend), options);
    wait(player->library().load());
    player->library().cacheCatalog({
        track('a', "<b>Звезда</b>", "Кино", 245),
        track('b', "Ёлка", "Бах", "61.9"),
        track('c', "Апрель", "Кино"),
    });
    // From here on the session holds the player and the local pointer is empty; tests reach the
    // player through player().
    session.adopt(std::move(player));
    window.resize(800, 600);
  }
  // Runs while the window and its widgets still exist, so they see the session lose its player
  // before they are destroyed themselves.
  void TearDown() override { session.dispose(); }

  // Dereferences the session's pointer, so it may be called only while the session has a player,
  // not between dispose() and the next adopt().
  MavuMusicPlayer& player() { return *session.player(); }
  // Finds the chip by its "musicSection" property; chips without that property, such as those of
  // other rows, are passed over. If no chip matches, nothing is clicked and nothing is reported,
  // so a test that depends on the change should check the section afterwards.
  void chooseSection(MavuMusicTab& tab, MavuMusicSection section) {
    for (MavuChip* chip : tab.findChildren<MavuChip*>()) {
      const QVariant own = chip->property("musicSection");
      if (own.isValid() && own.toInt() == int(section)) chip->click();
    }
  }

  QTemporaryDir folder;
  MavuMusicSession session;
  FakeMusicBackend* fake = nullptr;
  // Declared last and so destroyed first: the widgets inside it go before the session they refer
  // to.
  QWidget window;
};

TEST_F(MusicTab, ListsFiltersAndPlaysRows) {
  auto* tab = new MavuMusicTab(session, &window);
  tab->resize(window.size());
  window.show();
  chooseSection(*tab, MavuMusicSection::tracks);
  ASSERT_EQ(tab->state()->tab(), MavuMusicSection::tracks);
  MavuMusicTrackModel& model = *tab->model();
  // Server titles stay as they are written: no markup is read.
  EXPECT_EQ(titles(model).size(), 3);
  EXPECT_TRUE(titles(model).contains("<b>Звезда</b>"));
  // In "КИНО апр" one word matches the artist and the other the start of the title, whatever the
  // case; "Звезда" is by the same artist and drops out for want of "апр".
  const struct {
    const char* search;
    QStringList expected;
  } cases[] = {
      {"елка", {"Ёлка"}},  // both sides in the search form
      {"КИНО апр", {"Апрель"}},
      {"нет такого", {}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.search);
    tab->searchField()->setText(QString::fromUtf8(row.search));
    EXPECT_EQ(titles(model), row.expected);
  }
  // The last search of the table found nothing, so the list is hidden and the message stands in
  // its place.
  EXPECT_TRUE(tab->list()->isHidden());
  EXPECT_EQ(tab->findChild<QLabel*>("musicEmptyTitle")->text(), "Треки не найдены");

  tab->searchField()->setText(QStringLiteral("ёлка"));
  ASSERT_EQ(model.rowCount(), 1);
  // The track's duration came as the string "61.9"; it is read as a number and cut to 61 whole
  // seconds, which is 1:01.
  EXPECT_EQ(model.index(0).data(MavuMusicTrackModel::durationRole).toString(), "1:01");
  tab->list()->setFocus();
  // Return acts on the current row, so the list needs both the focus and a current index before
  // the key is sent.
  tab->list()->setCurrentIndex(model.index(0));
  QTest::keyClick(tab->list(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fake->opened.isEmpty(); }, kMusicTabWait));
  EXPECT_EQ(fake->opened.last(), "/music/" + hexId('b') + ".mp3");
  // The file being opened and the current track being set are waited for separately, so the test
  // does not rely on which of them comes first.
  ASSERT_TRUE(QTest::qWaitFor([&] { return player().current(); }, kMusicTabWait));
  EXPECT_EQ(player().current()->value("id").toString(), hexId('b'));
  EXPECT_TRUE(model.index(0).data(MavuMusicTrackModel::currentRole).toBool());

  // A click plays the whole visible list from that row.
  tab->searchField()->setText(QStringLiteral("кино"));
  ASSERT_EQ(model.rowCount(), 2);
  // This is the track's position in the player's catalogue, which is what player().index()
  // reports; the row number in the filtered list can differ.
  const int second = model.index(1).data(MavuMusicTrackModel::trackIndexRole).toInt();
  const QRect rect = tab->list()->visualRect(model.index(1));
  QSignalSpy asked(tab->list(), &MavuMusicTrackList::playRequested);
  QTest::mouseClick(tab->list()->viewport(), Qt::LeftButton, {}, rect.center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return player().index() == second; }, kMusicTabWait));
  // The search left two rows, so the queue has two tracks and not the three of the catalogue.
  EXPECT_EQ(player().queueIndices().size(), 2);
  EXPECT_TRUE(tab->list()->currentIndex() == model.index(1));
  // One click must ask once; the double click below is counted on top of this.
  EXPECT_EQ(asked.size(), 1);

  // A double click on the other row plays it once: its second click asks
  // for nothing more.
  const int first = model.index(0).data(MavuMusicTrackModel::trackIndexRole).toInt();
  const QRect top = tab->list()->visualRect(model.index(0));
  // What the window system sends: a click, then a press, the double click
  // and a release.
  QWidget* rows = tab->list()->viewport();
  QTest::mouseClick(rows, Qt::LeftButton, {}, top.center());
  QTest::mousePress(rows, Qt::LeftButton, {}, top.center());
  QTest::mouseDClick(rows, Qt::LeftButton, {}, top.center());
  QTest::mouseRelease(rows, Qt::LeftButton, {}, top.center());
  // One request from the single click above and one from the whole double click. The signal's
  // first argument is the row, here 0.
  ASSERT_EQ(asked.size(), 2);
  EXPECT_EQ(asked.last().first().toInt(), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return player().index() == first; }, kMusicTabWait));
}

// Follows the bar through a player's life: hidden without a track, shown on play, changing with
// pause and next, and hidden again when the session lets its player go.
TEST_F(MusicTab, MiniPlayerFollowsTheCurrentTrack) {
  auto* column = new QVBoxLayout(&window);
  auto* mini = new MavuMusicMiniPlayer(session);
  column->addWidget(mini);
  window.show();
  // No current track: no space taken.
  EXPECT_TRUE(mini->isHidden());

  // The numbers are positions in the catalogue, followed by the one to start from.
  wait(player().playCollection({0, 1, 2}, 0));
  ASSERT_TRUE(QTest::qWaitFor([&] { return mini->isVisible(); }, kMusicTabWait));
  EXPECT_EQ(mini->findChild<QLabel*>("miniTitle")->text(), player().currentTitle());
  // The first track's title contains "<b>" tags, which a QLabel left to detect the format itself
  // could render as markup.
  EXPECT_EQ(mini->findChild<QLabel*>("miniTitle")->textFormat(), Qt::PlainText);
  auto* play = mini->findChild<MavuIconButton*>("miniPlay");
  // The tooltip names what a click will do, so it reads "Пауза" while playing and "Воспроизвести"
  // once paused.
  EXPECT_EQ(play->toolTip(), "Пауза");
  play->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fake->playing(); }, kMusicTabWait));
  EXPECT_EQ(play->toolTip(), "Воспроизвести");

  // The cover leads the track area: the note on the secondary surface while
  // the track has none.
  ASSERT_NE(mini->cover(), nullptr);
  EXPECT_TRUE(mini->trackArea()->isAncestorOf(mini->cover()));
  EXPECT_EQ(mini->cover()->size(), QSize(42, 42));
  EXPECT_TRUE(mini->cover()->source().isEmpty());
  // The note is awaited rather than read at once, so the test does not assume that the fallback
  // appears together with the bar.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return mini->cover()->fallback()->isVisible(); }, kMusicTabWait));
  EXPECT_LT(mini->cover()->geometry().right(),
            mini->findChild<QLabel*>("miniTitle")->geometry().left());

  // Remembered so that the click on next is proved by a change of track, without fixing which one
  // follows.
  const int before = player().index();
  auto* next = mini->findChild<MavuIconButton*>("miniNext");
  ASSERT_TRUE(next->isEnabled());
  next->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return player().index() != before; }, kMusicTabWait));
  // A narrow window's bar has the smaller cover.
  window.resize(360, 600);
  // The cover shrinks from 42 to 36 pixels at a window width of 360; the wait gives the layout
  // time to pass the new width on.
  ASSERT_TRUE(QTest::qWaitFor([&] { return mini->cover()->width() == 36; }, kMusicTabWait));

  // The session's player goes: the bar goes with it.
  session.dispose();
  // The bar hides within dispose() itself, with no event loop turn in between. TearDown disposes
  // of the session once more, so the call has to accept a session that has no player left.
  EXPECT_TRUE(mini->isHidden());
}

// The session's player goes and another comes while the old one still
// waits for its deletion: the tab, its overview and its rows follow the new
// one, and late notices of the old one reach nothing that is gone.
TEST_F(MusicTab, ASecondPlayerOfTheSessionReplacesTheFirstEverywhere) {
  auto* tab = new MavuMusicTab(session, &window);
  tab->resize(window.size());
  window.show();
  wait(player().playCollection({0, 1}, 0));
  // The overview must already show cards made from the first player; otherwise there would be
  // nothing old for the second one to replace.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !tab->overview()->recentCards().isEmpty(); }, kMusicTabWait));
  // A QPointer becomes null when the player is destroyed, which lets the test tell a player
  // waiting for deletion from one that is gone.
  QPointer<MavuMusicPlayer> first(&player());
  // Fetched now, because after the swap the session leads to the second player's library.
  MavuMusicLibrary* firstLibrary = &first->library();
  session.dispose();
  // The tab drops its state together with the player, so between two players state() is null and
  // must not be dereferenced.
  EXPECT_EQ(tab->state(), nullptr);

  auto backend = std::make_unique<FakeMusicBackend>();
  MavuMusicPlayerOptions options = fakePlayerOptions(folder.path());
  auto second = std::make_unique<MavuMusicPlayer>(api(), std::move(backend), options);
  wait(second->library().load());
  // This catalogue has one track that the first player never had, so a row left over from the old
  // player would show up in the comparison.
  second->library().cacheCatalog({track('d', "Луна", "Хор")});
  session.adopt(std::move(second));
  ASSERT_NE(tab->state(), nullptr);
  chooseSection(*tab, MavuMusicSection::tracks);
  EXPECT_EQ(titles(*tab->model()), QStringList{"Луна"});
  // The old player's last notices change nothing here.
  if (first) Q_EMIT firstLibrary->changed();
  EXPECT_EQ(titles(*tab->model()), QStringList{"Луна"});
  // Up to here the old player may still have existed. The search after this wait runs once it is
  // certainly destroyed, so a connection or pointer left to it would show.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !first; }, kMusicTabWait));
  tab->searchField()->setText(QStringLiteral("лун"));
  EXPECT_EQ(titles(*tab->model()), QStringList{"Луна"});
}

// Walks Qt's focus chain from the search editor as repeated Tab presses would, collecting object
// names, and compares them with the order on the screen.
TEST_F(MusicTab, TabChainRunsInReadingOrder) {
  auto* tab = new MavuMusicTab(session, &window);
  tab->resize(window.size());
  window.show();
  chooseSection(*tab, MavuMusicSection::tracks);
  // The walk starts at the inner editor, the part of the search field that takes the typing. Its
  // own name is entry 0 of the chain and is left out of the comparison.
  QWidget* widget = tab->searchField()->lineEdit();
  QStringList chain;
  for (int step = 0; step < 10; ++step) {
    chain.append(widget->objectName());
    widget = widget->nextInFocusChain();
    // The chain links all widgets of the window, including hidden ones and those Tab does not stop
    // at, so these are skipped.
    while (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisible())
      widget = widget->nextInFocusChain();
  }
  // "Добавить музыку" stands beside the search.
  EXPECT_EQ(chain.mid(1, 9),
            QStringList({"musicUpload", "musicChip0", "musicChip1", "musicChip2", "musicChip3",
                         "musicChip4", "musicChip5", "musicFilterSort", "musicFilter0"}));
  // Then the other filters, the heading's buttons and the list.
  for (int step = 0; step < 8; ++step) {
    // The first loop stopped on a widget it had not yet added; this pass begins with it, so it
    // becomes entry 10, where the next comparison starts.
    chain.append(widget->objectName());
    widget = widget->nextInFocusChain();
    while (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisible())
      widget = widget->nextInFocusChain();
  }
  EXPECT_EQ(chain.mid(10, 6), QStringList({"musicFilter1", "musicFilter2", "musicFilter3",
                                           "musicPlayAll", "musicShuffleAll", "musicTracks"}));
}

TEST_F(MusicTab, FilterRowCountsSelectsAndSorts) {
  auto* tab = new MavuMusicTab(session, &window);
  tab->resize(window.size());
  window.show();
  // The overview has no filter row.
  EXPECT_TRUE(tab->filterRow()->isHidden());
  chooseSection(*tab, MavuMusicSection::tracks);
  ASSERT_TRUE(tab->filterRow()->isVisible());
  QCoreApplication::processEvents();  // the chips' new widths laid out
  // The picture is written to the test output folder for viewing; the test checks that it could be
  // saved, not what it shows.
  const QString picture = QDir(mavu::test::outputDir("music")).filePath("music-tracks.png");
  EXPECT_TRUE(tab->grab().save(picture)) << picture.toStdString();
  QStringList labels;
  for (MavuChip* chip : tab->filterChips()) labels.append(chip->text());
  // None of the fixture's tracks has is_owner set, so all three count for "Сообщества" and none
  // for "Мои".
  EXPECT_EQ(labels, QStringList({"Все · 3", "Мои · 0", "Сообщества · 3", "Офлайн · 0"}));
  EXPECT_TRUE(tab->filterChips().at(0)->isChecked());

  // The first three chips stay in the tracks section and change its filter, while the fourth
  // leaves for the offline section. The last tap starts from there and has to bring the tracks
  // back.
  const struct {
    int chip;
    MavuMusicSection section;
    int filter;
    const char* heading;
  } taps[] = {
      {1, MavuMusicSection::tracks, 1, "Мои треки"},
      {2, MavuMusicSection::tracks, 2, "Все треки"},
      {3, MavuMusicSection::offline, 0, "Офлайн-треки"},
      {0, MavuMusicSection::tracks, 0, "Все треки"},
  };
  for (const auto& tap : taps) {
    SCOPED_TRACE(tap.chip);
    tab->filterChips().at(tap.chip)->click();
    EXPECT_EQ(tab->state()->tab(), tap.section);
    EXPECT_EQ(tab->state()->trackFilter(), tap.filter);
    EXPECT_EQ(tab->findChild<QLabel*>("musicHeading")->text(), QString::fromUtf8(tap.heading));
    // Checks all four chips after each tap, so a chip that stayed checked next to the new one
    // would be noticed.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(tab->filterChips().at(i)->isChecked(), i == tap.chip);
  }

  // The sort menu: four orders, the current one marked.
  QList<QAction*> orders = tab->sortMenu()->actions();
  ASSERT_EQ(orders.size(), 4);
  EXPECT_EQ(orders.at(0)->text(), "Для меня");
  EXPECT_TRUE(orders.at(0)->isChecked());
  orders.at(2)->trigger();  // "По названию": UTF-16 units of the search form
  EXPECT_EQ(tab->state()->sort(), MavuTrackSort::title);
  EXPECT_TRUE(orders.at(2)->isChecked());
  EXPECT_FALSE(orders.at(0)->isChecked());
  // The title with tags comes first because its opening characters are ASCII, which sort before
  // Cyrillic letters; then "апрель" precedes "елка".
  EXPECT_EQ(titles(*tab->model()), QStringList({"<b>Звезда</b>", "Апрель", "Ёлка"}));

  // Elsewhere the sort menu stands by the heading only while searching.
  auto* searchSort = tab->findChild<MavuIconButton*>("musicSearchSort");
  // Favourites have no filter row to hold the sort menu, so the button by the heading takes over,
  // but not before there is a search.
  chooseSection(*tab, MavuMusicSection::favorites);
  EXPECT_TRUE(tab->filterRow()->isHidden());
  EXPECT_TRUE(searchSort->isHidden());
  tab->searchField()->setText(QStringLiteral("кино"));
  EXPECT_TRUE(searchSort->isVisible());
  // The search text is kept across the change of section, so the button is hidden here because of
  // the section and not for lack of words.
  chooseSection(*tab, MavuMusicSection::artists);
  EXPECT_TRUE(searchSort->isHidden());
}

// The overview shows the first eight of twenty own tracks, yet the play and shuffle buttons and a
// click on a row all queue the twenty.
TEST_F(MusicTab, HeadingPlaysTheWholeListAndTheOverviewShowsItsStart) {
  QList<QJsonObject> own;
  for (int i = 0; i < 20; ++i) {
    QJsonObject made = track(char('a' + i % 6), QStringLiteral("Своя %1").arg(i), "Я");
    // Replaces the id made by track(): its six letters would repeat among twenty tracks. The
    // number is written in hexadecimal and padded with zeros to 32 characters, so 10 becomes 31
    // zeros and an "a".
    made["id"] = QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0'));
    made["is_owner"] = true;
    own.append(made);
  }
  player().library().cacheCatalog(own);
  // The new catalogue replaces the fixture's three tracks, and the player's own list is awaited
  // before the tab is built on it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return player().tracks().size() == 20; }, kMusicTabWait));
  auto* tab = new MavuMusicTab(session, &window);
  tab->resize(window.size());
  window.show();
  ASSERT_TRUE(tab->state()->overview());
  EXPECT_EQ(tab->findChild<QLabel*>("musicHeading")->text(), "Мои треки");
  EXPECT_EQ(tab->model()->rowCount(), 8);
  EXPECT_TRUE(tab->findChild<QPushButton*>("musicAllLink")->isVisible());

  // "Слушать" plays all twenty from the first entry.
  const int first = tab->model()->entries().first().index;
  tab->findChild<MavuIconButton*>("musicPlayAll")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return player().index() == first; }, kMusicTabWait));
  QCoreApplication::processEvents();
  const QString picture = QDir(mavu::test::outputDir("music")).filePath("music-overview.png");
  EXPECT_TRUE(tab->grab().save(picture)) << picture.toStdString();
  EXPECT_EQ(player().queueIndices().size(), 20);

  // "Перемешать" starts at the drawn entry.
  tab->state()->setRandom([](int bound) { return bound - 1; });
  // The random source now returns bound - 1, the last entry, so the shuffled start is sure to
  // differ from the first one.
  tab->findChild<MavuIconButton*>("musicShuffleAll")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return player().index() != first; }, kMusicTabWait));
  EXPECT_EQ(player().queueIndices().size(), 20);

  // A row plays the whole list too, from that row.
  const int third = tab->model()->entries().at(2).index;
  tab->playRow(2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return player().index() == third; }, kMusicTabWait));
  EXPECT_EQ(player().queueIndices().size(), 20);

  // "Все" leads to the own tracks.
  tab->findChild<QPushButton*>("musicAllLink")->click();
  EXPECT_EQ(tab->state()->tab(), MavuMusicSection::tracks);
  // Filter 1 is the one for the user's own tracks, so the link leads to the full version of the
  // list that the overview cut to eight.
  EXPECT_EQ(tab->state()->trackFilter(), 1);
  EXPECT_EQ(tab->model()->rowCount(), 20);
}

TEST_F(MusicTab, PlayEntriesPicksItsStart) {
  auto* tab = new MavuMusicTab(session, &window);
  MavuMusicTabState& state = *tab->state();
  // Fixes the draw at position 1 of the list, which is the entry for track 0.
  state.setRandom([](int) { return 1; });
  // The entries name tracks 2 and 0 in that order, so a position in the list and a track's index
  // never coincide and cannot be mixed up unnoticed.
  const QList<MavuTrackEntry> entries = {{2, MavuTrackRecord(player().tracks().at(2))},
                                         {0, MavuTrackRecord(player().tracks().at(0))}};
  // startAt is a track index, not a position: 0 picks the second entry. With 1 no entry matches,
  // so the first one plays, or the drawn one when shuffling; taken as a position, 1 would have
  // given track 0 without shuffling.
  const struct {
    bool shuffle;
    std::optional<int> startAt;
    int expected;
  } cases[] = {
      {false, std::nullopt, 2},  // the first entry
      {false, 0, 0},             // an entry that has it
      {false, 1, 2},             // no entry has it: the first
      {true, 1, 0},              // no entry has it: the drawn one
  };
  // Each start differs from the one before, so each wait sees its own play.
  for (const auto& row : cases) {
    SCOPED_TRACE(row.expected);
    state.playEntries(entries, row.shuffle, row.startAt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player().index() == row.expected; }, kMusicTabWait));
  }
  // An empty list does nothing.
  const int opened = int(fake->opened.size());
  state.playEntries({});
  EXPECT_EQ(fake->opened.size(), opened);
}

// The group list and the track list take turns: opening a group shows its tracks and a way back,
// and closing it brings the groups back. One group model serves both artists and albums.
TEST_F(MusicTab, ArtistsAndAlbumsOpenAndClose) {
  auto* tab = new MavuMusicTab(session, &window);
  tab->resize(window.size());
  window.show();
  chooseSection(*tab, MavuMusicSection::artists);
  ASSERT_TRUE(tab->groupList()->isVisible());
  EXPECT_TRUE(tab->list()->isHidden());
  EXPECT_FALSE(tab->findChild<QLabel*>("musicEmptyTitle")->isVisible());
  EXPECT_EQ(tab->findChild<QLabel*>("musicHeading")->text(), "Исполнители");
  MavuMusicGroupModel& groups = *tab->groupModel();
  ASSERT_EQ(groups.rowCount(), 2);
  EXPECT_EQ(tab->groupList()->viewMode(), QListView::ListMode);
  // The display text is the name, a line break and the count, with the word in the form the number
  // needs: "1 трек", "2 трека".
  EXPECT_EQ(groups.index(0).data().toString(), "Бах\n1 трек");
  EXPECT_EQ(groups.index(1).data().toString(), "Кино\n2 трека");

  tab->groupList()->setFocus();
  tab->groupList()->setCurrentIndex(groups.index(1));
  QTest::keyClick(tab->groupList(), Qt::Key_Return);
  // An artist's key is just the name, unlike an album's, which includes the album artist.
  ASSERT_EQ(tab->state()->group(), std::optional<QString>("Кино"));
  EXPECT_TRUE(tab->list()->isVisible());
  EXPECT_EQ(tab->model()->rowCount(), 2);
  auto* back = tab->findChild<QPushButton*>("musicGroupBack");
  EXPECT_TRUE(back->isVisible());
  EXPECT_EQ(back->text(), "К исполнителям");
  EXPECT_EQ(tab->findChild<QLabel*>("musicHeading")->text(), "Кино");
  EXPECT_EQ(tab->findChild<QLabel*>("musicGroupSubtitle")->text(), "2 трека");
  EXPECT_TRUE(tab->findChild<MavuIconButton*>("musicShuffleAll")->isEnabled());
  back->click();
  EXPECT_FALSE(tab->state()->group());
  EXPECT_TRUE(tab->groupList()->isVisible());

  // An album of one track: heard, not shuffled.
  chooseSection(*tab, MavuMusicSection::albums);
  // None of the tracks has an album, but albums are kept apart by album artist, so there are two
  // "Без альбома" groups: one track by "Бах" and two by "Кино".
  ASSERT_EQ(groups.rowCount(), 2);
  // Album cards in a grid, each with its artist before the count.
  EXPECT_EQ(tab->groupList()->viewMode(), QListView::IconMode);
  EXPECT_EQ(groups.index(0).data().toString(), "Без альбома\nБах · 1 трек");
  EXPECT_EQ(groups.index(1).data(MavuMusicGroupModel::subtitleRole).toString(), "Кино · 2 трека");
  const QRect first = tab->groupList()->visualRect(groups.index(0));
  const QRect second = tab->groupList()->visualRect(groups.index(1));
  EXPECT_EQ(first.top(), second.top());  // side by side in an 800 px window
  EXPECT_LT(first.right(), second.left());
  // Albums are opened with the mouse here, artists with the keyboard above, so both ways into a
  // group are covered.
  QTest::mouseClick(tab->groupList()->viewport(), Qt::LeftButton, {},
                    tab->groupList()->visualRect(groups.index(0)).center());
  ASSERT_TRUE(tab->state()->group());
  EXPECT_EQ(tab->findChild<QLabel*>("musicHeading")->text(), "Без альбома");
  EXPECT_EQ(tab->findChild<QLabel*>("musicGroupSubtitle")->text(), "Бах · 1 трек");
  EXPECT_EQ(back->text(), "К альбомам");
  EXPECT_TRUE(tab->findChild<MavuIconButton*>("musicPlayAll")->isEnabled());
  // A single track leaves nothing to shuffle, while playing it still makes sense.
  EXPECT_FALSE(tab->findChild<MavuIconButton*>("musicShuffleAll")->isEnabled());
}

TEST_F(MusicTab, TrackMenuEntriesFollowThePlayerAndLibrary) {
  MavuMusicLibrary& library = player().library();
  // Takes a catalogue position and pairs it with the record found there, so the menu gets the same
  // index the player uses.
  auto entry = [&](int index) {
    return MavuTrackEntry{index, MavuTrackRecord(player().tracks().at(index))};
  };
  {
    MavuMusicTrackMenu menu(player(), entry(0));
    // Nothing current: no "play next", the queue starts at once.
    EXPECT_TRUE(menu.entry("trackMenuNext")->isHidden());
    // An entry's text holds its label and, after a line break, a hint that depends on the queue;
    // with nothing playing it says that the track starts at once.
    EXPECT_EQ(menu.entry("trackMenuQueue")->text(), "Добавить в очередь\nНачнёт играть сразу");
    // No playlists: no section, still "Новый плейлист"; no is_owner: editable.
    EXPECT_TRUE(menu.playlistBoxes().isEmpty());
    EXPECT_TRUE(menu.findChild<QLabel*>("trackMenuPlaylistsCaption")->isHidden());
    EXPECT_TRUE(menu.entry("trackMenuNewPlaylist"));
    EXPECT_TRUE(menu.entry("trackMenuEdit"));
    EXPECT_EQ(menu.findChild<QLabel*>("trackMenuTitle")->textFormat(), Qt::PlainText);

    EXPECT_EQ(menu.entry("trackMenuFavorite")->text(), "В любимые");
    // The click changes the library, and the label of the open menu turns into the opposite action
    // without the menu being built again.
    menu.entry("trackMenuFavorite")->click();
    EXPECT_TRUE(library.isFavorite(hexId('a')));
    EXPECT_EQ(menu.entry("trackMenuFavorite")->text(), "Убрать из любимых");

    // A playlist made meanwhile shows up; two ticks leave it as it was.
    ASSERT_TRUE(library.createPlaylist(QStringLiteral("Дорога")));
    // The menu was opened before the playlist existed, so the box shows that it follows the
    // library while open.
    ASSERT_EQ(menu.playlistBoxes().size(), 1);
    EXPECT_TRUE(menu.findChild<QLabel*>("trackMenuPlaylistsCaption")->isVisibleTo(&menu));
    menu.playlistBoxes().first()->click();
    EXPECT_TRUE(library.containsTrack("Дорога", hexId('a')));
    EXPECT_TRUE(menu.playlistBoxes().first()->isChecked());
    // The boxes are fetched again for each click and not kept, since the menu may rebuild them
    // when the library changes.
    menu.playlistBoxes().first()->click();
    EXPECT_FALSE(library.containsTrack("Дорога", hexId('a')));
  }
  // Puts the three tracks in the queue with track 0 current, which the menus below depend on.
  wait(player().playCollection({0, 1, 2}, 0));
  {
    // The current track's own menu has no "play next".
    MavuMusicTrackMenu current(player(), entry(0));
    EXPECT_TRUE(current.entry("trackMenuNext")->isHidden());
    MavuMusicTrackMenu queued(player(), entry(2));
    // Track 2 is queued but not current, so it can be moved up next, whereas adding it to the
    // queue again is disabled.
    EXPECT_FALSE(queued.entry("trackMenuNext")->isHidden());
    EXPECT_EQ(queued.entry("trackMenuQueue")->text(),
              "Трек уже в очереди\nВоспроизведётся после текущего трека");
    EXPECT_FALSE(queued.entry("trackMenuQueue")->isEnabled());
  }
  // QJsonObject is copied by value, so marking this record as another's leaves the player's
  // catalogue as it was.
  QJsonObject other = player().tracks().at(1);
  other["is_owner"] = false;
  MavuMusicTrackMenu foreign(player(), MavuTrackEntry{1, MavuTrackRecord(other)});
  // An entry that does not apply to the track is absent and comes back null, whereas
  // "trackMenuNext" above exists and is merely hidden.
  EXPECT_FALSE(foreign.entry("trackMenuEdit"));
}

TEST_F(MusicTab, TrackMenuQueuesClosesAndReports) {
  auto* tab = new MavuMusicTab(session, &window);
  tab->resize(window.size());
  window.show();
  // Track 0 is played alone, so track 1 is not yet in the queue and its menu offers to add it.
  wait(player().playCollection({0}, 0));
  ASSERT_EQ(player().queueIndices(), QList<int>({0}));
  chooseSection(*tab, MavuMusicSection::tracks);
  // The place of track 1 depends on the current sort, so its row is searched for by catalogue
  // index.
  int row = -1;
  for (int r = 0; r < tab->model()->rowCount(); ++r) {
    if (tab->model()->entries().at(r).index == 1) row = r;
  }
  ASSERT_GE(row, 0);
  // The keyboard's menu key opens the focused row's menu.
  tab->list()->setFocus();
  tab->list()->setCurrentIndex(tab->model()->index(row));
  const QPoint at = tab->list()->visualRect(tab->list()->currentIndex()).center();
  // The event carries the keyboard as its reason and a point inside the current row, in both
  // widget and screen coordinates, as the menu key would give.
  QContextMenuEvent key(QContextMenuEvent::Keyboard, at, tab->list()->mapToGlobal(at));
  QCoreApplication::sendEvent(tab->list(), &key);
  MavuMusicTrackMenu* menu = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (menu = window.findChild<MavuMusicTrackMenu*>()); },
                              kMusicTabWait));
  // Choosing an entry closes the menu and may delete it, so it is watched through a QPointer, and
  // the wait below accepts either outcome.
  QPointer<MavuMusicTrackMenu> open(menu);
  menu->entry("trackMenuQueue")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return player().queueIndices().contains(1); }, kMusicTabWait));
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.findChild<MavuSnackBar*>(); }, kMusicTabWait));
  EXPECT_EQ(window.findChild<MavuSnackBar*>()->text(), "Трек добавлен в очередь");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !open || !open->isVisible(); }, kMusicTabWait));

  // The options button of a row opens it as well.
  const QRect rect = tab->list()->visualRect(tab->model()->index(0));
  // The options button sits at the right end of the row in a left-to-right layout; 24 pixels in
  // from the edge falls on it.
  QTest::mouseClick(tab->list()->viewport(), Qt::LeftButton, {},
                    QPoint(rect.right() - 24, rect.center().y()));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // The first menu may still exist, closed but not yet deleted, so the search wants a
        // different one that is visible.
        for (auto* found : window.findChildren<MavuMusicTrackMenu*>()) {
          if (found != open && found->isVisible()) return true;
        }
        return false;
      },
      kMusicTabWait));
}

// When the library's sync fails, a status line appears, but it is not treated as a catalogue
// error: the error panel stays hidden and the tracks kept on the device remain listed.
TEST_F(MusicTab, ReloadShowsTheLibrarysSyncMessage) {
  signInDemo();
  auto* tab = new MavuMusicTab(session, &window);
  tab->resize(window.size());
  window.show();
  auto* sync = tab->findChild<QLabel*>("musicSyncStatus");
  EXPECT_FALSE(sync->isVisible());
  EXPECT_FALSE(tab->findChild<QWidget*>("musicError")->isVisible());
  // Makes the library call fail with status 503, which the refresh below runs into.
  gateway.route(QStringLiteral("mavu/music/library"), [](const MavuGatewayCall&) {
    return MavuGatewayReply::error(503, QStringLiteral("Сервис временно недоступен"));
  });
  wait(player().refresh());
  ASSERT_TRUE(player().library().syncError());
  ASSERT_TRUE(QTest::qWaitFor([&] { return sync->isVisible(); }, kMusicTabWait));
  // The line shows the app's own wording about local changes, not the text that came with the
  // server's reply.
  EXPECT_EQ(sync->text(), "Синхронизация недоступна. Изменения сохраняются на устройстве.");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !player().loading(); }, kMusicTabWait));
  EXPECT_FALSE(tab->findChild<QWidget*>("musicLoading")->isVisible());
  // The catalogue kept on the device still lists its tracks.
  EXPECT_FALSE(tab->findChild<QWidget*>("musicError")->isVisible());
  EXPECT_EQ(tab->model()->rowCount(), 0);  // the overview: no own tracks
  chooseSection(*tab, MavuMusicSection::tracks);
  EXPECT_EQ(tab->model()->rowCount(), 3);
}

// The button in a row depends on whose track it is: another's is saved to the user's music, while
// one's own is marked as a favourite.
TEST_F(MusicTab, RowButtonsSaveAnothersTrackAndMarkOnesOwn) {
  QJsonObject own = track('d', "Своя", "Я");
  own["is_owner"] = true;
  // Replaces the fixture's catalogue by one track of another's, without is_owner, and one of the
  // user's own.
  player().library().cacheCatalog({track('a', "<b>Звезда</b>", "Кино", 245), own});
  ASSERT_TRUE(QTest::qWaitFor([&] { return player().tracks().size() == 2; }, kMusicTabWait));
  auto* tab = new MavuMusicTab(session, &window);
  tab->resize(window.size());
  window.show();
  chooseSection(*tab, MavuMusicSection::tracks);
  MavuMusicTrackModel& model = *tab->model();
  // Gives -1 when the track is not listed; the model has no valid index for that, so the row of a
  // is asserted before the first click.
  auto rowOf = [&](char c) {
    for (int row = 0; row < model.rowCount(); ++row) {
      if (model.entries().at(row).track.id() == hexId(c)) return row;
    }
    return -1;
  };
  // The row is looked up again on each call, because saving or marking a track may change the
  // order of the list.
  auto clickMark = [&](char c) {
    const QRect rect = MavuMusicTrackDelegate::markRect(
        tab->list()->visualRect(model.index(rowOf(c))), tab->list()->layoutDirection());
    QTest::mouseClick(tab->list()->viewport(), Qt::LeftButton, {}, rect.center());
  };
  auto mark = [&](char c) { return model.index(rowOf(c)).data(MavuMusicTrackModel::markRole); };
  ASSERT_GE(rowOf('a'), 0);
  // Another's track: the plus, then the check; never the heart.
  EXPECT_EQ(mark('a'), "add");
  EXPECT_EQ(model.index(rowOf('a')).data(MavuMusicTrackModel::markTipRole), "Добавить к себе");
  clickMark('a');
  EXPECT_TRUE(player().library().isSaved(hexId('a')));
  EXPECT_EQ(mark('a'), "check");
  ASSERT_TRUE(window.findChild<MavuSnackBar*>());
  EXPECT_EQ(window.findChild<MavuSnackBar*>()->text(), "Трек добавлен в «Моя музыка»");
  // The same button takes the track out again, so a second click undoes the first.
  clickMark('a');
  EXPECT_FALSE(player().library().isSaved(hexId('a')));
  // The new snack bar replaces the one shown.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // The old and the new bar may exist together for a moment, so the wait wants exactly one
        // left, with the new text.
        const auto bars = window.findChildren<MavuSnackBar*>();
        return bars.size() == 1 && bars.first()->text() == "Трек удалён из «Моя музыка»";
      },
      kMusicTabWait));
  // Nothing played from the button.
  EXPECT_TRUE(fake->opened.isEmpty());

  // One's own: the heart.
  EXPECT_EQ(mark('d'), "favorite_border");
  EXPECT_EQ(model.index(rowOf('d')).data(MavuMusicTrackModel::markTipRole), "В любимое");
  // The heart changes the favourites and not the saved tracks, the reverse of what the plus did
  // for a.
  clickMark('d');
  EXPECT_TRUE(player().library().isFavorite(hexId('d')));
  EXPECT_EQ(mark('d'), "favorite");
}

// Works on the bar alone, without a tab or player: setSection() is the way in, and the callback
// given to the constructor is the way out.
TEST(MusicBottomNavigation, ShowsFiveSectionsAndTracksForArtistsAndAlbums) {
  QList<MavuMusicSection> chosen;
  int longPresses = 0;
  MavuMusicBottomNavigation bar(
      MavuMusicSection::albums, [&](MavuMusicSection section) { chosen.append(section); },
      [&] { ++longPresses; });
  QStringList labels;
  for (const MavuNavigationItem& item : bar.items()) labels.append(item.label);
  EXPECT_EQ(labels, QStringList({"Для вас", "Треки", "Плейлисты", "Любимое", "Офлайн"}));
  const struct {
    MavuMusicSection section;
    MavuMusicSection shown;
  } cases[] = {
      {MavuMusicSection::artists, MavuMusicSection::tracks},
      {MavuMusicSection::albums, MavuMusicSection::tracks},
      {MavuMusicSection::offline, MavuMusicSection::offline},
      {MavuMusicSection::forYou, MavuMusicSection::forYou},
  };
  for (const auto& row : cases) {
    // Setting the section from outside moves the selection but does not call back: the list of
    // chosen sections below holds just the two taps.
    bar.setSection(row.section);
    EXPECT_EQ(bar.selectedIndex(), int(row.shown));
  }
  // Tapping an item tells the shell and selects it.
  bar.setSection(MavuMusicSection::artists);
  // With artists open the bar already shows "Треки" as selected, yet a tap on it is still
  // reported, which gives a way back from artists to the tracks.
  bar.cells().at(1)->click();
  bar.cells().at(3)->click();
  EXPECT_EQ(chosen,
            QList<MavuMusicSection>({MavuMusicSection::tracks, MavuMusicSection::favorites}));
  EXPECT_EQ(bar.selectedIndex(), int(MavuMusicSection::favorites));
  EXPECT_FALSE(bar.highlight());
}

// Under the home's music bar the page keeps fewer chips of its own, the
// offline section heads its list with the count and the downloads page, and
// the bar follows every section the page shows.
TEST_F(MusicTab, UnderTheBottomBarThePageKeepsFewerChips) {
  auto* tab = new MavuMusicTab(session, &window);
  tab->resize(window.size());
  QList<int> tools;
  // Records the tool numbers the page asks for instead of opening anything.
  tab->setToolOpener([&](int tool) { tools.append(tool); });
  window.show();
  // The unique_ptr deletes the bar at the end of the test, before the window and the tab it is
  // connected to are destroyed.
  std::unique_ptr<MavuMusicBottomNavigation> bar(MavuMusicBottomNavigation::forTab(*tab));
  tab->setCompactNavigation(true);
  auto shownChips = [&] {
    QStringList out;
    for (MavuChip* chip : tab->sectionChips()) {
      // Tests the chip's own hidden flag, not whether it is on the screen at the moment, so a chip
      // counts as shown unless it was hidden itself.
      if (!chip->isHidden()) out.append(chip->text());
    }
    return out;
  };
  // The last two columns matter most for albums and offline: albums select "Треки" in the bar, and
  // offline shows its header in place of the filter row.
  const struct {
    MavuMusicSection section;
    QStringList chips;
    bool filters;
    bool offlineHeader;
    MavuMusicSection selected;
  } cases[] = {
      {MavuMusicSection::forYou, {}, false, false, MavuMusicSection::forYou},
      {MavuMusicSection::favorites, {}, false, false, MavuMusicSection::favorites},
      {MavuMusicSection::tracks,
       {"Каталог", "Артисты", "Альбомы"},
       true,
       false,
       MavuMusicSection::tracks},
      {MavuMusicSection::albums,
       {"Каталог", "Артисты", "Альбомы"},
       false,
       false,
       MavuMusicSection::tracks},
      {MavuMusicSection::offline, {}, false, true, MavuMusicSection::offline},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(int(row.section));
    // Albums have no cell of their own, so the bar first leads to the tracks, whose chips then
    // offer the albums. For the other rows the cell alone is enough.
    barItem(*bar, MavuMusicBottomNavigation::itemOf(row.section))->click();
    if (row.section != MavuMusicBottomNavigation::itemOf(row.section)) {
      chooseSection(*tab, row.section);
    }
    ASSERT_EQ(tab->section(), row.section);
    EXPECT_EQ(shownChips(), row.chips);
    EXPECT_EQ(tab->filterRow()->isVisible(), row.filters);
    EXPECT_EQ(tab->offlineHeader()->isVisible(), row.offlineHeader);
    // After the albums chip was clicked on the page, the bar has to map the section back to its
    // tracks cell.
    EXPECT_EQ(bar->selectedIndex(), int(row.selected));
  }
  // The offline header: the count with its word, and the downloads page.
  EXPECT_EQ(tab->findChild<QLabel*>("musicOfflineCount")->text(), "На устройстве · 0 треков");
  tab->findChild<MavuIconButton*>("musicOfflineDownloads")->click();
  EXPECT_EQ(tools, QList<int>({0}));
  // The tracks filter row has no "Офлайн" chip; the bar offers it.
  bar->cells().at(1)->click();
  // Cell 1 is "Треки". The bar has an offline cell, so the filter row keeps its first chip and
  // drops the fourth.
  EXPECT_TRUE(tab->filterChips().at(0)->isVisible());
  EXPECT_TRUE(tab->filterChips().at(3)->isHidden());
  // The overview has no offline tile under the bar.
  bar->cells().at(0)->click();
  auto* tile = tab->findChild<QWidget*>("musicOfflineTile");
  ASSERT_NE(tile, nullptr);
  EXPECT_TRUE(tile->isHidden());

  // Without the bar: every chip but offline, the offline chip and tile.
  tab->setCompactNavigation(false);
  EXPECT_EQ(shownChips(),
            QStringList({"Для вас", "Плейлисты", "Треки", "Любимое", "Артисты", "Альбомы"}));
  EXPECT_TRUE(tile->isVisible());
  // Offline has no section chip even without the bar, so it is chosen directly.
  tab->selectSection(MavuMusicSection::offline);
  EXPECT_TRUE(tab->filterRow()->isVisible());
  EXPECT_TRUE(tab->filterChips().at(3)->isVisible());
  EXPECT_TRUE(tab->offlineHeader()->isHidden());
  // The bar goes on following the page after compact navigation is switched off.
  EXPECT_EQ(bar->selectedIndex(), int(MavuMusicSection::offline));
}

// The return value of showSection() tells whether anything was brought forward: false when "Для
// вас" is already open and for a control the tab does not handle.
TEST_F(MusicTab, TheToursCatalogueStepBringsBackForYouWithoutTheSearch) {
  auto* targets = new MavuTourTargets(&window);
  auto* tab = new MavuMusicTab(session, &window);
  tab->resize(window.size());
  window.show();
  // On "Для вас" already: nothing to bring forward.
  ASSERT_TRUE(tab->state()->overview());
  EXPECT_FALSE(targets->showSection(MavuTourControl::catalog));
  chooseSection(*tab, MavuMusicSection::tracks);
  tab->searchField()->setText(QStringLiteral("кино"));
  ASSERT_EQ(tab->state()->tab(), MavuMusicSection::tracks);
  EXPECT_FALSE(targets->showSection(MavuTourControl::publish)) << "not this tab's control";
  // Switching the section alone would keep the search, and with words "Для вас" lists results
  // instead of the overview, so the search is cleared too.
  EXPECT_TRUE(targets->showSection(MavuTourControl::catalog));
  EXPECT_EQ(tab->state()->tab(), MavuMusicSection::forYou);
  EXPECT_TRUE(tab->searchField()->text().isEmpty());
  EXPECT_TRUE(tab->state()->overview());
}

// "Добавить музыку" through the real dialogs: the files named in the file
// dialog are sent, and a several-file run asks for its playlist's name.
TEST_F(MusicTab, FilesChosenInTheFileDialogAreUploaded) {
  signInDemo();
  auto* tab = new MavuMusicTab(session, &window);
  tab->resize(window.size());
  window.show();
  QTemporaryDir files;
  for (const char* name : {"Первая.mp3", "Вторая.mp3", "Третья.mp3"}) {
    // The file object ends with each pass of the loop, which closes it and flushes its data before
    // the dialog reads the folder.
    QFile out(QDir(files.path()).filePath(QString::fromUtf8(name)));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // Fills each file with a different byte, so their contents differ. The first letters П, В and
    // Т share their first UTF-8 byte, so the second one is used.
    out.write(QByteArray(4000, name[1]));
  }
  // A picker from an earlier run may still exist though closed, so only a visible one counts.
  const auto dialog = [&]() -> QFileDialog* {
    for (auto* shown : window.findChildren<QFileDialog*>(QStringLiteral("musicUploadFiles"))) {
      if (shown->isVisible()) return shown;
    }
    return nullptr;
  };
  // Types into Qt's own file dialog as a user would. A failed ASSERT leaves this lambda but not
  // the test, whose next wait then fails.
  const auto choose = [&](const QString& typed) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() != nullptr; }, kMusicTabWait));
    QFileDialog* picker = dialog();
    // Bare file names are looked up in the dialog's current folder, so the folder is set before
    // the name is entered.
    picker->setDirectory(files.path());
    auto* name = picker->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(typed);
    QTest::keyClick(name, Qt::Key_Return);
  };
  // Counts the finished uploads since the test began, so it is 1 after the first run and 3 after
  // the second.
  const auto finishes = [&] { return gateway.callsTo("mavu/storage/finish").size(); };

  tab->uploadButton()->click();
  choose(QStringLiteral("Первая.mp3"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return finishes() == 1; }, kMusicTabWait));
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.findChild<MavuSnackBar*>(); }, kMusicTabWait));
  EXPECT_EQ(window.findChild<MavuSnackBar*>()->text(), "Трек добавлен в вашу музыку");
  // The button is enabled again when the first run is over; a click before that would start
  // nothing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return tab->uploadButton()->isEnabled(); }, kMusicTabWait));

  tab->uploadButton()->click();
  // Quoted names with a space between them are how Qt's file dialog takes several files in one
  // line.
  choose(QStringLiteral("\"Вторая.mp3\" \"Третья.mp3\""));
  MavuDialog* naming = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (naming = window.findChild<MavuDialog*>("musicUploadPlaylist")) != nullptr; },
      kMusicTabWait));
  auto* name = naming->findChild<QLineEdit*>(QStringLiteral("playlistName"));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text(), QStringLiteral("Мой плейлист"));
  // Replaces the suggested name, so the playlist found below can come only from what was typed
  // here.
  name->setText(QStringLiteral("Из диалога"));
  QTest::keyClick(name, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return finishes() == 3; }, kMusicTabWait));
  // Returns -1 while the playlist does not exist, which sets that apart from an empty one. The
  // cast gives both return statements the same type, as the lambda's deduced return type requires.
  const auto listed = [&] {
    for (const auto& playlist : player().library().playlists()) {
      if (playlist.first == QStringLiteral("Из диалога")) return playlist.second.size();
    }
    return qsizetype(-1);
  };
  // The playlist holds the two files of the second run; the single upload before it is not part of
  // it. On a failure the last size is printed.
  ASSERT_TRUE(QTest::qWaitFor([&] { return listed() == 2; }, kMusicTabWait)) << listed();
}
