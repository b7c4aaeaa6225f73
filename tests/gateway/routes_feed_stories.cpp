// Feed routes beside the posts: a story marked as viewed and deleted, and the
// activity statistics in the card's shape, with the demo's days.
#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QTimeZone>

#include "mavu_service_model.h"
#include "mavu_test_gateway.h"
#include "routes.h"

namespace {

using Model = MavuServiceModel;

qsizetype storyIndex(const Model& model, const QString& id) {
  for (qsizetype i = 0; i < model.stories.size(); ++i) {
    if (model.stories.at(i).toObject().value(QLatin1String("id")).toString() == id) return i;
  }
  return -1;
}

}  // namespace

void registerFeedStoryRoutes(MavuTestGateway& gateway) {
  mavuRouteSignedIn(gateway, QStringLiteral("mavu/stories/view"),
                    [](Model& model, qint64 me, const MavuGatewayCall& call) {
                      const qsizetype index =
                          storyIndex(model, mavuText(call.body.value(QLatin1String("id"))));
                      if (index < 0) return mavuNotFound(QStringLiteral("История не найдена"));
                      QJsonObject story = model.stories.at(index).toObject();
                      QJsonArray viewers = story.value(QLatin1String("viewers")).toArray();
                      if (!viewers.contains(QString::number(me)))
                        viewers.append(QString::number(me));
                      story.insert(QStringLiteral("viewers"), viewers);
                      model.stories.replace(index, story);
                      return MavuGatewayReply::success(QJsonObject{{"viewed", true}});
                    });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/stories/delete"),
      [](Model& model, qint64 me, const MavuGatewayCall& call) {
        const qsizetype index = storyIndex(model, mavuText(call.body.value(QLatin1String("id"))));
        if (index < 0) return mavuNotFound(QStringLiteral("История не найдена"));
        if (model.stories.at(index).toObject().value(QLatin1String("author_id")).toString() !=
            QString::number(me)) {
          return MavuGatewayReply::error(403, QStringLiteral("Удалить может только автор"));
        }
        model.stories.removeAt(index);
        return MavuGatewayReply::success(QJsonObject{{"deleted", true}});
      });
}

QJsonObject mavuActivityStatistics(MavuTestGateway& gateway, MavuServiceModel& model) {
  const QJsonObject stored = gateway.state(QStringLiteral("ai_activity"));
  if (!stored.isEmpty()) return stored;
  qint64 likes = 0;
  qint64 views = 0;
  for (const QJsonValue& post : model.posts) {
    likes += post.toObject().value(QLatin1String("liked_by")).toArray().size();
    views += post.toObject().value(QLatin1String("views_count")).toInteger();
  }
  const QString now =
      QDateTime::fromSecsSinceEpoch(Model::now(), Qt::UTC).toString(Qt::ISODate);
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
  for (int i = 13; i >= 0; --i) {
    const QString date = today.addDays(-i).toString(Qt::ISODate);
    const int n = 13 - i;
    days.append(QJsonObject{{"date", date}});
    if (n != 4) {
      audienceDays.append(QJsonObject{{"date", date},
                                      {"online_actual", 40 + (n * 7) % 23},
                                      {"online_extra", 15},
                                      {"registered_actual", 1200 + n * 9},
                                      {"registered_extra", 0},
                                      {"manual", n == 9}});
    }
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
