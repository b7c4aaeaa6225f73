// The AI chat page over a live voice assistant, the AI brain and the local
// gateway: sending, code with copy, an error with "Повторить", the input's
// limits, photos (a pipe, a file too large, a real picture, removing one
// mid-upload), outside text shown as plain text, and pictures of the page.
#include <QClipboard>
#include <QDir>
#include <QDirIterator>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <sys/stat.h>

#include "operations_fixture.h"
#include "screens/ai_chat/mavu_assistant_activity.h"
#include "screens/ai_chat/mavu_assistant_chat_bubble.h"
#include "screens/ai_chat/mavu_assistant_chat_screen.h"
#include "services/ai_chat/mavu_ai_assistant_brain.h"
#include "services/ai_chat/mavu_assistant_chat_photos.h"
#include "services/ai_chat/mavu_assistant_chat_screen_state.h"
#include "services/ai_chat/mavu_assistant_photo_cache.h"
#include "services/appearance/mavu_appearance.h"
#include "services/assistant/mavu_assistant.h"
#include "services/assistant/mavu_wake_listener.h"
#include "services/preferences/mavu_preferences.h"
#include "support/test_paths.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_page_stack.h"

namespace {

// A listener that opens no microphone.
class QuietListener : public MavuWakeListener {
 public:
  QuietListener() : MavuWakeListener(Inert{}, nullptr) {}
};

}  // namespace

// Runs a real page, state, assistant and brain against the fixture's gateway. The brain and the
// assistant live as long as the test, while the page hangs on host and can be deleted or reopened
// at will, which is how the tests see what outlives a page.
class AiChatScreen : public OperationsFixture {
 protected:
  // Preferences and the photo cache are pointed into the temporary folder before anything that may
  // use them is built. Signing in comes before the brain is loaded, and the brain is loaded before
  // the page opens on it.
  void SetUp() override {
    MavuThemeController::instance().install();
    MavuPreferences::useFileForTesting(dir.filePath("prefs.ini"));
    MavuAssistantPhotoCache::useBaseFolderForTesting(dir.filePath("support"));
    signInDemo();
    brain = std::make_unique<MavuAiAssistantBrain>(api());
    MavuAssistant::Parts parts;
    // The fixture never creates this folder, so there are no reply sounds in it.
    parts.replySounds = dir.filePath("no-sounds");
    parts.listener = [] { return std::make_unique<QuietListener>(); };
    // The command handler returns an empty reply and the text callback does nothing, so neither
    // adds effects of its own to a test.
    assistant = std::make_unique<MavuAssistant>(
        brain.get(),
        [](MavuAssistantCommand, MavuAssistant::IsCurrent) -> QCoro::Task<MavuAssistantReply> {
          co_return MavuAssistantReply{};
        },
        [](const QString&) {}, nullptr, parts);
    assistant->setForeground(true);
    ASSERT_NO_THROW(wait(brain->load()));
    open();
  }
  void TearDown() override {
    // The page goes first because its state holds plain pointers to the assistant and the brain.
    // The assistant goes before the brain for the same reason: it was built on brain.get().
    delete host;
    assistant->dispose();
    assistant.reset();
    brain->dispose();
    brain.reset();
    MavuAssistantPhotoCache::useBaseFolderForTesting({});
  }

  // Replaces the page with a new one over the same assistant and brain. Pointers a test took from
  // the old page, such as bubbles or the state, dangle afterwards; screen, state, pages and
  // notices are set anew.
  void open(MavuAssistantChatScreen::Options options = {}) {
    delete host;
    host = new QWidget;
    host->resize(720, 900);
    // Stands in for the file dialog and answers within the click itself. nextPick is read at that
    // moment, so a test sets it before clicking the photo button.
    options.pickFile = [this](QWidget*, std::function<void(QString)> picked) { picked(nextPick); };
    state = new MavuAssistantChatScreenState(assistant.get(), brain.get(),
                                             std::make_shared<MavuAssistantChatPhotos>(api()));
    screen = new MavuAssistantChatScreen(state, std::move(options));
    pages = new MavuPageStack(new QLabel("home"), host);
    pages->resize(host->size());
    pages->push(screen);
    host->show();
    // The spy belongs to one state, so each opening starts with an empty list of notices.
    notices = std::make_unique<QSignalSpy>(state, &MavuAssistantChatScreenState::notice);
  }

  void type(const QString& text) {
    screen->input()->setFocus();
    screen->input()->setPlainText(text);
  }
  void sendTyped() { QTest::keyClick(screen->input(), Qt::Key_Return, Qt::ControlModifier); }
  // Waits for both conditions because the question can be listed while its answer is still on the
  // way. The count covers the whole chat: 2 after the first exchange, 4 after the second.
  bool answered(qsizetype count) {
    return QTest::qWaitFor([&] { return state->messages().size() >= count && !assistant->busy(); },
                           20000);
  }
  QList<MavuAssistantChatBubble*> bubbles() const {
    return screen->findChildren<MavuAssistantChatBubble*>();
  }
  QStringList noticeTexts() const {
    QStringList texts;
    for (const QList<QVariant>& call : *notices) texts.append(call.first().toString());
    return texts;
  }
  // Picks a photo whose upload holds at its first piece until `gate` opens.
  bool pickWithUploadHeld(const std::shared_ptr<MavuGatewayGate>& gate) {
    gateway.setFault("mavu/storage/chunk", MavuGatewayFault::held(gate));
    nextPick = writePng("photo.png");
    screen->findChild<QAbstractButton*>("assistantAddPhoto")->click();
    return QTest::qWaitFor([&] { return !gateway.callsTo("mavu/storage/chunk").isEmpty(); }, 20000);
  }
  QString writePng(const QString& name) {
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    const QString path = dir.filePath(name);
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
  }

  QTemporaryDir dir;
  std::unique_ptr<MavuAiAssistantBrain> brain;
  std::unique_ptr<MavuAssistant> assistant;
  QWidget* host = nullptr;
  MavuPageStack* pages = nullptr;
  MavuAssistantChatScreen* screen = nullptr;
  MavuAssistantChatScreenState* state = nullptr;
  std::unique_ptr<QSignalSpy> notices;
  QString nextPick;
};

TEST_F(AiChatScreen, TheSendButtonFollowsTheInputAndItsLimits) {
  EXPECT_FALSE(screen->sendButton()->isEnabled());
  sendTyped();  // nothing to send
  EXPECT_TRUE(state->messages().isEmpty());
  type("   ");
  EXPECT_FALSE(screen->sendButton()->isEnabled());
  type("Привет");
  EXPECT_TRUE(screen->sendButton()->isEnabled());
  EXPECT_EQ(screen->sendButton()->toolTip(), "Отправить сообщение");
  EXPECT_EQ(screen->input()->placeholderText(), "Спросите Mavu…");

  // Typed or pasted, the input stops at 1,500 units; a coding request too.
  type(QString(2000, u'ж'));
  // QString counts UTF-16 units, so a Cyrillic letter counts as one here although it takes two
  // bytes in UTF-8.
  EXPECT_EQ(screen->input()->toPlainText().size(), 1500);
  // The prefix is 11 units long, so 3,011 are put in and 1,500 remain. Wording that asks for code
  // does not raise the limit; only the programming mode set below does, to 4,000.
  type("напиши код " + QString(3000, u'x'));
  EXPECT_EQ(screen->input()->toPlainText().size(), 1500);
  wait(brain->setProgramming(true));
  EXPECT_EQ(screen->input()->placeholderText(), "Задача, код или текст ошибки…");
  type(QString(5000, u'x'));
  EXPECT_EQ(screen->input()->toPlainText().size(), 4000);
  // Programming mode is switched off first so that the placeholder checked next belongs to web
  // mode alone.
  wait(brain->setProgramming(false));
  wait(brain->setWebMode("on"));
  EXPECT_EQ(screen->input()->placeholderText(), "Что найти в интернете?");
}

TEST_F(AiChatScreen, AnAnswerWithCodeShowsTheCodeAndCopiesIt) {
  type("напиши код на python");
  sendTyped();
  EXPECT_TRUE(screen->input()->toPlainText().isEmpty());
  ASSERT_TRUE(answered(2));
  ASSERT_EQ(bubbles().size(), 2);
  auto* code = screen->findChild<QLabel*>("assistantCode");
  ASSERT_TRUE(code);
  EXPECT_EQ(code->text(), "print(\"Привет\")");
  auto* copy = screen->findChild<QAbstractButton*>("assistantCopyCode");
  ASSERT_TRUE(copy);
  // The clipboard must receive exactly the code, without the prose around it or the fence marks.
  copy->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "print(\"Привет\")");
  // The bubbles stay the same widgets when the list rebuilds.
  const auto before = bubbles();
  // Emitted by hand to make the page rebuild its list although no message has changed.
  Q_EMIT brain->changed();
  // The lists hold pointers, so this compares the widgets themselves and not the texts they show.
  EXPECT_EQ(bubbles(), before);
}

TEST_F(AiChatScreen, SourcesAndOutsideTextAreShownAsPlainText) {
  // Planted before the question is sent: a reply full of markup, and two sources of which only the
  // first has a web address.
  gateway.state("assistant")
      .insert(
          "reply",
          QJsonObject{
              {"kind", "chat"},
              {"text", "<b>жирно</b> <img src=\"file:///etc/passwd\">"},
              {"sources",
               QJsonArray{QJsonObject{{"title", "<i>Первый</i>"}, {"url", "https://example.org/1"}},
                          QJsonObject{{"title", "Плохой"}, {"url", "ftp://example.org/2"}}}}});
  type("Какие сегодня новости науки?");
  sendTyped();
  ASSERT_TRUE(answered(2));
  // Records that a matching label was found. Without it the loop could meet no such label, check
  // nothing and still pass.
  bool literal = false;
  for (QLabel* label : screen->findChildren<QLabel*>("assistantProse")) {
    if (label->text().contains("<b>жирно</b>")) {
      literal = true;
      EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
  }
  EXPECT_TRUE(literal);
  const auto sources = screen->findChildren<QPushButton*>("assistantSource");
  // The ftp source is left out, so one button remains and is numbered [1]. Its title keeps the
  // tags as visible characters.
  ASSERT_EQ(sources.size(), 1);
  EXPECT_EQ(sources.first()->text(), "[1] <i>Первый</i>");
}

TEST_F(AiChatScreen, AFailedAnswerOffersRetryAndRetrySends) {
  MavuGatewayFault broken =
      MavuGatewayFault::httpStatus(500, QJsonObject{{"status", "error"}, {"message", "Сбой"}});
  // One failure only, so that the retry gets a normal answer. The filter below limits it to "ask",
  // leaving other actions on the same path alone.
  broken.times = 1;
  broken.only = [](const MavuGatewayCall& call) { return call.body.value("action") == "ask"; };
  gateway.setFault("mavu/assistant", broken);
  type("Почему небо голубое?");
  sendTyped();
  ASSERT_TRUE(answered(2));
  EXPECT_EQ(state->messages().last().role, "error");
  EXPECT_TRUE(noticeTexts().isEmpty());  // the error bubble speaks for itself
  auto* retry = screen->findChild<QPushButton*>("assistantRetry");
  ASSERT_TRUE(retry);
  retry->click();
  // Retrying adds a new pair and keeps the failed one: question 0, error 1, the question again at
  // 2, the answer at 3. That is why the repeated text is looked up at index 2.
  ASSERT_TRUE(answered(4));
  EXPECT_EQ(state->messages().last().role, "assistant");
  EXPECT_EQ(state->messages().at(2).content, "Почему небо голубое?");
}

TEST_F(AiChatScreen, PickedFilesThatAreNoPhotosAreRefused) {
  nextPick = dir.filePath("pipe");
  // Opening a pipe for reading normally blocks until someone writes to it, and nobody does here.
  // The page has to refuse it without hanging, which the bounded wait below checks.
  ASSERT_EQ(mkfifo(nextPick.toLocal8Bit().constData(), 0600), 0);
  screen->findChild<QAbstractButton*>("assistantAddPhoto")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !state->photoBusy(); }, 10000));
  QFile big(dir.filePath("big.jpg"));
  ASSERT_TRUE(big.open(QIODevice::WriteOnly));
  // Setting the size is enough, as no picture data is needed to be too large. 30,000,000 bytes is
  // over 25 MB whether a megabyte is counted as 1,000,000 or 1,048,576 bytes.
  ASSERT_TRUE(big.resize(30'000'000));
  big.close();
  nextPick = big.fileName();
  screen->findChild<QAbstractButton*>("assistantAddPhoto")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !state->photoBusy(); }, 10000));
  // The order matters: the pipe was picked first and is unreadable, the large file second. Each
  // refusal gives one notice.
  EXPECT_EQ(noticeTexts(), (QStringList{"Не удалось прочитать выбранное фото.",
                                        "Выберите фото размером до 25 МБ."}));
  EXPECT_FALSE(state->photoAttached());
}

TEST_F(AiChatScreen, APhotoIsUploadedAskedAboutAndKeptForTheNextOpening) {
  nextPick = writePng("photo.png");
  screen->findChild<QAbstractButton*>("assistantAddPhoto")->click();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return state->photoId().has_value() && !state->photoBusy(); }, 20000));
  EXPECT_TRUE(screen->sendButton()->isEnabled());  // an empty input sends the default prompt
  sendTyped();
  ASSERT_TRUE(answered(2));
  // Copied by value, because open() below destroys the state that holds the messages.
  const MavuAssistantChatMessage question = state->messages().first();
  EXPECT_EQ(question.imageId, state->messages().first().imageId);
  EXPECT_EQ(state->shownText(question), "Что на фото?");
  EXPECT_FALSE(state->photoAttached());
  const QString id = *question.imageId;
  // Only "ask" calls are gathered, as the path serves other actions too. Comparing with a list of
  // one shows both that a single question was sent and that it carried this photo.
  QStringList asked;
  for (const MavuGatewayCall& call : gateway.callsTo("mavu/assistant"))
    if (call.body.value("action") == "ask") asked.append(call.body.value("image_id").toString());
  EXPECT_EQ(asked, QStringList{id});

  // A new opening reads the photo back from the account's folder.
  open();
  // state is now the new page's. The photo's data arrives there first and the bubble's picture
  // after it, so each is waited for in turn.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !state->photoOf(id).isEmpty(); }, 10000));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !screen->findChild<QLabel*>("assistantBubblePhoto")->pixmap().isNull(); },
      5000));
}

TEST_F(AiChatScreen, RemovingAPhotoMidUploadLeavesNothingBehind) {
  auto gate = std::make_shared<MavuGatewayGate>();
  ASSERT_TRUE(pickWithUploadHeld(gate));
  EXPECT_EQ(state->photoStatus(), "Передаю фото в Mavu…");
  screen->findChild<QAbstractButton*>("assistantRemovePhoto")->click();
  EXPECT_FALSE(state->photoAttached());
  EXPECT_FALSE(state->photoBusy());
  // Read before the gate opens, so that a higher number later can only come from a call that ended
  // after the removal.
  const quint64 ended = api().endedCalls();
  gate->release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return api().endedCalls() > ended; }, 10000));
  // Lets events already queued by the ended call run, so that a late change to the state would
  // show in the checks below.
  QTest::qWait(0);
  EXPECT_FALSE(state->photoAttached());
  EXPECT_FALSE(state->photoBusy());
}

// Closing the page mid-upload: the upload goes on without the page and its
// end finds nothing to touch.
TEST_F(AiChatScreen, ClosingThePageMidUploadIsQuiet) {
  auto gate = std::make_shared<MavuGatewayGate>();
  ASSERT_TRUE(pickWithUploadHeld(gate));
  // Clears itself when the state is destroyed, which proves that deleting host takes the state
  // with it.
  QPointer<MavuAssistantChatScreenState> gone(state);
  delete host;
  // TearDown deletes host too, so it must not keep the old address.
  host = nullptr;
  EXPECT_TRUE(gone.isNull());
  const quint64 ended = api().endedCalls();
  gate->release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return api().endedCalls() > ended; }, 10000));
  QTest::qWait(0);
  // Nothing was kept in the account's photo folder.
  QDirIterator kept(dir.filePath("support"), QDir::Files, QDirIterator::Subdirectories);
  EXPECT_FALSE(kept.hasNext()) << kept.next().toStdString();
}

// Closing the page mid-send: the assistant's request outlives the page, and
// its end changes nothing of the closed page.
TEST_F(AiChatScreen, ClosingThePageMidSendIsQuiet) {
  // Two queued answers before the ready one keep the request pending long enough to close the page
  // in the middle of it.
  gateway.state("assistant")
      .insert("script",
              QJsonArray{QJsonObject{{"state", "queued"}}, QJsonObject{{"state", "queued"}},
                         QJsonObject{{"state", "ready"}}});
  type("Почему небо голубое?");
  sendTyped();
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->activity() != nullptr; }, 10000));
  delete host;
  host = nullptr;
  // Checked straight after the page is gone: the request belongs to the assistant and must still
  // be running.
  ASSERT_TRUE(assistant->busy());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !assistant->busy(); }, 20000));
  // The question and its answer are both in the brain, although no page was there to receive the
  // answer.
  EXPECT_EQ(brain->messages().size(), 2);
  // A new opening shows the answer that came meanwhile.
  open();
  ASSERT_EQ(bubbles().size(), 2);
}

TEST_F(AiChatScreen, StoppingEndsTheSendAtOnceAndTheLateEndIsQuiet) {
  // A queued answer keeps the request pending, so there is something to stop.
  gateway.state("assistant").insert("script", QJsonArray{QJsonObject{{"state", "queued"}}});
  type("Почему небо голубое?");
  sendTyped();
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->activity() != nullptr; }, 10000));
  EXPECT_EQ(screen->sendButton()->toolTip(), "Остановить ответ");
  // While an answer is pending the same button stops it instead of sending.
  screen->sendButton()->click();
  // Checked without waiting, since the page stops sending within the click. The assistant may take
  // longer to become idle, so the next line does wait.
  EXPECT_FALSE(state->sending());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !assistant->busy(); }, 10000));
  EXPECT_TRUE(noticeTexts().isEmpty());
  EXPECT_EQ(screen->activity(), nullptr);
}

TEST_F(AiChatScreen, PicturesOfTheChat) {
  type("напиши код на python");
  sendTyped();
  ASSERT_TRUE(answered(2));
  type("Какие сегодня новости науки?");
  sendTyped();
  ASSERT_TRUE(answered(4));
  struct Case {
    const char* name;
    MavuDesign design;
    Qt::LayoutDirection direction;
  };
  // The appearance is shared by the whole process, so the design is put back at the end for the
  // tests that follow.
  const MavuDesign before = MavuAppearance::instance().designValue();
  for (const Case& c : {Case{"classic", MavuDesign::Classic, Qt::LeftToRight},
                        Case{"social-light", MavuDesign::SocialLight, Qt::LeftToRight},
                        Case{"arabic", MavuDesign::Classic, Qt::RightToLeft}}) {
    MavuAppearance::instance().showForTesting(c.design);
    host->setLayoutDirection(c.direction);
    open();
    // open() has made a new host with the default direction, so the right-to-left case must be set
    // on that one before the picture is taken.
    host->setLayoutDirection(c.direction);
    QTest::qWait(0);
    const QString path =
        mavu::test::outputDir("ai_chat") + QStringLiteral("/chat-%1.png").arg(c.name);
    // The pictures are for people to look at; the test itself checks only that each one could be
    // saved.
    EXPECT_TRUE(host->grab().save(path)) << path.toStdString();
  }
  MavuAppearance::instance().showForTesting(before);
}
