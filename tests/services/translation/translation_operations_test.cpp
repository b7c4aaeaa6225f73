// Text translation through the assistant job protocol of the local gateway.
#include <QJsonArray>

#include "operations_fixture.h"
#include "services/translation/mavu_translation.h"

// Runs translations as the signed-in demo account against the local gateway, where a script in its
// assistant state decides how many polls a job takes and what it replies. The tests start a
// translation, wait for its text or failure, and then read the recorded calls to see which job
// steps were sent and in what order.
class TranslationOperations : public OperationsFixture {
 protected:
  MavuTranslation& translation() { return operations<MavuTranslation>(); }
  void SetUp() override {
    signInDemo();
    // Short timings keep the tests of endless jobs quick. They still have to leave room for more
    // than three status calls before the time runs out, which one of those tests counts.
    translation().setTranslationTiming({std::chrono::milliseconds(5),
                                        std::chrono::milliseconds(400),
                                        std::chrono::milliseconds(200)});
  }

  // Hands back the task without waiting, so a test can queue several or change the session in
  // between. The default predicate keeps the translation wanted to the end.
  QCoro::Task<QString> translate(
      const QString& text, const QString& language = QStringLiteral("English"),
      std::function<bool()> current = [] { return true; }) {
    return translation().translateText(text, language, std::move(current));
  }

  // The actions in the order the gateway received them, since the last start, or since clearCalls
  // where a test uses it.
  QStringList assistantActions() const {
    QStringList actions;
    for (const MavuGatewayCall& call : gateway.callsTo(QStringLiteral("mavu/assistant"))) {
      actions.append(call.body.value("action").toString());
    }
    return actions;
  }

  const QString kFailed = QStringLiteral("Не удалось получить перевод.");
  const QString kCancelled = QStringLiteral("Перевод отменён.");
};

TEST_F(TranslationOperations, TranslatesThroughAJobAndCachesTheResult) {
  // The job answers at its second poll, hence exactly two status calls below.
  gateway.state(QStringLiteral("assistant")).insert(QStringLiteral("polls_until_ready"), 2);
  EXPECT_EQ(wait(translate(QStringLiteral("  Привет, мир!  "))),
            QStringLiteral("[English] Привет, мир!"));
  // The closing cancel is sent for a finished job too, not just for an abandoned one.
  EXPECT_EQ(assistantActions(), (QStringList{"ask", "status", "status", "cancel"}));
  const auto calls = gateway.callsTo(QStringLiteral("mavu/assistant"));
  const QJsonObject ask = calls.first().body;
  // The spaces around the text are gone before it is sent. The trimmed text asked for further down
  // therefore finds the same cache entry.
  EXPECT_EQ(ask.value("text").toString(), QStringLiteral("Translate to English:\nПривет, мир!"));
  EXPECT_EQ(ask.value("mode").toString(), QStringLiteral("chat"));
  EXPECT_EQ(ask.value("web").toString(), QStringLiteral("off"));
  EXPECT_EQ(ask.value("history").toArray(), QJsonArray());
  EXPECT_EQ(ask.value("memory").toArray(), QJsonArray());
  EXPECT_EQ(ask.value("id").toString().size(), 32);
  // One id runs through ask, status and cancel; it ties the calls to one job.
  for (const MavuGatewayCall& call : calls) EXPECT_EQ(call.body.value("id"), ask.value("id"));
  // Looks at the raw bytes, because a parsed QJsonObject sorts its keys and cannot show the order
  // in which they were sent.
  const qsizetype keyAt = calls.first().rawBody.indexOf("\"action\"");
  EXPECT_LT(keyAt, calls.first().rawBody.indexOf("\"memory\""));

  // The same text again comes from the cache; another account misses it.
  EXPECT_EQ(wait(translate(QStringLiteral("Привет, мир!"))),
            QStringLiteral("[English] Привет, мир!"));
  // The earlier list is a copy taken before the second translation, so equal sizes mean that
  // nothing more was sent.
  EXPECT_EQ(calls.size(), gateway.callsTo(QStringLiteral("mavu/assistant")).size());
  signInAs(QStringLiteral("ivan"));
  EXPECT_EQ(wait(translate(QStringLiteral("Привет, мир!"))),
            QStringLiteral("[English] Привет, мир!"));
  EXPECT_GT(gateway.callsTo(QStringLiteral("mavu/assistant")).size(), calls.size());
}

TEST_F(TranslationOperations, LongTextsGoPartByPartAndKeepTheirSeparators) {
  const QString first = QString(900, QLatin1Char('a'));
  // 900 and 700 characters with two line breaks make 1602, which is too long for one part. The cut
  // falls at the blank line.
  const QString second = QString(700, QLatin1Char('b'));
  const QString result =
      wait(translate(first + QStringLiteral("\n\n") + second, QStringLiteral("Kazakh")));
  // The prefix appears twice because each part is translated on its own; the line breaks between
  // them are put back unchanged.
  EXPECT_EQ(result, QStringLiteral("[Kazakh] ") + first + QStringLiteral("\n\n[Kazakh] ") + second);
  EXPECT_EQ(assistantActions().count(QStringLiteral("ask")), 2);
  EXPECT_EQ(assistantActions().count(QStringLiteral("cancel")), 2);
}

TEST_F(TranslationOperations, RejectedStartsSendNothing) {
  // Refused language names: one with an underscore, one with a digit, one in Cyrillic letters, one
  // of 42 letters and an empty one. The longest accepted name has 41 letters, as the end of the
  // test shows.
  for (const QString& language :
       {QStringLiteral("Old_English"), QStringLiteral("English2"), QStringLiteral("Русский"),
        QString(42, QLatin1Char('a')), QString()}) {
    EXPECT_OWN_FAILURE(failure(translate(QStringLiteral("Привет"), language)),
                       "Не удалось получить перевод.");
  }
  // White space alone is trimmed to nothing, so there is no text to translate.
  EXPECT_OWN_FAILURE(failure(translate(QStringLiteral(" \n\t "))), "Не удалось получить перевод.");
  EXPECT_OWN_FAILURE(
      failure(translate(QStringLiteral("Привет"), QStringLiteral("English"), [] { return false; })),
      "Не удалось получить перевод.");
  EXPECT_TRUE(assistantActions().isEmpty());
  EXPECT_EQ(wait(translate(QStringLiteral("Да"), QString(41, QLatin1Char('a')))),
            QStringLiteral("[") + QString(41, QLatin1Char('a')) + QStringLiteral("] Да"));
}

TEST_F(TranslationOperations, BadRepliesFailAndStillCancelTheJob) {
  // Four unusable replies: one cut short, one of the wrong kind, one with blank text and one whose
  // text is a number.
  for (const QJsonObject& reply :
       {QJsonObject{{"kind", "chat"}, {"truncated", true}, {"text", "x"}},
        QJsonObject{{"kind", "image"}, {"text", "x"}},
        QJsonObject{{"kind", "chat"}, {"text", "  "}},
        QJsonObject{{"kind", "chat"}, {"text", 5}}}) {
    // Cleared in each round, so the last action belongs to this reply. The text stays the same
    // throughout, so a failure must not be cached, or the later rounds would send nothing.
    gateway.clearCalls();
    gateway.state(QStringLiteral("assistant")).insert(QStringLiteral("reply"), reply);
    EXPECT_OWN_FAILURE(failure(translate(QStringLiteral("Текст"))), "Не удалось получить перевод.");
    EXPECT_EQ(assistantActions().last(), QStringLiteral("cancel"));
  }
}

TEST_F(TranslationOperations, JobsThatNeverFinishTimeOut) {
  // Far more polls than the set timings allow, so the job cannot end by itself.
  gateway.state(QStringLiteral("assistant")).insert(QStringLiteral("polls_until_ready"), 100000);
  EXPECT_OWN_FAILURE(failure(translate(QStringLiteral("Текст"))), "Не удалось получить перевод.");
  EXPECT_EQ(assistantActions().last(), QStringLiteral("cancel"));
  // Several status calls show that it went on asking until the time ran out, and did not give up
  // at the first unfinished answer.
  EXPECT_GT(assistantActions().count(QStringLiteral("status")), 3);
}

TEST_F(TranslationOperations, LosingInterestStopsAtTheNextCheck) {
  gateway.state(QStringLiteral("assistant")).insert(QStringLiteral("polls_until_ready"), 100000);
  int checks = 0;
  // The predicate holds for four checks and turns false at the fifth, when the job is already
  // running; the job is then cancelled on the gateway.
  EXPECT_OWN_FAILURE(failure(translate(QStringLiteral("Текст"), QStringLiteral("English"),
                                       [&checks] { return ++checks < 5; })),
                     "Не удалось получить перевод.");
  EXPECT_EQ(assistantActions().last(), QStringLiteral("cancel"));

  // Between two parts the loss of interest cancels the translation.
  gateway.state(QStringLiteral("assistant")).insert(QStringLiteral("polls_until_ready"), 0);
  bool wanted = true;
  gateway.clearCalls();
  auto task = translate(
      QString(1000, QLatin1Char('a')) + QStringLiteral("\n") + QString(1000, QLatin1Char('b')),
      QStringLiteral("English"), [&wanted, this] {
        // Two calls mean that the first part is done, so the interest is lost just before the
        // second part would start.
        if (gateway.callsTo(QStringLiteral("mavu/assistant")).size() >= 2) wanted = false;
        return wanted;
      });
  // The message differs from the one for interest lost inside a job.
  EXPECT_OWN_FAILURE(failure(std::move(task)), "Перевод отменён.");
  EXPECT_EQ(assistantActions(), (QStringList{"ask", "cancel"}));

  // Signing out in between counts as losing interest.
  gateway.state(QStringLiteral("assistant")).insert(QStringLiteral("polls_until_ready"), 3);
  auto pending = translate(QStringLiteral("Другой текст"));
  api().setSessionToken(QStringLiteral("another.session.token"));
  EXPECT_OWN_FAILURE(failure(std::move(pending)), "Не удалось получить перевод.");
}

TEST_F(TranslationOperations, TranslationsRunOneAfterAnother) {
  gateway.state(QStringLiteral("assistant")).insert(QStringLiteral("polls_until_ready"), 2);
  auto first = translate(QStringLiteral("Один"));
  auto second = translate(QStringLiteral("Два"));
  // Waiting for the second one first shows that the order comes from the queue and not from the
  // caller.
  EXPECT_EQ(wait(std::move(second)), QStringLiteral("[English] Два"));
  EXPECT_EQ(wait(std::move(first)), QStringLiteral("[English] Один"));
  const QStringList actions = assistantActions();
  // Four actions of one job, then four of the next. Jobs running side by side would mix them.
  EXPECT_EQ(actions, (QStringList{"ask", "status", "status", "cancel", "ask", "status", "status",
                                  "cancel"}));
  const auto calls = gateway.callsTo(QStringLiteral("mavu/assistant"));
  EXPECT_TRUE(calls.at(0).body.value("text").toString().endsWith(QStringLiteral("Один")));
  // Index 4 is the ask of the second job, after the four calls of the first.
  EXPECT_TRUE(calls.at(4).body.value("text").toString().endsWith(QStringLiteral("Два")));

  // A failure does not stop the next queued translation.
  gateway.state(QStringLiteral("assistant"))
      .insert(QStringLiteral("reply"), QJsonObject{{"kind", "x"}});
  auto failing = translate(QStringLiteral("Три"));
  // Queued while the first is still unfinished. The other language makes it a translation of its
  // own, with its own result.
  auto next = translate(QStringLiteral("Три"), QStringLiteral("Kazakh"));
  EXPECT_OWN_FAILURE(failure(std::move(failing)), "Не удалось получить перевод.");
  // Taken away before the next one is waited for, so the queued job gets an ordinary answer.
  gateway.state(QStringLiteral("assistant")).remove(QStringLiteral("reply"));
  EXPECT_EQ(wait(std::move(next)), QStringLiteral("[Kazakh] Три"));
}
