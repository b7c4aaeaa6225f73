// The call activity page over the local gateway: the record as Иван sees it,
// the failure line and its retry, and the answer that reads the record again.
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>

#include <QCoro/QCoroSignal>

#include "call_fixture.h"
#include "screens/calls/mavu_call_activity_page.h"
#include "screens/calls/mavu_call_activity_state.h"
#include "services/people/mavu_people_operations.h"
#include "support/test_paths.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_account_name.h"
#include "widgets/common/mavu_snack_bar.h"

// Holds an answer until the suite lets it go.
class CallAnswerGate : public QObject {
  Q_OBJECT

 public:
  // Runs as far as the wait when called, so open() has to come after it; an earlier opening is not
  // remembered. With fail set, the exception is thrown only after the opening and reaches whoever
  // awaits the answer.
  QCoro::Task<void> pass(bool fail) {
    auto opening = qCoro(this, &CallAnswerGate::opened);
    co_await std::move(opening);
    if (fail) throw std::runtime_error("Звонок уже завершён");
  }
  void open() { Q_EMIT opened(); }

 Q_SIGNALS:
  void opened();
};

namespace {

constexpr auto kCallDetails = "mavu/calls/details";
// Shared by all tests here, so adding a call again replaces the record stored under this id.
const QString kCallId = QStringLiteral("0123456789abcdef0123456789abcdef");

// The operations object lives in this coroutine's frame until the reply is in. Returning the inner
// task directly would destroy it while the read is still running.
QCoro::Task<std::optional<MavuCallRecord>> readCall(MavuApi* api, QString id) {
  MavuPeopleOperations operations(*api);
  auto reading = operations.callDetails(std::move(id));
  co_return co_await std::move(reading);
}

// A missing label and an empty one both give an empty string.
QString labelText(QWidget& page, const char* name) {
  auto* label = page.findChild<QLabel*>(QLatin1String(name));
  return label ? label->text() : QString();
}

// Null when the page has no such button, which the tests use to check that an action is not
// offered.
QAbstractButton* button(QWidget& page, const char* name) {
  return page.findChild<QAbstractButton*>(QLatin1String(name));
}

class CallActivityFixture : public CallFixture {
 protected:
  // The default ids make the call an incoming one for Иван, from the demo account.
  void addCall(const QString& status, const QString& kind, qint64 caller = kDemo,
               qint64 callee = kIvan) {
    MavuServiceModel::Call call;
    call.id = kCallId;
    call.callerId = caller;
    call.calleeId = callee;
    call.kind = kind;
    call.status = status;
    // 300 seconds back, which the status line shows as "5 мин назад".
    call.createdAt = MavuServiceModel::now() - 300;
    model().calls.insert(call.id, call);
  }

  void SetUp() override {
    CallFixture::SetUp();
    MavuThemeController::instance().install();
  }

  // Иван's page of the call, shown once its first read is over.
  MavuCallActivityPage* openPage(std::function<QCoro::Task<void>()> onAnswer = {}) {
    MavuApi* api = ivan.get();
    auto load = [api](QString id) { return readCall(api, std::move(id)); };
    auto* state = new MavuCallActivityState(load, kCallId, std::move(onAnswer));
    auto* page = new MavuCallActivityPage(
        state, [this](const MavuActivityPerson& person, const QString& name) {
          // No chat is opened; the request is noted as "id name" for a test to compare.
          chats.append(person.id + QLatin1Char(' ') + name);
        });
    _pages.emplace_back(page);
    page->resize(480, 640);
    page->show();
    settle(*page);
    return page;
  }

  // Returns for shown and failed alike, so callers check the phase themselves. A time-out is
  // recorded as a failure but does not stop the test.
  static void settle(MavuCallActivityPage& page) {
    EXPECT_TRUE(
        waitFor([&] { return page.state()->phase() != MavuCallActivityState::Phase::loading; }));
  }

  QStringList chats;

 private:
  // Keeps each page alive until the fixture is destroyed, so the pointers from openPage() hold for
  // the whole test body.
  std::vector<std::unique_ptr<MavuCallActivityPage>> _pages;
};

struct RecordCase {
  const char* status;
  const char* kind;
  // As seen by Иван: true makes the demo account the caller.
  bool incoming;
  const char* kindLine;
  const char* statusText;
  bool answerable;
};

class CallActivityRecords : public CallActivityFixture,
                            public ::testing::WithParamInterface<RecordCase> {};

TEST_P(CallActivityRecords, ShowWhoStatusAndTheAnswerOnlyWhileRinging) {
  const RecordCase& row = GetParam();
  // Swapping the ids turns the direction round, while the other person stays Анна Смирнова, as the
  // name check below expects for every row.
  addCall(QLatin1String(row.status), QLatin1String(row.kind), row.incoming ? kDemo : kIvan,
          row.incoming ? kIvan : kDemo);
  MavuCallActivityPage* page = openPage();
  ASSERT_EQ(page->state()->phase(), MavuCallActivityState::Phase::shown);
  // The line is the status and the age joined by a dot, such as "Звонок идёт · 5 мин назад"; its
  // two ends are checked apart.
  EXPECT_TRUE(labelText(*page, "callActivityStatus").endsWith(QStringLiteral(" · 5 мин назад")));
  EXPECT_EQ(labelText(*page, "callActivityKind"), QString::fromUtf8(row.kindLine));
  EXPECT_TRUE(labelText(*page, "callActivityStatus")
                  .startsWith(QString::fromUtf8(row.statusText) + QStringLiteral(" · ")));
  EXPECT_EQ(button(*page, "callActivityAnswer") != nullptr, row.answerable);
  auto* name = page->findChild<MavuAccountName*>(QStringLiteral("callActivityPeer"));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->title(), QStringLiteral("Анна Смирнова"));
  // The file name is fixed, so only one row, the incoming ringing video call, writes the picture.
  if (QLatin1String(row.status) == QLatin1String("ringing") && row.incoming) {
    page->grab().save(mavu::test::outputDir(QStringLiteral("call_screens")) +
                      QStringLiteral("/call_activity_ringing.png"));
  }
}

// Ringing appears in both directions because the answer button depends on direction as well as
// status. The "lost" row covers the text shown for a status that has none of its own.
INSTANTIATE_TEST_SUITE_P(
    Statuses, CallActivityRecords,
    ::testing::Values(
        RecordCase{"ringing", "video", true, "Входящий видеозвонок", "Ожидание ответа", true},
        RecordCase{"ringing", "audio", false, "Исходящий аудиозвонок", "Ожидание ответа", false},
        RecordCase{"active", "audio", true, "Входящий аудиозвонок", "Звонок идёт", false},
        RecordCase{"declined", "video", true, "Входящий видеозвонок", "Отклонён", false},
        RecordCase{"ended", "audio", true, "Входящий аудиозвонок", "Завершён", false},
        RecordCase{"missed", "audio", true, "Входящий аудиозвонок", "Пропущен", false},
        RecordCase{"lost", "audio", true, "Входящий аудиозвонок", "Нет данных о статусе", false}));

TEST_F(CallActivityFixture, ChatButtonOpensTheOtherPersonsChat) {
  addCall(QStringLiteral("ended"), QStringLiteral("audio"));
  MavuCallActivityPage* page = openPage();
  QAbstractButton* chat = button(*page, "callActivityChat");
  ASSERT_NE(chat, nullptr);
  chat->click();
  // The id and name are those of the caller, not of Иван, whose page this is.
  EXPECT_EQ(chats, QStringList{QString::number(kDemo) + QStringLiteral(" Анна Смирнова")});
}

TEST_F(CallActivityFixture, UnknownCallFailsAndRetryReadsAgain) {
  // No call has been added yet, so the service has no record under this id.
  MavuCallActivityPage* page = openPage();
  EXPECT_EQ(page->state()->phase(), MavuCallActivityState::Phase::failed);
  EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("callActivityFailed"))->isVisible());
  addCall(QStringLiteral("ended"), QStringLiteral("audio"));
  // The failed first read is already counted, so the retry is measured against this number.
  const qsizetype before = callCount(QLatin1String(kCallDetails));
  button(*page, "callActivityRetry")->click();
  // Relies on the click having set the phase back to loading; with failed still set this would
  // return at once, before the new read.
  settle(*page);
  EXPECT_EQ(callCount(QLatin1String(kCallDetails)), before + 1);
  EXPECT_EQ(page->state()->phase(), MavuCallActivityState::Phase::shown);
}

// Records the service should not give: another call's, an empty one, and
// one without the other person.
TEST_F(CallActivityFixture, RecordsOfAnotherCallFailAndAMissingPeerHasNoChat) {
  struct Case {
    QJsonObject record;
    MavuCallActivityState::Phase phase;
  };
  const QList<Case> cases{
      {QJsonObject{{QStringLiteral("call_id"), QStringLiteral("ffffffffffffffffffffffffffffffff")},
                   {QStringLiteral("status"), QStringLiteral("ended")}},
       MavuCallActivityState::Phase::failed},
      {QJsonObject{}, MavuCallActivityState::Phase::failed},
      {QJsonObject{{QStringLiteral("call_id"), kCallId},
                   {QStringLiteral("status"), QStringLiteral("missed")}},
       MavuCallActivityState::Phase::shown},
  };
  for (const Case& row : cases) {
    const std::optional<MavuCallRecord> record = MavuCallRecord::read(row.record, QString());
    // The coroutine reads the record from the closure, not from its own frame. That holds because
    // it never suspends and so ends within the call.
    auto load = [record](QString) -> QCoro::Task<std::optional<MavuCallRecord>> {
      co_return record;
    };
    MavuCallActivityPage page(new MavuCallActivityState(load, kCallId, {}), {});
    settle(page);
    EXPECT_EQ(page.state()->phase(), row.phase);
    if (row.phase == MavuCallActivityState::Phase::shown) {
      // With nobody named in the record, the page falls back to a general title and has no person
      // to open a chat with.
      EXPECT_EQ(page.findChild<MavuAccountName*>(QStringLiteral("callActivityPeer"))->title(),
                QStringLiteral("Собеседник"));
      EXPECT_EQ(button(page, "callActivityChat"), nullptr);
    }
  }
}

// The answer button turns off while the answer runs; the record is read
// again after it, whether it worked or not, and a failure is shown.
TEST_F(CallActivityFixture, AnswerDisablesTheButtonAndReadsTheRecordAgain) {
  for (const bool fail : {false, true}) {
    SCOPED_TRACE(fail);
    // Replaces the record that the previous round left as active, so the button is offered again.
    addCall(QStringLiteral("ringing"), QStringLiteral("video"));
    CallAnswerGate gate;
    int answers = 0;
    // The page outlives the round but the gate and the counter do not, so the answer has to be
    // over before the round ends.
    MavuCallActivityPage* page = openPage([&gate, &answers, fail] {
      ++answers;
      return gate.pass(fail);
    });
    const qsizetype before = callCount(QLatin1String(kCallDetails));
    button(*page, "callActivityAnswer")->click();
    EXPECT_EQ(answers, 1);
    EXPECT_TRUE(page->state()->answering());
    EXPECT_FALSE(button(*page, "callActivityAnswer")->isEnabled());
    // A second press while answering does nothing.
    page->state()->answer();
    EXPECT_EQ(answers, 1);
    // Changed while the answer is held, so the read that follows finds an active call. Left
    // ringing, the record would bring the answer button back.
    model().calls[kCallId].status = QStringLiteral("active");
    gate.open();
    // Both conditions are needed: the request may be counted before its reply is shown, and the
    // phase may still be shown from the first read.
    EXPECT_TRUE(waitFor([&] {
      return callCount(QLatin1String(kCallDetails)) == before + 1 &&
             page->state()->phase() == MavuCallActivityState::Phase::shown;
    }));
    EXPECT_FALSE(page->state()->answering());
    EXPECT_EQ(button(*page, "callActivityAnswer"), nullptr);
    EXPECT_TRUE(labelText(*page, "callActivityStatus").startsWith(QStringLiteral("Звонок идёт")));
    // The search covers this page only, so a bar from another round's page cannot be found.
    auto* bar = page->findChild<MavuSnackBar*>();
    EXPECT_EQ(bar != nullptr, fail);
    if (bar) {
      // The word comes from the exception thrown by the gate, so the error's own text has to reach
      // the bar.
      EXPECT_TRUE(bar->text().contains(QStringLiteral("завершён")));
    }
  }
}

}  // namespace

#include "call_activity_test.moc"
