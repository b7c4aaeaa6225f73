// The conversation's feature pages against the local gateway: the group chat
// composer (friends, ticks, creation, back while creating, failures) and the
// film picker (rows, search, paging, the pick), each pushed on a page stack
// and completing with what was chosen.
#include <QJsonArray>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include <memory>

#include "operations_fixture.h"
#include "screens/people/mavu_chat_group_composer.h"
#include "screens/people/mavu_chat_movie_picker.h"
#include "services/appearance/mavu_appearance.h"
#include "support/test_designs.h"
#include "support/test_paths.h"
#include "support/test_wait_until.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_text_field.h"

namespace {

// These tests operate the real page widgets by clicks and key presses and check labels, enabled
// states and the requests that reach the gateway. Pages opened through the stack are coroutines
// that end with an optional result, and run() keeps that result while the test goes on driving the
// page. Loading is asynchronous, so each action that sends a request is followed by waitUntil on
// something visible in the page or the gateway. Tests that need no result build the page directly,
// without the stack. Answers must be queued before the action that triggers their request.
const QString kFriends = QStringLiteral("mavu/friends");
const QString kCreate = QStringLiteral("mavu/chat/groups/create");
const QString kMovies = QStringLiteral("mavu/movies");

using mavu::test::waitUntil;

// A page task run to its end while the test drives the page.
template <typename T>
QCoro::Task<void> collect(QCoro::Task<std::optional<T>> task,
                          std::shared_ptr<std::optional<std::optional<T>>> into) {
  // The task and the result pointer are by-value parameters, so they live in the coroutine's own
  // frame and stay valid after run() has returned.
  const std::optional<T> value = co_await std::move(task);
  *into = value;
}

template <typename T>
struct Running {
  // The outer optional says whether the page has finished, the inner one what it gave. A page left
  // without a choice therefore ends as a filled outer optional around an empty inner one.
  std::shared_ptr<std::optional<std::optional<T>>> result;
  QCoro::Task<void> task;
  // Check this before reading the result: value() on the outer optional throws while the page is
  // still open.
  bool done() const { return result->has_value(); }
};

template <typename T>
Running<T> run(QCoro::Task<std::optional<T>>&& task) {
  // Shared by the coroutine, which writes it, and the test, which reads it, so neither depends on
  // the other's lifetime.
  auto result = std::make_shared<std::optional<std::optional<T>>>();
  QCoro::Task<void> running = collect<T>(std::move(task), result);
  return Running<T>{result, std::move(running)};
}

}  // namespace

// Each test gets a signed-in session and a shown window holding a page stack. The window must be
// shown, since isVisible() on a page's buttons is true only when their parents are visible too.
class ChatFeaturePages : public OperationsFixture {
 protected:
  void SetUp() override {
    signInDemo();
    window.resize(560, 720);
    // The window is the stack's parent and deletes it, so the raw pointer below needs no cleanup.
    // The plain QWidget is the page that lies underneath.
    stack = new MavuPageStack(new QWidget, &window);
    stack->resize(window.size());
    window.show();
  }

  template <typename Page>
  Page* top() const {
    // Searches by type through the whole subtree and gives null when there is no such page, which
    // is also how a test sees that a page has closed.
    return stack->findChild<Page*>();
  }

  QWidget window;
  MavuPageStack* stack = nullptr;
};

TEST_F(ChatFeaturePages, TheGroupComposerCreatesTheGroupAndClosesWithIt) {
  // The page is pushed before the first suspension, so it can be looked up right after this call
  // without a wait.
  auto running = run(openMavuChatGroupComposer(
      *stack,
      new MavuChatGroupComposerState(operations<MavuPeopleOperations>(),
                                     operations<MavuChatOperations>(), QStringLiteral("1005"))));
  auto* page = top<MavuChatGroupComposer>();
  ASSERT_NE(page, nullptr);
  waitUntil([&] { return page->box(1005) != nullptr; });
  EXPECT_EQ(page->nameField()->lineEdit()->maxLength(), 64);
  // The count starts at 0 even though the composer was opened for peer 1005: the peer is listed
  // first but not ticked.
  EXPECT_EQ(page->createButton()->text(), "Создать чат · 0");
  EXPECT_FALSE(page->createButton()->isEnabled());
  // The peer's row comes first and says so.
  const auto names = page->findChildren<QLabel*>("groupFriendName");
  ASSERT_GE(names.size(), 3);
  EXPECT_FALSE(page->findChildren<QLabel*>("groupFriendPeer").isEmpty());

  page->nameField()->lineEdit()->setFocus();
  // The spaces around the name are deliberate; the result and the request must both hold the
  // trimmed "Киноклуб".
  page->nameField()->lineEdit()->insert("  Киноклуб ");
  page->box(1003)->click();
  // The name is already filled in, so the missing second friend is the only thing that keeps the
  // button off.
  EXPECT_FALSE(page->createButton()->isEnabled()) << "one friend";
  page->box(1005)->click();
  EXPECT_EQ(page->createButton()->text(), "Создать чат · 2");
  ASSERT_TRUE(page->createButton()->isEnabled());

  // Back is refused while the creation runs.
  auto gate = std::make_shared<MavuGatewayGate>();
  // The answer is prepared but held until the gate is released, which freezes the page in its
  // creating state for the checks below.
  MavuGatewayFault held = MavuGatewayFault::held(
      gate, 200, {{"status", "success"}, {"data", QJsonObject{{"conversation_id", "9100"}}}});
  held.times = 1;
  gateway.setFault(kCreate, held);
  page->createButton()->click();
  // Waits until the request has reached the gateway, so the checks that follow really run during
  // the creation.
  waitUntil([&] { return callCount(kCreate) == 1; });
  EXPECT_EQ(page->createButton()->text(), "Создаём чат…");
  EXPECT_FALSE(page->nameField()->isEnabled());
  EXPECT_FALSE(page->box(1004)->isEnabled());
  // The refusal shows twice: back() returns false and the page is still in the stack.
  EXPECT_FALSE(stack->back());
  EXPECT_TRUE(stack->contains(page));
  gate->release();
  waitUntil([&] { return running.done(); });
  ASSERT_TRUE(running.result->value());
  // Three dereferences: the shared pointer, the "finished" optional and the page's own optional.
  // The two waits and checks above make them valid.
  const MavuChatGroupResult made = ***running.result;
  EXPECT_EQ(made.name, "Киноклуб");
  EXPECT_EQ(made.id, "9100");
  EXPECT_EQ(lastCall(kCreate).body.value("name"), "Киноклуб");
  // The ids go out as JSON numbers, while the new conversation's id comes back as text.
  EXPECT_EQ(lastCall(kCreate).body.value("member_ids"), QJsonArray({1003, 1005}));
  EXPECT_EQ(stack->findChild<MavuChatGroupComposer*>(), nullptr) << "the page closed";
}

TEST_F(ChatFeaturePages, TheGroupComposerShowsItsNoticesFailuresAndTheTwentyLimit) {
  // A failed friend list, then its retry.
  answerOnce(kFriends, {{"status", "error"}, {"message", "нет"}}, 500);
  auto running = run(openMavuChatGroupComposer(
      *stack, new MavuChatGroupComposerState(operations<MavuPeopleOperations>(),
                                             operations<MavuChatOperations>(), std::nullopt)));
  auto* page = top<MavuChatGroupComposer>();
  ASSERT_NE(page, nullptr);
  waitUntil([&] { return page->showsRetry(); });
  QJsonArray many;
  // Ids 3001 to 3022, two more than the limit, so some friends stay unticked when twenty are
  // chosen.
  for (int i = 1; i <= 22; ++i)
    many.append(QJsonObject{{"user_id", 3000 + i}, {"user_name", QString("friend%1").arg(i)}});
  answerDataOnce(kFriends, QJsonObject{{"items", many}});
  page->findChild<QAbstractButton*>("featureRetryButton")->click();
  waitUntil([&] { return page->box(3001) != nullptr; });

  for (int i = 1; i <= 20; ++i) page->box(3000 + i)->click();
  // At the limit only the unticked boxes are disabled. A ticked one stays usable, otherwise no
  // friend could be exchanged for another.
  EXPECT_FALSE(page->box(3021)->isEnabled()) << "twenty ticked";
  EXPECT_TRUE(page->box(3020)->isEnabled());
  // Unticking 3020 brings the count to 19 and opens the other boxes again.
  page->box(3020)->click();
  EXPECT_TRUE(page->box(3021)->isEnabled());
  EXPECT_EQ(page->createButton()->text(), "Создать чат · 19");

  QTest::keyClicks(page->searchField()->lineEdit(), "nobody");
  EXPECT_EQ(page->notice(), "Никого не нашли");
  page->searchField()->setText(QString());
  // The box is looked up again by id after the search, not kept from before, because filtering
  // changes which rows the page shows.
  ASSERT_NE(page->box(3001), nullptr);
  EXPECT_TRUE(page->box(3001)->isChecked()) << "the selection survives the search";

  // A failed creation shows the server's message and keeps everything.
  page->nameField()->lineEdit()->insert("Группа");
  answerOnce(kCreate, {{"status", "error"}, {"message", "Сервис недоступен"}}, 503);
  page->createButton()->click();
  waitUntil([&] { return !page->errorText().isEmpty(); });
  EXPECT_EQ(page->errorText(), "Сервис недоступен");
  // With the name and the 19 friends still in place the creation can be tried again at once.
  EXPECT_TRUE(page->createButton()->isEnabled());
  QTest::keyClick(page->nameField()->lineEdit(), Qt::Key_Exclam);
  EXPECT_EQ(page->errorText(), "") << "typing clears the error";

  // Leaving gives none.
  EXPECT_TRUE(stack->back());
  waitUntil([&] { return running.done(); });
  // The task has finished, so the outer optional is filled; the empty inner one is the sign that
  // no group was made.
  EXPECT_FALSE(running.result->value());
}

TEST_F(ChatFeaturePages, AnEmptyFriendListSaysSo) {
  answerDataOnce(kFriends, QJsonObject{{"items", QJsonArray{}}});
  MavuChatGroupComposer page(new MavuChatGroupComposerState(
      operations<MavuPeopleOperations>(), operations<MavuChatOperations>(), std::nullopt));
  waitUntil([&] { return !page.state().loading(); });
  // This notice differs from "Никого не нашли", which is for a search without matches in a list
  // that does have friends.
  EXPECT_EQ(page.notice(), "У вас пока нет друзей в Mavu");
}

TEST_F(ChatFeaturePages, TheFilmPickerListsSearchesAndClosesWithThePick) {
  auto running = run(
      pickMavuChatMovie(*stack, new MavuChatMoviePickerState(operations<MavuCinemaOperations>())));
  auto* page = top<MavuChatMoviePicker>();
  ASSERT_NE(page, nullptr);
  waitUntil([&] { return !page->state().loading(); });
  // A first page holds 20 films, and the button for more is there because another page follows.
  EXPECT_EQ(page->rowCount(), 20);
  ASSERT_NE(page->moreButton(), nullptr);
  EXPECT_EQ(page->moreButton()->text(), "Загрузить ещё");
  EXPECT_FALSE(page->clearButton()->isVisible());

  // The next page is added under the first.
  const qsizetype calls = callCount(kMovies);
  page->moreButton()->click();
  // Both conditions are needed: the count proves that the new request was sent, the loading flag
  // that its answer has been handled.
  waitUntil([&] { return callCount(kMovies) == calls + 1 && !page->state().loading(); });
  EXPECT_GT(page->rowCount(), 20);
  // Pages are numbered from 0, so the second one is asked for as 1.
  EXPECT_EQ(lastCall(kMovies).query.value("page"), 1);

  // Submitting searches at once; the clear button empties and searches again.
  answerDataOnce(kMovies, QJsonObject{{"items", QJsonArray{QJsonObject{{"id", 77},
                                                                       {"title", "Ветер"},
                                                                       {"content_type", "series"},
                                                                       {"release_year", 2019}}}}});
  // Changing the text only schedules a search. The pending flag shows that it is still waiting,
  // and submitting then starts it without the delay.
  page->searchField()->setText("Ветер");
  EXPECT_TRUE(page->clearButton()->isVisible());
  EXPECT_TRUE(page->state().searchPending());
  Q_EMIT page->searchField()->submitted();
  EXPECT_FALSE(page->state().searchPending());
  waitUntil([&] { return !page->state().loading(); });
  EXPECT_EQ(lastCall(kMovies).query.value("query"), "Ветер");
  // A new search replaces the rows instead of adding to them: more than 20 become the single film
  // of the queued answer.
  ASSERT_EQ(page->rowCount(), 1);
  ASSERT_NE(page->row(77), nullptr);
  // The accessible name joins the title, the translated content type and the year, so "series" and
  // 2019 read "Сериал · 2019".
  EXPECT_EQ(page->row(77)->accessibleName(), "Ветер, Сериал · 2019");
  EXPECT_EQ(page->moreButton(), nullptr) << "no next page";

  page->clearButton()->click();
  EXPECT_EQ(page->searchField()->text(), "");
  // Clearing also searches at once, so no delayed search may be left over from the change of text.
  EXPECT_FALSE(page->state().searchPending());
  waitUntil([&] { return !page->state().loading(); });
  EXPECT_EQ(lastCall(kMovies).query.value("query"), "");

  // A row closes the page with its id.
  ASSERT_GT(page->rowCount(), 0);
  // The id is taken from the loaded list rather than written out, so the test does not depend on
  // which film the gateway puts first.
  const qint64 first = page->state().items().first().id;
  page->row(first)->click();
  waitUntil([&] { return running.done(); });
  // The inner optional is compared with a plain id, which is equal only when it holds a value, so
  // leaving without a pick would fail here.
  EXPECT_EQ(running.result->value(), first);
}

// The two failures are shown differently. Without rows the page offers its retry button; with rows
// it keeps them and turns the button for more into "Повторить загрузку".
TEST_F(ChatFeaturePages, TheFilmPickerRetriesAFailedFirstPageAndKeepsRowsOnALaterOne) {
  answerOnce(kMovies, {{"status", "error"}, {"message", "нет"}}, 500);
  MavuChatMoviePicker page(new MavuChatMoviePickerState(operations<MavuCinemaOperations>()));
  waitUntil([&] { return !page.state().loading(); });
  EXPECT_TRUE(page.showsRetry());
  page.findChild<QAbstractButton*>("featureRetryButton")->click();
  waitUntil([&] { return !page.state().loading(); });
  ASSERT_EQ(page.rowCount(), 20);

  // Queued only now, so that it meets the request for the second page and not the retry before it.
  answerOnce(kMovies, {{"status", "error"}, {"message", "нет"}}, 500);
  page.moreButton()->click();
  waitUntil([&] { return !page.state().loading(); });
  EXPECT_EQ(page.rowCount(), 20);
  EXPECT_EQ(page.moreButton()->text(), "Повторить загрузку");

  answerDataOnce(kMovies, QJsonObject{{"items", QJsonArray{}}});
  page.searchField()->setText("zzz");
  Q_EMIT page.searchField()->submitted();
  waitUntil([&] { return !page.state().loading(); });
  EXPECT_EQ(page.notice(), "Фильмы и сериалы не найдены");
}

// Draws both pages in each design and saves the pictures for viewing. The checks only require that
// an image is drawn and written; nothing is compared with a reference.
TEST_F(ChatFeaturePages, BothPagesInEveryDesign) {
  MavuThemeController::instance().install();
  const QString folder = mavu::test::outputDir("people_screens");
  MavuChatGroupComposer composer(new MavuChatGroupComposerState(operations<MavuPeopleOperations>(),
                                                                operations<MavuChatOperations>(),
                                                                QStringLiteral("1005")));
  composer.resize(480, 640);
  composer.show();
  // The rows must be there before the pictures are taken, and the tick that follows puts a chosen
  // friend into them.
  waitUntil([&] { return composer.box(1005) != nullptr; });
  composer.box(1005)->click();
  MavuChatMoviePicker picker(new MavuChatMoviePickerState(operations<MavuCinemaOperations>()));
  picker.resize(480, 640);
  picker.show();
  waitUntil([&] { return !picker.state().loading(); });
  const auto& designs = mavu::test::kDesigns;
  for (const auto& design : designs) {
    // Both pages are already shown when the design changes, so this also covers restyling existing
    // widgets, not just building new ones.
    MavuAppearance::instance().showForTesting(design.design);
    for (auto [page, name] : {std::pair<QWidget*, const char*>{&composer, "group_composer"},
                              {&picker, "movie_picker"}}) {
      const QImage image = page->grab().toImage();
      ASSERT_FALSE(image.isNull());
      // The name joins page and design, so the pictures do not overwrite each other.
      EXPECT_TRUE(image.save(folder + QString("/%1_%2.png").arg(name, design.name)));
    }
  }
  // The appearance object is a singleton shared with the tests that run later in the process;
  // without the reset they would start in the last design.
  MavuAppearance::instance().resetForTesting();
}
