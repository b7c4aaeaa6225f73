// The friends directory over 5,000 friends: one search keystroke (filter,
// sort and the model's diff) and a poll answer with 10 changed friends (its
// search keys made over the ones before, filter, sort and the model's diff;
// with the unchanged records shared with the answer before, and parsed anew
// with the fingerprints the people operations make, whose pass is measured
// on its own);
// the rows that were not changed are never reported as changed, so the view
// repaints only the ten.
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include "screens/people/mavu_friends_list_model.h"
#include "services/people/mavu_activity_person.h"

namespace {

constexpr int kFriends = 5000;

QList<QJsonObject> friends() {
  const QStringList first = {QStringLiteral("Иван"),    QStringLiteral("Мария"),
                             QStringLiteral("Алексей"), QStringLiteral("Ольга"),
                             QStringLiteral("Дмитрий"), QStringLiteral("Ёлена")};
  QList<QJsonObject> out;
  out.reserve(kFriends);
  for (int i = 0; i < kFriends; ++i) {
    out.append(QJsonObject{
        {QStringLiteral("user_id"), 100000 + i},
        {QStringLiteral("user_name"), QStringLiteral("friend%1").arg(i)},
        {QStringLiteral("user_firstname"), first.at(i % first.size())},
        {QStringLiteral("user_lastname"), QStringLiteral("Фамилия%1").arg(i)},
        {QStringLiteral("user_is_online"), i % 3 == 0},
        {QStringLiteral("activity_status"), QJsonObject{{QStringLiteral("kind"), "coffee"}}}});
  }
  return out;
}

void BM_SearchKeystroke5000(benchmark::State& state) {
  // The directory makes the search keys once per answer.
  const QList<MavuFriendRecord> list = mavuFriendRecords(friends());
  const QList<MavuFriendSearchKey> keys = mavuFriendSearchKeys(list);
  MavuFriendsListModel model;
  model.setFriends(visibleMavuFriends(list, keys, false, QString()));
  const QStringList queries = {QStringLiteral("м"),  QStringLiteral("ма"), QStringLiteral("мар"),
                               QStringLiteral("ма"), QStringLiteral("м"),  QString()};
  int step = 0;
  for (auto _ : state) {
    model.setFriends(visibleMavuFriends(list, keys, false, queries.at(step++ % queries.size())));
  }
  state.counters["rows"] = model.rowCount();
}
BENCHMARK(BM_SearchKeystroke5000)->Unit(benchmark::kMillisecond);

QList<size_t> fingerprints(const QList<QJsonObject>& list) {
  QList<size_t> out;
  out.reserve(list.size());
  for (const QJsonObject& user : list) out.append(mavuFriendFingerprint(user));
  return out;
}

void BM_PollWithTenChanges5000(benchmark::State& state) {
  const bool parsedAnew = state.range(0) == 1;
  const QList<QJsonObject> maps = friends();
  const QList<MavuFriendRecord> list = mavuFriendRecords(maps);
  // The directory keeps the keys of the answer before, fingerprinted as the
  // people operations read it.
  const QList<MavuFriendSearchKey> keys =
      mavuFriendSearchKeys(list, {}, parsedAnew ? fingerprints(maps) : QList<size_t>());
  MavuFriendsListModel model;
  int changedRows = 0;
  QObject::connect(&model, &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex& from, const QModelIndex& to) {
                     changedRows += to.row() - from.row() + 1;
                   });
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Ten friends change their status; nobody comes or goes online.
    QList<QJsonObject> answer = maps;
    for (int i = 0; i < 10; ++i) {
      QJsonObject& changed = answer[(round * 10 + i * 487) % kFriends];
      changed.insert(QStringLiteral("activity_status"),
                     QJsonObject{{QStringLiteral("kind"), QStringLiteral("work")},
                                 {QStringLiteral("round"), round}});
    }
    ++round;
    if (parsedAnew) {
      // As the transport gives it: every record parsed anew, none shared
      // with the answer before.
      QJsonArray array;
      for (const QJsonObject& user : answer) array.append(user);
      const QByteArray bytes = QJsonDocument(array).toJson(QJsonDocument::Compact);
      answer.clear();
      for (const QJsonValue& user : QJsonDocument::fromJson(bytes).array())
        answer.append(user.toObject());
    }
    // The operations fingerprint the records as they read the answer
    // (BM_FingerprintAnswer5000 measures that pass).
    const QList<size_t> prints = parsedAnew ? fingerprints(answer) : QList<size_t>();
    // The operations hand over the records alone, as the directory gets them.
    const QList<MavuFriendRecord> records = mavuFriendRecords(answer);
    answer.clear();
    model.setFriends(visibleMavuFriends(list, keys, false, QString()));
    changedRows = 0;
    state.ResumeTiming();
    // Applying a poll answer: its search keys over the ones before, the
    // rows shown and the model's diff.
    model.setFriends(
        visibleMavuFriends(records, mavuFriendSearchKeys(records, keys, prints), false, QString()));
    state.PauseTiming();
    if (changedRows != 10) {
      state.SkipWithError("rows other than the ten changed ones were reported");
      break;
    }
    state.ResumeTiming();
  }
  state.counters["changed_rows"] = changedRows;
}
// 0: unchanged records shared with the list before; 1: all parsed anew and
// fingerprinted as they were read.
BENCHMARK(BM_PollWithTenChanges5000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The fingerprints of an answer of 5,000 friends parsed anew: what reading
// a polled list adds to parsing it.
void BM_FingerprintAnswer5000(benchmark::State& state) {
  QJsonArray array;
  for (const QJsonObject& user : friends()) array.append(user);
  QList<QJsonObject> answer;
  for (const QJsonValue& user :
       QJsonDocument::fromJson(QJsonDocument(array).toJson(QJsonDocument::Compact)).array())
    answer.append(user.toObject());
  for (auto _ : state) benchmark::DoNotOptimize(fingerprints(answer));
}
BENCHMARK(BM_FingerprintAnswer5000)->Unit(benchmark::kMillisecond);

}  // namespace
