// The "Лента" tab against the local gateway: posts as plain text, the like
// button's single flight, filters and search, paging at the end, the error
// card with its retry, the management sheet, views and the Tab chain.
#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QtTest/QTest>

#include "feed/feed_test_services.h"
#include "operations_fixture.h"
#include "screens/feed/feed_news_composer.h"
#include "screens/feed/feed_screen.h"
#include "screens/feed/mavu_feed_management_sheet.h"
#include "screens/feed/mavu_feed_post_column.h"
#include "screens/feed/mavu_post_photos.h"
#include "screens/feed/mavu_post_tile.h"
#include "screens/feed/mavu_story_strip.h"
#include "services/appearance/mavu_appearance.h"
#include "services/feed/mavu_feed_screen_state.h"
#include "services/feed/mavu_post_tile_state.h"
#include "services/translation/mavu_translation.h"
#include "support/test_pull.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_text_scale.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_chip.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_pull_to_refresh.h"
#include "widgets/common/mavu_switch.h"
#include "widgets/common/mavu_text_field.h"
#include "widgets/composer/mavu_post_text.h"

using namespace std::chrono_literals;

namespace {

// Upper bound in milliseconds for the polled waits. QTest::qWaitFor returns as soon as its
// condition holds, so the full five seconds are spent only when a check is about to fail.
constexpr int kFeedScreenWait = 5000;
const QString kFeed = QStringLiteral("mavu/feed");
const QString kReact = QStringLiteral("mavu/feed/react");
const QString kPhoto = QStringLiteral("https://img.example.org/a.jpg");

// Builds one post record from the caller's fields. The object is taken by value, so inserting here
// leaves the caller's copy alone. post_id is written unconditionally, while author_name is filled
// in only when missing: post("5") gets "Автор 5", but a name given in extra is kept.
QJsonObject post(const QString& id, QJsonObject extra = {}) {
  extra.insert(QStringLiteral("post_id"), id);
  if (!extra.contains(QLatin1String("author_name")))
    extra.insert(QStringLiteral("author_name"), QStringLiteral("Автор ") + id);
  return extra;
}

// Wraps records in the shape of a feed answer. A default QJsonValue is null, so leaving out next
// sends "next_offset": null, which the tests use for the last page; a number or a string such as
// "10" announces another page.
QJsonObject page(const QJsonArray& items, const QJsonValue& next = QJsonValue()) {
  return QJsonObject{{QStringLiteral("items"), items}, {QStringLiteral("next_offset"), next}};
}

// Reads the ids in the order the screen lists its tiles, so comparing the result checks both which
// posts are there and their order. The post is dereferenced without a check, so a tile must hold
// one.
QStringList tileIds(const FeedScreen& screen) {
  QStringList out;
  for (PostTile* tile : screen.tiles()) out.append(tile->state().post()->id());
  return out;
}

}  // namespace

// Fixture for the tests that need a whole feed screen on the local gateway. A test queues its
// answers first, then calls show(), which builds the screen and waits for the opening load. Later
// it acts on widgets, calls settle() after anything that starts a load, and compares tiles, state
// and the gateway's recorded calls.
class FeedScreenTest : public OperationsFixture {
 protected:
  // Both settings must be in place before a screen is built. Reduced motion lets most tests check
  // visibility right after a click; the search row test turns motion back on before it calls
  // show().
  void SetUp() override {
    mavuSetReducedMotionForTesting(true);
    signInDemo();
  }

  // Creates a screen that owns its state, shows it and returns after the first load, so an answer
  // meant for that load has to be queued before the call. The 500 pixel height used by some tests
  // leaves the list something to scroll. The checks inside are EXPECT, because gtest's ASSERT
  // macros need a function returning void.
  std::unique_ptr<FeedScreen> show(int height = 900,
                                   std::shared_ptr<MavuTranslation> translation = {}) {
    auto screen = std::make_unique<FeedScreen>(std::make_unique<MavuFeedScreenState>(
        mavuTestFeedPageServices(api(), std::move(translation))));
    screen->resize(700, height);
    screen->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    // Keyboard focus goes only to an active window, and the checks on hasFocus() and on the Tab
    // chain depend on it.
    screen->activateWindow();
    settle(*screen);
    return screen;
  }

  // Waits until the state stops loading. The condition is tested at once, so the action before it
  // must already have started its load; otherwise the wait would end before the load began.
  static void settle(FeedScreen& screen) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return !screen.state().isLoading(); }, kFeedScreenWait));
    // Delivers the layout and visibility events that the finished load has queued, so geometry and
    // isVisible() are current for the caller.
    QApplication::processEvents();
  }
};

TEST_F(FeedScreenTest, PostsShowMarkupAsTextWithTheirCountsAndTheEndLine) {
  // The counts come as the strings "7" and "1200" and as the number 2, and the labels must read
  // both kinds. The second record has no text, time or counts, which covers the hidden parts of a
  // tile.
  answerDataOnce(kFeed, page(QJsonArray{
                            post("12", {{"text", "<b>жирный</b> <img src=\"file:///etc/x\">"},
                                        {"author_name", "<i>Ира</i>"},
                                        {"reactions_count", "7"},
                                        {"shares_count", 2},
                                        {"views_count", "1200"},
                                        {"time", "2020-03-04T10:05:00Z"}}),
                            post("11", {{"is_repost", true}, {"repost_message", "Смотрите"}}),
                        }));
  auto screen = show();
  ASSERT_EQ(tileIds(*screen), QStringList({"12", "11"}));
  PostTile* first = screen->tile(QStringLiteral("12"));
  EXPECT_EQ(first->textLabel()->text(),
            QStringLiteral("<b>жирный</b> <img src=\"file:///etc/x\">"));
  // Comparing text() is not enough, since a QLabel returns its source string even when it renders
  // it as rich text. The format is what keeps the tags as visible characters and stops the image
  // path from being loaded.
  EXPECT_EQ(first->textLabel()->textFormat(), Qt::PlainText);
  EXPECT_EQ(first->nameLabel()->text(), QStringLiteral("<i>Ира</i>"));
  EXPECT_EQ(first->nameLabel()->textFormat(), Qt::PlainText);
  // The record's time is UTC and the label shows local time, so the expected clock part is
  // converted the same way: 10:05 UTC reads 13:05 on a machine at UTC+3.
  EXPECT_EQ(first->timeLabel()->text(), QStringLiteral("04.03.2020 · %1")
                                            .arg(QDateTime(QDate(2020, 3, 4), QTime(10, 5), Qt::UTC)
                                                     .toLocalTime()
                                                     .toString(QStringLiteral("HH:mm"))));
  EXPECT_EQ(first->likeCount()->text(), QStringLiteral("7"));
  EXPECT_EQ(first->repostCount()->text(), QStringLiteral("2"));
  EXPECT_EQ(first->viewsLabel()->toolTip(), QStringLiteral("Просмотры: 1200"));
  // The tooltip keeps the bare digits, while the label groups thousands with a no-break space, so
  // 1200 cannot be split over two lines.
  EXPECT_EQ(first->viewsLabel()->text(), QStringLiteral("1\u00A0200"));
  // The eye beside the figure is the icon font's glyph.
  QLabel* eye = first->findChild<QLabel*>(QStringLiteral("postViewsIcon"));
  ASSERT_NE(eye, nullptr);
  EXPECT_TRUE(eye->isVisible());
  EXPECT_FALSE(eye->pixmap().isNull());
  EXPECT_FALSE(first->repostMarker()->isVisible());
  PostTile* repost = screen->tile(QStringLiteral("11"));
  EXPECT_TRUE(repost->repostMarker()->isVisible());
  EXPECT_EQ(repost->repostMarker()->text(), QStringLiteral("Репост публикации"));
  // This record carries no views_count, so the figure and its eye icon must be hidden together.
  EXPECT_FALSE(repost->viewsLabel()->isVisible());
  EXPECT_FALSE(repost->findChild<QLabel*>(QStringLiteral("postViewsIcon"))->isVisible());
  // No next offset: the end line, no "Загрузить ещё".
  EXPECT_TRUE(screen->endLine()->isVisible());
  EXPECT_FALSE(screen->moreButton()->isVisible());
  EXPECT_FALSE(screen->emptyCard()->isVisible());
}

TEST_F(FeedScreenTest, AnEnglishPostTranslatesOnScreenAndItsButtonTurnsBetweenBoth) {
  // Posts 21 and 20 share this text on purpose: the pair shows that equal texts lead to a single
  // request, while post 19 covers a text that needs no translation.
  const QString english = QStringLiteral("We have this for you and your friends from the team");
  const QString russian = QStringLiteral("Привет, как у тебя дела сегодня?");
  answerDataOnce(kFeed,
                 page(QJsonArray{post("21", {{"text", english}}), post("20", {{"text", english}}),
                                 post("19", {{"text", russian}})}));
  // One translation for the page, polled often.
  auto translation = std::make_shared<MavuTranslation>(api());
  translation->setTranslationTiming({5ms, 60s, 5s});
  auto screen = show(900, translation);
  ASSERT_EQ(tileIds(*screen), QStringList({"21", "20", "19"}));
  PostTile* tile = screen->tile(QStringLiteral("21"));
  PostTile* twin = screen->tile(QStringLiteral("20"));
  // Both twins must have their translation before requests are counted. If only the first were
  // awaited, a second request from the other post could still be on its way and the count of one
  // would prove little.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return tile->postText()->state().translation().has_value() &&
               twin->postText()->state().translation().has_value();
      },
      30000));
  EXPECT_TRUE(tile->textLabel()->text().startsWith(QStringLiteral("[Russian] ")));
  EXPECT_EQ(tile->textLabel()->textFormat(), Qt::PlainText);
  QAbstractButton* button = tile->postText()->translateButton();
  EXPECT_EQ(button->text(), QStringLiteral("Показать оригинал"));
  // The button only swaps which of the two texts is shown, so the label is compared straight after
  // the click, without a wait.
  button->click();
  EXPECT_EQ(tile->textLabel()->text(), english);
  EXPECT_EQ(button->text(), QStringLiteral("Показать перевод"));
  button->click();
  EXPECT_TRUE(tile->textLabel()->text().startsWith(QStringLiteral("[Russian] ")));
  // The page's posts share one translation: the same text is asked for once.
  qsizetype asked = 0;
  // The translator may call this address with other actions too, so only "ask" is counted. The
  // comparison yields true or false and adds 1 or 0 to the sum.
  for (const MavuGatewayCall& call : gateway.callsTo(QStringLiteral("mavu/assistant")))
    asked += call.body.value("action").toString() == QLatin1String("ask");
  EXPECT_EQ(asked, 1);
  // A text already in the interface language is left as it is.
  PostTile* local = screen->tile(QStringLiteral("19"));
  EXPECT_EQ(local->textLabel()->text(), russian);
  EXPECT_FALSE(local->postText()->state().translation().has_value());
}

TEST_F(FeedScreenTest, LikeButtonIsSingleFlightAndFollowsTheAnswer) {
  auto screen = show();
  // No page is queued here, so the posts are the gateway's own. The test needs at least one, and
  // it has to start out not liked for the count to go up.
  ASSERT_FALSE(screen->tiles().isEmpty());
  PostTile* tile = screen->tiles().first();
  ASSERT_FALSE(tile->state().liked());
  const QString before = tile->likeCount()->text();
  // The gate holds the reaction's answer until release(), which gives a stable moment to inspect
  // the tile in flight. With times set to 1 only the first call is held, so a wrongly sent second
  // one would not hang but would show up in the call count.
  auto gate = std::make_shared<MavuGatewayGate>();
  MavuGatewayFault fault = MavuGatewayFault::held(gate);
  fault.times = 1;
  gateway.setFault(kReact, fault);
  QTest::mouseClick(tile->likeButton(), Qt::LeftButton);
  // The request has to have reached the gateway before the tile is examined, otherwise the checks
  // below might describe the time before the press took effect.
  ASSERT_TRUE(QTest::qWaitFor([&] { return callCount(kReact) == 1; }, kFeedScreenWait));
  // Nothing changes before the answer; a second press does nothing.
  EXPECT_FALSE(tile->likeButton()->isEnabled());
  EXPECT_EQ(tile->likeCount()->text(), before);
  EXPECT_EQ(tile->likeButton()->iconName(), QStringLiteral("favorite_border"));
  // Mouse and keyboard are both tried while the answer is held, because either could start a
  // second request if the button were still live.
  QTest::mouseClick(tile->likeButton(), Qt::LeftButton);
  QTest::keyClick(tile->likeButton(), Qt::Key_Space);
  gate->release();
  // The button becoming enabled again marks the end of the flight, so the call count, icon and
  // figure are read only after it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return tile->likeButton()->isEnabled(); }, kFeedScreenWait));
  EXPECT_EQ(callCount(kReact), 1);
  EXPECT_EQ(tile->likeButton()->iconName(), QStringLiteral("favorite"));
  // The old label is parsed as a number, so a label "7" must become "8". This works only for plain
  // digits: toInt() gives 0 for a text with a grouping space.
  EXPECT_EQ(tile->likeCount()->text(), QString::number(before.toInt() + 1));
}

TEST_F(FeedScreenTest, FilterChipsAndSearchNarrowTheLoadedPosts) {
  // The three records differ in just what the checks use: two have distinct texts and one has a
  // photo only. The next offset 3 says that more posts exist, which is what keeps the load button
  // on screen under a filter.
  answerDataOnce(kFeed, page(QJsonArray{post("3", {{"text", "Закат над Невой"}}),
                                        post("2", {{"photos", QJsonArray{kPhoto}}}),
                                        post("1", {{"text", "Джаз в парке"}})},
                             3));
  auto screen = show();
  ASSERT_EQ(tileIds(*screen), QStringList({"3", "2", "1"}));
  QTest::mouseClick(screen->filterChips()[1], Qt::LeftButton);  // Фото
  // There is no settle() before this check, because the filter works on the posts already loaded
  // and must have done so by the time the click returns.
  EXPECT_EQ(tileIds(*screen), QStringList({"2"}));
  EXPECT_TRUE(screen->filterChips()[1]->isChecked());
  EXPECT_FALSE(screen->filterChips()[0]->isChecked());
  EXPECT_TRUE(screen->tile(QStringLiteral("2"))->photos()->isVisible());
  // Another filter pages only by the button.
  EXPECT_TRUE(screen->moreButton()->isVisible());

  QTest::mouseClick(screen->filterChips()[0], Qt::LeftButton);  // Все
  QTest::mouseClick(screen->searchButton(), Qt::LeftButton);
  ASSERT_TRUE(screen->searchField()->isVisible());
  // Capitals are typed to find "Джаз", so matching must ignore case for Cyrillic letters as well.
  // The result is read at once, which means the search may not be delayed by a timer.
  screen->searchField()->setText(QStringLiteral("ДЖАЗ"));
  EXPECT_EQ(tileIds(*screen), QStringList({"1"}));
  EXPECT_EQ(screen->foundLine()->text(), QStringLiteral("Найдено: 1"));
  EXPECT_TRUE(screen->foundLine()->isVisible());
  screen->searchField()->setText(QStringLiteral("нет такого"));
  EXPECT_TRUE(screen->tiles().isEmpty());
  EXPECT_TRUE(screen->emptyCard()->isVisible());
  EXPECT_EQ(screen->emptyText()->text(),
            QStringLiteral("Среди загруженных новостей ничего не найдено"));
  // "Сбросить фильтры" clears the field and reloads from the start.
  const qsizetype calls = callCount(kFeed);
  QTest::mouseClick(screen->emptyButton(), Qt::LeftButton);
  EXPECT_TRUE(screen->searchField()->text().isEmpty());
  settle(*screen);
  EXPECT_EQ(callCount(kFeed), calls + 1);
  EXPECT_FALSE(screen->tiles().isEmpty());
}

TEST_F(FeedScreenTest, ScrollingToTheEndLoadsTheNextPageOnce) {
  QJsonArray first;
  // Makes ten posts with the ids 40 down to 31. The last of them is sent again at the head of the
  // second page to test the removal of duplicates.
  for (int id = 40; id > 30; --id) first.append(post(QString::number(id), {{"text", "Пост"}}));
  answerDataOnce(kFeed, page(first, "10"));
  auto screen = show(500);
  ASSERT_EQ(screen->tiles().size(), 10);
  // Queued before any scrolling, since reaching the end starts the request by itself and the
  // answer has to be ready by then.
  answerDataOnce(kFeed, page(QJsonArray{post("31"), post("30"), post("29")}));
  QScrollBar* bar = screen->list()->verticalScrollBar();
  // The list must scroll far enough for position 10 to count as far from the end. With a shorter
  // range the next check could see a load that was quite correct.
  ASSERT_GT(bar->maximum(), 380);
  QApplication::processEvents();
  bar->setValue(10);
  EXPECT_EQ(callCount(kFeed), 1);  // far from the end: nothing
  bar->setValue(bar->maximum());
  settle(*screen);
  ASSERT_EQ(callCount(kFeed), 2);
  // The offset comes from the "10" of the first page, given there as a string, and has to reach
  // the server as the number 10.
  EXPECT_EQ(lastCall(kFeed).query.value(QLatin1String("offset")).toInteger(), 10);
  // The repeated id 31 stays once; the page ends.
  EXPECT_EQ(screen->tiles().size(), 12);
  EXPECT_EQ(screen->tiles().last()->state().post()->id(), QStringLiteral("29"));
  QApplication::processEvents();
  // The second page had no next offset, so reaching the end again must not ask for more and the
  // count stays at two.
  bar->setValue(bar->maximum());
  settle(*screen);
  EXPECT_EQ(callCount(kFeed), 2);
  EXPECT_TRUE(screen->endLine()->isVisible());
}

TEST_F(FeedScreenTest, OnlyTheCardsNearTheViewExistAndTheirStatesOutliveThem) {
  QJsonArray posts;
  // Forty posts arrive as a single page, far more than a 500 pixel window can show, so any missing
  // card is due to the column and not to paging.
  for (int id = 40; id >= 1; --id)
    posts.append(post(QString::number(id), {{"text", QStringLiteral("Пост %1").arg(id)}}));
  answerDataOnce(kFeed, page(posts));
  auto screen = show(500);
  MavuFeedPostColumn* column = screen->postColumn();
  // The column is asked here and not the screen, because it answers null for a card that does not
  // exist at the moment, which is the very thing under test.
  ASSERT_TRUE(QTest::qWaitFor([&] { return column->tile(QStringLiteral("40")) != nullptr; },
                              kFeedScreenWait));
  EXPECT_LT(column->tiles().size(), 20);
  EXPECT_EQ(column->tile(QStringLiteral("1")), nullptr);
  // The address is kept to compare identity later. Equal contents would not be enough, as a state
  // rebuilt for the same post could look alike and yet have lost what it knew.
  MavuPostTileState* top = screen->tileState(QStringLiteral("40"));
  ASSERT_NE(top, nullptr);
  // Checks that neighbouring cards do not overlap. QRect::bottom() is the last row inside the
  // card, hence the + 1: a card at y 0 with height 100 has its bottom at 99, and the next may
  // start at 100. With fewer than two cards it holds trivially.
  const auto inOrder = [&] {
    const QList<PostTile*> tiles = column->tiles();
    for (qsizetype i = 1; i < tiles.size(); ++i) {
      if (tiles[i]->y() < tiles[i - 1]->geometry().bottom() + 1) return false;
    }
    return true;
  };
  EXPECT_TRUE(inOrder());

  // At the end: the last card exists, the first is gone, its state stays.
  QScrollBar* bar = screen->list()->verticalScrollBar();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // The move is repeated on each poll, because the range can change as cards are created and
        // measured. The wait ends only when the last card exists and the bar really stands at the
        // current maximum.
        bar->setValue(bar->maximum());
        return column->tile(QStringLiteral("1")) != nullptr && bar->value() == bar->maximum();
      },
      kFeedScreenWait));
  EXPECT_EQ(column->tile(QStringLiteral("40")), nullptr);
  EXPECT_EQ(screen->tileState(QStringLiteral("40")), top);
  EXPECT_LT(column->tiles().size(), 20);
  EXPECT_TRUE(inOrder());

  // Back at the top a new card shows the same state.
  bar->setValue(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return column->tile(QStringLiteral("40")) != nullptr; },
                              kFeedScreenWait));
  // The card is a new widget, but its state must be the very object seen before scrolling away.
  EXPECT_EQ(&column->tile(QStringLiteral("40"))->state(), top);
  EXPECT_EQ(column->tile(QStringLiteral("40"))->textLabel()->text(), QStringLiteral("Пост 40"));
  EXPECT_TRUE(inOrder());
}

TEST_F(FeedScreenTest, FailureShowsTheErrorCardAndRetryReloads) {
  // The server's own message must reach the card. With nothing loaded yet, the empty card has to
  // stay hidden, or a failure would look like a feed without posts.
  answerOnce(kFeed, QJsonObject{{"status", "error"}, {"message", "Сервис отдыхает"}}, 500);
  auto screen = show();
  ASSERT_TRUE(screen->errorCard()->isVisible());
  EXPECT_EQ(screen->errorText()->text(), QStringLiteral("Сервис отдыхает"));
  EXPECT_TRUE(screen->tiles().isEmpty());
  EXPECT_FALSE(screen->emptyCard()->isVisible());
  EXPECT_FALSE(screen->moreButton()->isVisible());
  QTest::mouseClick(screen->retryButton(), Qt::LeftButton);
  settle(*screen);
  EXPECT_FALSE(screen->errorCard()->isVisible());
  EXPECT_FALSE(screen->tiles().isEmpty());

  // A failed reset keeps the posts it had; F5 tries again.
  const QStringList shown = tileIds(*screen);
  answerOnce(kFeed, QJsonObject{{"status", "error"}, {"message", "Снова сбой"}}, 500);
  QTest::keyClick(screen.get(), Qt::Key_F5);
  settle(*screen);
  EXPECT_TRUE(screen->errorCard()->isVisible());
  EXPECT_EQ(tileIds(*screen), shown);
  QTest::keyClick(screen.get(), Qt::Key_F5);
  settle(*screen);
  EXPECT_FALSE(screen->errorCard()->isVisible());
}

TEST_F(FeedScreenTest, ManagementSheetSwitchesSourceAndResets) {
  auto screen = show();
  MavuBottomSheet* sheet = screen->openManagement();
  // qobject_cast gives null for content of another class, so the check below also proves that the
  // right sheet was opened.
  auto* content = qobject_cast<MavuFeedManagementSheet*>(sheet->content());
  ASSERT_NE(content, nullptr);
  EXPECT_TRUE(content->sourceChips()[0]->isChecked());
  // One choice has to show in three places: the screen's state, the chip in the sheet and the tab
  // on the page behind it. They are compared before the load ends, so they follow the click and
  // not the answer.
  QTest::mouseClick(content->sourceChips()[1], Qt::LeftButton);
  EXPECT_EQ(screen->state().source(), MavuFeedSource::friends);
  EXPECT_TRUE(content->sourceChips()[1]->isChecked());
  EXPECT_TRUE(screen->sourceTabs()[1]->isChecked());
  settle(*screen);
  EXPECT_EQ(lastCall(kFeed).query.value(QLatin1String("mode")).toString(),
            QStringLiteral("friends"));
  QTest::mouseClick(content->orderChips()[1], Qt::LeftButton);
  EXPECT_FALSE(screen->state().isNewestFirst());
  QTest::mouseClick(content->explanationSwitch(), Qt::LeftButton);
  EXPECT_TRUE(screen->explanation()->isVisible());
  // Together with the changes above, source, order, explanation and stories now all differ from
  // their defaults, so the reset has something to undo in each of them.
  QTest::mouseClick(content->storiesSwitch(), Qt::LeftButton);
  EXPECT_FALSE(screen->storyStrip()->isVisible());
  // The reset keeps the sheet open and shows the defaults.
  QTest::mouseClick(content->resetButton(), Qt::LeftButton);
  EXPECT_TRUE(sheet->isOpen());
  EXPECT_EQ(screen->state().source(), MavuFeedSource::official);
  EXPECT_TRUE(content->sourceChips()[0]->isChecked());
  EXPECT_TRUE(content->orderChips()[0]->isChecked());
  EXPECT_TRUE(content->storiesSwitch()->isChecked());
  EXPECT_FALSE(screen->explanation()->isVisible());
  settle(*screen);
  // The reset must also reload the feed: the latest request has to carry the default source again,
  // not the "friends" of the earlier one.
  EXPECT_EQ(lastCall(kFeed).query.value(QLatin1String("mode")).toString(),
            QStringLiteral("official"));
  QTest::keyClick(sheet, Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet->isOpen(); }, kFeedScreenWait));
}

TEST_F(FeedScreenTest, PostActionsHideTheTileAfterTheAnswer) {
  answerDataOnce(kFeed, page(QJsonArray{post("5"), post("4")}));
  auto screen = show();
  PostTile* tile = screen->tile(QStringLiteral("5"));
  ASSERT_NE(tile, nullptr);
  // Shift+F10 is the usual keyboard way to a context menu. It is sent to a button inside the tile,
  // so the tile's menu must open even when the focus is on one of its children.
  tile->likeButton()->setFocus(Qt::TabFocusReason);
  QTest::keyClick(tile->likeButton(), Qt::Key_F10, Qt::ShiftModifier);
  MavuBottomSheet* sheet = screen->findChild<MavuBottomSheet*>();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (sheet = screen->window()->findChild<MavuBottomSheet*>()); }, kFeedScreenWait));
  auto* hide = sheet->findChild<QAbstractButton*>(QStringLiteral("postActionHide"));
  ASSERT_NE(hide, nullptr);
  // Not the own post: no delete row.
  EXPECT_EQ(sheet->findChild<QAbstractButton*>(QStringLiteral("postActionDelete")), nullptr);
  // Queued before the click, because the tile goes only once the server has answered the request
  // to hide it.
  answerDataOnce(QStringLiteral("mavu/feed/manage"), QJsonObject());
  QTest::mouseClick(hide, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->tile(QStringLiteral("5")) == nullptr; },
                              kFeedScreenWait));
  EXPECT_EQ(
      lastCall(QStringLiteral("mavu/feed/manage")).body.value(QLatin1String("action")).toString(),
      QStringLiteral("hide"));
  EXPECT_EQ(tileIds(*screen), QStringList({"4"}));
}

TEST_F(FeedScreenTest, AVisiblePostIsReportedOnceAfterTheDelay) {
  answerDataOnce(kFeed, page(QJsonArray{post("8", {{"can_count_view", true}, {"text", "Раз"}}),
                                        post("7", {{"text", "Без счёта"}})}));
  // The screen is built by hand because the shorter delay must be set before it is shown, and the
  // fixture's show() returns only after the first load.
  auto screen = std::make_unique<FeedScreen>(
      std::make_unique<MavuFeedScreenState>(mavuTestFeedPageServices(api())));
  screen->setViewDelay(40ms);
  screen->resize(700, 900);
  screen->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
  settle(*screen);
  const QString view = QStringLiteral("mavu/feed/view");
  ASSERT_TRUE(QTest::qWaitFor([&] { return callCount(view) == 1; }, kFeedScreenWait));
  EXPECT_EQ(mavuText(lastCall(view).body.value(QLatin1String("post_id"))), QStringLiteral("8"));
  // Another refresh neither reports it again nor reports the post without counting.
  answerDataOnce(kFeed, page(QJsonArray{post("8", {{"can_count_view", true}}), post("7")}));
  QTest::keyClick(screen.get(), Qt::Key_F5);
  settle(*screen);
  // The counted card keeps its state, so it arms no second report; the other
  // has nothing to report with. Either way no timer runs that could send one.
  MavuPostTileState* counted = screen->tileState(QStringLiteral("8"));
  MavuPostTileState* uncounted = screen->tileState(QStringLiteral("7"));
  ASSERT_NE(counted, nullptr);
  ASSERT_NE(uncounted, nullptr);
  EXPECT_TRUE(counted->viewReported());
  EXPECT_FALSE(counted->viewTimerRunning());
  EXPECT_FALSE(uncounted->viewTimerRunning());
  EXPECT_TRUE(screen->state().viewedIds().contains(QStringLiteral("8")));
  EXPECT_EQ(callCount(view), 1);
}

TEST_F(FeedScreenTest, TabWalksThePageInReadingOrder) {
  answerDataOnce(kFeed, page(QJsonArray{post("2"), post("1")}));
  auto screen = show();
  QStringList order;
  screen->searchButton()->setFocus(Qt::TabFocusReason);
  // Walks the focus as a user would and notes the object names. It ends when the focus leaves the
  // screen or comes back to the first name; the limit of 40 steps stops a chain that does neither.
  for (int i = 0; i < 40; ++i) {
    QWidget* focused = QApplication::focusWidget();
    if (!focused || !screen->isAncestorOf(focused)) break;
    const QString name = focused->objectName();
    if (!order.isEmpty() && name == order.first()) break;
    order << name;
    QTest::keyClick(focused, Qt::Key_Tab);
  }
  // Gives the first position of a name, or -1 when the walk never met it. The first check demands
  // a position of at least 0, and the rising comparisons after it then also prove that the names
  // up to feedFilter0 were reached.
  const auto at = [&](const QString& name) { return order.indexOf(name); };
  ASSERT_GE(at("feedSearchButton"), 0) << order.join(' ').toStdString();
  EXPECT_LT(at("feedSearchButton"), at("feedAddPost"));
  EXPECT_LT(at("feedAddPost"), at("feedManage"));
  EXPECT_LT(at("feedManage"), at("feedSourceOfficial"));
  EXPECT_LT(at("feedSourceOfficial"), at("feedSourceFriends"));
  EXPECT_LT(at("feedSourceFriends"), at("storyOwn"));
  EXPECT_LT(at("storyOwn"), at("feedFilter0"));
  EXPECT_LT(at("feedFilter3"), at("postActions"));
  // The first card's controls come before the second card's.
  const qsizetype firstLike = order.indexOf("postLike");
  EXPECT_GT(firstLike, at("postActions"));
  EXPECT_LT(firstLike, order.indexOf("postBookmark"));
  // Names repeat from card to card, so the last like button must come after the first bookmark.
  // The order like, bookmark, like, bookmark passes; like, like, bookmark, bookmark would fail.
  EXPECT_GT(order.lastIndexOf("postLike"), order.indexOf("postBookmark"));
}

TEST(PostPhotos, BadgeDotsAndAnIndexThatFollowsAShorterList) {
  MavuPostPhotos photos;
  const auto links = [](int count) {
    QStringList out;
    for (int i = 0; i < count; ++i) out.append(QStringLiteral("https://img.example.org/%1").arg(i));
    return out;
  };
  // The rows stand at the edges of the rules: one photo has neither badge nor dots, 2 to 10 photos
  // have both, and from 11 on only the badge is left.
  const struct {
    int count;
    QString badge;
    bool dots;
  } cases[] = {{1, "", false}, {2, "1 / 2", true}, {10, "1 / 10", true}, {11, "1 / 11", false}};
  for (const auto& c : cases) {
    photos.setPhotos(links(c.count));
    photos.setIndex(0);
    EXPECT_EQ(photos.badgeText(), c.badge) << c.count;
    EXPECT_EQ(photos.showsDots(), c.dots) << c.count;
  }
  photos.setPhotos(links(5));
  QTest::keyClick(&photos, Qt::Key_Right);
  // The index counts from zero and the badge from one, so index 4 of five photos reads "5 / 5".
  // The Right key pressed there must stay at 4 and not wrap round.
  photos.setIndex(4);
  EXPECT_EQ(photos.badgeText(), QStringLiteral("5 / 5"));
  QTest::keyClick(&photos, Qt::Key_Right);
  EXPECT_EQ(photos.index(), 4);
  // A new record with fewer photos never shows "5 / 3".
  photos.setPhotos(links(3));
  EXPECT_EQ(photos.badgeText(), QStringLiteral("3 / 3"));
  QTest::keyClick(&photos, Qt::Key_Left);
  EXPECT_EQ(photos.badgeText(), QStringLiteral("2 / 3"));
}

// The social designs keep the search field in view with "Новая публикация"
// beside it; the header's search and add buttons are the other designs'.
// Pulled past the top by the wheel or a drag, the list runs a reset load and
// the stories together; the old posts stay until the new first page comes,
// and the ring spins until both are done. A short list can be pulled too.
TEST_F(FeedScreenTest, PullingTheListDownReloadsThePostsAndTheStories) {
  const QString stories = QStringLiteral("mavu/stories");
  answerDataOnce(kFeed, page(QJsonArray{post("7", {{"text", "Старый"}})}, 1));
  auto screen = show();
  // The opening story request must be over before the loop takes its counts, or it could be
  // mistaken for one started by a pull.
  ASSERT_TRUE(QTest::qWaitFor([&] { return callCount(stories) >= 1; }, kFeedScreenWait));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->state().storiesFailed(); }, kFeedScreenWait));
  ASSERT_EQ(tileIds(*screen), QStringList({"7"}));
  MavuPullToRefresh* pull = screen->pullToRefresh();
  ASSERT_NE(pull, nullptr);
  MavuCircularProgress* ring = pull->indicator();
  for (const auto& gesture : mavu::test::kPullGestures) {
    SCOPED_TRACE(gesture.what);
    // A pull works only past the top, so a round has to begin with the list scrolled fully up.
    ASSERT_EQ(screen->list()->verticalScrollBar()->value(), 0);
    const qsizetype feeds = callCount(kFeed);
    const qsizetype storyLoads = callCount(stories);
    // Holding the feed's answer keeps the refresh running for as long as the checks need. The body
    // is written out whole, with status and data, because it is given to the fault directly.
    auto gate = std::make_shared<MavuGatewayGate>();
    MavuGatewayFault held = MavuGatewayFault::held(
        gate, 200,
        QJsonObject{{"status", "success"},
                    {"data", page(QJsonArray{post("8", {{"text", "Новый"}})}, QJsonValue())}});
    held.times = 1;
    gateway.setFault(kFeed, held);
    gesture.pull(screen->list());
    EXPECT_TRUE(pull->refreshing());
    EXPECT_TRUE(ring->isVisible());
    EXPECT_FALSE(ring->value().has_value()) << "spinning while the refresh runs";
    ASSERT_TRUE(QTest::qWaitFor([&] { return callCount(kFeed) == feeds + 1; }, kFeedScreenWait));
    EXPECT_EQ(lastCall(kFeed).query.value("offset").toInteger(), 0);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return callCount(stories) == storyLoads + 1; }, kFeedScreenWait));
    // More pulls while it runs start nothing more.
    gesture.pull(screen->list());
    EXPECT_EQ(tileIds(*screen), QStringList({"7"})) << "the old posts stay meanwhile";
    gate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pull->refreshing(); }, kFeedScreenWait));
    EXPECT_FALSE(ring->isVisible());
    // Both counts are compared again after the refresh has ended, so a request started by the
    // second pull would be caught here.
    EXPECT_EQ(callCount(kFeed), feeds + 1);
    EXPECT_EQ(callCount(stories), storyLoads + 1);
    EXPECT_EQ(tileIds(*screen), QStringList({"8"}));
    // Puts post 7 back for the next gesture, since a round expects it at the start and post 8 at
    // the end. The counts are taken afresh at the top of the loop, so this extra load does not
    // disturb them.
    answerDataOnce(kFeed, page(QJsonArray{post("7", {{"text", "Старый"}})}, 1));
    mavuWait(screen->state().load(true));
    QApplication::processEvents();
  }
}

// The standard layout's search row opens and closes over 200 ms; under
// reduced motion it is there or gone at once.
TEST_F(FeedScreenTest, TheSearchRowOpensAndClosesWithItsMotion) {
  answerDataOnce(kFeed, page(QJsonArray{post("3", {{"text", "Пост"}})}));
  // Undoes the fixture's setting, since an animation that is skipped could not be observed. It has
  // to happen before the screen is shown.
  mavuSetReducedMotionForTesting(false);
  auto screen = show();
  QWidget* row = screen->searchRow();
  QVariantAnimation* motion = screen->searchMotion();
  ASSERT_NE(motion, nullptr);
  EXPECT_FALSE(row->isVisible());
  EXPECT_EQ(motion->duration(), 200);

  QTest::mouseClick(screen->searchButton(), Qt::LeftButton);
  EXPECT_TRUE(row->isVisible());
  EXPECT_EQ(motion->state(), QAbstractAnimation::Running);
  EXPECT_EQ(motion->startValue().toInt(), 0);
  EXPECT_GT(motion->endValue().toInt(), 0);
  // The animation drives the row's maximum height, so just after the click the limit must still be
  // below the end value.
  EXPECT_LT(row->maximumHeight(), motion->endValue().toInt());
  ASSERT_TRUE(QTest::qWaitFor([&] { return motion->state() == QAbstractAnimation::Stopped; },
                              kFeedScreenWait));
  QApplication::processEvents();
  EXPECT_GT(row->height(), 0);
  // Once open, the limit must be lifted entirely. Left at the animated end value, it would keep
  // the row from growing with its content later.
  EXPECT_EQ(row->maximumHeight(), QWIDGETSIZE_MAX);
  EXPECT_TRUE(screen->searchField()->hasFocus());

  QTest::mouseClick(screen->searchButton(), Qt::LeftButton);
  EXPECT_EQ(motion->state(), QAbstractAnimation::Running);
  // While closing, the row is hidden only after the motion ends; hiding it at the click would
  // leave nothing to animate.
  EXPECT_TRUE(row->isVisible()) << "closing, still on screen";
  EXPECT_EQ(motion->endValue().toInt(), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !row->isVisible(); }, kFeedScreenWait));

  mavuSetReducedMotionForTesting(true);
  QTest::mouseClick(screen->searchButton(), Qt::LeftButton);
  // Without motion the final state must hold as soon as the click returns, so no wait is used in
  // this part.
  EXPECT_NE(motion->state(), QAbstractAnimation::Running);
  EXPECT_TRUE(row->isVisible());
  EXPECT_EQ(row->maximumHeight(), QWIDGETSIZE_MAX);
  QTest::mouseClick(screen->searchButton(), Qt::LeftButton);
  EXPECT_NE(motion->state(), QAbstractAnimation::Running);
  EXPECT_FALSE(row->isVisible());
}

TEST_F(FeedScreenTest, TheCompactLayoutHasItsOwnSearchRowAndNewPostButton) {
  // The design is chosen before the screen is built, because it decides which search row and
  // buttons appear.
  MavuAppearance::instance().showForTesting(MavuDesign::SocialDark);
  MavuThemeController::instance().apply();
  {
    // The inner block destroys this screen before the design changes, so the second half tests a
    // newly built screen and not one that was switched while open.
    auto screen = show();
    EXPECT_TRUE(screen->searchField()->isVisible());
    EXPECT_TRUE(screen->newPostButton()->isVisible());
    EXPECT_EQ(screen->newPostButton()->toolTip(), QStringLiteral("Новая публикация"));
    EXPECT_FALSE(screen->addButton()->isVisible());
    EXPECT_FALSE(screen->searchButton()->isVisible());
    screen->newPostButton()->click();
    EXPECT_NE(screen->findChild<FeedNewsComposer*>(), nullptr);
  }
  MavuAppearance::instance().showForTesting(MavuDesign::Classic);
  MavuThemeController::instance().apply();
  auto screen = show();
  EXPECT_FALSE(screen->newPostButton()->isVisible());
  EXPECT_TRUE(screen->addButton()->isVisible());
}

// A post's text buttons take the action colour, and a design switch repaints
// them in the new one.
TEST_F(FeedScreenTest, APostsTextButtonsFollowTheDesign) {
  // Three hundred letters make the text long enough to be cut, which is what brings up the button
  // for the rest of it.
  answerDataOnce(kFeed, page(QJsonArray{post("31", {{"text", QString(300, QChar(u'я'))}})}));
  // Installed, the controller tells open screens of a switch.
  MavuThemeController::instance().install();
  MavuAppearance::instance().showForTesting(MavuDesign::Classic);
  auto screen = show();
  MavuPostText* text = screen->tile(QStringLiteral("31"))->postText();
  ASSERT_TRUE(text->moreButton()->isVisible());
  // Polishing applies pending style changes to the button. Without it the palette of a button that
  // has not been shown yet could still hold colours from before the styling.
  const auto shown = [](QAbstractButton* button) {
    button->ensurePolished();
    return button->palette().color(QPalette::ButtonText);
  };
  const QColor classic = MavuColors::primary();
  EXPECT_EQ(shown(text->moreButton()), classic);
  // Guards the test itself: if both designs had the same primary colour, a button that was never
  // repainted would pass unnoticed.
  ASSERT_NE(MavuColors::primary(MavuDesign::Brisola), classic);
  MavuAppearance::instance().showForTesting(MavuDesign::Brisola);
  const QColor brisola = MavuColors::primary();
  EXPECT_EQ(text->actionColour(), brisola);
  for (QAbstractButton* button : {text->moreButton(), text->translateButton()})
    EXPECT_EQ(shown(button), brisola) << button->objectName().toStdString();
  MavuAppearance::instance().showForTesting(MavuDesign::Classic);
  EXPECT_EQ(shown(text->moreButton()), classic);
}

TEST(StoryStrip, TilesStayWithTheirGroupRingsBlendWhenSeenAndTheRowGrowsWithTheText) {
  const auto story = [](const char* id, const char* author, bool seen) {
    return QJsonObject{{"id", id}, {"author_id", author}, {"name", author}, {"seen", seen}};
  };
  mavuSetReducedMotionForTesting(false);
  MavuStoryStrip strip;
  strip.resize(600, 140);
  strip.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
  strip.setGroups(mavu::feed::storyGroups(mavu::stories::readStoryRecords(
                      {story("1", "Аня", false), story("2", "Борис", true)})),
                  false);
  ASSERT_EQ(strip.groupTiles().size(), 2);
  // Kept to recognise the tile later: updates must reuse this widget for the same author, even
  // when its place in the row changes.
  QWidget* anya = strip.groupTiles().at(0);
  // New tiles show once the layout has placed them.
  ASSERT_TRUE(QTest::qWaitFor([&] { return anya->isVisible(); }, 5000));
  // A mix of 1.0 is the ring of an unseen story and 0.0 that of a seen one. New tiles start at
  // their final value, without a blend.
  EXPECT_EQ(strip.ringMix(0), 1.0);
  EXPECT_EQ(strip.ringMix(1), 0.0);

  // Anya's story seen: the same tile, its ring blending to the faint one.
  strip.setGroups(mavu::feed::storyGroups(mavu::stories::readStoryRecords(
                      {story("1", "Аня", true), story("2", "Борис", true)})),
                  false);
  ASSERT_EQ(strip.groupTiles().at(0), anya);
  // Read right after the update, when the blend has only begun and the mix must still be above
  // zero. A ring that jumped to its end would fail here.
  EXPECT_GT(strip.ringMix(0), 0.0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return strip.ringMix(0) == 0.0; }, 5000));
  EXPECT_EQ(anya->accessibleName(), QStringLiteral("Просмотренная история Аня"));

  // Under reduced motion the ring changes at once; a new group gets a tile of
  // its own, a gone one loses its tile.
  mavuSetReducedMotionForTesting(true);
  // One update covers three cases: the third author is new and comes first, the first author moves
  // from place 0 to 1 and is unseen again, and the second author is gone.
  strip.setGroups(mavu::feed::storyGroups(mavu::stories::readStoryRecords(
                      {story("3", "Вера", false), story("1", "Аня", false)})),
                  false);
  ASSERT_EQ(strip.groupTiles().size(), 2);
  EXPECT_EQ(strip.groupTiles().at(1), anya);
  EXPECT_EQ(strip.ringMix(1), 1.0);
  EXPECT_EQ(strip.ringMix(0), 1.0);

  struct Scale {
    qreal scale;
    int growth;
  };
  const int base = strip.groupTiles().at(0)->height();
  // Growth is 22 pixels per whole step of scale above 1: 1.5 gives 0.5 * 22 = 11 and 4.0 gives 3 *
  // 22 = 66. Scale 10.0 also gives 66, so growth is capped, and 0.8 gives 0, so the row does not
  // shrink below its base height.
  for (const Scale& c : {Scale{1.0, 0}, Scale{1.5, 11}, Scale{2.0, 22}, Scale{4.0, 66},
                         Scale{10.0, 66}, Scale{0.8, 0}}) {
    mavuSetTextScaleForTesting(c.scale);
    // The strip is told of the new scale by hand. The cases run on the same strip and go down as
    // well as up, so growth must be worked out from the base height and not added to the last
    // result.
    strip.applyTextScale();
    EXPECT_EQ(strip.growth(), c.growth) << c.scale;
    EXPECT_EQ(strip.groupTiles().at(0)->height(), base + c.growth) << c.scale;
    EXPECT_EQ(strip.ownTile()->height(), base + c.growth) << c.scale;
  }
  mavuSetTextScaleForTesting(0);
  strip.applyTextScale();
}
