// The AI brain's rules: job ids and failure texts, answer attachments, memory
// facts, the request context and the stored record, each as a table.
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include "services/ai_chat/mavu_assistant_attachments.h"
#include "services/ai_chat/mavu_assistant_context.h"
#include "services/ai_chat/mavu_assistant_job_rules.h"
#include "services/ai_chat/mavu_assistant_memory_rules.h"
#include "services/ai_chat/mavu_assistant_record.h"
#include "services/gateway/mavu_api_exception.h"

namespace {

// Calls the assistant's rule functions directly with literal inputs and compares their results
// with literal expectations, so no fixture or state is shared and the tests can run in any order.
// The helpers here build the inputs: a typed exception wrapped as an exception_ptr, one chat
// message as JSON, and a history of numbered question and answer pairs. The table tests feed their
// rows to the same function in a loop. The limits are mostly checked with inputs just past them,
// so changing a cap in the rules means recounting the inputs here.
std::exception_ptr asFailure(auto error) { return std::make_exception_ptr(error); }

// A nullopt turn leaves the "turn" key out of the object instead of storing null. The context flag
// defaults to true, so a message counts as conversation unless the test says otherwise.
QJsonObject message(const QString& role, const QString& content, std::optional<qint64> turn,
                    bool context = true) {
  QJsonObject m{{"role", role}, {"content", content}, {"context", context}};
  if (turn) m.insert("turn", *turn);
  return m;
}

// Turn n sits at index 2n (question) and 2n + 1 (answer), and both carry n as their turn number.
// The history tests overwrite single messages by this arithmetic: ten[5 * 2 + 1] is the answer of
// turn 5.
QList<QJsonObject> turns(int count) {
  QList<QJsonObject> messages;
  for (int at = 0; at < count; ++at) {
    messages.append(message("user", QStringLiteral("вопрос номер%1").arg(at), at));
    messages.append(message("assistant", QStringLiteral("ответ номер%1").arg(at), at));
  }
  return messages;
}

}  // namespace

TEST(AiChatJobRules, IdsAreSixteenLowerHexDigitsAndDiffer) {
  const QString first = mavuAssistantJobId();
  EXPECT_TRUE(mavuAssistantIsJobId(first)) << first.toStdString();
  EXPECT_NE(first, mavuAssistantJobId());
  // Sixteen digits, so the length is right and the upper case alone makes it fail.
  EXPECT_FALSE(mavuAssistantIsJobId(QStringLiteral("ABCDEF0123456789")));
  // The long form is 32 lower-case hex digits; one digit fewer is refused.
  EXPECT_TRUE(mavuAssistantIsLongHex(QString(32, u'a')));
  EXPECT_FALSE(mavuAssistantIsLongHex(QString(31, u'a')));
}

TEST(AiChatJobRules, FailureTextsFollowTheFirstRuleThatApplies) {
  // One failure with its two wordings: for a text request and for a request with a photo.
  struct Case {
    std::exception_ptr failure;
    QString plain;
    QString photo;
  };
  // The general text for a plain request, shared by the last two rows. The same failures get a
  // more specific text when a photo was sent.
  const QString other = "Не удалось получить ответ. Проверьте соединение и повторите сообщение.";
  // An error code is looked at before the status: VISION_REVIEW_UNAVAILABLE with 500 gets its own
  // text, while a bare 500 falls to the general one, and ASSISTANT_PROCESSING_FAILED works with no
  // status at all. For 429 a server message of some length is shown as it came, leading blanks
  // included, but the short "нет" is replaced by the standard text. A 500 shows the server's
  // "Сбой" in the photo wording and hides it in the plain one.
  const QList<Case> cases{
      {asFailure(MavuAssistantTimeout("x")),
       "Mavu не успел ответить. Попробуйте отправить сообщение ещё раз.",
       "Mavu не успел обработать это фото. Попробуйте ещё раз или выберите более чёткий снимок."},
      {asFailure(MavuApiException("x", 500, "VISION_REVIEW_UNAVAILABLE")),
       "Проверка фото временно недоступна. Нажмите «Повторить».",
       "Проверка фото временно недоступна. Нажмите «Повторить»."},
      {asFailure(MavuApiException("x", std::nullopt, "ASSISTANT_PROCESSING_FAILED")),
       "Mavu не смог обработать запрос. Его можно повторить.",
       "Mavu не смог обработать фото. Попробуйте отправить его ещё раз."},
      {asFailure(MavuApiException("x", 401)), "Войдите в Mavu, чтобы продолжить разговор.",
       "Войдите в Mavu, чтобы продолжить разговор."},
      {asFailure(MavuApiException("x", 410)), "Время ожидания ответа истекло. Повторите сообщение.",
       "Время ожидания ответа истекло. Повторите сообщение."},
      {asFailure(MavuApiException("  Слишком много запросов сразу", 429)),
       "  Слишком много запросов сразу", "  Слишком много запросов сразу"},
      {asFailure(MavuApiException("нет", 429)),
       "Слишком много запросов. Попробуйте через несколько минут.",
       "Слишком много запросов. Попробуйте через несколько минут."},
      {asFailure(MavuApiException("Сбой", 500)), other, "Не удалось обработать фото: Сбой"},
      {asFailure(std::runtime_error("x")), other,
       "Сервис анализа фото не завершил запрос. Попробуйте ещё раз."}};
  for (const Case& c : cases) {
    EXPECT_EQ(mavuAssistantFailureMessage(c.failure), c.plain);
    // The second argument picks the photo wording; left out, it means a plain request.
    EXPECT_EQ(mavuAssistantFailureMessage(c.failure, true), c.photo);
  }
}

TEST(AiChatJobRules, RetriesTransportAndGatewayBusyButNotRejections) {
  struct Case {
    std::exception_ptr failure;
    bool retried;
  };
  // Without a status the text decides: a network error or a late server is retried, "Другое" is
  // not. With a status, 408 and 503 are retried and 500 is not. A code or text that names a
  // lasting refusal overrules the status, so 503 with MAVU_ADDON_NOT_REGISTERED and 504 with "База
  // заполнена" are not tried again. An exception of another type is not retried either.
  const QList<Case> cases{
      {asFailure(MavuApiException("Ошибка сети: reset")), true},
      {asFailure(MavuApiException("Сервер не ответил вовремя")), true},
      {asFailure(MavuApiException("Другое")), false},
      {asFailure(MavuApiException("x", 503)), true},
      {asFailure(MavuApiException("x", 408)), true},
      {asFailure(MavuApiException("x", 500)), false},
      {asFailure(MavuApiException("x", 503, "MAVU_ADDON_NOT_REGISTERED")), false},
      {asFailure(MavuApiException("x", 502, "API_CREDENTIALS_MISSING")), false},
      {asFailure(MavuApiException("Слишком много запросов", 503)), false},
      {asFailure(MavuApiException("База заполнена", 504)), false},
      {asFailure(std::runtime_error("x")), false}};
  for (const Case& c : cases) EXPECT_EQ(mavuAssistantRetryable(c.failure), c.retried);
}

TEST(AiChatJobRules, CadenceLimitsAndProgress) {
  using std::chrono::milliseconds;
  const QJsonObject queued{{"state", "queued"}};
  const QJsonObject searching{{"state", "running"}, {"phase", "searching"}};
  // "x" is a phase with no text of its own, so this job shows what a running job falls back to.
  const QJsonObject thinking{{"state", "running"}, {"phase", "x"}};
  // The first wait is 240 ms whatever the state. After that a queued job waits 450 ms for counts 1
  // to 4 and 900 ms at 5, while a running job at count 2 waits 900 ms, or 1400 ms when it is
  // searching.
  EXPECT_EQ(mavuAssistantPollWait(0, searching), milliseconds(240));
  EXPECT_EQ(mavuAssistantPollWait(1, queued), milliseconds(450));
  EXPECT_EQ(mavuAssistantPollWait(4, queued), milliseconds(450));
  EXPECT_EQ(mavuAssistantPollWait(5, queued), milliseconds(900));
  EXPECT_EQ(mavuAssistantPollWait(2, searching), milliseconds(1400));
  EXPECT_EQ(mavuAssistantPollWait(2, thinking), milliseconds(900));
  // The limits are in milliseconds: 2 min 50 s for general questions, 5 min 15 s for learning and
  // programming, 6 min for photos.
  EXPECT_EQ(mavuAssistantRunningLimit(MavuAssistantPurpose::general), milliseconds(170'000));
  EXPECT_EQ(mavuAssistantRunningLimit(MavuAssistantPurpose::learn), milliseconds(315'000));
  EXPECT_EQ(mavuAssistantRunningLimit(MavuAssistantPurpose::programming), milliseconds(315'000));
  EXPECT_EQ(mavuAssistantRunningLimit(MavuAssistantPurpose::vision), milliseconds(360'000));
  // Searching keeps its own text even with a photo, unlike the "understanding" phase and the
  // fallback below, whose wording changes when the photo flag is set.
  EXPECT_EQ(mavuAssistantProgressText(searching, true, false), "Ищу информацию в интернете…");
  EXPECT_EQ(
      mavuAssistantProgressText({{"state", "running"}, {"phase", "understanding"}}, false, false),
      "Понимаю, что нужно сделать…");
  EXPECT_EQ(
      mavuAssistantProgressText({{"state", "running"}, {"phase", "understanding"}}, true, false),
      "Изучаю фото и распознаю содержимое…");
  EXPECT_EQ(mavuAssistantProgressText(thinking, false, false), "Помощник обдумывает ответ…");
  EXPECT_EQ(mavuAssistantProgressText(thinking, true, false), "Анализирую фото и готовлю ответ…");
  // The last flag changes the wording of a queued job from waiting to being switched over.
  EXPECT_EQ(mavuAssistantProgressText(queued, false, true), "Переключаю обработку запроса…");
  EXPECT_EQ(mavuAssistantProgressText(queued, false, false), "Ожидаю обработки запроса…");
}

TEST(AiChatAttachments, SourcesKeepFourWellFormedOnes) {
  // The first three entries are dropped for their scheme, for a user name in the address and for
  // having no address. Five good ones remain, one more than the cap, so e.org falls off the end.
  const QJsonArray given{QJsonObject{{"url", "ftp://example.org/a"}},
                         QJsonObject{{"url", "https://user@example.org/a"}},
                         QJsonObject{{"title", "без адреса"}},
                         QJsonObject{{"url", "https://a.org/1"}, {"snippet", "s"}},
                         QJsonObject{{"url", "http://b.org/2"}},
                         QJsonObject{{"url", "https://c.org/3"}},
                         QJsonObject{{"url", "https://d.org/4"}},
                         QJsonObject{{"url", "https://e.org/5"}}};
  const QJsonArray kept = mavuAssistantSources(given);
  ASSERT_EQ(kept.size(), 4);
  EXPECT_EQ(kept.at(0).toObject().value("snippet").toString(), "s");
  EXPECT_EQ(kept.at(3).toObject().value("url").toString(), "https://d.org/4");
  // The address list applies the same filter and then strips the rest: the a.org entry loses its
  // snippet.
  EXPECT_EQ(mavuAssistantSourceUrls(given).at(0).toObject(),
            QJsonObject({{"url", "https://a.org/1"}}));
  // An object where an array is expected gives an empty list, not an error.
  EXPECT_TRUE(mavuAssistantSources(QJsonObject{}).isEmpty());
}

TEST(AiChatAttachments, ImagesComeOnlyFromTheRepositoryOverHttps) {
  const QString base = "https://upload.wikimedia.org/wikipedia/commons/";
  struct Case {
    QString url;
    bool kept;
  };
  // Scheme, host, port and path must all fit. An explicit 443 passes because it is the default
  // port of https, while 8443 does not. The two addresses with dot segments begin with the allowed
  // folder yet resolve to /secret/a.jpg, so comparing the start of the raw text would let them
  // through; the %2e form is the same path with its dots encoded.
  const QList<Case> cases{{base + "a/a1.jpg", true},
                          {"https://upload.wikimedia.org/other/a.jpg", false},
                          {"http://upload.wikimedia.org/wikipedia/commons/a.jpg", false},
                          {"https://upload.wikimedia.org:8443/wikipedia/commons/a.jpg", false},
                          {"https://upload.wikimedia.org:443/wikipedia/commons/p.jpg", true},
                          {"https://example.org/wikipedia/commons/a.jpg", false},
                          {base + "../../secret/a.jpg", false},
                          {base + "%2e%2e/%2e%2e/secret/a.jpg", false},
                          {"https://me@upload.wikimedia.org/wikipedia/commons/a.jpg", false}};
  for (const Case& c : cases) {
    const QJsonArray images = mavuAssistantReplyImages(QJsonArray{QJsonObject{{"url", c.url}}});
    EXPECT_EQ(images.size(), c.kept ? 1 : 0) << c.url.toStdString();
  }
  // A fragment does not disqualify an address but is cut off, so the stored address ends in b.jpg.
  const QJsonArray withFragment =
      mavuAssistantReplyImages(QJsonArray{QJsonObject{{"url", base + "b.jpg#part"}}});
  EXPECT_EQ(withFragment.at(0).toObject().value("url").toString(), base + "b.jpg");
}

TEST(AiChatAttachments, ImagesAreDistinctTenAndCarryTrimmedAttribution) {
  const QString base = "https://upload.wikimedia.org/wikipedia/commons/";
  QJsonArray given;
  given.append(QJsonObject{{"url", base + "same.jpg"}});
  given.append(QJsonObject{{"url", base + "same.jpg"}});
  // Two addresses with one source page count as the same picture, so p1 and p2 fill a single
  // place.
  given.append(QJsonObject{{"url", base + "p1.jpg"},
                           {"source_url", "https://commons.wikimedia.org/wiki/File:P.jpg"}});
  given.append(QJsonObject{{"url", base + "p2.jpg"},
                           {"source_url", "https://commons.wikimedia.org/wiki/File:P.jpg"}});
  for (int at = 0; at < 11; ++at) given.append(QJsonObject{{"url", base + QString::number(at)}});
  // Fifteen entries go in. The repeated address and the shared source page remove one each,
  // leaving 13, and the cap cuts these to 10. The order is kept: same.jpg, one of the P.jpg pair,
  // then "0" at index 2 up to "7" at index 9.
  const QJsonArray images = mavuAssistantReplyImages(given);
  ASSERT_EQ(images.size(), 10);
  EXPECT_EQ(images.at(1).toObject().value("source_url").toString(),
            "https://commons.wikimedia.org/wiki/File:P.jpg");
  EXPECT_EQ(images.at(2).toObject().value("url").toString(), base + "0");

  // Code points, not UTF-16 units: an emoji counts once.
  const QString emoji = QString::fromUtf8("😀");
  // 300 emoji take 600 UTF-16 units, so a cap counted in units would leave 120 of them instead of
  // 240.
  QString title;
  for (int at = 0; at < 300; ++at) title += emoji;
  const QJsonObject one =
      mavuAssistantReplyImages(
          QJsonArray{
              QJsonObject{{"url", base + "t.jpg"},
                          {"title", "  " + title + "  "},
                          {"author", "   "},
                          {"license", "CC BY-SA 4.0"},
                          {"license_url", "https://creativecommons.org/licenses/by-sa/4.0"}}})
          .at(0)
          .toObject();
  // Blanks are trimmed before the cut. Cutting first would spend two of the 240 places on the
  // leading blanks and leave 238 emoji.
  EXPECT_EQ(one.value("title").toString().toUcs4().size(), 240);
  // An author of nothing but blanks is left out as a key, not stored as an empty string.
  EXPECT_FALSE(one.contains("author"));
  EXPECT_EQ(one.value("license_url").toString(), "https://creativecommons.org/licenses/by-sa/4.0");
}

TEST(AiChatAttachments, ContextReferencesKeepThreeOfTheRightForm) {
  const QString hex(32, u'a');
  // The first entry fails on its negative time and the second on its upper-case stamp. Zero is a
  // valid time, and the extra key "x" is dropped without losing the entry. Those with times 0, 2
  // and 3 fill the three places, though they share one id and stamp, and the one with 4 is cut.
  const QJsonArray given{QJsonObject{{"id", hex}, {"stamp", hex}, {"updated", -1}},
                         QJsonObject{{"id", hex}, {"stamp", QString(32, u'A')}, {"updated", 1}},
                         QJsonObject{{"id", hex}, {"stamp", hex}, {"updated", 0}, {"x", 1}},
                         QJsonObject{{"id", hex}, {"stamp", hex}, {"updated", 2}},
                         QJsonObject{{"id", hex}, {"stamp", hex}, {"updated", 3}},
                         QJsonObject{{"id", hex}, {"stamp", hex}, {"updated", 4}}};
  const QJsonArray kept = mavuAssistantContextReferences(given);
  ASSERT_EQ(kept.size(), 3);
  EXPECT_EQ(kept.at(0).toObject(), QJsonObject({{"id", hex}, {"stamp", hex}, {"updated", 0}}));
  EXPECT_EQ(kept.at(2).toObject().value("updated").toInt(), 3);
}

TEST(AiChatMemory, FactChangesOfTheExamples) {
  struct Case {
    QString note;
    std::optional<MavuAssistantMemoryChange> change;
  };
  // A change holds the value that no longer applies, the subject, and the new value. "Я не живу в
  // Москве, а в Казани" fills all three, and a bare denial leaves the new value empty. Values stay
  // in the grammatical form the user typed ("Москве"). A hedge, a limiting "только", a question or
  // a quotation yields no change, so a doubtful sentence does not overwrite a known fact.
  const QList<Case> cases{
      {"Меня зовут Аня", MavuAssistantMemoryChange{std::nullopt, "name", "Аня"}},
      {"Я живу в Москве", MavuAssistantMemoryChange{std::nullopt, "city", "Москве"}},
      {"Теперь я живу в Казани", MavuAssistantMemoryChange{std::nullopt, "city", "Казани"}},
      {"Я не живу в Москве, а в Казани", MavuAssistantMemoryChange{"Москве", "city", "Казани"}},
      {"Я живу в Москве, а не в Питере", MavuAssistantMemoryChange{"Питере", "city", "Москве"}},
      {"Мой любимый цвет синий", MavuAssistantMemoryChange{std::nullopt, "favorite:цвет", "синий"}},
      {"Я больше не живу в Москве", MavuAssistantMemoryChange{"Москве", "city", std::nullopt}},
      {"Кажется, я живу в Москве", std::nullopt},
      {"Я живу только в Москве", std::nullopt},
      {"Меня зовут Аня?", std::nullopt},
      {"«Меня зовут Аня»", std::nullopt}};
  for (const Case& c : cases) {
    // Compares optionals, so a nullopt row demands that the note gives no change.
    EXPECT_EQ(mavuAssistantMemoryChange(c.note), c.change) << c.note.toStdString();
  }
}

TEST(AiChatMemory, ReplacementsAndRequests) {
  // Two different phrasings of the name concern one subject, so the newer replaces the older.
  EXPECT_TRUE(mavuAssistantMemoryReplaces("называй меня Ася", "меня зовут Аня"));
  EXPECT_TRUE(mavuAssistantMemoryReplaces("я больше не живу в Москве", "я живу в Москве"));
  // A denial removes a fact only when it denies that very value: not living in Сочи says nothing
  // against Москве.
  EXPECT_FALSE(mavuAssistantMemoryReplaces("я не живу в Сочи", "я живу в Москве"));
  EXPECT_FALSE(mavuAssistantMemoryReplaces("мой любимый цвет синий", "я живу в Москве"));
  // Letter case and closing punctuation do not make a different memory.
  EXPECT_TRUE(mavuAssistantSameMemory("Меня зовут Аня", "меня зовут аня!"));
  EXPECT_FALSE(mavuAssistantSameMemory("купить хлеб", "Купить молоко"));
  // The request word and the colon or comma after it are removed, with the blanks around them. A
  // dash is not accepted as the separator and gives nullopt.
  EXPECT_EQ(mavuAssistantMemoryRequest("запомни: меня зовут Аня"), "меня зовут Аня");
  EXPECT_EQ(mavuAssistantMemoryRequest("Запомни ,  ок"), "ок");
  EXPECT_EQ(mavuAssistantMemoryRequest("Запомни — меня зовут Аня"), std::nullopt);
}

TEST(AiChatContext, HistoryHoldsRecentAndMatchingTurns) {
  // Three turns and an unrelated question: all three, in order.
  const QList<QJsonObject> history = mavuAssistantHistory(turns(3), "погода завтра", false);
  // Three turns of two messages each.
  ASSERT_EQ(history.size(), 6);
  EXPECT_EQ(history.at(0).value("content").toString(), "вопрос номер0");

  // Ten turns: 8 and 9, then the best scored (a user match counts double).
  QList<QJsonObject> ten = turns(10);
  // Turn 2 matches in the question and scores double, while turns 3 and 5 match only in the answer
  // and tie. With turns 8 and 9 already in, two places are left: one goes to turn 2 and the other
  // to turn 5, the newer of the tied pair.
  ten[2 * 2] = message("user", "про котлеты рецепт", 2);
  ten[5 * 2 + 1] = message("assistant", "котлеты", 5);
  ten[3 * 2 + 1] = message("assistant", "котлеты", 3);
  const QList<QJsonObject> chosen = mavuAssistantHistory(ten, "котлеты", false);
  QStringList users;
  // Steps by two to read the questions alone. The chosen turns come back in the order of the
  // conversation, not by score, hence 2, 5, 8, 9.
  for (qsizetype at = 0; at < chosen.size(); at += 2)
    users.append(chosen[at].value("content").toString());
  EXPECT_EQ(users,
            QStringList({"про котлеты рецепт", "вопрос номер5", "вопрос номер8", "вопрос номер9"}));
  // With no match the free places go to the next most recent turns, so the history is turns 6 to
  // 9.
  const QList<QJsonObject> plain = mavuAssistantHistory(turns(10), "погода", false);
  EXPECT_EQ(plain.first().value("content").toString(), "вопрос номер6");

  // A request to revise the last answer needs just that answer, so the history shrinks to the
  // newest turn.
  const QList<QJsonObject> revision = mavuAssistantHistory(turns(3), "короче", true);
  ASSERT_EQ(revision.size(), 2);
  EXPECT_EQ(revision.at(1).value("content").toString(), "ответ номер2");
  // Turns that are not context (an error's question) are left out.
  QList<QJsonObject> failed = turns(1);
  failed.append(message("user", "сбой", 7, false));
  failed.append(message("error", "нет", 7, false));
  EXPECT_EQ(mavuAssistantCompletedTurns(failed).size(), 1);
}

TEST(AiChatContext, LongMessagesAreShortenedAroundTheMissingTerm) {
  QString content(5000, u'x');
  content.replace(2000, 8, QStringLiteral(" котлет "));
  // Puts a blank at every 50th position so that the text has word boundaries. One falls on 2000,
  // where the term's leading blank already stands; the next is 2050, so the letters at 2001 to
  // 2006 stay whole.
  for (qsizetype at = 100; at < 5000; at += 50) content[at] = u' ';
  content[2000] = u' ';
  const QJsonObject shortened =
      mavuAssistantContextMessage(message("assistant", content, 1), {"котлет"});
  const QString sep = "\n[сокращено]\n";
  // The middle piece starts 70 characters before the term's word, 2001 − 70 = 1931, and is 520
  // long. With a term to show, the head shrinks to 100 characters and the tail to 200.
  const QString expected =
      content.left(100) + sep + content.mid(1931, 2451 - 1931) + sep + content.right(200);
  // The term's word starts at 2001 (after the blank): 1931 … 2450.
  EXPECT_EQ(shortened.value("content").toString(), expected);
  // 1400 characters is still short enough to pass unchanged.
  const QString whole(1400, u'y');
  EXPECT_EQ(mavuAssistantContextMessage(message("user", whole, 1), {"x"}).value("content"), whole);
  // Without a term there are just two pieces. 900 + 13 for the separator + 480 makes 1393, which
  // stays within the 1400 that may pass whole.
  const QString other(1500, u'z');
  EXPECT_EQ(mavuAssistantContextMessage(message("user", other, 1), {}).value("content").toString(),
            other.left(900) + sep + other.right(480));
}

TEST(AiChatContext, TaskContextKeepsTheFirstTheLanguageAndTheNewest) {
  EXPECT_EQ(mavuAssistantBounded(QString(700, u'a'), 600).size(), 600);
  const QString emoji = QString::fromUtf8("😀");
  QString long600;
  // 700 code points, but 1400 UTF-16 units.
  for (int at = 0; at < 700; ++at) long600 += emoji;
  const QString bounded = mavuAssistantBounded(long600, 600);
  EXPECT_EQ(bounded.toUcs4().size(), 600);
  EXPECT_TRUE(bounded.contains(QStringLiteral(" … ")));
  // indexOf counts UTF-16 units, hence the doubling. The result is 398 code points of the
  // beginning, 3 for the mark and 199 of the end, together 600.
  EXPECT_EQ(bounded.indexOf(QStringLiteral(" … ")), 398 * 2);

  QJsonObject reply = message("assistant", "ответ", 4);
  // Four stored entries and the new question make five, one over the cap. The first is kept for
  // the original task (cut to 600 characters), the second because it names a language, and the
  // last two as the newest, so "третье" drops out.
  reply.insert("task_context",
               QJsonArray{QString(700, u'f'), "а теперь на python", "третье", "четвёртое"});
  // The answer comes first in the turn and the question second; the stored context is read from
  // the answer.
  const MavuAssistantTurn turn{reply, message("user", "пятое", 4)};
  const QStringList context = mavuAssistantTaskContext(turn);
  ASSERT_EQ(context.size(), 4);
  EXPECT_EQ(context.at(0).size(), 600);
  EXPECT_EQ(context.at(1), "а теперь на python");
  EXPECT_EQ(context.at(2), "четвёртое");
  EXPECT_EQ(context.at(3), "пятое");
  EXPECT_TRUE(mavuAssistantTaskContext(std::nullopt).isEmpty());
}

TEST(AiChatContext, PurposesFollowUpsAndTranslations) {
  // The code block in the previous answer is what makes "а без рекурсии" a programming question.
  // After an ordinary answer the same words are general.
  QList<QJsonObject> coding{message("user", "вопрос", 1), message("assistant", "```js\nx\n```", 1)};
  EXPECT_EQ(mavuAssistantPurposeFor(coding, "а без рекурсии", false), "programming");
  EXPECT_EQ(mavuAssistantPurposeFor(turns(1), "а без рекурсии", false), "general");
  // The flag alone decides here: a greeting with no history still counts as programming.
  EXPECT_EQ(mavuAssistantPurposeFor({}, "привет", true), "programming");
  EXPECT_EQ(mavuAssistantPurposeFor({}, "напиши функцию сортировки", false), "programming");
  EXPECT_TRUE(mavuAssistantCodingRequest("как сделать цикл на python"));
  EXPECT_TRUE(mavuAssistantCodingRequest("Объясни этот ```x```"));
  EXPECT_FALSE(mavuAssistantCodingRequest("как дела"));
  EXPECT_TRUE(mavuAssistantProgrammingFollowUp("а теперь на rust"));
  EXPECT_TRUE(mavuAssistantProgrammingFollowUp("исправь это!"));
  EXPECT_TRUE(mavuAssistantProgrammingFollowUp("добавь тесты"));
  // The same opening as the accepted "исправь это!", but the further words stop it from counting
  // as a follow-up.
  EXPECT_FALSE(mavuAssistantProgrammingFollowUp("исправь это немедленно сегодня"));
  QList<QJsonObject> notConversational = turns(1);
  // Index 1 is the answer of the single turn; marked as not conversational, it cannot be continued
  // by "дальше".
  notConversational[1].insert("conversational", false);
  EXPECT_FALSE(mavuAssistantContinuesAnswer(notConversational, "дальше"));
  // The language may be given by its Russian name or by its code; both lead to the same English
  // name.
  EXPECT_EQ(mavuAssistantPreviousTranslationLanguage("переведи ответ на казахский"), "Kazakh");
  EXPECT_EQ(mavuAssistantPreviousTranslationLanguage("переведи ответ на kk"), "Kazakh");
  EXPECT_EQ(mavuAssistantPreviousTranslationLanguage("привет"), std::nullopt);
}

TEST(AiChatRecord, WritesItsKeysInOrderAndReadsThemBack) {
  MavuAssistantRecord record;
  record.aliases = {{"свет", "открой настройки"}};
  record.memory = {"Меня зовут Аня"};
  // The keys are given in another order than expected below. QJsonObject sorts its keys, so the
  // stored order has to come from encode itself.
  record.events = {QJsonObject{
      {"time", "t"}, {"ms", 5}, {"kind", "ai"}, {"text", "x"}, {"action", QJsonValue::Null}}};
  record.messages = {QJsonObject{{"time", "2026-01-01T10:00:00.000"},
                                 {"turn", 7},
                                 {"role", "user"},
                                 {"content", "привет"},
                                 {"context", true},
                                 {"sources", QJsonArray()},
                                 {"knowledge", QJsonArray()},
                                 {"truncated", false}}};
  // Compared byte for byte, so key order and spacing count as well as values. The fields not set
  // above show their defaults: ai on, web "auto", the counters zero and the lists empty.
  const QByteArray expected =
      "{\"ai\":true,\"aliases\":{\"свет\":\"открой настройки\"},"
      "\"events\":[{\"text\":\"x\",\"kind\":\"ai\",\"action\":null,\"ms\":5,\"time\":\"t\"}],"
      "\"memory\":[\"Меня зовут Аня\"],"
      "\"messages\":[{\"role\":\"user\",\"content\":\"привет\",\"turn\":7,\"context\":true,"
      "\"sources\":[],\"knowledge\":[],\"truncated\":false,\"time\":\"2026-01-01T10:00:00.000\"}],"
      "\"web\":\"auto\",\"knowledge\":[],\"public_count\":0,\"public_updated\":0,"
      "\"public_items\":[],\"pending_knowledge\":[],\"programming\":false}";
  EXPECT_EQ(record.encode(), expected);
  // The predicate accepts any command, so the alias survives reading. Encoding the result again
  // must give the same bytes, which shows that nothing is lost on the way.
  const auto read = mavuReadAssistantRecord(expected, [](const QString&) { return true; });
  EXPECT_FALSE(read.damaged);
  EXPECT_EQ(read.record.encode(), expected);
}

TEST(AiChatRecord, ReadingAppliesTheCapsAndFilters) {
  QJsonArray memory;
  // One note over the length limit and one empty note are dropped before the cap is applied. Of
  // the 21 good ones the first 20 stay, from "заметка 0" to "заметка 19".
  memory.append(QString(241, u'a'));
  memory.append(QString());
  for (int at = 0; at < 21; ++at) memory.append(QStringLiteral("заметка %1").arg(at));
  QJsonArray messages;
  // The "system" message and the one without content are refused, which leaves 104 for the cap of
  // 100.
  for (int at = 0; at < 105; ++at)
    messages.append(QJsonObject{{"role", at == 0 ? "system" : "user"}, {"content", "x"}});
  messages.append(QJsonObject{{"role", "user"}});
  // "yes" is a string and not a bool, so programming stays off, and "always" is no known web mode,
  // so it reads as "auto". The missing "ai" key reads as on.
  const QJsonObject stored{
      {"programming", "yes"},
      {"web", "always"},
      {"memory", memory},
      {"messages", messages},
      {"aliases", QJsonObject{{"свет", "открой настройки"}, {"тьма", "ерунда"}}}};
  // The predicate is asked about an alias's command, not its phrase: "ерунда" is refused, and
  // "тьма" goes with it.
  const auto read = mavuReadAssistantRecord(QJsonDocument(stored).toJson(), [](const QString& c) {
    return c == QStringLiteral("открой настройки");
  });
  EXPECT_TRUE(read.record.ai);
  EXPECT_FALSE(read.record.programming);
  EXPECT_EQ(read.record.web, "auto");
  ASSERT_EQ(read.record.memory.size(), 20);
  EXPECT_EQ(read.record.memory.first(), "заметка 0");
  EXPECT_EQ(read.record.messages.size(), 100);
  ASSERT_EQ(read.record.aliases.size(), 1);
  EXPECT_EQ(read.record.aliases.first().first, "свет");
  // Damaged means that the text is not JSON. A valid document of the wrong shape, such as an
  // array, is not reported as damaged.
  EXPECT_TRUE(mavuReadAssistantRecord("{broken", [](const QString&) { return true; }).damaged);
  EXPECT_FALSE(mavuReadAssistantRecord("[1]", [](const QString&) { return true; }).damaged);
}
