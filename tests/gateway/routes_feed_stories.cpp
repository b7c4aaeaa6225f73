// Feed routes beside the posts: the activity statistics in the card's shape,
// with the demo's days.
#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QTimeZone>

#include "mavu_service_model.h"
#include "mavu_test_gateway.h"
#include "routes.h"

using Model = MavuServiceModel;

// Statistics held in the "ai_activity" state are returned whole; only without them are the figures
// counted from the model. Once seedFeedDemoData has filled that state, later likes or posts in the
// model no longer change the answer.
QJsonObject mavuActivityStatistics(MavuTestGateway& gateway, MavuServiceModel& model) {
  const QJsonObject stored = gateway.state(QStringLiteral("ai_activity"));
  if (!stored.isEmpty()) return stored;
  qint64 likes = 0;
  qint64 views = 0;
  // A post's likes are the length of its "liked_by" list, while its views are a stored number. A
  // post lacking either key adds 0.
  for (const QJsonValue& post : model.posts) {
    likes += post.toObject().value(QLatin1String("liked_by")).toArray().size();
    views += post.toObject().value(QLatin1String("views_count")).toInteger();
  }
  // The time comes from the model's clock and is written in UTC, so the string ends in Z.
  const QString now = QDateTime::fromSecsSinceEpoch(Model::now(), Qt::UTC).toString(Qt::ISODate);
  return QJsonObject{
      {"audience",
       QJsonObject{
           {"updated_at", now},
           {"current", QJsonObject{{"online_actual", model.lastSeen.size()},
                                   {"online_extra", 0},
                                   {"registered_actual", model.accountIds().size()},
                                   {"registered_extra", 0},
                                   {"manual", false}}},
           {"daily", QJsonArray()},
           {"feed", QJsonObject{{"current", QJsonObject{{"likes", likes}, {"views", views}}},
                                {"daily", QJsonArray()}}}}},
      {"daily", QJsonArray()}};
}

void seedFeedDemoData(MavuTestGateway& gateway) {
  // Fourteen days up to today; the audience misses the fifth day.
  const QDate today = QDate::currentDate();
  QJsonArray days;
  QJsonArray audienceDays;
  QJsonArray feedDays;
  // Here i counts back from today and n counts forward: i = 13 gives n = 0, the oldest day, and i
  // = 0 gives n = 13, today.
  for (int i = 13; i >= 0; --i) {
    const QString date = today.addDays(-i).toString(Qt::ISODate);
    const int n = 13 - i;
    days.append(QJsonObject{{"date", date}});
    // Only the audience list skips n = 4, so it has 13 entries beside 14 in the other two. The
    // lists have to be joined by date, not by position.
    if (n != 4) {
      audienceDays.append(QJsonObject{{"date", date},
                                      {"online_actual", 40 + (n * 7) % 23},
                                      {"online_extra", 15},
                                      {"registered_actual", 1200 + n * 9},
                                      {"registered_extra", 0},
                                      {"manual", n == 9}});
    }
    // Today, n = 13, gets 300 + 273 = 573 likes and 5200 + 4420 = 9620 views, the same numbers as
    // the feed's "current" below. In the same way 1200 + 117 gives the 1317 registered. Change
    // these formulas and the totals together.
    feedDays.append(
        QJsonObject{{"date", date}, {"likes", 300 + n * 21}, {"views", 5200 + n * 340}});
  }
  gateway.state(QStringLiteral("ai_activity")) = QJsonObject{
      {"audience",
       QJsonObject{{"updated_at", QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
                   {"current", QJsonObject{{"online_actual", 100},
                                           {"online_display", 120},
                                           {"online_extra", 20},
                                           {"registered_actual", 1317},
                                           {"registered_extra", 0},
                                           {"manual", false}}},
                   {"daily", audienceDays},
                   {"feed", QJsonObject{{"current", QJsonObject{{"likes", 573}, {"views", 9620}}},
                                        {"daily", feedDays}}}}},
      {"daily", days}};
}
