// The message list's keyed diff: every transition is checked by Qt's model
// tester, never resets after the first fill, keeps each surviving row's
// identity (a persistent index follows its key) and ends in the state's order.
#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "routes_chat_script.h"
#include "screens/messenger/chat_message_list_model.h"

namespace {

// An empty `text` is replaced by "m" plus the id, so message(5) reads "m5"; a message with a
// really empty text can't be built through this helper.
MavuChatMessage message(qint64 id, const QString& text = {}, bool mine = false) {
  return mavuChatMessage(
      MavuChatScript::message(id, text.isEmpty() ? QStringLiteral("m%1").arg(id) : text, mine));
}

// Both ends are included and the order is oldest first: range(31, 40) gives ten messages. With
// `from` above `to` the list is empty.
QList<MavuChatMessage> range(int from, int to) {
  QList<MavuChatMessage> out;
  for (int i = from; i <= to; ++i) out.append(message(i));
  return out;
}

QStringList keys(const ChatMessageListModel& model) {
  QStringList out;
  for (int i = 0; i < model.rowCount(); ++i) out.append(model.row(i).key);
  return out;
}

// The state lists messages oldest first while the model puts the newest at row 0, so the
// expectation is built by walking backwards. Keys come from the model's own keyOf, which means
// this checks order and identity, not how a key is spelled.
QStringList expectedKeys(const QList<MavuChatMessage>& oldestFirst,
                         const QHash<QString, QString>& echoes) {
  QStringList out;
  for (auto it = oldestFirst.crbegin(); it != oldestFirst.crend(); ++it)
    out.append(ChatMessageListModel::keyOf(*it, echoes));
  return out;
}

// `inserted` and `removed` count rows, summed over the signals, while `changed` counts dataChanged
// signals.
struct Transition {
  const char* name;
  QList<MavuChatMessage> before;
  QList<MavuChatMessage> after;
  QHash<QString, QString> echoes;
  int inserted;
  int removed;
  int changed = 0;
};

QList<MavuChatMessage> without(QList<MavuChatMessage> list, const QSet<qint64>& ids) {
  list.removeIf([&](const MavuChatMessage& m) { return ids.contains(m->numberOrZero()); });
  return list;
}

// Positions are list indexes, not ids: swapping 1 and 3 in 1..5 gives 1, 4, 3, 2, 5.
QList<MavuChatMessage> swapped(QList<MavuChatMessage> list, int a, int b) {
  list.swapItemsAt(a, b);
  return list;
}

}  // namespace

TEST(ChatMessageListModelTest, TransitionsAreKeyedAndNeverReset) {
  const MavuChatMessage local = mavuChatMessage(
      QJsonObject{{"message_id", "local-1"}, {"message", "привет"}, {"is_mine", true}});
  // The echo has its own id, 99, but the case's echo map leads 99 back to "local-1". Both messages
  // then share one key, so the swap must show as one changed row with nothing inserted or removed.
  const MavuChatMessage echoed = message(99, QStringLiteral("привет"), true);
  const Transition transitions[] = {
      // A run's old end repaints: it now continues the run across the seam.
      {"prepend 30 older", range(31, 40), range(1, 40), {}, 30, 0, 1},
      {"arrival", range(1, 10), range(1, 11), {}, 1, 0, 1},
      {"removal", range(1, 10), without(range(1, 10), {5, 6}), {}, 0, 2},
      {"removal and arrival", range(1, 10), without(range(1, 12), {1, 7}), {}, 2, 2, 2},
      {"echo keeps the local row",
       range(1, 3) << local,
       range(1, 3) << echoed,
       {{QStringLiteral("99"), QStringLiteral("local-1")}},
       0,
       0,
       1},
      {"move", range(1, 5), swapped(range(1, 5), 1, 3), {}, 0, 0},
  };
  for (const Transition& t : transitions) {
    SCOPED_TRACE(t.name);
    ChatMessageListModel model;
    // In Fatal mode a breach of the model contract aborts the run at the signal that caused it,
    // instead of surfacing later as a wrong key.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The first fill comes before the spies are attached, so the counts below belong to the second
    // update alone.
    model.update(t.before, t.echoes, QStringLiteral("7"));
    ASSERT_EQ(keys(model), expectedKeys(t.before, t.echoes));

    // One persistent index per row, paired with the key it had before the update. Qt moves these
    // indexes along with the model's signals, so a wrong signal leaves an index on another key.
    QList<QPersistentModelIndex> held;
    QStringList heldKeys;
    for (int i = 0; i < model.rowCount(); ++i) {
      held.append(model.index(i));
      heldKeys.append(model.row(i).key);
    }
    QSignalSpy resets(&model, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removes(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

    model.update(t.after, t.echoes, QStringLiteral("7"));
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(keys(model), expectedKeys(t.after, t.echoes));
    int insertedRows = 0;
    // The arguments are parent, first and last, with last included. Thirty older messages added to
    // ten rows take rows 10 to 39, and 39 - 10 + 1 = 30. Summing lets the model split the work
    // over several signals.
    for (const auto& args : inserts) insertedRows += args.at(2).toInt() - args.at(1).toInt() + 1;
    int removedRows = 0;
    for (const auto& args : removes) removedRows += args.at(2).toInt() - args.at(1).toInt() + 1;
    EXPECT_EQ(insertedRows, t.inserted);
    EXPECT_EQ(removedRows, t.removed);
    EXPECT_EQ(changes.count(), t.changed) << "only changed maps repaint";
    for (int i = 0; i < held.size(); ++i) {
      // Indexes of removed rows turn invalid and have no key to compare; in the "removal" case two
      // of the ten are skipped here.
      if (!held[i].isValid()) continue;
      EXPECT_EQ(held[i].data(ChatMessageListModel::KeyRole).toString(), heldKeys[i]);
    }
  }
}

TEST(ChatMessageListModelTest, AChangedMapOrOwnerRefreshesOnlyItsRow) {
  ChatMessageListModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  QList<MavuChatMessage> list = range(1, 4);
  model.update(list, {}, std::nullopt);
  QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
  // Index 1 oldest first is id 2; among four rows with the newest on top it sits at row 4 - 1 - 1
  // = 2.
  list[1] = message(2, QStringLiteral("исправлено"));
  model.update(list, {}, std::nullopt);
  ASSERT_EQ(changes.count(), 1);
  EXPECT_EQ(changes.first().at(0).toModelIndex().row(), 2);
  EXPECT_EQ(model.index(2).data().toString(), QStringLiteral("исправлено"));

  // The own id arrives late: the own rows turn to the own side.
  QList<MavuChatMessage> mixed = {
      mavuChatMessage(QJsonObject{{"message_id", "5"},
                                  {"message", "x"},
                                  {"user_id", "42"},
                                  {"created_at", "2024-05-01 10:00:00"}})};
  ChatMessageListModel owners;
  owners.update(mixed, {}, std::nullopt);
  // Read before the second update, because afterwards the same row answers with the new owner. The
  // message carries no "is_mine", so its side depends on comparing user_id "42" with the own id.
  const bool before = owners.index(0).data(ChatMessageListModel::MineRole).toBool();
  owners.update(mixed, {}, QStringLiteral("42"));
  EXPECT_FALSE(before);
  EXPECT_TRUE(owners.index(0).data(ChatMessageListModel::MineRole).toBool());
}

TEST(ChatMessageListModelTest, ServerTextStaysPlain) {
  ChatMessageListModel model;
  model.update({message(1, QStringLiteral("<img src=\"file:///etc/passwd\"> <b>x</b>"))}, {},
               std::nullopt);
  // data() without a role asks for the display text, which must come back with its tags neither
  // stripped nor escaped.
  EXPECT_EQ(model.index(0).data().toString(),
            QStringLiteral("<img src=\"file:///etc/passwd\"> <b>x</b>"));
}
