// The conversation's list view over the keyed model: a table of transitions
// (prepend, arrivals at the newest end and 30 px up, an echo, a removal)
// keeps the row at the viewport's bottom where it stood, or stays on the
// newest end; a short history sits at the bottom edge; only rows near the
// viewport are measured. The rows' day separators and runs follow local
// time under a fixed zone.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "routes_chat_script.h"
#include "screens/messenger/chat_message_list_model.h"
#include "screens/messenger/chat_message_list_view.h"

namespace {

MavuChatMessage message(qint64 id, bool mine = false) {
  // Heights differ from row to row: one to four lines.
  const QString text =
      QStringList(int(id % 4) + 1, QStringLiteral("строка %1").arg(id)).join(QLatin1Char('\n'));
  return mavuChatMessage(MavuChatScript::message(id, text, mine));
}

QList<MavuChatMessage> range(int from, int to) {
  QList<MavuChatMessage> out;
  for (int i = from; i <= to; ++i) out.append(message(i));
  return out;
}

int rowOfKey(const ChatMessageListModel& model, const QString& key) {
  for (int i = 0; i < model.rowCount(); ++i) {
    if (model.row(i).key == key) return i;
  }
  return -1;
}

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
  const QList<MavuChatMessage> withLocal = range(31, 100) << local;
  const QList<MavuChatMessage> withEcho = range(31, 100) << echoed;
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
    ChatMessageListView view;
    view.resize(480, 640);
    view.setMessages(&model);
    model.update(t.before, t.echoes, QStringLiteral("1001"));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setDistanceFromNewest(t.distance);
    ASSERT_DOUBLE_EQ(view.distanceFromNewest(), t.distance);
    const QString anchor = view.anchorKey();
    const int anchorBottom = view.visualRect(model.index(rowOfKey(model, anchor))).bottom();
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

    model.update(t.after, t.echoes, QStringLiteral("1001"));
    EXPECT_EQ(resets.count(), 0);
    if (t.staysAtNewest) {
      EXPECT_EQ(view.distanceFromNewest(), 0);
      const QRect bottomRow = view.visualRect(model.index(0));
      EXPECT_EQ(bottomRow.bottom(), view.viewport()->height() - 1) << "the newest row at the edge";
    } else {
      const int row = rowOfKey(model, anchor);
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
  EXPECT_EQ(view.indexAt(QPoint(10, 5)), QModelIndex());

  model.update(range(1, 5000), {}, std::nullopt);
  EXPECT_EQ(view.distanceFromNewest(), 0);
  EXPECT_LT(view.measuredRows(), 100);
  // Keyboard paging walks towards the oldest and the view follows.
  view.setFocus(Qt::TabFocusReason);
  view.setCurrentIndex(model.index(0));
  QTest::keyClick(&view, Qt::Key_Up);
  EXPECT_EQ(view.currentIndex().row(), 1);
  QTest::keyClick(&view, Qt::Key_Home);
  EXPECT_EQ(view.currentIndex().row(), 4999);
  EXPECT_TRUE(view.viewport()->rect().intersects(view.visualRect(view.currentIndex())));
  EXPECT_LT(view.measuredRows(), 200);
}

TEST(ChatMessageListViewTest, IncomingBubblesReportVisibilityAndZeroWhenLeaving) {
  ChatMessageListModel model;
  ChatMessageListView view;
  view.resize(480, 640);
  view.setMessages(&model);
  QHash<qint64, double> visible;
  QObject::connect(&view, &ChatMessageListView::bubbleVisibility,
                   [&](qint64 number, double, double height, double) { visible[number] = height; });
  QList<MavuChatMessage> list = range(1, 60);
  list.append(message(61, true));  // own: never reported
  model.update(list, {}, QStringLiteral("1001"));
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  EXPECT_FALSE(visible.contains(61));
  ASSERT_GT(visible.value(60), 0);
  view.setDistanceFromNewest(3000);
  EXPECT_EQ(visible.value(60), 0) << "a row that left reports 0";
  QList<qint64> shown;
  for (auto it = visible.cbegin(); it != visible.cend(); ++it)
    if (it.value() > 0) shown.append(it.key());
  ASSERT_FALSE(shown.isEmpty());
  view.hide();
  for (qint64 number : shown) EXPECT_EQ(visible.value(number), 0) << number;
}

TEST(ChatMessageListViewTest, DaySeparatorsAndRunsFollowLocalTime) {
  qputenv("TZ", "Europe/Berlin");
  tzset();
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
  struct Expected {
    const char* day;
    bool grouped;
    bool joinsNext;
  };
  const Expected expected[] = {
      {"Вчера", false, true},       {"", true, false},  {"", false, false},
      {"Сегодня", false, false},    {"", false, false}, {"", false, false},
      {"01.04.2024", false, false},
  };
  ChatMessageListModel model;
  ChatMessageListModel::Decor decor;
  decor.today = QDate(2024, 3, 31);
  model.update(list, {}, std::nullopt, decor);
  ASSERT_EQ(model.rowCount(), 7);
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i + 1);
    const ChatMessageListModel::Row& row = model.row(6 - i);  // newest at row 0
    EXPECT_EQ(row.dayLabel, QString::fromUtf8(expected[i].day));
    EXPECT_EQ(row.grouped, expected[i].grouped);
    EXPECT_EQ(row.joinsNext, expected[i].joinsNext);
  }

  // Search hits and selection repaint only the rows they change.
  QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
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
  EXPECT_GT(threeLines, oneLine + QFontMetrics(view.font()).height());
}
