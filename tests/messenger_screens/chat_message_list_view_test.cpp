// The conversation's list view over the keyed model: a table of transitions
// (prepend, arrivals at the newest end and 30 px up, an echo, a removal)
// keeps the row at the viewport's bottom where it stood, or stays on the
// newest end; a short history sits at the bottom edge; only rows near the
// viewport are measured. The rows' day separators and runs follow local
// time under a fixed zone.
#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <string>

#include "routes_chat_script.h"
#include "screens/messenger/chat_message_delegate.h"
#include "screens/messenger/chat_message_list_model.h"
#include "screens/messenger/chat_message_list_view.h"
#include "theme/mavu_reduced_motion.h"

namespace {

MavuChatMessage message(qint64 id, bool mine = false) {
  // Heights differ from row to row: one to four lines.
  const QString text =
      QStringList(int(id % 4) + 1, QStringLiteral("строка %1").arg(id)).join(QLatin1Char('\n'));
  // The line count is id % 4 + 1: id 4 has one line, id 7 has four. With unequal heights, a
  // position worked out as row number times a fixed height would miss the anchor.
  return mavuChatMessage(MavuChatScript::message(id, text, mine));
}

QList<MavuChatMessage> range(int from, int to) {
  QList<MavuChatMessage> out;
  for (int i = from; i <= to; ++i) out.append(message(i));
  return out;
}

// A linear search that returns -1 for an absent key. Callers look rows up by key because inserts
// and removals shift row numbers.
int rowOfKey(const ChatMessageListModel& model, const QString& key) {
  for (int i = 0; i < model.rowCount(); ++i) {
    if (model.row(i).key == key) return i;
  }
  return -1;
}

// `staysAtNewest` selects which checks run after the update: the view still at distance 0, or the
// anchor row at its old pixel position.
struct Transition {
  const char* name;
  double distance;  // from the newest end before the change
  QList<MavuChatMessage> before;
  QList<MavuChatMessage> after;
  QHash<QString, QString> echoes;
  bool staysAtNewest;
};

}  // namespace

TEST(ChatMessageListViewTest, TransitionsKeepTheAnchorOrTheNewestEnd) {
  const MavuChatMessage local = mavuChatMessage(
      QJsonObject{{"message_id", "local-1"}, {"message", "привет"}, {"is_mine", true}});
  const MavuChatMessage echoed =
      mavuChatMessage(MavuChatScript::message(200, QStringLiteral("привет"), true));
  // The local message is appended last, so it is the newest and takes row 0; the echo replaces it
  // at the same place with the same key.
  const QList<MavuChatMessage> withLocal = range(31, 100) << local;
  const QList<MavuChatMessage> withEcho = range(31, 100) << echoed;
  // Distance 0 and 30 px are the two sides of one rule: at the end the view follows an arrival,
  // but even slightly above it the reader's place is kept. In the removal case 98 to 100
  // disappear, which are newer than the anchor, so the content below it shrinks while the anchor
  // must stay.
  const Transition transitions[] = {
      {"prepend 30 at the newest end", 0, range(31, 100), range(1, 100), {}, true},
      {"prepend 30 scrolled up", 900, range(31, 100), range(1, 100), {}, false},
      {"arrival at the newest end", 0, range(31, 100), range(31, 101), {}, true},
      {"arrival 30 px up", 30, range(31, 100), range(31, 102), {}, false},
      {"echo 30 px up", 30, withLocal, withEcho, {{"200", "local-1"}}, false},
      {"removal below the anchor", 900, range(31, 100), range(31, 97), {}, false},
  };
  for (const Transition& t : transitions) {
    SCOPED_TRACE(t.name);
    ChatMessageListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Declared after the model, so the view is destroyed first and doesn't outlive the data it
    // shows.
    ChatMessageListView view;
    view.resize(480, 640);
    view.setMessages(&model);
    model.update(t.before, t.echoes, QStringLiteral("1001"));
    view.show();
    // The geometry below is read from a window that is really on screen, so the test waits for
    // exposure before it scrolls or measures.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setDistanceFromNewest(t.distance);
    // Confirms that the list is tall enough for the requested distance; a clamped scroll position
    // would make the rest of the case test something else.
    ASSERT_DOUBLE_EQ(view.distanceFromNewest(), t.distance);
    // The anchor is remembered by key, since its row number changes: two arrivals move it from row
    // n to row n + 2.
    const QString anchor = view.anchorKey();
    const int anchorBottom = view.visualRect(model.index(rowOfKey(model, anchor))).bottom();
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

    model.update(t.after, t.echoes, QStringLiteral("1001"));
    EXPECT_EQ(resets.count(), 0);
    if (t.staysAtNewest) {
      EXPECT_EQ(view.distanceFromNewest(), 0);
      const QRect bottomRow = view.visualRect(model.index(0));
      // QRect::bottom() is the last pixel inside the rectangle, so in a viewport 640 px high the
      // newest row ends at 639.
      EXPECT_EQ(bottomRow.bottom(), view.viewport()->height() - 1) << "the newest row at the edge";
    } else {
      const int row = rowOfKey(model, anchor);
      // Fatal, because with row -1 the model would give an invalid index and the rectangle
      // compared next would mean nothing.
      ASSERT_GE(row, 0) << "the anchor survives";
      EXPECT_EQ(view.visualRect(model.index(row)).bottom(), anchorBottom) << "nothing moved";
      EXPECT_EQ(view.anchorKey(), anchor);
    }
  }
}

TEST(ChatMessageListViewTest, AShortHistorySitsAtTheBottomAndLongOnesMeasureOnlyWhatIsNear) {
  ChatMessageListModel model;
  ChatMessageListView view;
  view.resize(480, 640);
  view.setMessages(&model);
  model.update(range(1, 2), {}, std::nullopt);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  EXPECT_EQ(view.visualRect(model.index(0)).bottom(), view.viewport()->height() - 1);
  EXPECT_GT(view.visualRect(model.index(1)).top(), 0) << "the spare height lies above";
  // A point in the empty space above the oldest row belongs to no message, so the hit test must
  // return an invalid index and not the nearest row.
  EXPECT_EQ(view.indexAt(QPoint(10, 5)), QModelIndex());

  // The same view grows from 2 to 5000 rows in one update. It has to stay at the newest end while
  // measuring fewer than 100 of them, so the cost follows the viewport and not the length of the
  // history.
  model.update(range(1, 5000), {}, std::nullopt);
  EXPECT_EQ(view.distanceFromNewest(), 0);
  EXPECT_LT(view.measuredRows(), 100);
  // Keyboard paging walks towards the oldest and the view follows.
  view.setFocus(Qt::TabFocusReason);
  view.setCurrentIndex(model.index(0));
  // Row numbers grow towards older messages, so Up goes from row 0 to row 1, and Home ends at 5000
  // - 1 = 4999.
  QTest::keyClick(&view, Qt::Key_Up);
  EXPECT_EQ(view.currentIndex().row(), 1);
  QTest::keyClick(&view, Qt::Key_Home);
  EXPECT_EQ(view.currentIndex().row(), 4999);
  // Overlapping the viewport is enough here; the current row needn't be completely visible.
  EXPECT_TRUE(view.viewport()->rect().intersects(view.visualRect(view.currentIndex())));
  // The jump to the far end may add the rows around it but not the thousands in between, hence a
  // limit of 200 for both ends together.
  EXPECT_LT(view.measuredRows(), 200);
}

TEST(ChatMessageListViewTest, IncomingBubblesReportVisibilityAndZeroWhenLeaving) {
  ChatMessageListModel model;
  ChatMessageListView view;
  view.resize(480, 640);
  view.setMessages(&model);
  // Holds the last reported height for each message number. A number that is absent was not
  // reported at all, which is different from a reported 0.
  QHash<qint64, double> visible;
  QObject::connect(&view, &ChatMessageListView::bubbleVisibility,
                   [&](qint64 number, double, double height, double) { visible[number] = height; });
  QList<MavuChatMessage> list = range(1, 60);
  list.append(message(61, true));  // own: never reported
  model.update(list, {}, QStringLiteral("1001"));
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  // contains() is used and not value(), which would return 0 for a missing number as well and so
  // hide an unwanted report of 0.
  EXPECT_FALSE(visible.contains(61));
  ASSERT_GT(visible.value(60), 0);
  // 3000 px is several times the 640 px height of the window, so message 60, next to the newest
  // end, is far out of sight.
  view.setDistanceFromNewest(3000);
  EXPECT_EQ(visible.value(60), 0) << "a row that left reports 0";
  // The visible numbers are copied out first, because hiding the view makes the signal handler
  // rewrite `visible`.
  QList<qint64> shown;
  for (auto it = visible.cbegin(); it != visible.cend(); ++it)
    if (it.value() > 0) shown.append(it.key());
  ASSERT_FALSE(shown.isEmpty());
  view.hide();
  // Hiding the whole view counts as leaving for each bubble that was on show, so a receiver isn't
  // left believing that they are still being read.
  for (qint64 number : shown) EXPECT_EQ(visible.value(number), 0) << number;
}

TEST(ChatMessageListViewTest, DaySeparatorsAndRunsFollowLocalTime) {
  qputenv("TZ", "Europe/Berlin");
  // Makes the C library take up the new TZ value. The zone is a setting of the whole process, not
  // of this model.
  tzset();
  // Times are given in UTC, and the model has to turn them into local days. No own id is passed to
  // update() below, so the side of a message comes from "is_mine".
  const auto at = [](int id, const char* utc, const char* author, bool mine = false) {
    return mavuChatMessage(QJsonObject{{"message_id", QString::number(id)},
                                       {"message", "x"},
                                       {"created_at", utc},
                                       {"user_id", author},
                                       {"is_mine", mine}});
  };
  // Oldest first; the clocks went forward on 31.03.2024.
  const QList<MavuChatMessage> list = {
      at(1, "2024-03-30T21:50:00Z", "7"),  // 22:50 local, 30th
      at(2, "2024-03-30T21:54:59Z", "7"),  // 4:59 later: one run
      at(3, "2024-03-30T21:59:59Z", "7"),  // 5:00 after 2: a new run
      at(4, "2024-03-30T23:01:00Z", "7"),  // 00:01 local, 31st: a new day
      at(5, "2024-03-30T23:02:00Z", "8"),  // another sender
      at(6, "2024-03-30T23:03:00Z", "8", true),
      at(7, "2024-03-31T22:00:00Z", "8", true),  // tomorrow: a full date
  };
  // `grouped` says that a row continues the older message before it, `joinsNext` that the newer
  // one after it continues this row. Within a run they mirror each other: message 1 joins the
  // next, message 2 is grouped.
  struct Expected {
    const char* day;
    bool grouped;
    bool joinsNext;
  };
  // A gap of 4:59 still groups and exactly 5:00 does not. Messages 5 and 6 share user "8" but
  // differ in "is_mine", which also breaks the run. Message 7, at 22:00 UTC, is 00:00 on 1 April
  // under summer time (UTC+2); with the winter offset it would be 23:00 and still "Сегодня".
  const Expected expected[] = {
      {"Вчера", false, true},       {"", true, false},  {"", false, false},
      {"Сегодня", false, false},    {"", false, false}, {"", false, false},
      {"01.04.2024", false, false},
  };
  ChatMessageListModel model;
  ChatMessageListModel::Decor decor;
  // The current day is handed in, so "Вчера" and "Сегодня" don't depend on when the test runs.
  decor.today = QDate(2024, 3, 31);
  model.update(list, {}, std::nullopt, decor);
  ASSERT_EQ(model.rowCount(), 7);
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i + 1);
    // The expectations are listed oldest first: index 0 is message 1 at row 6, index 6 is message
    // 7 at row 0.
    const ChatMessageListModel::Row& row = model.row(6 - i);  // newest at row 0
    EXPECT_EQ(row.dayLabel, QString::fromUtf8(expected[i].day));
    EXPECT_EQ(row.grouped, expected[i].grouped);
    EXPECT_EQ(row.joinsNext, expected[i].joinsNext);
  }

  // Search hits and selection repaint only the rows they change.
  QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
  // Selection goes by message id, not by row key. Id 3 of seven is row 7 - 3 = 4. The same `decor`
  // is reused with its `today`, so the day labels stay equal and selection is the sole difference.
  decor.selectedIds = {QStringLiteral("3")};
  model.update(list, {}, std::nullopt, decor);
  ASSERT_EQ(changes.count(), 1);
  EXPECT_EQ(changes.first().at(0).toModelIndex().row(), 4);
  EXPECT_TRUE(model.row(4).selected);
}

// Message text and attachment labels are joined by line feeds; each one must
// start a line of its own in the bubble.
TEST(ChatMessageListViewTest, LineFeedsStartNewLinesInTheBubble) {
  ChatMessageListModel model;
  ChatMessageListView view;
  view.resize(480, 640);
  view.setMessages(&model);
  model.update(
      {mavuChatMessage(MavuChatScript::message(1, QStringLiteral("раз два три"), false)),
       mavuChatMessage(MavuChatScript::message(2, QStringLiteral("раз\nдва\nтри"), false))},
      {}, std::nullopt);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  const int oneLine = view.visualRect(model.index(rowOfKey(model, "message-1"))).height();
  const int threeLines = view.visualRect(model.index(rowOfKey(model, "message-2"))).height();
  // Two extra lines are expected, but more than one font height is demanded, which leaves room for
  // rounding. If the feeds were drawn as spaces, both short texts would fit on one line and the
  // heights would be equal.
  EXPECT_GT(threeLines, oneLine + QFontMetrics(view.font()).height());
}

namespace {

// A press at `from`, moves of `steps` (dx each) and a release where it ended.
void dragRow(QWidget* viewport, QPoint from, const QList<int>& steps) {
  QTest::mousePress(viewport, Qt::LeftButton, {}, from);
  QPoint at = from;
  for (int dx : steps) {
    // Steps add up: 20, 20, 17 ends 57 px from the press.
    at += QPoint(dx, 0);
    // The event names the left button as held, which is what tells a drag from plain hovering; the
    // button that caused the event is NoButton, as for other move events.
    QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                     {});
    // sendEvent() delivers synchronously, so the view has handled each step before the next one is
    // built.
    QApplication::sendEvent(viewport, &move);
  }
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
}

}  // namespace

TEST(ChatMessageListViewTest, ASidewaysDragPastTheThresholdOrTheRowsActionReplies) {
  // Without motion the row returns in the same call that handles the release, so the progress can
  // be checked directly after the drag. The switch is global, hence the reset at the end of the
  // test.
  mavuSetReducedMotionForTesting(true);
  ChatMessageListModel model;
  ChatMessageListView view;
  view.resize(480, 640);
  view.setMessages(&model);
  // Row 0 is the own message (newest), row 1 the other's.
  model.update({message(1, false), message(2, true)}, {}, QStringLiteral("1001"));
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  struct Case {
    const char* name;
    int row;
    QList<int> steps;
    bool replies;
  };
  // The threshold must be exceeded: 57 px replies and 56 px doesn't. Own bubbles answer to the
  // left and the others' to the right, so 80 px the wrong way does nothing. The place of release
  // decides, not the furthest point: 30 + 30 - 10 reaches 60 but ends at 50.
  const Case cases[] = {
      {"other's, 57 px right", 1, {20, 20, 17}, true},
      {"other's, 56 px right", 1, {20, 20, 16}, false},
      {"own, 57 px left", 0, {-20, -20, -17}, true},
      {"own, dragged right", 0, {20, 40, 20}, false},
      {"past the threshold and back", 1, {30, 30, -10}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh spies for each case, so every count starts from zero.
    QSignalSpy replied(&view, &ChatMessageListView::replySwiped);
    QSignalSpy clicked(&view, &ChatMessageListView::rowClicked);
    const QRect bubble = view.bubbleRect(model.index(c.row));
    dragRow(view.viewport(), bubble.center(), c.steps);
    // Fatal, because first() below needs an entry in the spy.
    ASSERT_EQ(replied.size(), c.replies ? 1 : 0);
    if (c.replies) {
      EXPECT_EQ(replied.first().first().toModelIndex().row(), c.row);
    }
    EXPECT_TRUE(clicked.isEmpty()) << "a swipe is not a click";
    EXPECT_EQ(view.swipe().progress(), 0) << "snaps back at once under reduced motion";
  }

  // Assistive technology gets the same reply as the row's "Ответить" action.
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&view);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->childCount(), 2);
  // Accessible children are numbered like the model's rows, so child 1 is row 1, the other's
  // message.
  QAccessibleInterface* row = list->child(1);
  ASSERT_TRUE(row && row->actionInterface());
  EXPECT_EQ(row->role(), QAccessible::ListItem);
  EXPECT_EQ(row->text(QAccessible::Name), model.index(1).data().toString());
  EXPECT_EQ(row->actionInterface()->actionNames(), QStringList{QStringLiteral("Ответить")});
  EXPECT_EQ(list->indexOfChild(row), 1);
  QSignalSpy replied(&view, &ChatMessageListView::replySwiped);
  // The action ends in the same replySwiped signal as the drag, so a receiver needs one handler
  // for both.
  row->actionInterface()->doAction(QStringLiteral("Ответить"));
  ASSERT_EQ(replied.size(), 1);
  EXPECT_EQ(replied.first().first().toModelIndex().row(), 1);

  // While selecting, rows offer no reply, as the drag does not.
  view.delegate()->setSelecting(true);
  EXPECT_TRUE(row->actionInterface()->actionNames().isEmpty());
  // The action is called although it is no longer listed, as a client holding an old list of names
  // might do. The count must stay at 1.
  row->actionInterface()->doAction(QStringLiteral("Ответить"));
  EXPECT_EQ(replied.size(), 1);
  view.delegate()->setSelecting(false);
  mavuSetReducedMotionForTesting(false);
}

TEST(ChatMessageListViewTest, ArrivedRowsEnterOnceFromTheirOwnSide) {
  mavuSetReducedMotionForTesting(false);
  // The first argument is the progress from 0 to 1, the second whether the message is own. Own
  // rows start 8 px to the right and the others' 8 px to the left, both lowered and partly
  // transparent, and at 1 the offset is gone.
  const ChatEntranceFrame start = ChatMessageEntrance::at(0, true);
  EXPECT_DOUBLE_EQ(start.dx, 8);
  EXPECT_DOUBLE_EQ(start.dy, 4);
  EXPECT_DOUBLE_EQ(start.opacity, 0.45);
  EXPECT_DOUBLE_EQ(ChatMessageEntrance::at(0, false).dx, -8);
  const ChatEntranceFrame end = ChatMessageEntrance::at(1, false);
  EXPECT_DOUBLE_EQ(end.dx, 0);
  EXPECT_DOUBLE_EQ(end.opacity, 1);

  ChatMessageListModel model;
  ChatMessageListView view;
  view.resize(480, 640);
  view.setMessages(&model);
  model.update(range(1, 5), {}, QStringLiteral("1001"));
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  ChatMessageListModel::Decor decor;
  // `arrived` holds message ids while the entrance is asked by row key, hence "6" here and
  // "message-6" below.
  decor.arrived = {QStringLiteral("6")};
  // Two rows are inserted at once but one is named as arrived, so being new to the model is not
  // enough to start an entrance.
  model.update(range(1, 7), {}, QStringLiteral("1001"), decor);
  EXPECT_TRUE(view.entrance().running(QStringLiteral("message-6")));
  EXPECT_FALSE(view.entrance().running(QStringLiteral("message-7"))) << "not arrived";
  // Runs the event loop until the animation has finished; the checks after it would otherwise meet
  // the first entrance still playing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view.entrance().anyRunning(); }, 5000));
  // Gone and back (a filter), it does not play again.
  model.update(range(1, 5), {}, QStringLiteral("1001"), decor);
  // Message 6 is inserted again while `decor` still names it as arrived, so the view has to
  // remember which keys have already played.
  model.update(range(1, 7), {}, QStringLiteral("1001"), decor);
  EXPECT_FALSE(view.entrance().running(QStringLiteral("message-6")));
}

TEST(ChatMessageListViewTest, AShownReceiptMarkAnimatesToItsNewLevel) {
  mavuSetReducedMotionForTesting(false);
  QJsonObject sent = MavuChatScript::message(1, QStringLiteral("моё"), true);
  // A copy with the same id that differs in "read_at" alone, so the row keeps its key and what
  // changes is the receipt level, from 0 to 2.
  QJsonObject read = sent;
  read.insert("read_at", "2024-05-01 10:01:00");
  ChatMessageListModel model;
  ChatMessageListView view;
  view.resize(480, 640);
  view.setMessages(&model);
  model.update({mavuChatMessage(sent)}, {}, QStringLiteral("1001"));
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  ASSERT_EQ(model.row(0).receipt, 0);
  // repaint() draws immediately, so the first level has been on screen before the update changes
  // it.
  view.viewport()->repaint();
  model.update({mavuChatMessage(read)}, {}, QStringLiteral("1001"));
  ASSERT_EQ(model.row(0).receipt, 2);
  EXPECT_TRUE(view.markChanging(model.row(0).key));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view.markChanging(model.row(0).key); }, 10000));

  // Under reduced motion the mark switches at once.
  mavuSetReducedMotionForTesting(true);
  model.update({mavuChatMessage(sent)}, {}, QStringLiteral("1001"));
  EXPECT_FALSE(view.markChanging(model.row(0).key));
  mavuSetReducedMotionForTesting(false);
}

TEST(ChatMessageListViewTest, QueuedOwnTextsShowTheirStatusInPlaceOfTheReceipt) {
  mavuSetReducedMotionForTesting(true);
  // `button` states where a click on the mark must go: to outgoingMarkClicked when true, otherwise
  // to rowClicked like the rest of the bubble.
  struct Case {
    const char* status;
    bool direct;
    const char* tooltip;
    bool button;
  };
  // Direct delivery overrides "sending" and "unconfirmed" with one common text and takes the
  // button from the latter, but it does not override "rejected", which still offers to send again.
  const Case cases[] = {
      {"queued", false, "В очереди", false},
      {"sending", false, "Отправляется…", false},
      {"sending", true, "Доставлено напрямую. История синхронизируется", false},
      {"unconfirmed", true, "Доставлено напрямую. История синхронизируется", false},
      {"unconfirmed", false, "Отправка не подтверждена", true},
      {"rejected", true, "Повторить отправку", true},
      {"confirmed", false, "Отправлено", false},
  };
  ChatMessageListModel model;
  ChatMessageListView view;
  view.resize(480, 640);
  view.setMessages(&model);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // The id stays "local-1" in all cases, so the list keeps a single row whose status is replaced
    // in place.
    const QJsonObject queued{{"message_id", "local-1"},
                             {"message", "в пути"},
                             {"created_at", "2024-05-01T10:00:00.000Z"},
                             {"is_mine", true},
                             {"outgoing_text", c.status},
                             {"direct_delivered", c.direct},
                             {"checking", false}};
    model.update({mavuChatMessage(queued)}, {}, QStringLiteral("1001"));
    const ChatMessageListModel::Row& row = model.row(0);
    EXPECT_EQ(ChatMessageDelegate::markTooltip(row), QString::fromUtf8(c.tooltip));
    const auto mark = ChatMessageDelegate::outgoingMark(row);
    // A confirmed text has no outgoing mark any more and shows the receipt instead. The rectangle
    // below must still be non-empty, since the receipt takes the same place.
    EXPECT_EQ(mark.has_value(), QLatin1String(c.status) != QLatin1String("confirmed"));
    const QRect at = view.markRect(model.index(0));
    ASSERT_FALSE(at.isEmpty());
    EXPECT_TRUE(view.bubbleRect(model.index(0)).contains(at)) << "inside its bubble";

    // Only the refused and unconfirmed marks are buttons.
    QSignalSpy pressed(&view, &ChatMessageListView::outgoingMarkClicked);
    // Both signals are watched because a click has to arrive at exactly one of them.
    QSignalSpy clicked(&view, &ChatMessageListView::rowClicked);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at.center());
    EXPECT_EQ(pressed.size(), c.button ? 1 : 0);
    EXPECT_EQ(clicked.size(), c.button ? 0 : 1);

    // Hovering the mark tells the same as its label.
    QHelpEvent help(QEvent::ToolTip, at.center(), view.viewport()->mapToGlobal(at.center()));
    // The help event is sent directly, so the tooltip appears without waiting for the hover delay.
    QApplication::sendEvent(view.viewport(), &help);
    EXPECT_EQ(QToolTip::text(), QString::fromUtf8(c.tooltip));
    // A shown tip takes the next case's click.
    QToolTip::hideText();
    // Hiding a tip is not immediate, so the loop waits until it is gone before the next case
    // clicks.
    ASSERT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 10000));
  }
  mavuSetReducedMotionForTesting(false);
}

TEST(ChatMessageListViewTest, RowsKeepToACentredColumnOnWideWindows) {
  ChatMessageListModel model;
  ChatMessageListView view;
  view.setMessages(&model);
  model.update({message(1, false), message(2, true)}, {}, QStringLiteral("1001"));
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  const int side = ChatMessageDelegate::kSide;
  for (const int width : {600, 980, 1400, 1920}) {
    SCOPED_TRACE(width);
    view.resize(width, 640);
    // The resize takes effect through the event loop. The 30 px allow for a viewport that is
    // narrower than its window, and the real width is read afterwards.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.viewport()->width() >= width - 30; }, 10000));
    const int page = view.viewport()->width();
    // Half of the surplus goes to the left, rounded down, and a window narrower than the column
    // gets 0. The right edge is therefore counted from `left`: a surplus of 5 px leaves 2 on the
    // left and 3 on the right.
    const int left = std::max(0, (page - ChatMessageDelegate::kMaxPageWidth) / 2);
    const int right = page <= ChatMessageDelegate::kMaxPageWidth
                          ? page
                          : left + ChatMessageDelegate::kMaxPageWidth;
    EXPECT_EQ(view.bubbleRect(model.index(1)).left(), left + side) << "the other's message";
    // QRect::right() is the last pixel inside, so 1 is added to compare it with an exclusive edge.
    EXPECT_EQ(view.bubbleRect(model.index(0)).right() + 1, right - side) << "the own message";
  }
}

namespace {

// The id is fixed, so successive calls describe the same row in different states. `checking` marks
// a delivery check in progress, `direct` a text that has already arrived directly.
QJsonObject queuedText(const char* status, bool checking = false, bool direct = false) {
  return QJsonObject{{"message_id", "local-1"},
                     {"message", "в пути"},
                     {"created_at", "2024-05-01T10:00:00.000Z"},
                     {"is_mine", true},
                     {"outgoing_text", status},
                     {"direct_delivered", direct},
                     {"checking", checking}};
}

}  // namespace

TEST(ChatMessageListViewTest, TheMarkOfARefusedTextIsAControlOfItsOwn) {
  mavuSetReducedMotionForTesting(true);
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  ChatMessageListModel model;
  auto* view = new ChatMessageListView;
  // The button gives Tab a place to go after the list, which makes leaving the list visible to the
  // test.
  auto* after = new QPushButton(QStringLiteral("после"));
  layout->addWidget(view);
  layout->addWidget(after);
  window.resize(480, 640);
  view->setMessages(&model);
  const MavuChatMessage incoming = message(5, false);
  const MavuChatMessage sent = message(6, true);
  model.update({incoming, sent, mavuChatMessage(queuedText("rejected"))}, {},
               QStringLiteral("1001"));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // Looked up by key, so the checks don't depend on how the three messages are ordered.
  const int refused = rowOfKey(model, QStringLiteral("message-local-1"));
  const int receipt = rowOfKey(model, QStringLiteral("message-6"));
  const int other = rowOfKey(model, QStringLiteral("message-5"));
  ASSERT_GE(refused, 0);
  ASSERT_TRUE(model.row(receipt).mine);
  ASSERT_FALSE(model.row(other).mine);

  // Assistive technology: the refused text's mark is a button in its row,
  // the receipt a text, an incoming row has none.
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
  ASSERT_TRUE(list);
  QAccessibleInterface* row = list->child(refused);
  ASSERT_EQ(row->childCount(), 1);
  QAccessibleInterface* mark = row->child(0);
  EXPECT_EQ(mark->role(), QAccessible::Button);
  EXPECT_EQ(mark->text(QAccessible::Name), QStringLiteral("Не доставлено"));
  EXPECT_EQ(mark->text(QAccessible::Description), QStringLiteral("Повторить отправку"));
  EXPECT_EQ(mark->parent(), row);
  EXPECT_TRUE(mark->state().focusable);
  EXPECT_FALSE(mark->state().disabled);
  const QRect at = view->markRect(model.index(refused));
  // Accessible rectangles are in screen coordinates while markRect() is relative to the viewport,
  // so the origin has to be mapped. childAt() below expects screen coordinates too.
  EXPECT_EQ(mark->rect(), QRect(view->viewport()->mapToGlobal(at.topLeft()), at.size()));
  EXPECT_EQ(row->childAt(mark->rect().center().x(), mark->rect().center().y()), mark);
  // This spy lives through the whole test and its count accumulates: one press by the accessible
  // action here, then Return and Space below make three.
  QSignalSpy pressed(view, &ChatMessageListView::outgoingMarkClicked);
  ASSERT_TRUE(mark->actionInterface());
  EXPECT_EQ(mark->actionInterface()->actionNames(),
            QStringList{QAccessibleActionInterface::pressAction()});
  mark->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  ASSERT_EQ(pressed.size(), 1);
  EXPECT_EQ(pressed.at(0).at(0).toModelIndex().row(), refused);
  // The receipt has a child of its own too, but as plain text: it takes its name from the tooltip
  // and offers no action.
  QAccessibleInterface* receiptMark = list->child(receipt)->child(0);
  ASSERT_TRUE(receiptMark);
  EXPECT_EQ(receiptMark->role(), QAccessible::StaticText);
  EXPECT_EQ(receiptMark->text(QAccessible::Name),
            ChatMessageDelegate::markTooltip(model.row(receipt)));
  EXPECT_TRUE(receiptMark->actionInterface()->actionNames().isEmpty());
  EXPECT_EQ(list->child(other)->childCount(), 0);

  // The keyboard: Tab from the row reaches the mark, Enter and Space press
  // it, Shift+Tab goes back to the row, Tab past the mark leaves the list.
  window.activateWindow();
  // A widget has keyboard focus only in the active window, so hasFocus() can't be relied on before
  // this.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  view->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasFocus(); }, 10000));
  // Tab goes to the mark of the current row, so the row with the refused text has to be made
  // current first.
  view->setCurrentIndex(model.index(refused));
  QTest::keyClick(view, Qt::Key_Tab);
  // The mark is not a widget. Qt's focus stays on the view, which keeps track of whether the row
  // or its mark is meant; markFocused() and the accessible state must agree.
  EXPECT_TRUE(view->hasFocus());
  EXPECT_TRUE(view->markFocused());
  EXPECT_TRUE(mark->state().focused);
  QTest::keyClick(view, Qt::Key_Return);
  QTest::keyClick(view, Qt::Key_Space);
  EXPECT_EQ(pressed.size(), 3);
  QTest::keyClick(view, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(view->hasFocus());
  EXPECT_FALSE(view->markFocused());
  QTest::keyClick(view, Qt::Key_Tab);
  ASSERT_TRUE(view->markFocused());
  // The mark is the last stop: this Tab gives the focus to the next widget, and the view has to
  // drop its mark focus as well.
  QTest::keyClick(view, Qt::Key_Tab);
  EXPECT_TRUE(after->hasFocus());
  EXPECT_FALSE(view->markFocused());
  // A row whose mark is no button is one stop.
  view->setFocus(Qt::TabFocusReason);
  view->setCurrentIndex(model.index(receipt));
  // A receipt can't be pressed, so the same key that stopped at the mark before now goes straight
  // on to the button after the list.
  QTest::keyClick(view, Qt::Key_Tab);
  EXPECT_TRUE(after->hasFocus());

  // While the check runs the button is disabled.
  model.update({incoming, sent, mavuChatMessage(queuedText("unconfirmed", true))}, {},
               QStringLiteral("1001"));
  // The child is fetched again after the update, and by key. The same place now stands for another
  // state: the name tells what pressing does, the description why.
  mark = list->child(rowOfKey(model, QStringLiteral("message-local-1")))->child(0);
  EXPECT_EQ(mark->text(QAccessible::Name), QStringLiteral("Проверить"));
  EXPECT_EQ(mark->text(QAccessible::Description), QStringLiteral("Отправка не подтверждена"));
  EXPECT_TRUE(mark->state().disabled);
  mavuSetReducedMotionForTesting(false);
}

namespace {

// One queued own text in a shown list, motion on.
class OutgoingMarkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mavuSetReducedMotionForTesting(false);
    view.resize(480, 640);
    view.setMessages(&model);
    view.show();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can take an
    // exposed view for granted.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  }
  // Tests here switch to reduced motion halfway. Resetting it in TearDown also covers a test that
  // an ASSERT ends early.
  void TearDown() override { mavuSetReducedMotionForTesting(false); }
  // The text at `status`, painted.
  void shown(const char* status, bool checking = false, bool direct = false) {
    model.update({mavuChatMessage(queuedText(status, checking, direct))}, {},
                 QStringLiteral("1001"));
    // Painted synchronously, so a question asked right after shown() is about a mark that has been
    // drawn, and the next status has an old look to change from.
    view.viewport()->repaint();
  }
  // The same key serves for all statuses, because queuedText() keeps the id and the row is updated
  // rather than replaced.
  const QString key = QStringLiteral("message-local-1");
  ChatMessageListModel model;
  ChatMessageListView view;
};

}  // namespace

TEST_F(OutgoingMarkTest, TheSendingIconTurnsOnceWhenItIsFirstShown) {
  shown("queued");
  EXPECT_FALSE(view.markTurning(key));
  shown("sending");
  EXPECT_TRUE(view.markTurning(key));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view.markTurning(key); }, 10000));
  // A further paint with an unchanged status must not start the turn again, so it can't be tied to
  // painting alone.
  view.viewport()->repaint();
  EXPECT_FALSE(view.markTurning(key)) << "once, not on every paint";
  // Sent again after a refusal: the new sending icon turns again.
  shown("rejected");
  shown("sending");
  // The earlier turn doesn't count any more: leaving "sending" and coming back to it is a new
  // showing, although the row's key is the same.
  EXPECT_TRUE(view.markTurning(key));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view.markTurning(key); }, 10000));
  // Under reduced motion it does not turn.
  mavuSetReducedMotionForTesting(true);
  shown("rejected");
  shown("sending");
  EXPECT_FALSE(view.markTurning(key));
}

TEST_F(OutgoingMarkTest, EveryChangeOfTheMarkCrossFades) {
  // `changes` compares a step with the one before it, so the order of the table matters: moving or
  // removing a step can alter what its successor should expect.
  struct Step {
    const char* status;
    bool checking;
    bool direct;
    bool changes;
  };
  const Step steps[] = {
      {"queued", false, false, false},      // first shown
      {"sending", false, false, true},      // clock → sync
      {"rejected", false, false, true},     // → "Не доставлено"
      {"queued", false, false, true},       // sent again
      {"sending", false, false, true},      //
      {"unconfirmed", false, false, true},  // → "Проверить"
      {"unconfirmed", true, false, false},  // the check's spinner: the same mark
      {"unconfirmed", false, true, true},   // delivered directly: the double check
      {"rejected", false, true, true},      // refused after all
      {"sending", false, false, true},      //
      {"confirmed", false, false, true},    // → the receipt
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.status) + (step.checking ? " checking" : "") +
                 (step.direct ? " direct" : ""));
    shown(step.status, step.checking, step.direct);
    EXPECT_EQ(view.markChanging(key), step.changes);
    // Each fade is waited out, so a true answer at the next step comes from that step and not from
    // the one before.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.markChanging(key); }, 10000));
  }
  // Under reduced motion the mark swaps at once.
  mavuSetReducedMotionForTesting(true);
  shown("rejected");
  EXPECT_FALSE(view.markChanging(key));
}

TEST_F(OutgoingMarkTest, AChangingMarkFadesFromTheOldLookToTheNew) {
  // With motion off, shown() settles the view at once, and the frames below differ through the
  // change set by hand and nothing else.
  mavuSetReducedMotionForTesting(true);
  shown("rejected");
  // The look is taken while the row is still refused. The next shown() updates the same row, after
  // which it could no longer be asked for.
  const ChatMessageDelegate::MarkFace refused = ChatMessageDelegate::markFace(model.row(0));
  shown("queued");
  const ChatMessageDelegate::MarkFace queued = ChatMessageDelegate::markFace(model.row(0));
  ASSERT_EQ(refused.key, QStringLiteral("rejected"));
  ASSERT_EQ(queued.key, QStringLiteral("queued"));
  const QModelIndex index = model.index(0);
  QStyleOptionViewItem option;
  // The row is painted from the origin at its height in the view, so the whole row falls inside
  // the image.
  option.rect = QRect(QPoint(0, 0), QSize(480, view.visualRect(index).height()));
  option.font = view.font();
  option.widget = &view;
  ChatMessageDelegate* delegate = view.delegate();
  // The frame at `t` of a change from `from`, stepped by hand.
  const auto frame = [&](std::optional<ChatMessageDelegate::MarkChange> change) {
    QImage image(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents; one common fill makes any difference between two frames
    // come from the painting.
    image.fill(Qt::black);
    QPainter painter(&image);
    delegate->setMarkChange(change);
    delegate->paint(&painter, option, index);
    // The change is kept in the delegate, which the view also paints with, so it is cleared after
    // every frame to keep it out of the following ones.
    delegate->setMarkChange(std::nullopt);
    return image;
  };
  // The queued look without a change is the reference that the end of a fade must match pixel for
  // pixel.
  const QImage settled = frame(std::nullopt);
  // A change carries the old look and the progress. The new look comes from the row itself, so 0
  // shows "rejected" over a row that is already queued.
  const QImage start = frame(ChatMessageDelegate::MarkChange{refused, 0});
  const QImage middle = frame(ChatMessageDelegate::MarkChange{refused, 0.5});
  EXPECT_NE(start, settled) << "the old look shows at the start";
  EXPECT_NE(middle, start);
  EXPECT_NE(middle, settled);
  EXPECT_EQ(frame(ChatMessageDelegate::MarkChange{refused, 1}), settled)
      << "the new look alone at the end";
  // Drawing the same look twice at half opacity would cover just 1 - 0.5 * 0.5 = 75 % and make the
  // mark dip in the middle, so equal looks have to be painted once in full.
  EXPECT_EQ(frame(ChatMessageDelegate::MarkChange{queued, 0.5}), settled)
      << "a change to the look already shown paints it once";
}
