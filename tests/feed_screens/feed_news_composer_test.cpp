// The post composer page over the local gateway: the publish button follows
// the draft, Escape asks before dropping one, picked files show in the strip
// and move with Ctrl+Left/Right or a held drag, the gallery pages by keys and
// swipes, and publishing closes the page and reloads
// the feed. A user's posts page: first page, empty line, error card, reload.
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QtTest/QTest>

#include "feed/feed_test_services.h"
#include "operations_fixture.h"
#include "screens/feed/feed_news_composer.h"
#include "screens/feed/feed_screen.h"
#include "screens/feed/mavu_composer_pager.h"
#include "screens/feed/mavu_feed_error.h"
#include "screens/feed/mavu_news_music_sheet.h"
#include "screens/feed/mavu_post_tile.h"
#include "screens/feed/profile_posts_screen.h"
#include "services/appearance/mavu_appearance.h"
#include "services/feed/mavu_feed_screen_state.h"
#include "services/feed/mavu_news_music_picker_state.h"
#include "support/test_paths.h"
#include "theme/mavu_reduced_motion.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_text_field.h"

namespace {

// Upper limit in milliseconds for one wait. The waits return as soon as their condition holds, so
// a passing run does not spend it.
constexpr int kFeedNewsComposerWait = 5000;

// Writes a picture of one flat colour. PNG is lossless, so a single pixel read back later is
// enough to tell which file is being shown. The path is returned so that the call can stand inside
// a list of files.
QString writePng(const QString& path, QColor colour) {
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(colour);
  image.save(path, "PNG");
  return path;
}

}  // namespace

class ComposerScreen : public OperationsFixture {
 protected:
  // Reduced motion is switched on before the tests build their widgets: they read page positions
  // and indexes right after a key or a swipe, with no wait in between.
  void SetUp() override {
    mavuSetReducedMotionForTesting(true);
    signInDemo();
  }
};

// One continuous walk through the page. Each stage starts from what the one before it left: the
// typed draft, then the two pictures, then their changed order, then the publication.
TEST_F(ComposerScreen, DraftPickReorderAndPublishFromTheFeed) {
  FeedScreen screen(std::make_unique<MavuFeedScreenState>(mavuTestFeedPageServices(api())));
  screen.resize(800, 900);
  screen.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.state().isLoading(); }, kFeedNewsComposerWait));
  screen.addButton()->click();
  auto* composer = screen.findChild<FeedNewsComposer*>();
  ASSERT_NE(composer, nullptr);
  // Becomes null when the page is deleted, which is how the test notices that it closed. The plain
  // composer pointer must not be used after that moment.
  QPointer<FeedNewsComposer> alive(composer);
  EXPECT_FALSE(composer->publishButton()->isEnabled());
  EXPECT_FALSE(composer->preview()->isVisible());

  // Blanks are no draft: Escape closes nothing only when asked.
  composer->editor()->setPlainText(QStringLiteral("  \n "));
  EXPECT_FALSE(composer->publishButton()->isEnabled());
  composer->editor()->setPlainText(QStringLiteral("Привет, лента"));
  EXPECT_TRUE(composer->publishButton()->isEnabled());
  EXPECT_TRUE(composer->preview()->isVisible());
  // The count takes in the comma and the space: 6 letters, 2 marks and 5 letters make 13.
  EXPECT_EQ(composer->counter()->text(), QStringLiteral("13/5000"));
  int asked = 0;
  // Stands in for the real question and refuses to close. The task ends without suspending, so the
  // count can be read straight after the key press, and the page must still be alive.
  composer->setCloseQuestion([&asked](QWidget*) -> QCoro::Task<bool> {
    ++asked;
    co_return false;
  });
  QTest::keyClick(composer, Qt::Key_Escape);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(alive);

  const QString dir = mavu::test::scratchDir();
  const QStringList files{writePng(dir + QStringLiteral("/red.png"), Qt::red),
                          writePng(dir + QStringLiteral("/blue.png"), Qt::blue)};
  // Replaces the file dialog with a ready answer. The list is captured by value, so each opening
  // of the picker would give the same files.
  composer->setFilePicker([files](QWidget*) -> QCoro::Task<QStringList> { co_return files; });
  composer->mediaTile()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return composer->state().attachments().size() == 2; },
                              kFeedNewsComposerWait));
  QApplication::processEvents();
  // The badge counts from 1 while mediaIndex() counts from 0: index 0 of two pictures reads "1 /
  // 2".
  EXPECT_EQ(composer->badge()->text(), QStringLiteral("🖼 1 / 2"));
  // Asks the strip afresh at each call, so the result matches the tiles of that moment. Buttons
  // without the "attachment" property are passed over, and so are hidden ones. isVisibleTo() looks
  // at the hidden flags up to the composer, not at whether the window is on the screen.
  const auto tiles = [&] {
    QList<QPushButton*> out;
    for (QPushButton* b : composer->strip()->findChildren<QPushButton*>(
             QStringLiteral("composerAttachment"), Qt::FindDirectChildrenOnly)) {
      if (!b->property("attachment").isNull() && b->isVisibleTo(composer)) out.append(b);
    }
    return out;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return tiles().size() == 2; }, kFeedNewsComposerWait));
  QPushButton* first = nullptr;
  // The tile is found by its property, because the order of the child widgets need not be the
  // order in the strip.
  for (QPushButton* t : tiles()) {
    if (t->property("attachment").toInt() == 0) first = t;
  }
  ASSERT_NE(first, nullptr);
  first->setFocus();
  QTest::keyClick(first, Qt::Key_Right, Qt::ControlModifier);
  // Moving index 0 one step right turns red, blue into blue, red. The shown index goes to 1 with
  // the moved picture, so the preview does not switch to the other one.
  EXPECT_EQ(composer->state().attachments().at(1).name, QStringLiteral("red.png"));
  EXPECT_EQ(composer->state().mediaIndex(), 1);
  // The moved tile keeps the focus: another press moves it back.
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_EQ(QApplication::focusWidget()->property("attachment").toInt(), 1);
  // The key goes to whichever button has the focus, not to the earlier pointer, so the check holds
  // whether the strip moves a button or puts another in its place.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left, Qt::ControlModifier);
  EXPECT_EQ(composer->state().attachments().at(0).name, QStringLiteral("red.png"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right, Qt::ControlModifier);
  EXPECT_EQ(composer->state().attachments().at(1).name, QStringLiteral("red.png"));
  composer->grab().save(mavu::test::outputDir(QStringLiteral("feed_screens")) +
                        QStringLiteral("/news_composer.png"));

  // Taken after the first load has finished and just before publishing, so a higher count later
  // can come only from a reload that followed.
  const auto feedLoads = callCount(QStringLiteral("mavu/feed"));
  composer->publishButton()->click();
  // Closing is awaited first: the uploads and the create call are then already recorded and can be
  // counted without another wait.
  ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, kFeedNewsComposerWait));
  // One upload is started for each of the two picked pictures.
  EXPECT_EQ(callCount(QStringLiteral("mavu/storage/start")), 2);
  EXPECT_EQ(lastCall(QStringLiteral("mavu/feed/create")).body.value("message").toString(),
            QStringLiteral("Привет, лента"));
  // The reload is waited for separately, since the page may be gone before the feed asks the
  // server again.
  EXPECT_TRUE(QTest::qWaitFor([&] { return callCount(QStringLiteral("mavu/feed")) > feedLoads; },
                              kFeedNewsComposerWait));
}

// What the page does with what the composer closed with: a post held for
// review only says so; a published one brings the page back to all official
// posts without a query, reloaded, and then says whether its video is still
// being processed.
TEST_F(ComposerScreen, PublishingTellsWhetherThePostIsHeldOrPublished) {
  FeedScreen screen(std::make_unique<MavuFeedScreenState>(mavuTestFeedPageServices(api())));
  screen.resize(800, 900);
  screen.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
  MavuFeedScreenState& state = screen.state();
  // Used after each group of changes that may start a load, so that the next check reads a feed at
  // rest.
  const auto settled = [&] {
    return QTest::qWaitFor([&] { return !state.isLoading(); }, kFeedNewsComposerWait);
  };
  ASSERT_TRUE(settled());
  // Source, query and filter are moved off the values the page returns to. Otherwise the reset
  // after a published post could not be told from nothing having happened.
  state.changeSource(MavuFeedSource::friends);
  state.setSearchOpen(true);
  screen.searchField()->setText(QStringLiteral("лес"));
  state.setFilter(QStringLiteral("Фото"));
  ASSERT_TRUE(settled());
  ASSERT_EQ(state.query(), QStringLiteral("лес"));
  // Created after the preparation, so notices sent while the source and the filter were changing
  // are not counted.
  QSignalSpy notices(&state, &MavuFeedScreenState::notice);
  // Runs one whole publication with a prepared server answer, which has to be queued before the
  // click. It waits until the composer is gone, so the next run's findChild() cannot return the
  // old page. A failed ASSERT leaves only this lambda, not the test, and so the callers check the
  // number of notices themselves.
  const auto publish = [&](const QJsonObject& answer) {
    answerDataOnce(QStringLiteral("mavu/feed/create"), answer);
    screen.addButton()->click();
    auto* composer = screen.findChild<FeedNewsComposer*>();
    ASSERT_NE(composer, nullptr);
    QPointer<FeedNewsComposer> alive(composer);
    composer->editor()->setPlainText(QStringLiteral("Новая запись"));
    composer->publishButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, kFeedNewsComposerWait));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notices.isEmpty(); }, kFeedNewsComposerWait));
  };

  const auto loads = callCount(QStringLiteral("mavu/feed"));
  publish(QJsonObject{{"post_id", "901"}, {"pending_approval", true}});
  ASSERT_EQ(notices.size(), 1);
  // takeFirst() also empties the spy. The next publication waits for a non-empty spy and would
  // otherwise be satisfied by this old notice.
  EXPECT_EQ(notices.takeFirst(),
            (QVariantList{QStringLiteral("Новость отправлена на проверку."), 4000}));
  // A held post is not in the feed yet: no new request goes out, and the source, filter and query
  // chosen before stay as they were.
  EXPECT_EQ(callCount(QStringLiteral("mavu/feed")), loads);
  EXPECT_EQ(state.source(), MavuFeedSource::friends);
  EXPECT_EQ(state.filter(), QStringLiteral("Фото"));
  EXPECT_EQ(state.query(), QStringLiteral("лес"));

  publish(QJsonObject{{"post_id", "902"}, {"processing", true}});
  ASSERT_EQ(notices.size(), 1);
  EXPECT_EQ(notices.takeFirst(),
            (QVariantList{QStringLiteral("Новость опубликована, видео обрабатывается."), 4000}));
  EXPECT_GT(callCount(QStringLiteral("mavu/feed")), loads);
  // Nothing waits between the notice and this check, so the notice has to come after the reload
  // has ended, not when it starts.
  EXPECT_FALSE(state.isLoading());
  EXPECT_EQ(state.source(), MavuFeedSource::official);
  EXPECT_EQ(state.filter(), QStringLiteral("Все"));
  EXPECT_TRUE(state.query().isEmpty());
  EXPECT_TRUE(screen.searchField()->text().isEmpty());
  // The search text is cleared, but the search line itself stays open.
  EXPECT_TRUE(state.isSearchOpen());

  // With neither flag in the answer the plain wording is used. The page is already back at its
  // defaults here, so only the notice is checked.
  publish(QJsonObject{{"post_id", "903"}});
  ASSERT_EQ(notices.size(), 1);
  EXPECT_EQ(notices.takeFirst(), (QVariantList{QStringLiteral("Новость опубликована."), 4000}));
}

namespace {

// Finds the visible tile that carries this index, or gives nullptr. The index is a place in the
// present order, so after a move the same picture has to be looked up under its new number.
QPushButton* stripTile(FeedNewsComposer* composer, int index) {
  for (QPushButton* b : composer->strip()->findChildren<QPushButton*>(
           QStringLiteral("composerAttachment"), Qt::FindDirectChildrenOnly)) {
    if (b->isVisibleTo(composer) && b->property("attachment").toInt() == index) return b;
  }
  return nullptr;
}

// Delivers the event directly and returns after the handlers have run, so its effect can be
// checked on the next line. `buttons` is what is still held after the event: the left button for a
// press or a move, none for a release.
void sendMouse(QWidget* target, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
  QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

// A horizontal drag across the pager by `share` of its width.
void swipe(QWidget* pager, qreal share) {
  // Starts in the middle. A negative share drags left, towards the next page: on a pager 700 wide,
  // -0.4 goes from x 350 through 210 to 70. A share of 0.6 ends at 770, outside the widget, which
  // still gets the event because it is addressed to it directly.
  const QPointF from(pager->width() / 2.0, pager->height() / 2.0);
  const QPointF to(from.x() + share * pager->width(), from.y());
  sendMouse(pager, QEvent::MouseButtonPress, from, Qt::LeftButton);
  sendMouse(pager, QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
  sendMouse(pager, QEvent::MouseMove, to, Qt::LeftButton);
  sendMouse(pager, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

}  // namespace

// The failure stands at the end of a long page: pressing "Опубликовать"
// brings it into view.
TEST_F(ComposerScreen, AFailedPublicationScrollsItsMessageIntoView) {
  FeedNewsComposer composer(
      std::make_unique<FeedNewsComposerState>(mavuTestComposerOperations(api())));
  composer.resize(760, 700);
  composer.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&composer));
  composer.editor()->setPlainText(QStringLiteral("Прогулка"));
  const QString dir = mavu::test::scratchDir();
  QStringList files;
  for (int i = 0; i < 3; ++i)
    files.append(writePng(dir + QStringLiteral("/f%1.png").arg(i), Qt::darkGreen));
  composer.setFilePicker([files](QWidget*) -> QCoro::Task<QStringList> { co_return files; });
  composer.mediaTile()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return composer.state().attachments().size() == 3; },
                              kFeedNewsComposerWait));
  // The prepared failure is used once. Its message has to reach the card word for word, as the
  // last text check shows.
  answerOnce(QStringLiteral("mavu/feed/create"),
             QJsonObject{{"status", "error"}, {"message", "Публикации временно недоступны"}}, 503);
  composer.publishButton()->click();
  QLabel* error = composer.errorCard();
  // Both conditions matter: the card must be up and the attempt must have ended before positions
  // are measured.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return error->isVisible() && !composer.state().isPublishing(); },
                      kFeedNewsComposerWait));
  QScrollArea* scroll = nullptr;
  // Climbs from the card through its parents, since the viewport and the content widget lie
  // between it and the scroll area. Without one the loop ends at the top with null, which the next
  // assertion reports.
  for (QWidget* at = error->parentWidget(); at && !scroll; at = at->parentWidget())
    scroll = qobject_cast<QScrollArea*>(at);
  ASSERT_NE(scroll, nullptr);
  // The whole card has to fit, not just its top. In a viewport 600 high, a card at y 560 that is
  // 60 high ends at 620 and does not count as in view.
  const auto inView = [&] {
    const QRect placed(error->mapTo(scroll->viewport(), QPoint()), error->size());
    return scroll->viewport()->rect().contains(placed);
  };
  // Scrolling may follow the card's appearance, so the position is polled and not read once.
  EXPECT_TRUE(QTest::qWaitFor(inView, kFeedNewsComposerWait));
  EXPECT_EQ(error->text(), QStringLiteral("Публикации временно недоступны"));
  // The error card carries its icon; the screen's icons are drawn, not emoji.
  const auto* errorIcon = composer.findChild<QLabel*>(QStringLiteral("composerErrorIcon"));
  ASSERT_NE(errorIcon, nullptr);
  EXPECT_TRUE(errorIcon->isVisible());
  EXPECT_FALSE(errorIcon->pixmap().isNull());
  for (const QLabel* label : composer.findChildren<QLabel*>()) {
    // The first of these characters lies above U+FFFF and takes two UTF-16 units, which is why the
    // search goes through fromUcs4() and not through a single QChar.
    for (const char32_t glyph : {U'\U0001F310', U'\u2726', U'\u2728'}) {
      EXPECT_FALSE(label->text().contains(QString::fromUcs4(&glyph, 1)))
          << label->objectName().toStdString();
    }
  }
}

TEST_F(ComposerScreen, TheGalleryPagesAndAHeldTileMovesWhereItIsDropped) {
  FeedNewsComposer composer(
      std::make_unique<FeedNewsComposerState>(mavuTestComposerOperations(api())));
  composer.resize(760, 1100);
  composer.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&composer));
  const QString dir = mavu::test::scratchDir();
  // Five different colours let one pixel of the preview name the picture, while the file names c0
  // to c4 show the order.
  const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::magenta};
  QStringList files;
  for (int i = 0; i < 5; ++i)
    files.append(writePng(dir + QStringLiteral("/c%1.png").arg(i), colours[i]));
  composer.setFilePicker([files](QWidget*) -> QCoro::Task<QStringList> { co_return files; });
  composer.mediaTile()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return composer.state().attachments().size() == 5; },
                              kFeedNewsComposerWait));
  // The pictures follow the pick; each reaches its strip tile as it comes.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !composer.state().isDecodingPictures(); },
                              kFeedNewsComposerWait));
  for (QPushButton* tile : composer.strip()->findChildren<QPushButton*>(
           QStringLiteral("composerAttachment"), Qt::FindDirectChildrenOnly)) {
    EXPECT_FALSE(tile->icon().isNull()) << tile->property("attachment").toInt();
    EXPECT_FALSE(tile->text().contains(QLatin1Char('?')));
  }
  MavuComposerPager* pager = composer.pager();
  ASSERT_TRUE(pager->isVisible());
  EXPECT_EQ(pager->height(), 226);
  EXPECT_EQ(pager->count(), 5);
  // The pictures are flat, so the corner pixel stands for the whole page. It is read anew at each
  // call, after the shown page may have changed.
  const auto previewColour = [&] {
    return composer.previewMedia()->page().picture.pixelColor(0, 0);
  };
  EXPECT_EQ(previewColour(), QColor(Qt::red));

  // Keys, a long swipe and a short one that springs back; nothing past either end.
  pager->setFocus();
  QTest::keyClick(pager, Qt::Key_Right);
  EXPECT_EQ(composer.state().mediaIndex(), 1);
  EXPECT_EQ(composer.badge()->text(), QStringLiteral("🖼 2 / 5"));
  EXPECT_EQ(previewColour(), QColor(Qt::green));
  swipe(pager, -0.4);
  EXPECT_EQ(composer.state().mediaIndex(), 2);
  // A whole number means the pager rests exactly on a page. It is read right after the swipe, so
  // the release itself must settle it.
  EXPECT_EQ(pager->position(), 2.0);
  // Five hundredths of the width is too short to turn the page, so both the index and the position
  // return to 2.
  swipe(pager, -0.05);
  EXPECT_EQ(composer.state().mediaIndex(), 2);
  EXPECT_EQ(pager->position(), 2.0);
  swipe(pager, 0.4);
  EXPECT_EQ(composer.state().mediaIndex(), 1);
  // From page 1 the first Left reaches 0. The second Left and the rightward swipe then push past
  // the beginning and must change nothing.
  QTest::keyClick(pager, Qt::Key_Left);
  QTest::keyClick(pager, Qt::Key_Left);
  swipe(pager, 0.6);
  EXPECT_EQ(composer.state().mediaIndex(), 0);
  EXPECT_EQ(pager->position(), 0.0);
  composer.grab().save(mavu::test::outputDir(QStringLiteral("feed_screens")) +
                       QStringLiteral("/news_composer_gallery.png"));

  // A quick click on a tile only shows it; the pager jumps there.
  QPushButton* third = stripTile(&composer, 2);
  ASSERT_NE(third, nullptr);
  // Press and release follow each other at once, so the hold that picks a tile up never begins and
  // the order stays.
  QTest::mouseClick(third, Qt::LeftButton);
  EXPECT_EQ(composer.state().mediaIndex(), 2);
  EXPECT_EQ(pager->current(), 2);
  EXPECT_EQ(composer.state().attachments().at(2).name, QStringLiteral("c2.png"));

  // The shown photo, held and dropped between the fourth and fifth tiles,
  // becomes the fourth and stays shown.
  composer.state().setMediaIndex(0);
  QPushButton* first = stripTile(&composer, 0);
  QPushButton* fourth = stripTile(&composer, 3);
  QPushButton* fifth = stripTile(&composer, 4);
  ASSERT_TRUE(first && fourth && fifth);
  // Halfway between the two centres, in the strip's coordinates, because geometry() is relative to
  // the parent.
  const int drop = (fourth->geometry().center().x() + fifth->geometry().center().x()) / 2;
  // The spy has to exist before the press, or the signal could pass unseen. The test moves the
  // pointer only after this signal has said that the tile is held.
  QSignalSpy pickedUp(&composer, &FeedNewsComposer::attachmentPickedUp);
  const QPointF grip(first->width() / 2.0, first->height() / 2.0);
  sendMouse(first, QEvent::MouseButtonPress, grip, Qt::LeftButton);
  ASSERT_TRUE(pickedUp.wait(kFeedNewsComposerWait));
  EXPECT_EQ(pickedUp.first().first().toInt(), 0);
  EXPECT_EQ(composer.draggedAttachment(), 0);
  // The event needs coordinates inside the tile, so the tile's own left edge is taken off. With a
  // drop at 390 and the tile at 10, the pointer is sent to 380.
  const QPointF over(drop - first->x(), grip.y());
  sendMouse(first, QEvent::MouseMove, over, Qt::LeftButton);
  sendMouse(first, QEvent::MouseButtonRelease, over, Qt::NoButton);
  QStringList names;
  for (const MavuFeedAttachment& a : composer.state().attachments()) names.append(a.name);
  // Taking c0 out leaves c1, c2, c3, c4. The gap before c4 is then index 3, not 4, so the dropped
  // picture becomes the fourth and the shown index follows it there.
  EXPECT_EQ(names, QStringList({"c1.png", "c2.png", "c3.png", "c0.png", "c4.png"}));
  EXPECT_EQ(composer.state().mediaIndex(), 3);
  EXPECT_EQ(composer.badge()->text(), QStringLiteral("🖼 4 / 5"));
  EXPECT_EQ(pager->current(), 3);
  // -1 means that no tile is held, so the release has ended the drag.
  EXPECT_EQ(composer.draggedAttachment(), -1);

  // Held but dropped where it was: the order stays.
  QPushButton* moved = stripTile(&composer, 3);
  ASSERT_NE(moved, nullptr);
  sendMouse(moved, QEvent::MouseButtonPress, grip, Qt::LeftButton);
  // wait() needs a new signal; the one recorded by the first drag does not satisfy it. The release
  // then comes at the same point, with no move before it.
  ASSERT_TRUE(pickedUp.wait(kFeedNewsComposerWait));
  sendMouse(moved, QEvent::MouseButtonRelease, grip, Qt::NoButton);
  EXPECT_EQ(composer.state().attachments().at(3).name, QStringLiteral("c0.png"));
}

class ProfilePosts : public OperationsFixture {
 protected:
  void SetUp() override {
    mavuSetReducedMotionForTesting(true);
    signInDemo();
  }
};

TEST_F(ProfilePosts, ShowsTheFirstPageTheEmptyLineOrTheErrorAndReloads) {
  const QString path = QStringLiteral("mavu/profile_posts");
  // Queued before the page is shown, because showing it starts the load. The string in the list is
  // not a post and is dropped, while the post without text still gets a tile, so three entries
  // give two tiles.
  answerDataOnce(
      path, QJsonObject{{"items", QJsonArray{QJsonObject{{"post_id", "5"}, {"text", "<b>один</b>"}},
                                             QJsonObject{{"post_id", "4"}}, "junk"}}});
  ProfilePostsScreen screen(
      std::make_unique<MavuProfilePostsState>(mavuTestPostServices(api()), QStringLiteral("1003")));
  screen.resize(600, 800);
  EXPECT_EQ(callCount(path), 0);  // nothing before it is shown
  screen.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen.state().hasResult(); }, kFeedNewsComposerWait));
  // The whole query is compared, types included: the user is a string, the page is the number 0,
  // and an additional key would fail the check.
  EXPECT_EQ(lastCall(path).query, QJsonObject({{"user_id", "1003"}, {"page", 0}}));
  ASSERT_EQ(screen.tiles().size(), 2);
  // The markup arrives as plain characters: the label's text keeps the tags just as the server
  // sent them.
  EXPECT_EQ(screen.tiles().first()->textLabel()->text(), QStringLiteral("<b>один</b>"));
  EXPECT_FALSE(screen.spinner()->isVisible());

  // A failure keeps nothing of the old list and offers the retry.
  answerOnce(path, QJsonObject{{"status", "error"}, {"message", "Профиль закрыт"}}, 403);
  // F5 starts the second request. The answer queued above has to be in place before the key is
  // pressed.
  QTest::keyClick(&screen, Qt::Key_F5);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return screen.errorCard()->isVisible(); }, kFeedNewsComposerWait));
  EXPECT_EQ(screen.errorCard()->message()->text(), QStringLiteral("Профиль закрыт"));
  EXPECT_TRUE(screen.tiles().isEmpty());

  answerDataOnce(path, QJsonObject{{"items", QJsonArray{}}});
  screen.errorCard()->retryButton()->click();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return screen.emptyLine()->isVisible(); }, kFeedNewsComposerWait));
  EXPECT_EQ(screen.emptyLine()->text(), QStringLiteral("Публикаций пока нет"));
  EXPECT_FALSE(screen.errorCard()->isVisible());
  // Three requests so far: the first showing, F5 and the retry button. The refresh button below
  // must add the fourth.
  EXPECT_EQ(callCount(path), 3);
  screen.refreshButton()->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return callCount(path) == 4; }, kFeedNewsComposerWait));
}

// The list keeps 12 px at its sides in the classic design and 8 in the
// others, top and bottom 12 in all.
TEST_F(ProfilePosts, TheListsSidesFollowTheDesign) {
  const QString path = QStringLiteral("mavu/profile_posts");
  const struct {
    MavuDesign design;
    int sides;
  } cases[] = {{MavuDesign::Classic, 12},
               {MavuDesign::SocialLight, 8},
               {MavuDesign::SocialDark, 8},
               {MavuDesign::Brisola, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(MavuAppearance::idOf(c.design).toStdString());
    // The design is chosen before the page is built, so the margins are measured on a page made
    // under it.
    MavuAppearance::instance().showForTesting(c.design);
    // Each round builds a new page that loads once, so each round queues its own answer.
    answerDataOnce(path, QJsonObject{{"items", QJsonArray{QJsonObject{{"post_id", "5"}}}}});
    ProfilePostsScreen screen(std::make_unique<MavuProfilePostsState>(mavuTestPostServices(api()),
                                                                      QStringLiteral("1003")));
    screen.resize(600, 800);
    screen.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.tiles().size() == 1; }, kFeedNewsComposerWait));
    // The margins belong to the layout that holds the tiles, reached through a tile's parent. This
    // is why one tile must exist before they can be read. QMargins takes left, top, right, bottom.
    const QMargins margins = screen.tiles().first()->parentWidget()->layout()->contentsMargins();
    EXPECT_EQ(margins, QMargins(c.sides, 12, c.sides, 12));
  }
  // The appearance is one object shared by the whole process, so the design set here is put back
  // for the tests that run after.
  MavuAppearance::instance().resetForTesting();
}

// Pushed on a page stack or laid over a window, the page has its way back:
// the back button and Escape.
TEST_F(ProfilePosts, ThePageGoesBackByItsButtonOrEscape) {
  // Each opening hands its state over to the page, so a new one is made every time.
  const auto posts = [&] {
    return std::make_unique<MavuProfilePostsState>(mavuTestPostServices(api()),
                                                   QStringLiteral("1003"));
  };
  const auto backOf = [](QWidget* screen) {
    return screen->findChild<MavuIconButton*>(QStringLiteral("profilePostsBack"));
  };
  auto* root = new QWidget;
  MavuPageStack stack(root);
  stack.resize(600, 800);
  stack.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&stack));
  // The page deletes itself on going back. The QPointer turning null is the sign of that, and the
  // same variable is then reused for the next page.
  QPointer<ProfilePostsScreen> screen = mavuOpenProfilePosts(posts(), root);
  ASSERT_NE(screen, nullptr);
  ASSERT_NE(backOf(screen), nullptr);
  EXPECT_TRUE(backOf(screen)->isVisible());
  backOf(screen)->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return screen.isNull(); }, kFeedNewsComposerWait));
  // The depth counts the pages pushed above the root, so 0 means that the root alone is left.
  EXPECT_EQ(stack.depth(), 0);
  screen = mavuOpenProfilePosts(posts(), root);
  QTest::keyClick(screen, Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return screen.isNull(); }, kFeedNewsComposerWait));

  QWidget window;
  window.resize(600, 800);
  // A plain child of a window with no page stack above it, so the page is laid over the window
  // instead of being pushed. Both ways back are tried again for this case.
  auto* anchor = new QWidget(&window);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  screen = mavuOpenProfilePosts(posts(), anchor);
  ASSERT_NE(backOf(screen), nullptr);
  EXPECT_TRUE(backOf(screen)->isVisible());
  QTest::keyClick(screen, Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return screen.isNull(); }, kFeedNewsComposerWait));
  screen = mavuOpenProfilePosts(posts(), anchor);
  backOf(screen)->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return screen.isNull(); }, kFeedNewsComposerWait));
}

// The music tile opens the real sheet from the server's library: "Мои" has
// nothing, "Показать все" lists the published track, a tick and "Добавить"
// fill the card; its close button empties the playlist and keeps the title.
TEST_F(ComposerScreen, TheMusicSheetFillsThePlaylistCard) {
  QWidget window;
  window.resize(800, 900);
  // The composer is a child of the window, which deletes it at the end. The sheet is later
  // searched for under the same window.
  auto* composer = new FeedNewsComposer(
      std::make_unique<FeedNewsComposerState>(mavuTestComposerOperations(api())), &window);
  composer->resize(800, 900);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(composer->musicTile()->text(), QStringLiteral("Музыка\nВаши треки"));
  EXPECT_FALSE(composer->musicCard()->isVisibleTo(composer));
  // The track is published but is not one of the user's own, so the first list is empty and the
  // full one has a single row.
  answerDataOnce(QStringLiteral("mavu/music/library"),
                 QJsonObject{{"tracks", QJsonArray{QJsonObject{{"id", "31"},
                                                               {"title", "Чужая песня.mp3"},
                                                               {"artist", "Кто-то"},
                                                               {"published", true}}}},
                             {"playlists", QJsonArray{}}});
  composer->musicTile()->click();
  MavuNewsMusicSheet* sheet = nullptr;
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return (sheet = window.findChild<MavuNewsMusicSheet*>()) != nullptr; },
                      kFeedNewsComposerWait));
  EXPECT_TRUE(sheet->ticks().isEmpty());
  EXPECT_EQ(sheet->emptyLine()->text(),
            QStringLiteral("Здесь будут ваши загрузки и треки, добавленные кнопкой «+»."));
  ASSERT_TRUE(sheet->showAllButton()->isVisibleTo(sheet));
  sheet->showAllButton()->click();
  // Read straight after the click: showing the full list uses the library already fetched and
  // needs no further wait.
  ASSERT_EQ(sheet->ticks().size(), 1);
  EXPECT_TRUE(sheet->previews().first()->isHidden()) << "no player, no preview";
  sheet->titleField()->setText(QStringLiteral("Вечер"));
  // A click on the row ticks and unticks it, as its box does.
  QWidget* trackRow = sheet->ticks().first()->parentWidget();
  // The click is sent to the row itself, at the middle of its width, and not to the box. Two such
  // clicks take the count from 0 to 1 and back, and the box then ticks the track for good.
  QTest::mouseClick(trackRow, Qt::LeftButton, {}, QPoint(trackRow->width() / 2, 10));
  EXPECT_TRUE(sheet->ticks().first()->isChecked());
  EXPECT_EQ(sheet->addButton()->text(), QStringLiteral("Добавить · 1/30"));
  QTest::mouseClick(trackRow, Qt::LeftButton, {}, QPoint(trackRow->width() / 2, 10));
  EXPECT_EQ(sheet->addButton()->text(), QStringLiteral("Добавить · 0/30"));
  sheet->ticks().first()->click();
  EXPECT_EQ(sheet->addButton()->text(), QStringLiteral("Добавить · 1/30"));
  sheet->window()->grab().save(mavu::test::outputDir(QStringLiteral("feed_screens")) +
                               QStringLiteral("/news_music_sheet.png"));
  sheet->addButton()->click();

  // This condition also holds if loading never began, so the number of tracks is asserted right
  // after it.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !composer->state().isLoadingMusic(); }, kFeedNewsComposerWait));
  ASSERT_EQ(composer->state().musicTracks().size(), 1);
  EXPECT_EQ(composer->musicTile()->text(), QStringLiteral("Плейлист\n1 песен"));
  EXPECT_TRUE(composer->musicCard()->isVisibleTo(composer));
  EXPECT_EQ(composer->musicCardTitle()->text(), QStringLiteral("Вечер"));
  EXPECT_EQ(composer->musicCardCount()->text(), QStringLiteral("1 песен · MAVU Музыка"));
  auto* row = composer->musicCard()->findChild<QLabel*>(QStringLiteral("composerMusicRow"));
  ASSERT_NE(row, nullptr);
  // The file ending is dropped from the title, and the artist follows after the dot: "Чужая
  // песня.mp3" by "Кто-то" becomes one line.
  EXPECT_EQ(row->text(), QStringLiteral("♪ Чужая песня · Кто-то"));

  // Six tracks: four rows and "Ещё 2 песен" in the card, two and "Ещё 4 песен" in the preview.
  QList<MavuTrackRecord> six;
  // These tracks have an id and nothing else, so their rows fall back to "Трек" with no artist
  // part.
  for (int i = 1; i <= 6; ++i) six.append(MavuTrackRecord(QJsonObject{{"id", QString::number(i)}}));
  composer->state().setMusicTracks(six);
  // Collects the track rows and the line for the rest, in the order of the child widgets. The
  // comparisons below therefore also check that the line for the rest comes last.
  const auto lines = [](QWidget* card) {
    QStringList out;
    for (QLabel* label : card->findChildren<QLabel*>()) {
      if (label->objectName() == QLatin1String("composerMusicRow") ||
          label->objectName() == QLatin1String("composerMusicMore"))
        out.append(label->text());
    }
    return out;
  };
  EXPECT_EQ(lines(composer->musicCard()),
            (QStringList{"♪ Трек", "♪ Трек", "♪ Трек", "♪ Трек", "Ещё 2 песен"}));
  EXPECT_EQ(lines(composer->previewMusic()), (QStringList{"♪ Трек", "♪ Трек", "Ещё 4 песен"}));
  EXPECT_TRUE(composer->previewMusic()->isVisibleTo(composer));

  composer->musicCardRemove()->click();
  EXPECT_TRUE(composer->state().musicTracks().isEmpty());
  // The title typed in the sheet outlives both the direct change of tracks above and the emptying
  // of the list.
  EXPECT_EQ(composer->state().playlistTitle(), QStringLiteral("Вечер"));
  EXPECT_FALSE(composer->musicCard()->isVisibleTo(composer));
}
