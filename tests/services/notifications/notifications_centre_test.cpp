// The notification centre against the local gateway: refreshes racing held
// polls, answers of every shape, pacing and retries, read marks, opening
// events and toast taps, the lifecycle and the end of the centre.
#include <QtCore/QJsonArray>

#include "notifications_fixture.h"

namespace {

using namespace std::chrono_literals;

// Builds the items of a poll answer in the order given, which matters because toasts follow the
// answer's order.
QJsonArray list(std::initializer_list<QJsonObject> items) {
  QJsonArray array;
  for (const QJsonObject& item : items) array.append(item);
  return array;
}

}  // namespace

// Adds nothing to the shared fixture but the suite name. The tests follow one pattern: holdPolls
// comes before startCentre, because starting sends a poll. waitForPolls(n) then waits for the n-th
// poll, found at polls[n - 1], and the test answers it by hand. Waiting for the following poll is
// how a test knows that the previous answer has been dealt with.
class NotificationCentreTest : public NotificationsFixture {};

TEST_F(NotificationCentreTest, RefreshLandingDuringAHeldPollStillToastsItsEventsOnce) {
  holdPolls();
  startCentre();
  ASSERT_TRUE(waitForPolls(1));
  // The position the first poll asked from, kept to show that the next poll asks from further on.
  const qint64 before = polls[0].call.query.value("after").toInteger();

  // The event reaches the inbox by a refresh while the poll that carries it
  // is still out: the refresh moves last id past it.
  const QJsonObject event = addEvent({{"title", "Привет"}, {"body", "Как дела?"}});
  wait(centre().refresh());
  ASSERT_EQ(centre().items().size(), 1);
  EXPECT_EQ(centre().lastId(), idOf(event));
  // The refresh alone does not toast the event; the toast comes with the poll answer that carries
  // it.
  EXPECT_TRUE(toasts.shown.isEmpty());

  answer(polls[0], list({event}), idOf(event), 1);
  ASSERT_TRUE(waitForPolls(2));
  // Toasted although its id is no longer above last id. A check against last id alone would lose
  // the event here.
  EXPECT_EQ(toastIds(), QList<int>{int(idOf(event))});
  EXPECT_EQ(toasts.shown[0].title, "Привет");
  EXPECT_EQ(toasts.shown[0].body, "Как дела?");
  EXPECT_GT(polls[1].call.query.value("after").toInteger(), before);
  EXPECT_EQ(polls[1].call.query.value("after").toInteger(), idOf(event));

  // The same event again, and in a later refresh: no second toast.
  answer(polls[1], list({event}), idOf(event));
  ASSERT_TRUE(waitForPolls(3));
  wait(centre().refresh());
  EXPECT_EQ(toasts.shown.size(), 1);
}

TEST_F(NotificationCentreTest, DroppedAnswerIsToastedWhenALaterRefreshHoldsIt) {
  holdPolls();
  startCentre();
  ASSERT_TRUE(waitForPolls(1));
  wait(centre().refresh());  // lands while the poll is out; the inbox is empty
  const QJsonObject event = addEvent();
  // This poll began before the refresh landed, so its answer is stale. The event was added after
  // that refresh, so the inbox does not hold it either.
  answer(polls[0], list({event}), idOf(event), 1);
  ASSERT_TRUE(waitForPolls(2));
  EXPECT_TRUE(toasts.shown.isEmpty()) << "no applied answer holds it yet";

  wait(centre().refresh());
  // The id seen in the dropped answer is remembered, and the toast appears once an inbox read
  // holds the event.
  EXPECT_EQ(toastIds(), QList<int>{int(idOf(event))});
  answer(polls[1], list({event}), idOf(event));
  ASSERT_TRUE(waitForPolls(3));
  EXPECT_EQ(toasts.shown.size(), 1);
}

// Taken ids must be positive whole numbers, as a number or as text, and not yet known. Of the ten
// entries "17", 5000 and 5001 pass; the old id, the zero, the negative, the null, the fraction,
// the boolean and the second 5000 are skipped.
TEST_F(NotificationCentreTest, PollAnswerTakesNewWellFormedIdsInAnswerOrder) {
  holdPolls();
  const QJsonObject old = addEvent({{"title", "Старое"}});
  startCentre();
  ASSERT_TRUE(waitForPolls(1));
  ASSERT_EQ(centre().unreadCount(), 1);
  const struct {
    QJsonValue id;
    bool taken;
  } entries[] = {{idOf(old), false}, {0, false},    {-1, false},  {QJsonValue(), false},
                 {"17.5", false},    {true, false}, {"17", true}, {5000, true},
                 {5001, true},       {5000, false}};
  QJsonArray items;
  QList<int> expected;
  for (const auto& entry : entries) {
    QJsonObject item{{"kind", "system"}, {"title", "Новое"}, {"read", false}};
    if (!entry.id.isUndefined()) item.insert("id", entry.id);
    items.append(item);
    // The expected toast ids follow the order of the answer, giving 17, 5000, 5001.
    if (entry.taken) expected << int(mavuNotificationInt(entry.id).value());
  }
  answer(polls[0], items, 5001);  // no unread count
  ASSERT_TRUE(waitForPolls(2));
  EXPECT_EQ(toastIds(), expected);
  // The old event plus the three taken ones.
  ASSERT_EQ(centre().items().size(), 4);
  EXPECT_EQ(centre().items()[0].map().value("id").toInt(), 5001) << "the later one on top";
  EXPECT_EQ(centre().items()[1].map().value("id").toInt(), 5000);
  EXPECT_EQ(centre().items()[2].map().value("id").toString(), "17");
  // The three new events are unread, yet the count is not worked out from them; it stays until an
  // answer carries one.
  EXPECT_EQ(centre().unreadCount(), 1) << "a poll without a count keeps it";
  EXPECT_EQ(centre().lastId(), 5001);
  EXPECT_EQ(polls[1].call.query.value("after").toInteger(), 5001);

  // An inbox without a count sets it to 0, and without last id keeps it.
  answerDataOnce("mavu/notifications", QJsonObject{{"items", list({old})}});
  wait(centre().refresh());
  EXPECT_EQ(centre().unreadCount(), 0);
  EXPECT_EQ(centre().lastId(), 5001);
}

TEST_F(NotificationCentreTest, PollGrowsTheInboxToAHundredWhileARefreshTakesAll) {
  holdPolls();
  QJsonArray many;
  // Counts down from 1000 to 851, which makes 150 items, more than the poll cap. The first inbox
  // read keeps them all.
  for (int id = 1000; id > 850; --id) many.append(QJsonObject{{"id", id}, {"kind", "system"}});
  answerDataOnce("mavu/notifications", QJsonObject{{"items", many}, {"last_id", 1000}});
  startCentre();
  ASSERT_TRUE(waitForPolls(1));
  EXPECT_EQ(centre().items().size(), 150);

  QJsonArray few;
  // Counts down from 1000 to 902, which makes 99 items, one short of the cap, so that three new
  // events push the list over it.
  for (int id = 1000; id > 901; --id) few.append(QJsonObject{{"id", id}, {"kind", "system"}});
  answerDataOnce("mavu/notifications", QJsonObject{{"items", few}, {"last_id", 1000}});
  wait(centre().refresh());
  ASSERT_EQ(centre().items().size(), 99);
  answer(polls[0], {}, std::nullopt);  // began before the refresh: dropped
  ASSERT_TRUE(waitForPolls(2));
  answer(polls[1],
         list({QJsonObject{{"id", 1001}}, QJsonObject{{"id", 1002}}, QJsonObject{{"id", 1003}}}),
         1003);
  ASSERT_TRUE(waitForPolls(3));
  // 99 items and 3 new ones make 102, so the two oldest, 903 and 902, fall off the end. That
  // leaves 1003 down to 904, exactly 100.
  ASSERT_EQ(centre().items().size(), MavuNotifications::kPollCap);
  EXPECT_EQ(centre().items().first().map().value("id").toInt(), 1003);
  EXPECT_EQ(centre().items().last().map().value("id").toInt(), 904);
}

TEST_F(NotificationCentreTest, FailedPollWaitsBeforeTheNextAndAGoodAnswerClearsTheError) {
  holdPolls();
  // The first duration is the pause after a failed poll, the second the spacing between polls. A
  // zero spacing leaves the pause as the one delay to measure.
  startCentre({300ms, 0ms});
  ASSERT_TRUE(waitForPolls(1));
  polls[0].answer(MavuGatewayReply::error(500, "Сервис недоступен"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return centre().error().has_value(); }, kWait));
  ASSERT_TRUE(waitForPolls(2));
  // Set a tenth below the 300 ms pause, to leave room for timer rounding.
  EXPECT_GE(polls[1].startedMs - polls[0].startedMs, 270);
  answer(polls[1], {}, std::nullopt);
  ASSERT_TRUE(waitForPolls(3));
  EXPECT_FALSE(centre().error().has_value());
}

TEST_F(NotificationCentreTest, AnAnswerIsFollowedAtOnceAndAnImmediateFailureOneSpacingLater) {
  // The route below captures this by reference, so flipping it later turns the same route from
  // good answers to failures.
  bool failing = false;
  gateway.routeHeld("mavu/notifications/poll", [&](const MavuGatewayCall& call, MavuAnswer a) {
    // Recorded before the answer goes out, so the start time is that of the request. Answering
    // inside the handler makes the poll return at once.
    polls.append({call, a, clock.elapsed()});
    a(failing ? MavuGatewayReply::error(500, "Сервис недоступен")
              : MavuGatewayReply::success(QJsonObject{{"items", QJsonArray()}}));
  });
  // A spacing far beyond the wait: good answers must not wait it out.
  startCentre({0ms, 10min});
  ASSERT_TRUE(waitForPolls(4)) << "the next poll follows each answer at once";
  centre().dispose();
  dropCentre();
  // Waits until no request of the first centre is running, so that none of its polls ends up in
  // the list cleared for the second.
  ASSERT_TRUE(QTest::qWaitFor([&] { return api().httpClient().runningCount() == 0; }, kWait));

  polls.clear();
  failing = true;
  // With no retry pause, the gaps measured below can come from the spacing alone.
  startCentre({0ms, 250ms});
  ASSERT_TRUE(waitForPolls(3));
  // Starts at 1 because a gap needs a previous poll. The limit of 225 again leaves a tenth below
  // the 250 ms spacing.
  for (qsizetype i = 1; i < 3; ++i)
    EXPECT_GE(polls[i].startedMs - polls[i - 1].startedMs, 225) << "poll " << i;
}

TEST_F(NotificationCentreTest, EndedCentreSendsNoPollAfterItsHeldOneReturns) {
  holdPolls();
  startCentre();
  ASSERT_TRUE(waitForPolls(1));
  const QJsonObject event = addEvent();
  centre().dispose();
  dropCentre();  // the shell went with its centre; the poll is still held
  answer(polls[0], list({event}), idOf(event));
  // Once no request is running, the late answer has come back to the client, so a missing second
  // poll and toast are not just a matter of timing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return api().httpClient().runningCount() == 0; }, kWait));
  EXPECT_EQ(polls.size(), 1);
  EXPECT_TRUE(toasts.shown.isEmpty());
}

// A centre that goes while its loop waits out the pause after a failed poll
// takes the loop with it at once, not when the pause is over: under the
// sanitizers a loop still waiting at exit fails the suite's leak check.
TEST_F(NotificationCentreTest, ACentreGoneDuringTheRetryPauseEndsItsLoop) {
  holdPolls();
  startCentre({10min, 0ms});
  ASSERT_TRUE(waitForPolls(1));
  polls[0].answer(MavuGatewayReply::error(500, "Сервис недоступен"));
  // The error appears when the failed answer has been handled, which puts the loop into its
  // ten-minute pause before the centre goes.
  ASSERT_TRUE(QTest::qWaitFor([&] { return centre().error().has_value(); }, kWait));
  centre().dispose();
  dropCentre();
  ASSERT_TRUE(QTest::qWaitFor([&] { return api().httpClient().runningCount() == 0; }, kWait));
  EXPECT_EQ(polls.size(), 1);
}

TEST_F(NotificationCentreTest, PausedStopsPollingAndResumedRefreshesThenPollsAgain) {
  holdPolls();
  startCentre();
  ASSERT_TRUE(waitForPolls(1));
  // The generation changes when polling is stopped or restarted, so comparing it shows whether a
  // lifecycle report touched the loop.
  const int generation = centre().pollGeneration();
  lifecycle.report(MavuLifecycleState::hidden);
  EXPECT_EQ(centre().pollGeneration(), generation) << "a minimised window keeps its toasts";
  lifecycle.report(MavuLifecycleState::paused);
  answer(polls[0], {}, std::nullopt);
  // The held answer has returned while paused, and no further poll has followed it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return api().httpClient().runningCount() == 0; }, kWait));
  EXPECT_EQ(polls.size(), 1);

  const qsizetype inboxReads = callCount("mavu/notifications");
  lifecycle.report(MavuLifecycleState::resumed);
  ASSERT_TRUE(waitForPolls(2));
  // The resume reads the inbox exactly once, and that read is already counted when the second poll
  // arrives.
  EXPECT_EQ(callCount("mavu/notifications"), inboxReads + 1);
  // Hidden left the generation alone, so the three steps belong to the pause and the resume
  // together.
  EXPECT_EQ(centre().pollGeneration(), generation + 3);
}

TEST_F(NotificationCentreTest, ReadMarksCountOnlyFalseAndCancelTheirToasts) {
  holdPolls();
  const QJsonObject first = addEvent();
  const QJsonObject second = addEvent();
  addEvent({{"read", true}});
  startCentre();
  // The third event is stored as read, so two of the three count.
  ASSERT_EQ(centre().unreadCount(), 2);
  wait(centre().read(idOf(first)));
  EXPECT_EQ(toasts.cancelled, QList<int>{int(idOf(first))});
  EXPECT_EQ(centre().unreadCount(), 1);
  EXPECT_EQ(lastCall("mavu/notifications/read").body.value("id").toInteger(), idOf(first));

  wait(centre().readAll());
  EXPECT_EQ(centre().unreadCount(), 0);
  // One cancel from the single read and three from readAll, as many as the inbox holds. The toast
  // of the first event is thus cancelled a second time.
  EXPECT_EQ(toasts.cancelled.size(), 4);
  EXPECT_TRUE(toasts.cancelled.contains(int(idOf(second))));

  // The fixture's helper needs its class name here, because the new variable already hides the
  // plain name inside its own initialiser.
  const MavuApiException failure = NotificationsFixture::failure(centre().read(999999));
  EXPECT_EQ(failure.message(), "Уведомление не найдено");
}

TEST_F(NotificationCentreTest, OpeningMergesTheInboxCopyAndSendsOneReadMark) {
  holdPolls();
  const QJsonObject unread = addEvent({{"actor_id", "1007"}});
  const QJsonObject read = addEvent({{"read", true}});
  startCentre();
  QList<QJsonObject> opened;
  int inbox = 0;
  centre().onOpenEvent = [&](const MavuNotificationEvent& event) { opened << event.map(); };
  centre().onOpenInbox = [&] { ++inbox; };

  const qsizetype marks = callCount("mavu/notifications/read");
  // The event as a toast would pass it: the id is text and the title differs from the inbox. The
  // lookup must match ids by value across both kinds.
  centre().openEvent(
      MavuNotificationEvent({{"id", QString::number(idOf(unread))}, {"title", "из тоста"}}));
  centre().openEvent(MavuNotificationEvent({{"id", idOf(unread)}}));
  ASSERT_EQ(opened.size(), 2);
  EXPECT_EQ(opened[0].value("title").toString(), "Событие") << "the inbox copy wins";
  EXPECT_EQ(opened[0].value("actor_id").toString(), "1007");
  // The second open came while the first read mark was still out. The set of ids in flight is what
  // keeps it from sending another.
  EXPECT_EQ(centre().readsInFlight(), QSet<qint64>{idOf(unread)});
  ASSERT_TRUE(QTest::qWaitFor([&] { return centre().readsInFlight().isEmpty(); }, kWait));
  EXPECT_EQ(callCount("mavu/notifications/read"), marks + 1);

  centre().openEvent(MavuNotificationEvent(read));
  // An event already read opens without a read mark.
  EXPECT_EQ(callCount("mavu/notifications/read"), marks + 1);

  centre().onOpenEvent = nullptr;
  // With no handler for single events, opening falls back to the inbox.
  centre().openEvent(MavuNotificationEvent(read));
  EXPECT_EQ(inbox, 1);
  centre().dispose();
  // After dispose neither handler is called, so the inbox count stays at 1. The three opened
  // events are the two opens of the unread one and the first open of the read one.
  centre().openEvent(MavuNotificationEvent(unread));
  EXPECT_EQ(inbox, 1);
  EXPECT_EQ(opened.size(), 3);
}

TEST_F(NotificationCentreTest, ToastTapOpensByPayload) {
  holdPolls();
  const QJsonObject event = addEvent({{"title", "В ящике"}});
  startCentre();
  QStringList seen;
  centre().onOpenEvent = [&](const MavuNotificationEvent& e) { seen << e.title(); };
  centre().onOpenInbox = [&] { seen << "inbox"; };
  const QString id = QString::number(idOf(event));
  // An object payload opens its own event even when the inbox lacks it. A bare id is valid JSON
  // but no object, so it leads to the inbox. With a plus sign and padding, as 5 would become
  // "+005", it is no JSON and is read as a number that finds the inbox event.
  const struct {
    QString payload;
    QString opens;
  } cases[] = {{"", "inbox"},
               {mavuToastPayload(MavuNotificationEvent({{"id", 777}, {"title", "Только тост"}})),
                "Только тост"},
               {"+" + id.rightJustified(id.size() + 2, '0'), "В ящике"},
               {"[1]", "inbox"},
               {id, "inbox"},
               {"424242", "inbox"},
               {"не json", "inbox"}};
  for (const auto& c : cases) {
    seen.clear();
    Q_EMIT toasts.tapped(c.payload);
    // Compared straight after the signal, so the handler has to run within the emit itself.
    EXPECT_EQ(seen, QStringList{c.opens}) << c.payload.toStdString();
  }
}

TEST_F(NotificationCentreTest, StartReportsMissingToastsAndLoadsTheInboxAnyway) {
  holdPolls();
  addEvent();
  toasts.initFailure = "нет службы";
  // A launch value that is set but empty means a toast without payload started the app, which
  // leads to the inbox.
  toasts.launch = QString();
  int inbox = 0;
  // Set before startCentre, because the launching toast is handled during the start.
  centre().onOpenInbox = [&] { ++inbox; };
  startCentre();
  EXPECT_EQ(toasts.identities, QStringList{"Mavu"});
  EXPECT_EQ(inbox, 1) << "launched by a toast without payload";
  EXPECT_EQ(centre().items().size(), 1);
  ASSERT_TRUE(waitForPolls(1));
  EXPECT_FALSE(centre().error().has_value()) << "the inbox read cleared it";
}

TEST_F(NotificationCentreTest, IncomingCallIsHandedOverBeforeItsToast) {
  holdPolls();
  startCentre();
  ASSERT_TRUE(waitForPolls(1));
  QStringList log;
  // The fake toasts and the call handler write to one list, which makes their relative order
  // visible.
  toasts.log = &log;
  centre().onIncomingCall = [&](const QString& id) { log << "call " + id; };
  const QString callId = QString(32, 'a');
  answer(polls[0],
         list({QJsonObject{
                   {"id", 41}, {"kind", "call"}, {"target_type", "call"}, {"target_id", callId}},
               QJsonObject{{"id", 42},
                           {"kind", "call"},
                           {"target_type", "call"},
                           {"target_id", QString(32, 'A')}},
               QJsonObject{{"id", 43},
                           {"kind", "call"},
                           {"target_type", "call"},
                           {"target_id", QString(31, 'a')}}}),
         43);
  ASSERT_TRUE(waitForPolls(2));
  // A call is handed over for an id of 32 lower-case characters. The upper-case id and the one
  // with 31 characters are not handed over, but they still get their toasts.
  EXPECT_EQ(log, (QStringList{"call " + callId, "toast 41", "toast 42", "toast 43"}));
}
