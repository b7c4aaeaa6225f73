// The conversation's media panels: the voice transcript (its readings as a
// table, its polling against scripted answers of the local gateway), the
// translation rules and dialog, the attachments page of a history and the
// attachments browser with its loads, filters and links.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "l10n/mavu_text.h"
#include "operations_fixture.h"
#include "screens/messenger/chat_attachment_page.h"
#include "screens/messenger/mavu_chat_attachments.h"
#include "screens/messenger/mavu_chat_attachments_state.h"
#include "screens/messenger/mavu_voice_transcript.h"
#include "services/messenger/mavu_chat_operations.h"
#include "services/translation/mavu_translation.h"
#include "services/translation/mavu_translation_rules.h"
#include "support/test_signal.h"
#include "widgets/composer/mavu_translation_dialog.h"

namespace {

// Upper bound in milliseconds for each qWaitFor. The wait returns as soon as its condition holds,
// so a passing test doesn't spend the full 15 seconds.
constexpr int kWait = 15000;

// Pads the number with zeros to 32 hexadecimal digits, so hexId(3) is 31 zeros and a 3. The same
// number yields the same id, which lets a test write an id into a marker and compare against it
// later.
QString hexId(int n) { return QStringLiteral("%1").arg(n, 32, 16, QLatin1Char('0')); }

QJsonObject answer(std::initializer_list<QPair<QString, QJsonValue>> pairs) {
  QJsonObject object;
  for (const auto& [key, value] : pairs) object.insert(key, value);
  return object;
}

}  // namespace

// Fills in the status and text and leaves every other field at its default, so a case that needs
// progress, a message or a language sets it on the returned value.
MavuVoiceTranscriptResult result(QString status, QString transcript = {}) {
  MavuVoiceTranscriptResult r;
  r.status = std::move(status);
  r.transcript = std::move(transcript);
  return r;
}

// Calls the static view() on hand-made results, so the mapping from service status to kind, line
// and text is checked without a gateway, a timer or a widget.
TEST(VoiceTranscriptView, ShowsEveryResultAsTheServiceMeansIt) {
  using Kind = MavuTranscriptView::Kind;
  struct Case {
    const char* name;
    MavuVoiceTranscriptResult result;
    Kind kind;
    QString line;
    QString transcript;
  };
  const QString guessing = QStringLiteral("Определяем язык и распознаём речь…");
  const QString queued = QStringLiteral("В очереди на распознавание…");
  const QString unavailable = QStringLiteral("Распознавание временно недоступно");
  // Takes an optional so the table can tell a reported progress of 0 from none at all. Both must
  // end in the same line about guessing the language.
  const auto withProgress = [](QString status, std::optional<double> progress) {
    MavuVoiceTranscriptResult r = result(std::move(status));
    r.progress = progress;
    return r;
  };
  const auto withMessage = [](QString status, QString message) {
    MavuVoiceTranscriptResult r = result(std::move(status));
    r.message = std::move(message);
    return r;
  };
  // Edge cases of the mapping: 0.426 rounds to 43%, and 1.7 is capped at 100%. A busy result shows
  // the queue line even with progress 0.5. Ready with only spaces counts as a failure, since there
  // is nothing to show. The message is used for an error unless it is blank, and is ignored for
  // "empty", where "x" never reaches the line.
  const QList<Case> cases = {
      {"ready", result("ready", " Привет "), Kind::ready, {}, QStringLiteral("Привет")},
      {"progress",
       withProgress("processing", 0.426),
       Kind::pending,
       QStringLiteral("Распознаём речь · 43%"),
       {}},
      {"progress past the end",
       withProgress("processing", 1.7),
       Kind::pending,
       QStringLiteral("Распознаём речь · 100%"),
       {}},
      {"no progress yet", withProgress("processing", 0), Kind::pending, guessing, {}},
      {"progress unknown", withProgress("processing", std::nullopt), Kind::pending, guessing, {}},
      {"loading", result("loading"), Kind::pending, guessing, {}},
      {"busy", withProgress("busy", 0.5), Kind::pending, queued, {}},
      {"queued", result("queued"), Kind::pending, queued, {}},
      {"blank text", result("ready", "   "), Kind::failed, unavailable, {}},
      {"no speech",
       withMessage("empty", "x"),
       Kind::failed,
       QStringLiteral("В записи не удалось различить речь"),
       {}},
      {"error with reason",
       withMessage("error", "Сервис занят"),
       Kind::failed,
       QStringLiteral("Сервис занят"),
       {}},
      {"error with blank reason", withMessage("error", "  "), Kind::failed, unavailable, {}},
      {"error", result("error"), Kind::failed, unavailable, {}},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the case name
  // tells which row failed.
  for (const Case& c : cases) {
    const MavuTranscriptView view = MavuVoiceTranscriptState::view(c.result);
    EXPECT_EQ(view.kind, c.kind) << c.name;
    EXPECT_EQ(view.line, c.line) << c.name;
    EXPECT_EQ(view.transcript, c.transcript) << c.name;
  }
}

// The direction follows the first letter, not the first character: in "2024 مرحبا بكم" the digits
// are passed over and Arabic decides, while "Hello مرحبا" stays left to right. Without a language
// code the language line stays empty.
TEST(VoiceTranscriptView, TellsTheLanguageAndTheDirection) {
  const auto view = [](QString transcript, QString language = {}, bool uncertain = false) {
    MavuVoiceTranscriptResult r = result("ready", std::move(transcript));
    r.language = std::move(language);
    r.languageUncertain = uncertain;
    return MavuVoiceTranscriptState::view(r);
  };
  EXPECT_EQ(view("Hi", "en").languageLine, QStringLiteral("Английский · автоматически"));
  EXPECT_EQ(view("Hi", "en", true).languageLine,
            QStringLiteral("Английский · язык определён неточно"));
  EXPECT_TRUE(view("Hi").languageLine.isEmpty());
  EXPECT_TRUE(view("2024 مرحبا بكم").rightToLeft);
  EXPECT_FALSE(view("Hello مرحبا").rightToLeft);
}

// Stores one voice message from user 1005 and drives the transcript state against scripted gateway
// answers. The marker in the message, script() and transcript() all use hexId(3), so the three
// have to change together.
class VoiceTranscriptTest : public OperationsFixture {
 protected:
  void SetUp() override {
    signInDemo();
    MavuServiceModel::Conversation chat;
    chat.members = {1001, 1005};
    const qint64 conversation = model().addConversation(chat).id;
    messageId = QString::number(
        model()
            .addMessage(conversation, 1005,
                        QStringLiteral("[MAVU:VOICE:") + hexId(3) + QLatin1Char(']'))
            .id);
  }
  // Replaces the whole list of answers for the recording, so a test can call it again midway to
  // change what the next request gets.
  void script(QJsonArray answers) {
    gateway.state(QStringLiteral("chat_transcripts")).insert(hexId(3), answers);
  }
  // Polls one millisecond apart so that many rounds fit in a short test. The default limit of 240
  // is far above the three answers scripted for the polling test, so the limit comes into play
  // only where a test lowers it.
  std::unique_ptr<MavuVoiceTranscriptState> transcript(int limit = 240) {
    return std::make_unique<MavuVoiceTranscriptState>(
        operations<MavuChatOperations>(), messageId, hexId(3),
        MavuVoiceTranscriptTimings{.pollMs = 1, .pendingLimit = limit});
  }
  // One flag per transcription request, in call order, so the list's size is also the number of
  // requests made. A body without the field reads as false.
  QList<bool> retries() const {
    QList<bool> flags;
    for (const MavuGatewayCall& call : gateway.callsTo("mavu/chat/messages/transcribe"))
      flags.append(call.body.value("retry").toBool());
    return flags;
  }
  QString messageId;
};

// Three scripted answers mean three requests: queued and processing keep the state pending and
// lead to another poll, and ready ends the polling.
TEST_F(VoiceTranscriptTest, PollsWhilePendingThenShowsTheText) {
  script({answer({{"status", "queued"}}), answer({{"status", "processing"}, {"progress", 0.5}}),
          answer({{"status", "ready"}, {"transcript", "Добрый день"}, {"language", "ru"}})});
  // The control takes ownership of the state, so the reference below is valid only while the
  // control lives.
  MavuVoiceTranscript control(transcript());
  MavuVoiceTranscriptState& state = control.state();
  // The view is already pending before start(), so the control has something to show before the
  // first request.
  EXPECT_EQ(state.view().kind, MavuTranscriptView::Kind::pending);
  state.start();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return state.view().kind == MavuTranscriptView::Kind::ready; }, kWait));
  EXPECT_EQ(state.view().transcript, QStringLiteral("Добрый день"));
  // Ordinary polls must not ask for a retry, and exactly three entries show that no request
  // followed the ready answer.
  EXPECT_EQ(retries(), (QList<bool>{false, false, false}));
  EXPECT_FALSE(state.polling());
  auto* text = control.findChild<QLabel*>(QStringLiteral("transcriptText"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), QStringLiteral("Добрый день"));
  // With its default format a QLabel may render text that looks like markup. Plain text shows the
  // transcript character for character.
  EXPECT_EQ(text->textFormat(), Qt::PlainText);
  EXPECT_EQ(control.findChild<QLabel*>(QStringLiteral("transcriptLanguage"))->text(),
            QStringLiteral("Русский · автоматически"));
  EXPECT_EQ(gateway.callsTo("mavu/chat/messages/transcribe").first().body.value("media_id"),
            hexId(3));
}

TEST_F(VoiceTranscriptTest, StopsAfterThePendingLimitAndARetryStartsAfresh) {
  script({answer({{"status", "processing"}})});
  // With a limit of 3 and a script that holds just one "processing" answer, the third pending
  // reply ends the polling and turns the view into a failure.
  auto state = transcript(3);
  state->start();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return state->view().kind == MavuTranscriptView::Kind::failed; }, kWait));
  EXPECT_EQ(state->view().line, QStringLiteral("Запись ещё обрабатывается. Проверить результат"));
  EXPECT_EQ(retries().size(), 3);
  EXPECT_FALSE(state->polling());
  // The new answer has to be in place before retry(), otherwise the fresh round would meet
  // "processing" again and run into the limit.
  script({answer({{"status", "ready"}, {"transcript", "Готово"}})});
  state->retry();
  // Both checks run before the event loop gets a turn, so they see what retry() itself resets: the
  // failure line is gone and the count is back at 0, giving the new round its full allowance.
  EXPECT_EQ(state->view().kind, MavuTranscriptView::Kind::pending);
  EXPECT_EQ(state->pendingCount(), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return state->view().kind == MavuTranscriptView::Kind::ready; },
                              kWait));
  // The log still holds the three earlier polls, so the retry's request is looked up at the end.
  EXPECT_EQ(retries().last(), true);
}

TEST_F(VoiceTranscriptTest, AFailedRequestOffersARetryAndLateAnswersAreDropped) {
  gateway.setFault("mavu/chat/messages/transcribe", MavuGatewayFault::httpStatus(503));
  auto state = transcript();
  state->start();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return state->view().kind == MavuTranscriptView::Kind::failed; }, kWait));
  // A failed request has its own line, distinct from the one for an answer whose status is
  // "error".
  EXPECT_EQ(state->view().line, QStringLiteral("Не удалось загрузить расшифровку"));
  gateway.clearFaults();
  // A control gone while its request runs changes nothing afterwards.
  state->retry();
  // Destroys the state right after retry(), before the event loop can deliver the answer.
  state.reset();
  // Waiting for a second request of the same kind gives the abandoned one time to answer. The test
  // passes if that late answer touches nothing that was freed, so there is no value left to
  // compare.
  mavuWait(operations<MavuChatOperations>().chatVoiceRecognition(hexId(3), messageId, false));
  SUCCEED();
}

TEST(TranslationRules, GuessesTheSourceLanguage) {
  struct Case {
    QString text;
    std::optional<QString> hint;
  };
  // A hint appears only when the evidence is clear. One common English word, as in "This house",
  // is too little, and English words mixed with Cyrillic give no guess. Among Cyrillic texts,
  // letters particular to Kazakh, Ukrainian or Uzbek override the Russian guess. In the last row
  // the link has more Latin letters than the text has Cyrillic ones, yet Russian wins because the
  // link is dropped first.
  const QList<Case> cases = {
      {QStringLiteral("Привет, как у тебя дела?"), QStringLiteral("ru")},
      {QStringLiteral("Менің атым Айгүл, сәлем"), QStringLiteral("kk")},
      {QStringLiteral("Добрий день, як справи? Її"), QStringLiteral("uk")},
      {QStringLiteral("Салом, яхшимисиз? Ўзбек"), QStringLiteral("uz")},
      // "і" without "єїґ": no guess.
      {QStringLiteral("Він пише листи щодня"), std::nullopt},
      {QStringLiteral("This is the house with a garden"), QStringLiteral("en")},
      {QStringLiteral("This house"), std::nullopt},
      {QStringLiteral("the and привет"), std::nullopt},
      {QStringLiteral("안녕하세요"), QStringLiteral("ko")},
      {QStringLiteral("こんにちは"), QStringLiteral("ja")},
      {QStringLiteral("你好世界"), QStringLiteral("zh")},
      {QStringLiteral("مرحبا"), QStringLiteral("ar")},
      {QStringLiteral("สวัสดี"), QStringLiteral("th")},
      {QStringLiteral("नमस्ते"), QStringLiteral("hi")},
      // Links and code do not count.
      {QStringLiteral("https://example.com/the/and/this/with `the and`"), std::nullopt},
      {QStringLiteral("Смотри https://example.com/with/the/and/for/from"), QStringLiteral("ru")},
  };
  for (const Case& c : cases) EXPECT_EQ(mavuSourceHint(c.text), c.hint) << c.text.toStdString();
  // The link and the backquoted code are removed before counting, which leaves the two letters of
  // "ok".
  EXPECT_EQ(mavuProseLetters(QStringLiteral("https://a.b/cdef `ghij` ok")), 2);
}

// Korean and Kazakh have labels of their own here. German has none for this key, so the Russian
// key itself comes back as the label.
TEST(TranslationRules, LabelsFollowTheInterfaceLanguageWhereTheyHaveOne) {
  const MavuTextTable& table = mavuTranslationTable();
  EXPECT_EQ(mavuText(QStringLiteral("Перевести сообщение"), table, QStringLiteral("en")),
            QStringLiteral("Translate message"));
  EXPECT_EQ(mavuText(QStringLiteral("Копировать"), table, QStringLiteral("ko")),
            QStringLiteral("복사"));
  EXPECT_EQ(mavuText(QStringLiteral("Перевод"), table, QStringLiteral("kk")),
            QStringLiteral("Аударма"));
  EXPECT_EQ(mavuText(QStringLiteral("Перевод"), table, QStringLiteral("de")),
            QStringLiteral("Перевод"));
  // Pins the size of the list, so adding or removing a language means changing this number too.
  EXPECT_EQ(mavuTranslationLanguages().size(), 20);
  EXPECT_EQ(mavuTranslationLanguage(QStringLiteral("uz"))->englishName, QStringLiteral("Uzbek"));
  EXPECT_FALSE(mavuTranslationLanguage(QStringLiteral("xx")));
}

class TranslationDialogTest : public OperationsFixture {
 protected:
  void SetUp() override {
    signInDemo();
    translation = std::make_unique<MavuTranslation>(api());
    translation->setTranslationTiming({std::chrono::milliseconds(5), std::chrono::milliseconds(400),
                                       std::chrono::milliseconds(200)});
  }
  // Counts only the "ask" action, because the same endpoint may carry others; each match adds 1 to
  // the sum. Comparing two readings shows whether a step sent a new translation request.
  qsizetype asks() const {
    qsizetype count = 0;
    for (const MavuGatewayCall& call : gateway.callsTo(QStringLiteral("mavu/assistant")))
      count += call.body.value("action").toString() == QLatin1String("ask");
    return count;
  }
  // The dialog and its state receive this by reference, so it must outlive them. As a fixture
  // member it does, since the test body's locals are destroyed first.
  std::unique_ptr<MavuTranslation> translation;
};

TEST_F(TranslationDialogTest, TranslatesCopiesAndKnowsTextAlreadyInTheLanguage) {
  // Constructing the dialog already begins the translation, so the state is busy on the next lines
  // without a call to start(). The bare state in the following test is started by hand.
  MavuTranslationDialog dialog(*translation, QStringLiteral("Привет, как у тебя дела?"),
                               QStringLiteral("en"));
  MavuTranslationDialogState& state = dialog.state();
  EXPECT_EQ(state.target(), QStringLiteral("en"));
  EXPECT_TRUE(state.busy());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !state.busy(); }, kWait));
  EXPECT_EQ(state.result(), QStringLiteral("[English] Привет, как у тебя дела?"));
  auto* copy = dialog.findChild<QPushButton*>(QStringLiteral("translationCopy"));
  ASSERT_NE(copy, nullptr);
  // The dialog is never shown, so isVisible() would be false for every child. isVisibleTo() tells
  // whether the button would appear once the dialog did.
  EXPECT_TRUE(copy->isVisibleTo(&dialog));
  copy->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), *state.result());

  // Russian text into Russian: the text itself, its note, no request.
  const qsizetype before = asks();
  auto* language = dialog.findChild<QComboBox*>(QStringLiteral("translationLanguage"));
  ASSERT_NE(language, nullptr);
  ASSERT_EQ(language->itemText(0), QStringLiteral("Русский"));
  state.choose(QStringLiteral("ru"));
  // Checked without waiting: the match between source and target is settled inside choose(), which
  // never becomes busy.
  EXPECT_FALSE(state.busy());
  EXPECT_TRUE(state.sameAsSource());
  EXPECT_TRUE(dialog.findChild<QLabel*>(QStringLiteral("translationSame"))->isVisibleTo(&dialog));
  EXPECT_EQ(asks(), before);
  // The current language again changes nothing.
  state.choose(QStringLiteral("ru"));
  EXPECT_EQ(asks(), before);
}

TEST_F(TranslationDialogTest, AFailureOffersARetryAndAStaleAnswerIsDropped) {
  gateway.setFault(QStringLiteral("mavu/assistant"), MavuGatewayFault::httpStatus(503));
  // "zz" is not an offered language, so the target falls back to Russian. The English text then
  // needs a real request, which meets the 503.
  MavuTranslationDialogState state(*translation, QStringLiteral("Hello there"),
                                   QStringLiteral("zz"));
  EXPECT_EQ(state.target(), QStringLiteral("ru"));
  state.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !state.busy(); }, kWait));
  // A failure leaves no result at all rather than an empty string.
  EXPECT_FALSE(state.result().has_value());
  gateway.clearFaults();
  // A second language chosen while the first runs: only the second lands.
  state.choose(QStringLiteral("de"));
  // Each new choice raises the generation. No event loop runs between the two calls, so the German
  // request is still unanswered when French replaces it, and its answer then belongs to an older
  // generation.
  const int first = state.generation();
  state.choose(QStringLiteral("fr"));
  EXPECT_GT(state.generation(), first);
  // Busy must last until the French answer is in. If the German one ended it early, the result
  // below would be missing or carry the wrong language.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !state.busy(); }, kWait));
  EXPECT_EQ(state.result(), QStringLiteral("[French] Hello there"));
  EXPECT_EQ(state.target(), QStringLiteral("fr"));
}

namespace {

// Goes through the same JSON conversion as a gateway reply instead of filling the fields directly.
// Ids travel as strings, and the time as whole seconds.
MavuChatMessage message(qint64 id, const QString& text, const QDateTime& when, bool own) {
  return mavuChatMessage(QJsonObject{{"message_id", QString::number(id)},
                                     {"message", text},
                                     {"time", when.toSecsSinceEpoch()},
                                     {"is_mine", own}});
}

}  // namespace

TEST(ChatAttachmentPage, ListsEachAttachmentOrLinkOnceAtItsNewestMessage) {
  const QDateTime now = QDateTime::currentDateTime();
  // Thirty days back puts the old copy of the photo under another date, so a "Сегодня" label
  // proves that the newer message was used.
  const QDateTime older = now.addDays(-30);
  const QString photo = QStringLiteral("[MAVU:IMAGE:") + hexId(1) + QLatin1Char(']');
  const QString voice = QStringLiteral("[MAVU:VOICE:") + hexId(2) + QLatin1Char(']');
  // Oldest first, as the conversation holds them.
  const QList<MavuChatMessage> messages = {
      message(1, photo + QStringLiteral(" старая подпись"), older, false),
      message(2, QStringLiteral("см. https://a.example/x и https://b.example/y ") + photo, now,
              true),
      message(3, voice, now, false),
  };
  const auto mine = [](const MavuShownMessage& m) { return m.mine(std::nullopt); };
  // The first flag selects links instead of attachments, and the second comes back unchanged as
  // hasEarlier. The call for links below flips both.
  const MavuChatAttachmentPage attachments =
      mavuChatAttachmentPage(messages, false, true, mine, QDate::currentDate());
  EXPECT_TRUE(attachments.hasEarlier);
  ASSERT_EQ(attachments.items.size(), 2);
  EXPECT_EQ(attachments.items[0],
            (MavuChatAttachmentItem{QStringLiteral("Сегодня"), hexId(2), QStringLiteral("voice")}));
  EXPECT_EQ(attachments.items[1].id, hexId(1));
  // The caption is the message text without its marker and the space before it. The day follows on
  // a second line, with the owner added for one's own message. The voice item above has neither
  // caption nor owner, so its details are the day alone.
  EXPECT_EQ(attachments.items[1].details,
            QStringLiteral("см. https://a.example/x и https://b.example/y\nСегодня · Вы"));
  const MavuChatAttachmentPage links =
      mavuChatAttachmentPage(messages, true, false, mine, QDate::currentDate());
  EXPECT_FALSE(links.hasEarlier);
  ASSERT_EQ(links.items.size(), 2);
  // Both links sit in one message and keep their order in the text, even though messages are
  // walked from the newest.
  EXPECT_EQ(links.items[0].id, QStringLiteral("https://a.example/x"));
  EXPECT_EQ(links.items[0].kind, QStringLiteral("link"));
  EXPECT_EQ(links.items[0].details, QStringLiteral("Сегодня · Вы"));
}

namespace {

// Five kinds spread over the categories: "image" and "graffiti" count as images, and "circle" as a
// video. None counts as music, which gives the empty case.
MavuChatAttachmentPage samplePage(bool hasEarlier) {
  return {hasEarlier,
          {{{}, hexId(1), "image"},
           {{}, hexId(2), "circle"},
           {{}, hexId(3), "graffiti"},
           {{}, hexId(4), "document"},
           {{}, hexId(5), "voice"}}};
}

}  // namespace

TEST(ChatAttachmentsBrowser, FiltersByCategoryAndPagesThroughEveryPhoto) {
  MavuChatAttachmentsState state(samplePage(false), {}, false, {});
  EXPECT_EQ(state.shownItems().size(), 5);
  state.setCategory(MavuChatAttachmentCategory::images);
  EXPECT_EQ(state.shownItems().size(), 2);
  state.setCategory(MavuChatAttachmentCategory::videos);
  ASSERT_EQ(state.shownItems().size(), 1);
  EXPECT_EQ(state.shownItems().first().kind, QStringLiteral("circle"));
  // The photo list ignores the current filter: videos are selected here, yet both images are
  // returned.
  EXPECT_EQ(state.photoIds(), (QStringList{hexId(1), hexId(3)}));
  state.setCategory(MavuChatAttachmentCategory::music);
  EXPECT_TRUE(state.shownItems().isEmpty());
  EXPECT_EQ(state.emptyText(), QStringLiteral("Вложений нет"));

  // The page claims earlier history so that the button for it appears. The loader may be null
  // because nothing here presses that button.
  MavuChatAttachments panel(std::make_unique<MavuChatAttachmentsState>(
                                samplePage(true), nullptr, false, MavuChatAttachmentsSeams{}),
                            QStringLiteral("Иван"));
  EXPECT_EQ(panel.rows().size(), 5);
  QList<QStringList> opened;
  QObject::connect(&panel, &MavuChatAttachments::openRequested,
                   [&](const MavuChatAttachmentItem& item, const QStringList& photos) {
                     opened.append(QStringList{item.id} + photos);
                   });
  panel.state().setCategory(MavuChatAttachmentCategory::images);
  ASSERT_EQ(panel.rows().size(), 2);
  // Changing the category rebuilt the rows, so the last one is now the graffiti with hexId(3), not
  // the voice message.
  panel.rows().last()->click();
  ASSERT_EQ(opened.size(), 1);
  // The clicked id comes first and the full photo list follows, so hexId(3) appears twice: once as
  // the item opened and once at its place among the photos.
  EXPECT_EQ(opened.first(), (QStringList{hexId(3), hexId(1), hexId(3)}));
  EXPECT_EQ(panel.earlierButton()->text(), QStringLiteral("Загрузить ещё из истории"));
}

TEST(ChatAttachmentsBrowser, LoadsEarlierHistoryOnceAndOffersARetry) {
  int calls = 0;
  std::optional<MavuChatAttachmentPage> next;
  // A plain object serves as the gate, and its name change is the signal that lets a load
  // continue. Setting an equal name emits nothing, so each load needs a new name or it would wait
  // forever.
  auto gate = std::make_shared<QObject>();
  MavuChatAttachmentsState state({true, {}},
                                 [&]() -> QCoro::Task<std::optional<MavuChatAttachmentPage>> {
                                   ++calls;
                                   co_await mavu::test::signalGate(gate.get(),
                                                                   &QObject::objectNameChanged);
                                   // The outcome is read only after the gate opens, so the test
                                   // decides through next whether the load fails (no value) or
                                   // brings a page.
                                   co_return next;
                                 },
                                 false, {});
  // While earlier history remains, the text speaks only of the loaded part. Once hasEarlier is
  // false it becomes the plain "Вложений нет".
  EXPECT_EQ(state.emptyText(), QStringLiteral("В загруженной истории вложений нет"));
  auto first = state.loadEarlier();
  // The first load is still held at the gate, so this call must not reach the loader again. Its
  // task still has to finish, which the second wait below checks.
  auto second = state.loadEarlier();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(state.loading());
  gate->setObjectName(QStringLiteral("failed"));
  mavuWait(std::move(first));
  mavuWait(std::move(second));
  EXPECT_TRUE(state.failed());
  EXPECT_EQ(state.statusLine(), QStringLiteral("Не удалось загрузить историю"));
  next = MavuChatAttachmentPage{false, {{{}, hexId(9), "file"}}};
  // The same method serves as the retry, so a failure must not block further loads.
  auto third = state.loadEarlier();
  gate->setObjectName(QStringLiteral("loaded"));
  mavuWait(std::move(third));
  EXPECT_FALSE(state.failed());
  EXPECT_FALSE(state.page().hasEarlier);
  EXPECT_EQ(state.shownItems().size(), 1);
  EXPECT_EQ(state.emptyText(), QStringLiteral("Вложений нет"));
}

TEST(ChatAttachmentsBrowser, LinksCopyWithATickAndReportWhatFailed) {
  QStringList copied;
  // Captured by reference in the seam below, so flipping it later changes how the next attempt to
  // open a link ends.
  bool opens = false;
  // The seams stand in for the clipboard and for opening a URL, so the test can record copies and
  // choose failures without touching the desktop.
  MavuChatAttachmentsSeams seams;
  seams.copy = [&](const QString& address) {
    copied.append(address);
    return true;
  };
  seams.openUrl = [&](const QUrl&) { return opens; };
  const MavuChatAttachmentPage page{
      false, {{{}, "https://a.example/1", "link"}, {{}, "https://b.example/2", "link"}}};
  MavuChatAttachments panel(std::make_unique<MavuChatAttachmentsState>(page, nullptr, true, seams),
                            QStringLiteral("Иван"));
  MavuChatAttachmentsState& state = panel.state();
  // Reads the tooltips afresh on every call, because copying changes them, and skips buttons that
  // would not be visible.
  const auto tips = [&] {
    QStringList all;
    for (QToolButton* button : panel.findChildren<QToolButton*>(QStringLiteral("attachmentsCopy")))
      if (button->isVisibleTo(&panel)) all.append(button->toolTip());
    return all;
  };
  EXPECT_EQ(tips(), (QStringList{"Скопировать ссылку", "Скопировать ссылку"}));
  state.copyLink(QStringLiteral("https://a.example/1"));
  // The tick marks the latest copy alone: copying the second link gives the first its ordinary
  // tooltip back.
  state.copyLink(QStringLiteral("https://b.example/2"));
  EXPECT_EQ(state.copiedLink(), QStringLiteral("https://b.example/2"));
  EXPECT_EQ(tips(), (QStringList{"Скопировать ссылку", "Ссылка скопирована"}));
  panel.rows().first()->click();
  EXPECT_EQ(state.errorText(), QStringLiteral("Не удалось открыть ссылку"));
  opens = true;
  // A successful opening also clears the error left by the earlier failure.
  state.openLink(QStringLiteral("https://a.example/1"));
  EXPECT_FALSE(state.errorText().has_value());
  // Categories have no meaning in a list of links, so the request is ignored and the filter stays
  // at all.
  state.setCategory(MavuChatAttachmentCategory::images);
  EXPECT_EQ(state.category(), MavuChatAttachmentCategory::all);
  // Still two: opening a link, whether it fails or succeeds, copies nothing.
  EXPECT_EQ(copied.size(), 2);
}
