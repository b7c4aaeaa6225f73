// The assistant's job protocol: "ask" queues a job, "status" reports it
// (ready after a number of polls tests can set, or the states of a script),
// "cancel" ends it; "info" names the owner and the knowledge actions keep the
// account's items. Job ids are the translation's 32 or the chat's 16
// hexadecimal digits. The reply of a translation job marks the language and
// keeps the text, so suites can tell which part came back; a chat question
// gets a demo answer by its phrase.
#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>

#include "mavu_service_model.h"
#include "mavu_test_gateway.h"
#include "routes.h"

namespace {

using Model = MavuServiceModel;

// Copies only the id and state of a stored job into the answer, so bookkeeping such as owner,
// polls_left and the cancelled flag stays on the server side. Scripted jobs do not pass through
// here; they are answered by the scripted lambda below.
QJsonObject jobAnswer(const QJsonObject& job) {
  QJsonObject data{{QStringLiteral("id"), job.value(QLatin1String("id"))},
                   {QStringLiteral("state"), job.value(QLatin1String("state"))}};
  // The reply goes out only in the ready state. A queued, running or cancelled job already holds
  // its reply, and leaving it out makes the caller poll for it.
  if (job.value(QLatin1String("state")).toString() == QLatin1String("ready")) {
    data.insert(QStringLiteral("reply"), job.value(QLatin1String("reply")));
  }
  return data;
}

// The demo's answers by phrase: staged progress, code, sources, a failure.
QJsonObject demoReply(const QString& text) {
  // The phrases below are lower case, so the question is lowered once and matches in any case.
  const QString lower = text.toLower();
  QJsonObject reply{{QStringLiteral("kind"), QStringLiteral("chat")},
                    {QStringLiteral("truncated"), false}};
  // The branches are tried in order and the first hit wins: a question holding both "найди" and
  // "код" gets the code sample, not the sources.
  if (lower.contains(QStringLiteral("код")) || lower.contains(QStringLiteral("python"))) {
    reply.insert(QStringLiteral("text"),
                 QStringLiteral("Вот пример:\n```python\nprint(\"Привет\")\n```\nГотово."));
  } else if (lower.contains(QStringLiteral("новости")) || lower.contains(QStringLiteral("найди"))) {
    reply.insert(QStringLiteral("text"), QStringLiteral("Нашёл два источника."));
    reply.insert(QStringLiteral("web"), QStringLiteral("found"));
    reply.insert(QStringLiteral("evidence_mode"), QStringLiteral("internet"));
    // The second source deliberately differs in shape: it has no snippet, so a reader of this list
    // has to cope with the missing key.
    reply.insert(
        QStringLiteral("sources"),
        QJsonArray{QJsonObject{{QStringLiteral("title"), QStringLiteral("Первый")},
                               {QStringLiteral("url"), QStringLiteral("https://example.org/1")},
                               {QStringLiteral("snippet"),
                                QStringLiteral("Подробный текст первого источника для базы.")}},
                   QJsonObject{{QStringLiteral("title"), QStringLiteral("Второй")},
                               {QStringLiteral("url"), QStringLiteral("https://example.org/2")}}});
  } else {
    reply.insert(QStringLiteral("text"), QStringLiteral("Готово."));
  }
  return reply;
}

// The state the `index`-th answer of a scripted job gives.
QJsonObject scriptedState(const QJsonArray& script, qint64 index) {
  // The index is clamped into the list, so a job polled past the end keeps its last state: with 3
  // states, index 7 reads element 2. The script must hold at least one state, because the upper
  // bound is its size minus one.
  return script.at(std::clamp<qint64>(index, 0, script.size() - 1)).toObject();
}

}  // namespace

// state("assistant") switches: "polls_until_ready" (status calls before a job
// is ready, default 1), "reply" (an object answered instead of the translation
// or the demo answer), "script" (the job states of ask and each status in turn,
// the last one repeated; a ready state without reply takes the job's),
// "owner_id" (what info answers instead of the user's id), "knowledge_cache"
// (the answer of that action).
void registerAssistantRoutes(MavuTestGateway& gateway) {
  // Builds the answer of a scripted job from its current step. It captures nothing and changes
  // nothing; the status branch must advance the step before calling it. The handler below takes a
  // copy, because the handler outlives this function.
  const auto scripted = [](const QJsonObject& job) {
    QJsonObject state = scriptedState(job.value(QLatin1String("script")).toArray(),
                                      job.value(QLatin1String("step")).toInteger());
    // The state is a copy of the script's entry, so adding the job's id here leaves the stored
    // script as the test wrote it.
    state.insert(QStringLiteral("id"), job.value(QLatin1String("id")));
    // A ready state with its own reply keeps it, which lets a script answer something other than
    // what ask prepared.
    if (state.value(QLatin1String("state")).toString() == QLatin1String("ready") &&
        !state.contains(QLatin1String("reply")))
      state.insert(QStringLiteral("reply"), job.value(QLatin1String("reply")));
    return MavuGatewayReply::success(state);
  };
  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/assistant"),
      [&gateway, scripted](Model& model, qint64 me, const MavuGatewayCall& call) {
        // The switches are looked up on each call, so a test can change them between requests.
        // Those read by ask are fixed into the job at that moment; changing them later does not
        // affect jobs already queued.
        const QJsonObject& switches = gateway.state(QStringLiteral("assistant"));
        const QString action = call.body.value(QLatin1String("action")).toString();
        const QString id = call.body.value(QLatin1String("id")).toString();
        // Actions that concern no job are handled before the job id is checked, so they work
        // without one.
        if (action == QLatin1String("info")) {
          // The user's id goes out as text, while the switch is passed on with whatever JSON type
          // the test gave it.
          return MavuGatewayReply::success(QJsonObject{
              {QStringLiteral("owner_id"), switches.contains(QLatin1String("owner_id"))
                                               ? switches.value(QLatin1String("owner_id"))
                                               : QJsonValue(QString::number(me))}});
        }
        // This is a reference into the model, so the append and removeAt below change the
        // account's stored list directly. The list is picked by the signed-in user, which keeps
        // one account's items out of another's answers.
        QJsonArray& knowledge = model.assistantKnowledge[me];
        if (action == QLatin1String("knowledge_save")) {
          // Ids follow the list's length: the first item saved into an empty list is "k1", the
          // next "k2".
          QJsonObject item{{QStringLiteral("id"), QStringLiteral("k%1").arg(knowledge.size() + 1)},
                           {QStringLiteral("title"), call.body.value(QLatin1String("title"))},
                           {QStringLiteral("content"), call.body.value(QLatin1String("content"))},
                           {QStringLiteral("sources"), call.body.value(QLatin1String("sources"))}};
          knowledge.append(item);
          return MavuGatewayReply::success(QJsonObject{{QStringLiteral("item"), item}});
        }
        if (action == QLatin1String("knowledge_list")) {
          return MavuGatewayReply::success(QJsonObject{{QStringLiteral("items"), knowledge}});
        }
        if (action == QLatin1String("knowledge_delete")) {
          // Walking from the end keeps the remaining indexes valid after a removal. An id that
          // matches nothing still gets a success answer.
          for (qsizetype at = knowledge.size() - 1; at >= 0; --at) {
            if (knowledge.at(at).toObject().value(QLatin1String("id")) == call.body.value("id"))
              knowledge.removeAt(at);
          }
          return MavuGatewayReply::success(QJsonObject{});
        }
        if (action == QLatin1String("knowledge_cache")) {
          return MavuGatewayReply::success(
              switches.contains(QLatin1String("knowledge_cache"))
                  ? switches.value(QLatin1String("knowledge_cache")).toObject()
                  : QJsonObject{{QStringLiteral("scope"), QStringLiteral("shared")},
                                {QStringLiteral("stored"), true}});
        }
        // From here on a well-formed job id is required, so an unknown action with a malformed id
        // is refused for the id first. Both alternatives are anchored, so a length between 16 and
        // 32 does not pass, nor do upper-case digits.
        static const QRegularExpression jobId(QStringLiteral("^(?:[a-f0-9]{32}|[a-f0-9]{16})$"));
        if (!jobId.match(id).hasMatch())
          return mavuBadRequest(QStringLiteral("Недопустимый идентификатор задания"));
        if (action == QLatin1String("ask")) {
          // The dot has to match line breaks too, or a text of several lines would fail the
          // pattern and be treated as a chat question.
          static const QRegularExpression instruction(
              QStringLiteral("^Translate to ([A-Za-z -]+):\\n(.*)$"),
              QRegularExpression::DotMatchesEverythingOption);
          const auto match = instruction.match(call.body.value(QLatin1String("text")).toString());
          QJsonObject reply{{QStringLiteral("kind"), QStringLiteral("chat")},
                            {QStringLiteral("truncated"), false}};
          // "Translate to German:\nHello" captures "German" and "Hello" and becomes "[German]
          // Hello".
          if (match.hasMatch()) {
            reply.insert(QStringLiteral("text"), QStringLiteral("[") + match.captured(1) +
                                                     QStringLiteral("] ") + match.captured(2));
          } else {
            reply = demoReply(call.body.value(QLatin1String("text")).toString());
          }
          // Checked last, so the test's reply replaces the translation and the demo answer alike.
          if (switches.contains(QLatin1String("reply")))
            reply = switches.value(QLatin1String("reply")).toObject();
          // With 3 polls ask answers queued, the first two status calls answer running and the
          // third ready. With 0 the job is ready in the answer to ask itself.
          const qint64 polls = switches.value(QLatin1String("polls_until_ready")).toInteger(1);
          QJsonObject job{{QStringLiteral("id"), id},
                          {QStringLiteral("owner"), me},
                          {QStringLiteral("state"),
                           polls > 0 ? QStringLiteral("queued") : QStringLiteral("ready")},
                          {QStringLiteral("polls_left"), polls},
                          {QStringLiteral("reply"), reply}};
          // The script is copied into the job with its own step counter, so several jobs can run
          // through the same script independently.
          if (switches.contains(QLatin1String("script"))) {
            job.insert(QStringLiteral("script"), switches.value(QLatin1String("script")));
            job.insert(QStringLiteral("step"), 0);
          }
          model.translationJobs.insert(id, job);
          if (job.contains(QLatin1String("script"))) return scripted(job);
          return MavuGatewayReply::success(jobAnswer(job));
        }
        auto it = model.translationJobs.find(id);
        // A job of another account is answered exactly like an unknown one. The end check must
        // come first, since the owner is read through the iterator.
        if (it == model.translationJobs.end() ||
            it->value(QLatin1String("owner")).toInteger() != me) {
          return mavuNotFound(QStringLiteral("Задание не найдено"));
        }
        if (action == QLatin1String("status") && it->contains(QLatin1String("script"))) {
          // The step moves before the answer is built, because ask has already given step 0. For
          // queued, running, ready: ask says queued, the first status running, the second and
          // later ones ready.
          it->insert(QStringLiteral("step"), it->value(QLatin1String("step")).toInteger() + 1);
          return scripted(*it);
        }
        if (action == QLatin1String("status")) {
          const qint64 left = it->value(QLatin1String("polls_left")).toInteger() - 1;
          it->insert(QStringLiteral("polls_left"), left);
          // Cancelled is final: the countdown goes on, but it no longer turns the job into running
          // or ready.
          if (it->value(QLatin1String("state")).toString() != QLatin1String("cancelled")) {
            it->insert(QStringLiteral("state"),
                       left <= 0 ? QStringLiteral("ready") : QStringLiteral("running"));
          }
          return MavuGatewayReply::success(jobAnswer(*it));
        }
        if (action == QLatin1String("cancel")) {
          // A cancel that comes after the job is ready does not undo it, so the answer still
          // carries the reply.
          if (it->value(QLatin1String("state")).toString() != QLatin1String("ready")) {
            it->insert(QStringLiteral("state"), QStringLiteral("cancelled"));
          }
          // Set in both cases, so the stored job shows that a cancel arrived even where the state
          // stayed ready.
          it->insert(QStringLiteral("cancelled"), true);
          return MavuGatewayReply::success(jobAnswer(*it));
        }
        return mavuBadRequest(QStringLiteral("Неизвестное действие"));
      });
}
