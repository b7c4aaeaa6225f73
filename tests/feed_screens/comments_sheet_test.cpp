// The comment controls and the comments sheet: plain texts, the translate
// and reply buttons, the send button's rule, Ctrl+Enter, the search field's
// query, the 1,000-character limit, and the sheet opened from a post tile
// against the local gateway.
#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest/QTest>

#include "feed/feed_test_services.h"
#include "operations_fixture.h"
#include "screens/feed/feed_screen.h"
#include "screens/feed/mavu_comment_widgets.h"
#include "screens/feed/mavu_post_tile.h"
#include "screens/feed/post_comments_sheet.h"
#include "services/feed/mavu_feed_post.h"
#include "services/feed/mavu_feed_screen_state.h"
#include "services/feed/mavu_post_tile_state.h"
#include "services/translation/mavu_translation.h"
#include "support/test_paths.h"
#include "support/test_signal.h"
#include "theme/mavu_reduced_motion.h"
#include "widgets/common/mavu_avatar.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_text_field.h"

namespace {

// Checks the comment card, composer and search field on their own, then the comments sheet over a
// local gateway. In the sheet, its state loads and filters the comments, the cards follow that
// state, and a sent comment comes back as a new card and a higher count on the tile it was opened
// from. Answers and faults are set before the action that triggers the request; a gate holds a
// write open where the moment of sending is examined. The long list test relies on cards being
// created and destroyed while scrolling, so it looks them up by id again after each move.
constexpr int kCommentsSheetWait = 5000;
const QString kList = QStringLiteral("mavu/feed/comments");
const QString kWrite = QStringLiteral("mavu/feed/comment");

// Builds a card's inputs without any service. The translator answers "language · text", so a label
// such as "Arabic · Привет" proves which language and which text reached it. It captures nothing
// and takes its strings by value, so the coroutine depends on no outside object.
MavuCommentCard::Inputs cardInputs(const QJsonObject& comment) {
  MavuCommentCard::Inputs inputs;
  inputs.comment = MavuFeedComment::read(comment);
  inputs.translate = [](QString text, QString language,
                        std::function<bool()>) -> QCoro::Task<QString> {
    co_return language + QStringLiteral(" · ") + text;
  };
  return inputs;
}

}  // namespace

class CommentControls : public ::testing::Test {
 protected:
  // With reduced motion the checks made straight after a click do not have to wait out an
  // animation.
  void SetUp() override { mavuSetReducedMotionForTesting(true); }
};

TEST_F(CommentControls, CardShowsPlainTextsAndOnlyTheButtonsItCanServe) {
  struct Case {
    const char* what;
    QJsonObject comment;
    bool withReply;
    bool translatable;
    bool picture;
  };
  // The rows pair a condition with the control it governs: text without letters offers no
  // translation, a picture address is kept only over https, and a missing name falls back to a
  // general word.
  const Case cases[] = {
      {"letters, https picture",
       QJsonObject{{"author_name", "<b>Анна</b>"},
                   {"text", "Привет <i>всем</i>"},
                   {"author_picture", "https://img.example.org/a.jpg"}},
       true, true, true},
      {"digits and emoji, http picture",
       QJsonObject{{"author_name", "Олег"},
                   {"text", "123 😀 !!"},
                   {"author_picture", "http://img.example.org/a.jpg"}},
       false, false, false},
      {"no name", QJsonObject{{"text", "Ok"}}, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MavuCommentCard::Inputs inputs = cardInputs(c.comment);
    // The reply button appears only when there is a handler for it; leaving onReply unset is how a
    // card is told that replies are not possible.
    if (c.withReply) inputs.onReply = [] {};
    MavuCommentCard card(inputs);
    card.show();
    EXPECT_EQ(card.nameLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(card.textLabel()->textFormat(), Qt::PlainText);
    // Tags in the text must come out letter by letter as they were written, not as formatting.
    EXPECT_EQ(card.textLabel()->text(), c.comment.value("text").toString());
    EXPECT_EQ(card.nameLabel()->text(), c.comment.contains("author_name")
                                            ? c.comment.value("author_name").toString()
                                            : QStringLiteral("Пользователь"));
    EXPECT_EQ(card.replyButton()->isVisible(), c.withReply);
    EXPECT_EQ(card.translateButton()->isVisible(), c.translatable);
    EXPECT_EQ(card.avatar()->pictureUrl().isEmpty(), !c.picture);
    // None of these rows sets onDelete, so deletion is not offered in the menu.
    EXPECT_EQ(card.menuEntries(), QStringList({"copy"}));
  }
}

TEST_F(CommentControls, CardTranslatesRightToLeftAndCopies) {
  bool deleted = false;
  MavuCommentCard::Inputs inputs = cardInputs(QJsonObject{{"text", "Привет"}});
  // Setting the handler is what adds "delete" to the menu further down.
  inputs.onDelete = [&deleted] { deleted = true; };
  inputs.isReply = true;
  MavuCommentCard card(inputs);
  // Serves only as a switch: the language picker below sleeps until this object's name changes,
  // which lets the test look at the card while the choice is still open.
  QObject answer;
  card.setLanguagePicker([&answer]() -> QCoro::Task<std::optional<QString>> {
    co_await mavu::test::signalGate(&answer, &QObject::objectNameChanged);
    co_return QStringLiteral("Arabic");
  });
  card.show();
  // The left margin of 26 comes from isReply and sets an answer in from its parent comment.
  EXPECT_EQ(card.layout()->contentsMargins().left(), 26);
  EXPECT_EQ(card.translateButton()->text(), QStringLiteral("Перевести"));
  card.translateButton()->click();
  EXPECT_TRUE(card.state().choosingLanguage());
  // Renaming the object wakes the picker, which returns Arabic, and the translation then runs.
  answer.setObjectName(QStringLiteral("go"));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return card.translationLabel()->isVisible(); }, kCommentsSheetWait));
  EXPECT_EQ(card.translationLabel()->text(), QStringLiteral("Arabic · Привет"));
  // Only the translation follows the chosen language's direction; the original text keeps the
  // card's own.
  EXPECT_EQ(card.translationLabel()->layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(card.textLabel()->layoutDirection(), card.layoutDirection());
  EXPECT_EQ(card.translateButton()->text(), QStringLiteral("Скрыть перевод"));
  // The same button now works the other way and hides the translation.
  card.translateButton()->click();
  EXPECT_FALSE(card.translationLabel()->isVisible());

  EXPECT_EQ(card.menuEntries(), QStringList({"copy", "delete"}));
  card.choose(QStringLiteral("copy"));
  // The clipboard receives the comment's original text, not its translation.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Привет"));
  EXPECT_FALSE(deleted);
  card.choose(QStringLiteral("delete"));
  EXPECT_TRUE(deleted);
}

TEST_F(CommentControls, ComposerSendsOnlyRealTextAndKeepsTheLimit) {
  MavuCommentComposer composer;
  composer.show();
  QSignalSpy sends(&composer, &MavuCommentComposer::sendRequested);
  struct Case {
    QString text;
    bool enabled;
  };
  // Whitespace alone, line breaks included, does not count as text, while spaces round a letter do
  // no harm. One emoji is enough.
  const Case cases[] = {{QString(), false},
                        {QStringLiteral("   \n\n  "), false},
                        {QStringLiteral(" a "), true},
                        {QStringLiteral("😀"), true}};
  for (const Case& c : cases) {
    composer.setText(c.text);
    EXPECT_EQ(composer.sendButton()->isEnabled(), c.enabled) << c.text.toStdString();
  }
  composer.input()->setFocus();
  QTest::keyClick(composer.input(), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(sends.size(), 1);
  EXPECT_EQ(composer.text(), QStringLiteral("😀"));  // Ctrl+Enter inserts no line

  composer.setSending(true);
  EXPECT_FALSE(composer.sendButton()->isVisible());
  EXPECT_FALSE(composer.input()->isEnabled());
  // While sending, the shortcut is blocked as well as the button, so the number of requests stays
  // at 1 and a comment cannot go out twice.
  QTest::keyClick(composer.input(), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(sends.size(), 1);
  composer.setSending(false);

  // 1,000 user-perceived characters: 1,001 emoji with skin tones keep 1,000.
  QString many;
  // Each thumb with its skin tone is two code points and four UTF-16 units, yet one character to
  // the reader. A limit on units would cut far too early or split a pair.
  for (int i = 0; i < 1001; ++i) many += QStringLiteral("👍🏽");
  composer.setText(many);
  // Exactly one emoji is dropped: 1,001 × 4 = 4,004 units become 4,000.
  EXPECT_EQ(composer.text(), many.left(many.size() - 4));
  EXPECT_EQ(composer.counter()->text(), QStringLiteral("1000/1000"));

  composer.setReplyToName(QStringLiteral("Анна"));
  EXPECT_TRUE(composer.replyBanner()->isVisible());
  EXPECT_EQ(composer.replyBanner()->text(), QStringLiteral("Ответ для Анна"));
  EXPECT_EQ(composer.input()->placeholderText(), QStringLiteral("Написать ответ…"));
  // No name ends the reply, and the hint returns to that of an ordinary comment.
  composer.setReplyToName(std::nullopt);
  EXPECT_EQ(composer.input()->placeholderText(), QStringLiteral("Написать комментарий…"));
}

// The field grows with its lines and scrolls only past four: a field shorter
// than its padding showed a scroll bar even when empty.
TEST_F(CommentControls, TheComposerScrollsOnlyPastFourLines) {
  MavuCommentComposer composer;
  composer.resize(360, composer.sizeHint().height());
  composer.show();
  const QString cases[] = {QString(), QStringLiteral("Красиво"), QStringLiteral("раз\nдва")};
  for (const QString& text : cases) {
    composer.setText(text);
    // The field takes its new height during layout, so the scroll range is read only after pending
    // events have run.
    QCoreApplication::processEvents();
    EXPECT_EQ(composer.input()->verticalScrollBar()->maximum(), 0) << text.toStdString();
  }
  composer.setText(QStringLiteral("раз\nдва\nтри\nчетыре\nпять\nшесть"));
  QCoreApplication::processEvents();
  // Six lines exceed the four that fit, so there must now be something to scroll.
  EXPECT_GT(composer.input()->verticalScrollBar()->maximum(), 0);
}

TEST_F(CommentControls, SearchDeliversTrimmedLowerCaseAndTakesTheFocus) {
  QWidget window;
  auto* search = new MavuCommentSearch(&window);
  QSignalSpy queries(search, &MavuCommentSearch::queryChanged);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // A widget receives the focus only in an active window, and the field is expected to take it
  // without being asked.
  window.activateWindow();
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return search->field()->lineEdit()->hasFocus(); }, kCommentsSheetWait));
  search->field()->setText(QStringLiteral("  КоТ Ёж "));
  ASSERT_FALSE(queries.isEmpty());
  // Outer spaces go and letters are lowered, Cyrillic Ё included, but the space between the words
  // remains part of the query.
  EXPECT_EQ(queries.last().first().toString(), QStringLiteral("кот ёж"));
}

class CommentsSheetScreen : public OperationsFixture {
 protected:
  // Reduced motion is set here as well, since this fixture does not derive from the one above.
  void SetUp() override {
    mavuSetReducedMotionForTesting(true);
    signInDemo();
  }
};

TEST_F(CommentsSheetScreen, OpensFromTheTileWritesAndCountsOnTheTile) {
  FeedScreen screen(std::make_unique<MavuFeedScreenState>(mavuTestFeedPageServices(api())));
  screen.resize(700, 900);
  screen.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.tiles().isEmpty(); }, kCommentsSheetWait));
  PostTile* tile = screen.tiles().first();
  // Counts are compared with this starting value, so the test does not depend on how many comments
  // the demo post has.
  const qint64 before = tile->state().comments();
  ASSERT_TRUE(tile->commentsButton()->isEnabled());
  tile->commentsButton()->click();
  // The sheet is created inside the screen and found by its object name; the search runs straight
  // after the click, so opening must not be put off.
  auto* sheet = screen.findChild<MavuBottomSheet*>(QStringLiteral("postComments"));
  ASSERT_NE(sheet, nullptr);
  auto* content = qobject_cast<PostCommentsSheet*>(sheet->content());
  ASSERT_NE(content, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !content->state().isLoading(); }, kCommentsSheetWait));
  // Taken after loading has ended; the new card is later recognised as one more than this.
  const qsizetype shown = content->cards().size();

  // A search only hides cards: clearing it brings the same cards back, so
  // what they hold (a translation) is still there.
  ASSERT_FALSE(content->cards().isEmpty());
  MavuCommentCard* first = content->cards().first();
  content->state().toggleSearch();
  content->state().setQuery(QStringLiteral("нет такого текста"));
  // cards() leaves out those hidden by the search, so an empty list here does not mean that the
  // widgets are gone.
  EXPECT_TRUE(content->cards().isEmpty());
  content->state().setQuery(QString());
  ASSERT_FALSE(content->cards().isEmpty());
  // The pointers are compared, not the texts: a rebuilt card with equal text would fail here.
  EXPECT_EQ(content->cards().first(), first);
  content->state().toggleSearch();

  content->composer()->setText(QStringLiteral("Первый!"));
  ASSERT_TRUE(content->composer()->sendButton()->isEnabled());
  content->composer()->sendButton()->click();
  // The card appears only after the write has made its round through the gateway, hence the wait.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return content->cards().size() == shown + 1; }, kCommentsSheetWait));
  // A new comment goes to the top of the list.
  EXPECT_EQ(content->cards().first()->textLabel()->text(), QStringLiteral("Первый!"));
  EXPECT_TRUE(content->composer()->text().isEmpty());
  // The count must rise both in the tile's state and in the label drawn from it.
  EXPECT_EQ(tile->state().comments(), before + 1);
  EXPECT_EQ(tile->findChild<QLabel*>(QStringLiteral("postCommentsCount"))->text(),
            QString::number(before + 1));
  sheet->grab().save(mavu::test::outputDir(QStringLiteral("feed_screens")) +
                     QStringLiteral("/comments_sheet.png"));

  // Commenting closed by the server: the composer gives way to the notice.
  answerDataOnce(kList, QJsonObject{{"items", QJsonArray{}}, {"can_comment", false}});
  content->refreshButton()->click();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return content->closedLine()->isVisible(); }, kCommentsSheetWait));
  EXPECT_FALSE(content->composer()->isVisible());
  EXPECT_TRUE(content->emptyLine()->isVisible());
  content->closeButton()->click();
  EXPECT_FALSE(sheet->isOpen());
}

// Sending disables the input; the focus stays in the sheet meanwhile and
// comes back to the input, so Escape still closes the sheet.
TEST_F(CommentsSheetScreen, TheFocusStaysInTheSheetWhileACommentIsSent) {
  FeedScreen screen(std::make_unique<MavuFeedScreenState>(mavuTestFeedPageServices(api())));
  screen.resize(700, 900);
  screen.show();
  // Waits for an active window, not merely an exposed one, because the application reports no
  // focus widget without it.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&screen));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.tiles().isEmpty(); }, kCommentsSheetWait));
  screen.tiles().first()->commentsButton()->click();
  auto* sheet = screen.findChild<MavuBottomSheet*>(QStringLiteral("postComments"));
  ASSERT_NE(sheet, nullptr);
  auto* content = qobject_cast<PostCommentsSheet*>(sheet->content());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !content->state().isLoading(); }, kCommentsSheetWait));
  auto gate = std::make_shared<MavuGatewayGate>();
  // The write is held until the gate opens, which keeps the composer in its sending state for as
  // long as the checks need.
  gateway.setFault(kWrite, MavuGatewayFault::held(gate));
  QPlainTextEdit* input = content->composer()->input();
  input->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(input->hasFocus());
  input->insertPlainText(QStringLiteral("Второй"));
  QTest::keyClick(input, Qt::Key_Return, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return content->composer()->sending(); }, kCommentsSheetWait));
  EXPECT_FALSE(input->isEnabled());
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  // Qt takes the focus from a widget that is disabled. If it landed outside the sheet, Escape
  // would no longer reach it.
  EXPECT_TRUE(sheet->isAncestorOf(QApplication::focusWidget()));
  gate->release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !content->composer()->sending(); }, kCommentsSheetWait));
  // The input gets the focus back without a click, ready for the next comment.
  EXPECT_EQ(QApplication::focusWidget(), input);
  // Sent to whatever holds the focus, as a real key press would be.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_FALSE(sheet->isOpen());
}

TEST_F(CommentsSheetScreen, ATileAskedToOpenItsCommentsDoesSoOnlyOnThePageOnTop) {
  const auto post = std::make_shared<MavuFeedPost>(QJsonObject{{"post_id", "77"}});
  // One state serves both tiles below, so it is declared outside the inner block and outlives the
  // first tile.
  MavuPostTileState::Inputs inputs;
  inputs.openComments = true;
  MavuPostTileState state(mavuTestPostServices(api()), post, inputs);
  answerDataOnce(kList, QJsonObject{{"items", QJsonArray{}}});
  {
    // Leaving the block destroys this window with its tile and sheet, so the second half starts
    // without an open sheet.
    QWidget window;
    window.resize(600, 800);
    auto* tile = new PostTile(state, &window);
    window.show();
    // No click takes place: openComments alone makes the visible tile open its sheet.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window.findChild<MavuBottomSheet*>(QStringLiteral("postComments")); },
        kCommentsSheetWait));
    EXPECT_TRUE(tile->isVisible());
  }

  // Under another page of its stack the tile opens nothing.
  auto* root = new QWidget;
  auto* tile = new PostTile(state, root);
  MavuPageStack stack(root);
  stack.resize(600, 800);
  // The second page covers the root, so the tile belongs to the stack but is not on its top page.
  stack.push(new QWidget);
  stack.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&stack));
  QApplication::processEvents();
  tile->show();
  // Gives an opening that was put off to the event loop its chance to happen, so the check below
  // is not merely early.
  QApplication::processEvents();
  EXPECT_EQ(stack.findChild<MavuBottomSheet*>(QStringLiteral("postComments")), nullptr);
}

// A long list makes cards only for the rows near the view; what a card holds
// (a translation, right to left) is kept by comment id whether its widget is
// kept or made again, through scrolling and a search; Tab walks past the
// cards made at the start into those made as the list scrolls, in order.
TEST_F(CommentsSheetScreen, ALongListMakesOnlyTheCardsNearTheViewAndKeepsWhatTheyHold) {
  using namespace std::chrono_literals;
  constexpr int kCount = 150;
  QJsonArray items;
  // Ids run from 5000 to 5149 and the index can be read back from them. Rows with i % 4 == 1, such
  // as 5001, claim three replies and get a thread toggle; the first row has none.
  for (int i = 0; i < kCount; ++i) {
    items.append(QJsonObject{{"comment_id", QString::number(5000 + i)},
                             {"author_name", QStringLiteral("Автор %1").arg(i)},
                             {"text", QStringLiteral("Комментарий номер %1").arg(i)},
                             {"replies", QJsonArray{}},
                             {"replies_count", i % 4 == 1 ? 3 : 0}});
  }
  answerDataOnce(kList, QJsonObject{{"items", items}, {"has_more", false}});
  auto translation = std::make_shared<MavuTranslation>(api());
  translation->setTranslationTiming({5ms, 60s, 5s});
  PostCommentsSheetState::Inputs inputs;
  inputs.postId = QStringLiteral("77");
  PostCommentsSheet sheet(
      std::make_unique<PostCommentsSheetState>(mavuTestPostServices(api(), translation), inputs));
  sheet.resize(600, 800);
  sheet.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return sheet.state().comments().size() == kCount && !sheet.state().isLoading(); },
      kCommentsSheetWait));
  const QString first = QStringLiteral("5000");
  const QString last = QString::number(5000 + kCount - 1);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return sheet.column()->card(first) != nullptr; }, kCommentsSheetWait));
  QApplication::processEvents();
  // The number of cards made before any scrolling. The Tab walk at the end uses it to prove that
  // it got beyond them.
  const qsizetype made = sheet.cards().size();
  // Well under the 150 comments: most rows have no widget yet.
  EXPECT_LT(made, 40);
  EXPECT_EQ(sheet.column()->card(last), nullptr);
  const auto inOrder = [&] {
    const QList<MavuCommentCard*> cards = sheet.cards();
    for (qsizetype i = 1; i < cards.size(); ++i) {
      // bottom() is the last row inside a card, so + 1 is the first free one. A card may start
      // there but not higher, which rules out overlap as well as wrong order.
      if (cards[i]->y() < cards[i - 1]->geometry().bottom() + 1) return false;
    }
    return true;
  };
  EXPECT_TRUE(inOrder());

  MavuCommentCard* top = sheet.column()->card(first);
  // This picker answers at once, so the only wait left is for the translation.
  top->setLanguagePicker(
      []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("Arabic"); });
  top->translateButton()->click();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return top->translationLabel()->isVisible(); }, kCommentsSheetWait));
  const QString translated = top->translationLabel()->text();
  EXPECT_EQ(translated, QStringLiteral("[Arabic] Комментарий номер 0"));

  // To the end and back: the first card's widget is long gone, a new one
  // shows its translation, right to left.
  QScrollBar* bar = sheet.list()->verticalScrollBar();
  // The condition does the scrolling itself, 300 pixels at each poll, so events run between the
  // steps and cards can be made on the way. It ends only when the last card exists and the bar has
  // reached its maximum.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        bar->setValue(bar->value() + 300);
        return sheet.column()->card(last) != nullptr && bar->value() == bar->maximum();
      },
      kCommentsSheetWait));
  // The first card's widget has been destroyed, so the pointer top must not be used from here on.
  EXPECT_EQ(sheet.column()->card(first), nullptr);
  EXPECT_LT(sheet.cards().size(), 40);
  EXPECT_TRUE(inOrder());
  bar->setValue(0);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return sheet.column()->card(first) != nullptr; }, kCommentsSheetWait));
  // Fetched anew by id. The translation it shows was kept outside the widget, as this card never
  // had its button pressed.
  MavuCommentCard* again = sheet.column()->card(first);
  EXPECT_TRUE(again->isVisible());
  EXPECT_TRUE(again->translationLabel()->isVisible());
  EXPECT_EQ(again->translationLabel()->text(), translated);
  EXPECT_EQ(again->translationLabel()->layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(again->translateButton()->text(), QStringLiteral("Скрыть перевод"));
  // Index 1 satisfies i % 4 == 1, so this row has a toggle with the three replies given above.
  ASSERT_NE(sheet.threadToggle(QStringLiteral("5001")), nullptr);
  EXPECT_EQ(sheet.threadToggle(QStringLiteral("5001"))->text(), QStringLiteral("Ответы · 3"));
  sheet.grab().save(mavu::test::outputDir(QStringLiteral("feed_screens")) +
                    QStringLiteral("/comments_sheet_long.png"));

  // A search hides; cleared, the card shows its translation still.
  sheet.state().toggleSearch();
  sheet.state().setQuery(QStringLiteral("номер 149"));
  // "номер 149" occurs in a single text, and its card is made at once although its row was far
  // from the view.
  ASSERT_EQ(sheet.cards().size(), 1);
  EXPECT_EQ(sheet.cards().first()->textLabel()->text(), QStringLiteral("Комментарий номер 149"));
  sheet.state().setQuery(QString());
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return sheet.column()->card(first) != nullptr; }, kCommentsSheetWait));
  EXPECT_EQ(sheet.column()->card(first)->translationLabel()->text(), translated);
  sheet.state().toggleSearch();

  // Tab from the first card reaches cards that did not exist at the start,
  // top to bottom, each with its turn.
  bar->setValue(0);
  QApplication::processEvents();
  // The walk starts on a control inside card 0, with the reason a real Tab press would give.
  sheet.column()->card(first)->replyButton()->setFocus(Qt::TabFocusReason);
  // Climbs from the focused widget through its parents to the card that holds it and returns that
  // card's index, so id 5012 gives 12. A widget outside the cards gives −1.
  const auto cardOf = [&](QWidget* widget) -> int {
    for (; widget; widget = widget->parentWidget()) {
      if (auto* card = qobject_cast<MavuCommentCard*>(widget))
        return card->state().comment().id.toInt() - 5000;
    }
    return -1;
  };
  int reached = 0;
  // The walk ends five cards past those made at the start; the limit of 400 presses stops it if
  // the focus goes round in circles.
  for (int press = 0; press < 400 && reached < made + 5; ++press) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QApplication::processEvents();
    // A thread's toggle stands between its card and the next one.
    const int index = cardOf(QApplication::focusWidget());
    // The only stop allowed between cards is a thread's toggle; focus that left the list would
    // fail here.
    if (index < 0) {
      ASSERT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("commentsThreadToggle"))
          << "press " << press;
      continue;
    }
    // Equality is allowed because one card can hold several stops, such as its translate and reply
    // buttons. Only a step back to an earlier card is wrong.
    ASSERT_GE(index, reached) << "press " << press;
    reached = index;
  }
  // Tells a finished walk from one that merely ran out of presses.
  EXPECT_GE(reached, made + 5);
  // The bar was at 0 before the walk and only Tab was pressed since, so the list must have
  // scrolled to follow the focus.
  EXPECT_GT(bar->value(), 0);
}
