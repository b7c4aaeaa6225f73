// Achievements and gifts: the readings of the achievements map (numbers,
// orders, the nearest reward, local dates), the page's refresh; the gifts'
// search form, picture links and note check, the received pages and a send
// that is retried with the same nonce after a dropped answer.
#include <QtCore/QJsonArray>
#include <QtCore/QTimeZone>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>

#include <cstdlib>

#include "operations_fixture.h"
#include "screens/profile/mavu_achievement_rules.h"
#include "screens/profile/mavu_profile_gifts_screen.h"
#include "screens/profile/profile_achievements_screen.h"
#include "screens/profile/profile_achievements_state.h"
#include "screens/profile/profile_gifts_state.h"
#include "services/appearance/mavu_appearance.h"
#include "services/profile/mavu_profile_operations.h"
#include "theme/mavu_reduced_motion.h"
#include "widgets/common/mavu_page_stack.h"

namespace ach = mavu::achievements;

namespace {

// Checks the plain rules for achievements and gifts on hand-made JSON, then the pages and state
// objects built on them. Achievement states get their reload as a coroutine passed in, so those
// tests need no gateway; gift states go through MavuProfileOperations to the local gateway. A gift
// send joins the note from a confirmation with a nonce, which lets the server recognise a repeat.
// Faults and one-time answers are set before the call they are meant for. The builder here inserts
// the id last, so it replaces one given in the fields.
QJsonObject item(const char* id, QJsonObject fields = {}) {
  fields.insert("id", id);
  return fields;
}

// An achievement as the operations read it.
MavuAchievement reward(const char* id, QJsonObject fields = {}) {
  return MavuAchievement::read(item(id, std::move(fields)));
}

QStringList ids(const QList<MavuAchievement>& items) {
  QStringList list;
  for (const MavuAchievement& entry : items) list << entry.id;
  return list;
}

QStringList ids(const QList<MavuGift>& gifts) {
  QStringList list;
  for (const MavuGift& gift : gifts) list << gift.idText;
  return list;
}

TEST(AchievementRules, OrdersAndNearestReward) {
  // Progress is current over target: A has 0.3, C has 0.8 and D, with neither number, counts as 0.
  const QList<MavuAchievement> items = {
      reward("A", {{"current", 3}, {"target", 10}}),
      reward("B", {{"earned", true}, {"earned_at", "2025-01-02T10:00:00Z"}}),
      reward("C", {{"current", 8}, {"target", 10}}),
      reward("D", {}),
      reward("E", {{"earned", true}, {"earned_at", "2025-03-01T10:00:00Z"}}),
      reward("F", {{"earned", true}, {"earned_at", "2025-01-02T10:00:00Z"}})};
  EXPECT_EQ(ids(ach::sortRewards(items, MavuRewardOrder::catalog)),
            QStringList({"A", "B", "C", "D", "E", "F"}));
  // Open rewards come first, the nearest to completion leading (0.8, 0.3, 0); earned ones follow
  // in catalogue order.
  EXPECT_EQ(ids(ach::sortRewards(items, MavuRewardOrder::closest)),
            QStringList({"C", "A", "D", "B", "E", "F"}));
  // Newest first; B and F share a date and keep their catalogue order.
  EXPECT_EQ(ids(ach::sortRewards(items, MavuRewardOrder::recent)),
            QStringList({"E", "B", "F", "A", "C", "D"}));
  EXPECT_EQ(ids(ach::filtered(items, MavuRewardFilter::earned)), QStringList({"B", "E", "F"}));
  EXPECT_EQ(ids(ach::filtered(items, MavuRewardFilter::inProgress)), QStringList({"A", "C", "D"}));
  EXPECT_EQ(ach::nearestReward(items)->id, "C");

  // The first of equal progress wins; progress 0 still counts; `progress`
  // drives only the tile.
  const QList<MavuAchievement> ties = {reward("X", {{"current", 0}, {"target", 5}}),
                                       reward("Y", {{"current", 0}, {"target", 5}})};
  EXPECT_EQ(ach::nearestReward(ties)->id, "X");
  const MavuAchievement shown = reward("P", {{"progress", 0.9}, {"current", 1}, {"target", 10}});
  EXPECT_DOUBLE_EQ(ach::tileProgress(shown), 0.9);
  EXPECT_DOUBLE_EQ(ach::rewardProgress(shown), 0.1);
  EXPECT_FALSE(ach::nearestReward({reward("Z", {{"earned", true}, {"target", 3}})}).has_value());
}

TEST(AchievementRules, FormatDateUsesTheLocalCalendarDay) {
  // East of UTC an evening in UTC is already the next day.
  const QByteArray before = qgetenv("TZ");
  qputenv("TZ", "Asia/Vladivostok");
  // The C library keeps the zone it has read, so a changed TZ is sure to count only after tzset().
  tzset();
  // Vladivostok is ten hours ahead of UTC: 20:30 on 4 March becomes 06:30 on 5 March.
  const auto moment = reward("a", {{"earned_at", "2025-03-04T20:30:00Z"}}).earnedAt;
  ASSERT_TRUE(moment);
  EXPECT_EQ(ach::formatDate(*moment), QStringLiteral("05.03.2025"));
  // Without a zone the stamp is local time already.
  EXPECT_EQ(ach::formatDate(*reward("a", {{"earned_at", "2025-03-04T20:30:00"}}).earnedAt),
            QStringLiteral("04.03.2025"));
  EXPECT_FALSE(reward("a", {{"earned_at", "вчера"}}).earnedAt.has_value());
  // An unset variable reads as empty, so it is removed again rather than left with an empty value.
  // The environment belongs to the whole process, and tests that run later see it too.
  if (before.isEmpty()) {
    qunsetenv("TZ");
  } else {
    qputenv("TZ", before);
  }
  tzset();
}

TEST(AchievementRules, FractionAndEntranceDelays) {
  // A target of zero gives 0 instead of a division by zero; the next line shows that going past
  // the target is capped at 1.
  EXPECT_EQ(ach::fraction(0, 0), 0);
  EXPECT_EQ(ach::fraction(6, 5), 1);
  EXPECT_EQ(ach::fraction(1, 4), 0.25);
  EXPECT_EQ(mavuAchievementEntranceDelay(0), 0);
  // Each position adds 55, so 3 gives 165. From position 8 on the delay stays at 440, where
  // position 21 would otherwise wait 1155.
  EXPECT_EQ(mavuAchievementEntranceDelay(3), 165);
  EXPECT_EQ(mavuAchievementEntranceDelay(8), 440);
  EXPECT_EQ(mavuAchievementEntranceDelay(21), 440);
}

TEST(GiftRules, SearchArtNoteAndNonce) {
  // The search form is trimmed, in lower case and has ё turned into е, so either spelling finds
  // the gift.
  EXPECT_EQ(mavuGiftSearchText(QStringLiteral("  Ёлка ")), QStringLiteral("елка"));
  EXPECT_EQ(mavuGiftSearchText(QStringLiteral("ЕЛКА")), mavuGiftSearchText(QStringLiteral("ёлка")));

  const QUrl site(QStringLiteral("https://mavu.example"));
  const QUrl local(QStringLiteral("https://localhost:8443"));
  // A picture is used only if scheme, host and port match the site's. Host case does not matter
  // and 443 equals no port for https; a link with a user name or without a host is refused.
  const struct {
    const char* link;
    QUrl site;
    bool usable;
  } links[] = {{"https://mavu.example/g/1.png", site, true},
               {"https://MAVU.example/g/1.png", site, true},
               {"https://mavu.example:443/g/1.png", site, true},
               {"https://other.example/g/1.png", site, false},
               {"http://mavu.example/g/1.png", site, false},
               {"https://mavu.example:8443/g/1.png", site, false},
               {"https://user:pw@mavu.example/g/1.png", site, false},
               {"https:///g/1.png", site, false},
               {"https://localhost:8443/g/1.png", local, true},
               {"https://localhost/g/1.png", local, false}};
  for (const auto& c : links) {
    EXPECT_EQ(mavuGiftArt(MavuGift::read(QJsonObject{{"image_url", c.link}}), c.site).has_value(),
              c.usable)
        << c.link;
  }

  // 199 letters and a family emoji of five code points: 200 characters on
  // screen, 204 code points for the check.
  const QString family = QString::fromUtf8("👨‍👩‍👧");
  const QString note = QString(199, QLatin1Char('a')) + family;
  // The two functions count differently: this one takes graphemes, the check below takes code
  // points, 199 + 5 = 204, so a note that looks like 200 characters is still refused.
  EXPECT_EQ(mavuGraphemeCount(note), 200);
  EXPECT_EQ(mavuGiftNoteError(note), QStringLiteral("Не больше 200 символов"));
  // Spaces at the end are not counted: 202 characters are 200 after trimming.
  EXPECT_FALSE(mavuGiftNoteError(QString(200, QLatin1Char('a')) + "  ").has_value());
  EXPECT_TRUE(mavuGiftNoteError(QString(201, QLatin1Char('a'))).has_value());

  const QString nonce = mavuGiftNonce();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(nonce).hasMatch());
  EXPECT_NE(nonce, mavuGiftNonce());
}

// The gift dialog's content shows the dialog's own background through its
// scroll area, and is wide enough for the sender and date on one line.
TEST(GiftDialog, TheContentShowsThroughAndTheSenderLineStaysWhole) {
  QWidget anchor;
  anchor.resize(800, 600);
  anchor.show();
  const MavuGift gift = MavuGift::read({{"id", "1"},
                                        {"name", "Букет"},
                                        {"sender_name", "Иван Петров"},
                                        {"created_at", "2026-12-16T12:00:00Z"},
                                        {"note", "С днём рождения!"}});
  MavuProfileGiftsScreen::showGift(&anchor, gift, QUrl(QStringLiteral("https://mavu.example")));
  QWidget* dialog = anchor.findChild<QWidget*>(QStringLiteral("giftDialog"));
  ASSERT_TRUE(dialog);
  // The label's height is measured further down, so the window has to be laid out and on screen
  // first.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  auto* scroll = dialog->findChild<QScrollArea*>();
  ASSERT_TRUE(scroll);
  EXPECT_FALSE(scroll->viewport()->autoFillBackground());
  EXPECT_FALSE(scroll->widget()->autoFillBackground());
  QLabel* sender = nullptr;
  for (QLabel* label : dialog->findChildren<QLabel*>()) {
    if (label->text().startsWith(QStringLiteral("Иван Петров · "))) sender = label;
  }
  ASSERT_TRUE(sender);
  // A label wrapped to two lines would be about two line spacings high; less than that means one
  // line.
  EXPECT_LT(sender->height(), 2 * sender->fontMetrics().lineSpacing());
  dialog->close();
}

// Needs no gateway or sign-in. Reduced motion is turned on for each test so that animations do not
// decide what is visible, and off again so that the setting does not reach other tests.
class AchievementsPage : public ::testing::Test {
 protected:
  void SetUp() override { mavuSetReducedMotionForTesting(true); }
  void TearDown() override { mavuSetReducedMotionForTesting(false); }
};

TEST_F(AchievementsPage, RefreshReplacesTheMapAndAFailureKeepsIt) {
  const MavuAchievements first =
      MavuAchievements::read({{"earned_count", 1},
                              {"total_count", 2},
                              {"items", QJsonArray{item("first_post", {{"earned", true}})}}});
  int calls = 0;
  bool fail = false;
  // Plays the server. The lambda reads fail by reference at each call, so the test can switch from
  // success to failure between refreshes.
  auto* state = new ProfileAchievementsState(first, [&]() -> QCoro::Task<MavuAchievements> {
    ++calls;
    if (fail) throw MavuApiException(QStringLiteral("нет сети"));
    co_return MavuAchievements::read({{"earned_count", 2}, {"total_count", 2}});
  });
  QStringList messages;
  QObject::connect(state, &ProfileAchievementsState::message,
                   [&](const QString& text) { messages << text; });
  MavuPageStack stack(new QWidget);
  auto* page = new ProfileAchievementsScreen(state);
  stack.push(page);
  stack.show();
  ASSERT_TRUE(page->refreshButton());
  mavuWait(state->refresh());
  EXPECT_EQ(state->achievements().earnedCount, 2);
  fail = true;
  mavuWait(state->refresh());
  // The failed reload throws inside the coroutine; the state turns that into a message and keeps
  // the map of the last success.
  EXPECT_EQ(state->achievements().earnedCount, 2);
  EXPECT_EQ(messages, QStringList({"Достижения обновлены", "Не удалось обновить достижения"}));
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(state->refreshing());

  // Without a reload there is no refresh at all.
  auto* fixed = new ProfileAchievementsState(first);
  auto* other = new ProfileAchievementsScreen(fixed);
  EXPECT_FALSE(other->refreshButton());
  // This page was not pushed on the stack, so the test deletes it itself.
  delete other;
}

TEST_F(AchievementsPage, APageOpenedWithLoadedAchievementsShowsThemAtOnce) {
  // The own panel hands the page the map it has: nothing changes after.
  const QJsonObject map{{"earned_count", 1},
                        {"total_count", 2},
                        {"items", QJsonArray{item("a", {{"earned", true}}), item("b", {})}}};
  MavuPageStack stack(new QWidget);
  auto* page =
      new ProfileAchievementsScreen(new ProfileAchievementsState(MavuAchievements::read(map)));
  stack.push(page);
  stack.resize(480, 800);
  stack.show();
  QWidget* summary = page->findChild<QWidget*>(QStringLiteral("achievementSummary"));
  ASSERT_NE(summary, nullptr);
  EXPECT_TRUE(summary->isVisibleTo(page));
  EXPECT_EQ(page->findChildren<QWidget*>(QStringLiteral("achievementTile")).size(), 2);
}

TEST_F(AchievementsPage, SocialDesignsFilterAndSortClassicShowsTheCatalogue) {
  const QJsonObject map{{"earned_count", 1},
                        {"total_count", 3},
                        {"items", QJsonArray{item("a", {{"current", 1}, {"target", 10}}),
                                             item("b", {{"earned", true}}),
                                             item("c", {{"current", 9}, {"target", 10}})}}};
  ProfileAchievementsState state(MavuAchievements::read(map));
  state.setFilter(MavuRewardFilter::inProgress);
  state.setOrder(MavuRewardOrder::closest);
  // With true the filter and the order apply: b is earned and drops out, then c at 0.9 comes
  // before a at 0.1.
  EXPECT_EQ(ids(state.shownItems(true)), QStringList({"c", "a"}));
  // With false both settings are ignored although they are still set.
  EXPECT_EQ(ids(state.shownItems(false)), QStringList({"a", "b", "c"}));
}

// Runs with the demo user signed in. make() returns a state that has already been refreshed once.
// The fixture owns it, and a second make() deletes the first, so older pointers must not be used
// after it. As a member of the derived class, owned is destroyed before the base fixture.
class GiftsTest : public OperationsFixture {
 protected:
  void SetUp() override { signInDemo(); }
  ProfileGiftsState* make(bool own, std::optional<QString> userId) {
    auto* state = new ProfileGiftsState(MavuProfileOperations(api()),
                                        QStringLiteral("Мария Козлова"), own, userId);
    owned.reset(state);
    mavuWait(state->refresh());
    return state;
  }
  std::unique_ptr<ProfileGiftsState> owned;
};

TEST_F(GiftsTest, CatalogueSearchAndCategories) {
  ProfileGiftsState* state = make(false, QStringLiteral("1004"));
  EXPECT_TRUE(state->canSend());
  EXPECT_EQ(state->categories().size(), 3);
  state->setSearch(QStringLiteral("елка"));
  ASSERT_EQ(state->shownCatalog().size(), 1);
  EXPECT_EQ(mavuGiftName(state->shownCatalog()[0]), QStringLiteral("Ёлка"));
  // A search that matches only a category's name shows its gifts.
  state->setSearch(QStringLiteral("цветы"));
  EXPECT_EQ(state->shownCatalog().size(), 2);
  state->setSearch({});
  state->selectCategory(3);
  EXPECT_EQ(state->shownCatalog().size(), 2);
  // A category that is gone counts as none.
  state->selectCategory(99);
  EXPECT_FALSE(state->effectiveCategory().has_value());
  // An unknown category filters nothing, so all six gifts are shown rather than none.
  EXPECT_EQ(state->shownCatalog().size(), 6);

  // can_send for another profile than asked for is not believed.
  answerDataOnce(
      QStringLiteral("mavu/gifts"),
      QJsonObject{{"can_send", true}, {"profile_id", "1005"}, {"catalog", QJsonArray()}});
  mavuWait(state->refresh());
  EXPECT_FALSE(state->canSend());
  // Sending is off on one's own page. make() has replaced the state here, so the earlier pointer
  // is dead from this line on.
  EXPECT_FALSE(make(true, std::nullopt)->canSend());
}

TEST_F(GiftsTest, OlderPagesDedupeAndAStalePageIsDropped) {
  // With one gift to a page, two gifts are enough to need a second page.
  gateway.state(QStringLiteral("gifts")).insert("page_size", 1);
  for (int i = 0; i < 2; ++i) {
    mavuWait(operations<MavuProfileOperations>().sendProfileGift(1 + i, mavuGiftNonce(), QString(),
                                                                 QStringLiteral("1004")));
  }
  ProfileGiftsState* state = make(false, QStringLiteral("1004"));
  EXPECT_EQ(state->received().size(), 1);
  EXPECT_EQ(state->cursor(), QStringLiteral("1"));
  mavuWait(state->loadEarlier());
  EXPECT_EQ(state->received().size(), 2);
  EXPECT_TRUE(state->cursor().isEmpty());

  // A repeated id from an older page shows once.
  answerDataOnce(QStringLiteral("mavu/gifts"),
                 QJsonObject{{"received", QJsonArray{item("5"), item("6")}}, {"next_cursor", "c"}});
  mavuWait(state->refresh());
  answerDataOnce(QStringLiteral("mavu/gifts"),
                 QJsonObject{{"received", QJsonArray{item("6"), item("7")}}});
  mavuWait(state->loadEarlier());
  EXPECT_EQ(ids(state->received()), QStringList({"5", "6", "7"}));

  // "Показать ещё", then a refresh before its answer: the page is dropped.
  answerDataOnce(QStringLiteral("mavu/gifts"), QJsonObject{{"next_cursor", "c"}});
  mavuWait(state->refresh());
  auto gate = std::make_shared<MavuGatewayGate>();
  MavuGatewayFault held = MavuGatewayFault::held(
      gate, 200,
      QJsonObject{{"status", "success"},
                  {"data", QJsonObject{{"received", QJsonArray{item("old")}}}}});
  // Only the page request is held; the refresh made meanwhile gets an ordinary answer.
  held.times = 1;
  gateway.setFault(QStringLiteral("mavu/gifts"), held);
  auto older = state->loadEarlier();
  EXPECT_TRUE(state->loadingEarlier());
  mavuWait(state->refresh());
  // The refresh itself ends the older load's mark while that answer is still held back. Its late
  // arrival must then neither add rows nor set the mark again.
  EXPECT_FALSE(state->loadingEarlier());
  gate->release();
  mavuWait(std::move(older));
  EXPECT_FALSE(state->loadingEarlier());
  EXPECT_FALSE(ids(state->received()).contains("old"));
}

TEST_F(GiftsTest, ADroppedSendIsRetriedWithTheSameNonceAndNote) {
  ProfileGiftsState* state = make(false, QStringLiteral("1004"));
  QStringList messages;
  QObject::connect(state, &ProfileGiftsState::message,
                   [&](const QString& text) { messages << text; });
  QStringList offered;
  // The initial text is the note of an unfinished send, empty the first time. Returning it
  // unchanged imitates a user who simply confirms again.
  auto confirm = [&](MavuGift, QString initial) -> QCoro::Task<std::optional<QString>> {
    offered << initial;
    co_return initial.isEmpty() ? QStringLiteral("С праздником") : initial;
  };
  const MavuGift cake = state->shownCatalog().at(1);
  // The gateway carries the send out and then drops the answer, so the client sees a failure
  // although the gift has arrived.
  MavuGatewayFault drop = MavuGatewayFault::dropAfterHandling();
  drop.times = 1;
  gateway.setFault(QStringLiteral("mavu/gifts/send"), drop);
  mavuWait(state->send(cake, confirm));
  ASSERT_EQ(gateway.callsTo(QStringLiteral("mavu/gifts/send")).size(), 1);
  const QString nonce =
      gateway.callsTo(QStringLiteral("mavu/gifts/send"))[0].body.value("nonce").toString();
  // The nonce is kept under the gift's id, 2 for this cake, so that a retry is the same send to
  // the server.
  EXPECT_EQ(state->pendingSend(2)->nonce, nonce);
  EXPECT_FALSE(state->busy());
  EXPECT_FALSE(state->sendingGiftId().has_value());

  mavuWait(state->send(cake, confirm));
  const auto calls = gateway.callsTo(QStringLiteral("mavu/gifts/send"));
  ASSERT_EQ(calls.size(), 2);
  EXPECT_EQ(calls[1].body.value("nonce").toString(), nonce);
  EXPECT_EQ(calls[1].body.value("note").toString(), QStringLiteral("С праздником"));
  EXPECT_EQ(offered, QStringList({QString(), QStringLiteral("С праздником")}));
  EXPECT_EQ(messages.last(), QStringLiteral("Подарок уже доставлен"));
  EXPECT_FALSE(state->pendingSend(2).has_value());
  // Two calls with one nonce deliver one gift; with a new nonce the retry would look like a second
  // gift.
  EXPECT_EQ(model().receivedGifts.value(1004).size(), 1);

  // Another gift gets a fresh nonce; a cancelled dialog sends nothing.
  mavuWait(state->send(state->shownCatalog().at(0), confirm));
  EXPECT_NE(gateway.callsTo(QStringLiteral("mavu/gifts/send")).last().body.value("nonce"), nonce);
  // Returning nullopt means the dialog was cancelled; an empty string would confirm the gift
  // without a note.
  auto cancel = [](MavuGift, QString) -> QCoro::Task<std::optional<QString>> {
    co_return std::nullopt;
  };
  mavuWait(state->send(cake, cancel));
  EXPECT_EQ(gateway.callsTo(QStringLiteral("mavu/gifts/send")).size(), 3);
  EXPECT_FALSE(state->busy());
}

TEST_F(GiftsTest, AFailedNonceSourceFailsTheSend) {
  ProfileGiftsState* state = make(false, QStringLiteral("1004"));
  // Replaces the nonce source with one that throws. The send must stop before the call, because
  // without a nonce a retry could not be told from a new gift.
  state->setNonceSource([]() -> QString { throw std::runtime_error("no random bytes"); });
  QStringList messages;
  QObject::connect(state, &ProfileGiftsState::message,
                   [&](const QString& text) { messages << text; });
  auto confirm = [](MavuGift, QString) -> QCoro::Task<std::optional<QString>> {
    co_return QString();
  };
  mavuWait(state->send(state->shownCatalog().at(0), confirm));
  EXPECT_EQ(callCount(QStringLiteral("mavu/gifts/send")), 0);
  EXPECT_EQ(messages, QStringList({"Не удалось подтвердить отправку. Повторите попытку."}));
  // The busy mark is cleared on this path as well, so a failed nonce does not block later sends.
  EXPECT_FALSE(state->busy());
}

}  // namespace
