// The assistant's job protocol as translation uses it: "ask" queues a job,
// "status" reports it (ready after a number of polls tests can set),
// "cancel" ends it. The reply of a translation job marks the language and
// keeps the text, so suites can tell which part came back.
#include <QRegularExpression>

#include "mavu_service_model.h"
#include "mavu_test_gateway.h"
#include "routes.h"

namespace {

using Model = MavuServiceModel;

QJsonObject jobAnswer(const QJsonObject& job) {
  QJsonObject data{{QStringLiteral("id"), job.value(QLatin1String("id"))},
                   {QStringLiteral("state"), job.value(QLatin1String("state"))}};
  if (job.value(QLatin1String("state")).toString() == QLatin1String("ready")) {
    data.insert(QStringLiteral("reply"), job.value(QLatin1String("reply")));
  }
  return data;
}

}  // namespace

// state("assistant") switches: "polls_until_ready" (status calls before a job
// is ready, default 1), "reply" (an object answered instead of the translation).
void registerAssistantRoutes(MavuTestGateway& gateway) {
  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/assistant"),
      [&gateway](Model& model, qint64 me, const MavuGatewayCall& call) {
        const QJsonObject& switches = gateway.state(QStringLiteral("assistant"));
        const QString action = call.body.value(QLatin1String("action")).toString();
        const QString id = call.body.value(QLatin1String("id")).toString();
        static const QRegularExpression jobId(QStringLiteral("^[a-f0-9]{32}$"));
        if (!jobId.match(id).hasMatch())
          return mavuBadRequest(QStringLiteral("Недопустимый идентификатор задания"));
        if (action == QLatin1String("ask")) {
          static const QRegularExpression instruction(
              QStringLiteral("^Translate to ([A-Za-z -]+):\\n(.*)$"),
              QRegularExpression::DotMatchesEverythingOption);
          const auto match = instruction.match(call.body.value(QLatin1String("text")).toString());
          QJsonObject reply{{QStringLiteral("kind"), QStringLiteral("chat")},
                            {QStringLiteral("truncated"), false}};
          reply.insert(QStringLiteral("text"), match.hasMatch()
                                                   ? QStringLiteral("[") + match.captured(1) +
                                                         QStringLiteral("] ") + match.captured(2)
                                                   : QStringLiteral("Готово."));
          if (switches.contains(QLatin1String("reply")))
            reply = switches.value(QLatin1String("reply")).toObject();
          const qint64 polls = switches.value(QLatin1String("polls_until_ready")).toInteger(1);
          QJsonObject job{{QStringLiteral("id"), id},
                          {QStringLiteral("owner"), me},
                          {QStringLiteral("state"),
                           polls > 0 ? QStringLiteral("queued") : QStringLiteral("ready")},
                          {QStringLiteral("polls_left"), polls},
                          {QStringLiteral("reply"), reply}};
          model.translationJobs.insert(id, job);
          return MavuGatewayReply::success(jobAnswer(job));
        }
        auto it = model.translationJobs.find(id);
        if (it == model.translationJobs.end() ||
            it->value(QLatin1String("owner")).toInteger() != me) {
          return mavuNotFound(QStringLiteral("Задание не найдено"));
        }
        if (action == QLatin1String("status")) {
          const qint64 left = it->value(QLatin1String("polls_left")).toInteger() - 1;
          it->insert(QStringLiteral("polls_left"), left);
          if (it->value(QLatin1String("state")).toString() != QLatin1String("cancelled")) {
            it->insert(QStringLiteral("state"),
                       left <= 0 ? QStringLiteral("ready") : QStringLiteral("running"));
          }
          return MavuGatewayReply::success(jobAnswer(*it));
        }
        if (action == QLatin1String("cancel")) {
          if (it->value(QLatin1String("state")).toString() != QLatin1String("ready")) {
            it->insert(QStringLiteral("state"), QStringLiteral("cancelled"));
          }
          it->insert(QStringLiteral("cancelled"), true);
          return MavuGatewayReply::success(jobAnswer(*it));
        }
        return mavuBadRequest(QStringLiteral("Неизвестное действие"));
      });
}
