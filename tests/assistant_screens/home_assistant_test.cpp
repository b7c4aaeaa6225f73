// The home's assistant part against the local gateway: what each command
// answers and opens, the contact lookups (one, two and approximate matches,
// stems, failing, held and overtaken lookups, bad ids), the contact memory on
// a stepped clock, the music player's commands on a real player with null
// outputs, the choosers and the panel's typed commands.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

#include "appearance/qstring_printer.h"
#include "mavu_test_client.h"
#include "mavu_test_gateway.h"
#include "mavu_test_wait.h"
#include "media_player/mavu_null_outputs.h"
#include "media_player/mavu_test_clip.h"
#include "routes.h"
#include "screens/assistant/mavu_assistant_chooser.h"
#include "screens/assistant/mavu_assistant_panel.h"
#include "screens/assistant/mavu_assistant_panel_state.h"
#include "screens/assistant/mavu_assistant_row.h"
#include "screens/assistant/mavu_home_assistant.h"
#include "services/assistant/stepped_clock.h"
#include "services/gateway/mavu_secure_store.h"
#include "services/music/mavu_music_media_backend.h"
#include "services/music/mavu_music_player.h"
#include "services/notifications/mavu_app_lifecycle.h"
#include "services/preferences/mavu_preferences.h"
#include "services/session/mavu_services.h"
#include "services/session/mavu_session_operations.h"
#include "support/test_paths.h"
#include "support/test_time.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_text_field.h"

using namespace std::chrono_literals;
using A = MavuAssistantAction;

namespace {

// Upper bound in milliseconds for the waits below. QTest::qWaitFor returns as soon as its
// condition holds, so this large limit costs time only when a test is about to fail.
const int kWait = mavu::test::limitMs(20000);

// A tone long enough to keep playing through a test.
QString tone() {
  // The static local makes the file once per test process, and the tests then share it. A failed
  // attempt is kept as well, as an empty string, and SetUp turns that into a failure instead of
  // letting a test go on without sound.
  static const QString made = [] {
    const QString path = QDir(mavu::test::scratchDir()).filePath(QStringLiteral("assistant.mp3"));
    return mavu::test::makeTestTone(path, 40, 440) ? path : QString();
  }();
  return made;
}

// The name is taken by value, so the coroutine owns its copy even when the caller passed a
// temporary. Nothing is awaited inside, so the task already holds its result when the player
// receives it.
QCoro::Task<std::optional<QString>> fileOf(QString file) { co_return file; }

// A listener that opens no microphone.
class QuietListener : public MavuWakeListener {
 public:
  QuietListener() : MavuWakeListener(Inert{}, nullptr) {}
};

}  // namespace

// Fixture for the whole suite. A test may first change the gateway's data or make a player of its
// own. It then calls start(), sends commands through run() or runWithChooser(), and compares the
// reply with what `opened` has collected. Nothing is opened for real: the targets and the tab
// switch only append a line to that list.
class HomeAssistant : public ::testing::Test {
 protected:
  // The order matters: preferences go to the temporary folder and the gateway gets its routes and
  // data before the services are made and sign in. A failed ASSERT here skips the test body but
  // still runs TearDown, so `home` and `player` may be null there.
  void SetUp() override {
    MavuPreferences::useFileForTesting(dir.filePath(QStringLiteral("prefs.ini")));
    mavu::test::useNullMediaOutputs(gateway.caPem());
    registerAllRoutes(gateway);
    seedAllDemoData(gateway);
    seedAssistantDemoData(gateway);
    services = MavuServices::make(mavuTestClientOptions(gateway, {}, &store));
    MavuSessionOperations session(services->api());
    ASSERT_FALSE(mavuWait(session.signIn(QStringLiteral("demo"), QStringLiteral("mavu-demo"))));
    ASSERT_FALSE(tone().isEmpty()) << "sox could not make a tone";
    window.resize(900, 700);
    root = new QWidget;
    stack = new MavuPageStack(root, &window);
    stack->resize(window.size());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  // The assistant goes before the player because it reaches the player through a callback that
  // returns `player.get()`. Both checks are needed: SetUp may have stopped early, and some tests
  // dispose of the assistant themselves and leave the pointer null.
  void TearDown() override {
    if (home) home->dispose();
    home.reset();
    if (player) player->dispose();
    player.reset();
  }

  // The player over the gateway's catalogue; `playable` false: no track can
  // be opened, so a start fails in the player's error text only.
  void makePlayer(bool playable = true) {
    MavuMusicPlayerOptions options;
    options.library.folder = dir.filePath(QStringLiteral("music"));
    // A constant 0 in place of chance gives the same pick on each run, so a test can rely on where
    // playback starts.
    options.random = [](int) { return 0; };
    // Not playable: every track's file is noise that no decoder opens.
    const QString noise = dir.filePath(QStringLiteral("noise.mp3"));
    // The file is written whether or not `playable` is set. `file` closes and flushes when
    // makePlayer returns, which is before a test can start a track that needs these bytes.
    QFile file(noise);
    if (file.open(QIODevice::WriteOnly)) file.write(QByteArray(4096, 'x'));
    // The track asked for is ignored: each one gets the same file. Tests therefore tell tracks
    // apart by catalogue fields such as id, title and artist, not by sound. The captures are
    // copies because the player keeps this callback after `noise` has gone out of scope.
    options.cachedFile = [playable, noise](QString) { return fileOf(playable ? tone() : noise); };
    player = std::make_unique<MavuMusicPlayer>(services->api(),
                                               std::make_unique<MavuMusicMediaBackend>(), options);
    mavuWait(player->library().load());
  }

  // Each target writes one line of the form kind:name:id, for example "video:Ирина Белова:1031".
  // The id is included so that two people with the same first name can't be confused. The lambdas
  // hold `this`, so they must not be used after the fixture is gone.
  MavuAssistantTargets recordingTargets() {
    MavuAssistantTargets targets;
    targets.openChat = [this](QString name, QString id) { opened << "chat:" + name + ":" + id; };
    targets.call = [this](QString name, QString id, bool video) {
      opened << (video ? "video:" : "call:") + name + ":" + id;
    };
    targets.searchCinema = [this](QString query) { opened << "cinema:" + query; };
    targets.openSettings = [this] { opened << QStringLiteral("settings"); };
    targets.openInbox = [this] { opened << QStringLiteral("inbox"); };
    targets.startTour = [this] { opened << QStringLiteral("tour"); };
    targets.musicSection = [this](MavuMusicSection section) {
      opened << (section == MavuMusicSection::playlists ? QStringLiteral("music:playlists")
                                                        : QStringLiteral("music:offline"));
    };
    return targets;
  }

  // Without an argument the recording targets are used. A MavuAssistantTargets{} passed in is
  // taken as it is, with no target set, which is how a test describes features that are absent;
  // the optional keeps these two cases apart. A player is made only if the test has not made one,
  // so a special player must exist before this call.
  void start(std::optional<MavuAssistantTargets> targets = std::nullopt) {
    if (!player) makePlayer();
    MavuHomeAssistant::Setup setup;
    setup.services = services.get();
    setup.pages = stack;
    // Tab switches go into the same list as the targets, so their order is checked too: the
    // playlists command must give "tab:4" first and "music:playlists" second.
    setup.selectTab = [this](int tab) { opened << QStringLiteral("tab:%1").arg(tab); };
    setup.anchor = &window;
    setup.targets = targets ? *targets : recordingTargets();
    // The player is handed over as a callback, not a pointer, so each use sees the current value
    // of `player`, including null after a reset.
    setup.player = [this] { return player.get(); };
    // The assistant and the fixture share one clock object, so advancing it in a test moves the
    // assistant's time without any real waiting.
    setup.assistant.clock = clock;
    setup.assistant.listener = [] { return std::make_unique<QuietListener>(); };
    setup.lifecycle = &lifecycle;
    home = std::make_unique<MavuHomeAssistant>(std::move(setup));
    home->initialize();
  }

  // Calls execute() directly, past the panel and its reading of typed text, and waits until the
  // task ends. An exception from the command comes out of the wait, which the EXPECT_THROW checks
  // rely on. Nobody answers a chooser here, so a command that opens one belongs in
  // runWithChooser(), or this wait gets no answer.
  MavuAssistantReply run(
      A action, const QString& argument = {},
      MavuAssistant::IsCurrent isCurrent = [] { return true; }) {
    return mavuWait(home->execute({action, argument}, std::move(isCurrent)));
  }

  // Runs a command that shows a chooser; `pick` gets the chooser and acts on it.
  MavuAssistantReply runWithChooser(
      A action, const QString& argument, const std::function<void(MavuAssistantChooser&)>& pick,
      MavuAssistant::IsCurrent isCurrent = [] { return true; }) {
    bool picked = false;
    // The connection must exist before run(), because run() returns only after the chooser has
    // been answered.
    QMetaObject::Connection once = QObject::connect(
        home.get(), &MavuHomeAssistant::chooserOpened, [&](MavuBottomSheet* sheet) {
          // The zero timer lets the code that emitted the signal finish before `pick` clicks or
          // types. With the sheet as context object, the call is dropped if the sheet is destroyed
          // first.
          QTimer::singleShot(0, sheet, [&, sheet] {
            picked = true;
            pick(*static_cast<MavuAssistantChooser*>(sheet->content()));
          });
        });
    MavuAssistantReply reply = run(action, argument, std::move(isCurrent));
    // The connected lambda refers to this function's locals. If it stayed connected, the next
    // chooser in the same test would write to a stack frame that no longer exists.
    QObject::disconnect(once);
    EXPECT_TRUE(picked) << "no chooser was shown";
    return reply;
  }

  // Gives each row as "title/subtitle", in the order shown, so one list comparison covers names,
  // logins or artists, and order. A later test splits the artist off again at the slash.
  static QStringList titles(const MavuAssistantChooser& chooser) {
    QStringList out;
    for (MavuAssistantRow* row : chooser.rows()) out << row->title() + "/" + row->subtitle();
    return out;
  }

  // The array is stored whole under the key 1001, so a test passes all the records it needs in one
  // call. It has to happen before the command whose lookup should see them.
  void addContacts(const QString& state, QJsonArray records) {
    gateway.state(state).insert(QStringLiteral("1001"), records);
  }

  // Members are destroyed in reverse order: the assistant and the player go before the window, the
  // services and the gateway they work with, and the temporary folder goes last, when nothing uses
  // its files any more.
  QTemporaryDir dir;
  MavuMemorySecureStore store;
  MavuTestGateway gateway;
  std::shared_ptr<MavuServices> services;
  QWidget window;
  QWidget* root = nullptr;
  MavuPageStack* stack = nullptr;
  // Reports no state until a test does: the window counts as in front.
  MavuAppLifecycle lifecycle;
  std::shared_ptr<SteppedClock> clock = std::make_shared<SteppedClock>();
  std::unique_ptr<MavuMusicPlayer> player;
  std::unique_ptr<MavuHomeAssistant> home;
  QStringList opened;
};

// The cases run in order on one assistant whose player has never started a track. That is why
// resume, restartTrack and nowPlaying ask for a track first, while pause is confirmed even in
// silence. A case that starts playback, put ahead of them, would change their answers.
TEST_F(HomeAssistant, EachActionAnswersWithItsTextAndKeyAndOpensItsTarget) {
  start();
  struct Case {
    A action;
    QString argument;
    QString text;
    QString key;  // empty: none
    QStringList opened;
  } cases[] = {
      {A::greeting, {}, "Привет! Я Маву. Слушаю тебя.", "wake", {}},
      {A::thanks, {}, "Пожалуйста! Если что, я рядом.", "thanks", {}},
      {A::cancel, {}, "Хорошо, отменяю.", "cancel", {}},
      {A::companion, {}, "Слушаю тебя.", "ready", {}},
      {A::phoneTorch, {}, "Эта команда доступна на телефоне Android.", {}, {}},
      {A::openTab, "2", "Раздел открыт.", "done", {"tab:2"}},
      {A::openSettings, {}, "Открыла настройки.", "done", {"settings"}},
      {A::notifications, {}, "Открыла уведомления.", "done", {"inbox"}},
      {A::tour, {}, "Открыла обучение.", {}, {"tour"}},
      {A::playlists, {}, "Открыла музыку.", "done", {"tab:4", "music:playlists"}},
      {A::downloads, {}, "Открыла музыку.", "done", {"tab:4", "music:offline"}},
      {A::searchCinema, "матрица", "Открыла поиск кино.", "done", {"cinema:матрица"}},
      {A::back, {}, "Мы уже на главном экране.", {}, {}},
      {A::pause, {}, "Пауза.", "done", {}},
      {A::resume, {}, "Сначала выбери трек.", {}, {}},
      {A::nextTrack, {}, "Дальше в очереди ничего нет.", {}, {}},
      {A::previousTrack, {}, "Это первый трек в очереди.", {}, {}},
      {A::restartTrack, {}, "Сначала выбери трек.", {}, {}},
      {A::nowPlaying, {}, "Сначала выбери трек.", {}, {}},
      // The studios and the AI chat are not in this build.
      {A::createPhoto, "кот", "Эта функция пока недоступна в приложении.", "missing", {}},
      {A::analyzePhoto, {}, "Эта функция пока недоступна в приложении.", "missing", {}},
      {A::createMusic, "песня", "Эта функция пока недоступна в приложении.", "missing", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(mavuAssistantActionName(c.action).toStdString());
    opened.clear();
    const MavuAssistantReply reply = run(c.action, c.argument);
    EXPECT_EQ(reply.text, c.text);
    EXPECT_EQ(reply.clip.value_or(QString()), c.key);
    EXPECT_EQ(opened, c.opened);
    EXPECT_TRUE(reply.suggestions.isEmpty());
    EXPECT_FALSE(reply.question.has_value());
  }
  // A tab outside 0..5 or not a number is a failure, not a reply.
  EXPECT_THROW(run(A::openTab, QStringLiteral("6")), std::invalid_argument);
  EXPECT_THROW(run(A::openTab, QStringLiteral("музыка")), std::invalid_argument);
  // A stale request changes nothing.
  opened.clear();
  // The argument "1" is a valid tab, so the only reason for the refusal is the isCurrent callback,
  // which returns false from the start.
  EXPECT_EQ(run(A::openTab, QStringLiteral("1"), [] { return false; }).text,
            "Команда остановлена.");
  EXPECT_TRUE(opened.isEmpty());
}

TEST_F(HomeAssistant, InTheBackgroundOnlyTheForegroundActionsAreRefused) {
  start();
  EXPECT_TRUE(home->assistant()->foreground());
  lifecycle.report(MavuLifecycleState::paused);
  EXPECT_FALSE(home->assistant()->foreground());
  for (A action : {A::openChat, A::openTab, A::searchCinema, A::searchMusic, A::back}) {
    // The same argument serves all five actions. For openTab it is a valid tab number, so the
    // answer comes from the background state and not from a bad argument, which would have thrown.
    EXPECT_EQ(run(action, QStringLiteral("1")).text,
              "Для этой команды открой Mavu через уведомление. Я рядом.");
  }
  EXPECT_TRUE(opened.isEmpty());
  EXPECT_EQ(run(A::pause).text, "Пауза.");
  EXPECT_EQ(run(A::setVolume, QStringLiteral("40")).text, "Громкость 40%.");
  lifecycle.report(MavuLifecycleState::resumed);
  EXPECT_TRUE(home->assistant()->foreground());
}

TEST_F(HomeAssistant, OneExactMatchOpensAtOnceAndTwoShowTheChooser) {
  start();
  // "Ивану" is Иван Петров, the one friend of that name.
  MavuAssistantReply reply = run(A::openChat, QStringLiteral("Ивану"));
  EXPECT_EQ(reply.text, "Открыла переписку с контактом «Иван Петров».");
  EXPECT_EQ(reply.clip, QStringLiteral("done"));
  EXPECT_EQ(opened, QStringList{"chat:Иван Петров:1003"});

  // Two Ирины: the friend and the one only in contacts; Down and Enter take
  // the second.
  opened.clear();
  QStringList rows;
  reply = runWithChooser(A::videoCall, QStringLiteral("Ирине"), [&](MavuAssistantChooser& c) {
    rows = titles(c);
    // Down moves the focus from the first row to the second, so Return must go to whichever widget
    // has the focus now. Sent to the first row again, it would choose Ирина Соколова.
    QTest::keyClick(c.rows().first(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  });
  // The friend stands before the person known only from contacts. The keys above choose by
  // position, so a change of order would call someone else.
  EXPECT_EQ(rows, (QStringList{"Ирина Соколова/irina", "Ирина Белова/irina_b"}));
  EXPECT_EQ(reply.text, "Видеозвонок контакту «Ирина Белова».");
  EXPECT_EQ(opened, QStringList{"video:Ирина Белова:1031"});

  // Escape chooses nobody.
  opened.clear();
  reply = runWithChooser(A::audioCall, QStringLiteral("Ирине"), [](MavuAssistantChooser& c) {
    QTest::keyClick(c.rows().first(), Qt::Key_Escape);
  });
  EXPECT_EQ(reply.text, "Контакт не выбран.");
  EXPECT_TRUE(opened.isEmpty());
}

TEST_F(HomeAssistant, AnApproximateMatchAsksEvenForOnePersonAndAStemIsLookedUp) {
  start();
  // One misheard letter: only the approximate pass finds Мария.
  QStringList rows;
  MavuAssistantReply reply =
      runWithChooser(A::openChat, QStringLiteral("Марея"), [&](MavuAssistantChooser& c) {
        rows = titles(c);
        c.rows().first()->click();
      });
  EXPECT_EQ(rows, QStringList{"Мария Козлова/maria"});
  EXPECT_EQ(opened, QStringList{"chat:Мария Козлова:1004"});

  // "Ольге": the contacts are also asked for the stem "Ольг"; "Ию" has a
  // stem of one letter, which is not asked for.
  gateway.clearCalls();
  run(A::openChat, QStringLiteral("Ольге"));
  QStringList filters;
  for (const MavuGatewayCall& call : gateway.callsTo(QStringLiteral("chat/contacts")))
    filters << call.query.value(QLatin1String("query")).toString();
  EXPECT_TRUE(filters.contains(QStringLiteral("Ольге")));
  EXPECT_TRUE(filters.contains(QStringLiteral("Ольг")));
  gateway.clearCalls();
  run(A::openChat, QStringLiteral("Ию"));
  filters.clear();
  for (const MavuGatewayCall& call : gateway.callsTo(QStringLiteral("chat/contacts")))
    filters << call.query.value(QLatin1String("query")).toString();
  EXPECT_FALSE(filters.contains(QStringLiteral("И")));

  // Nobody: the clarification with the name.
  reply = run(A::openChat, QStringLiteral("Зинаиде"));
  EXPECT_EQ(reply.text, "Контакт «Зинаиде» не найден. Назови полное имя или логин.");
  // The question carries the action that still lacks a person, here openChat, so the reply also
  // says what the name was wanted for.
  EXPECT_EQ(reply.question, A::openChat);
}

TEST_F(HomeAssistant, ContactsShowTheirDisplayNameAndBadIdsAreLeftOut) {
  // "name" comes before the full name; bad ids never reach the chooser.
  addContacts(
      QStringLiteral("friend_records"),
      QJsonArray{QJsonObject{{"user_id", 1012},
                             {"name", "Лерочка"},
                             {"user_fullname", "Валерия Ирина Смирнова"},
                             {"user_name", "lera"}},
                 QJsonObject{{"user_id", 0}, {"user_fullname", "Ирина Нулева"}},
                 QJsonObject{{"user_id", "100000000000"}, {"user_fullname", "Ирина Длинная"}},
                 QJsonObject{{"user_id", "ира"}, {"user_fullname", "Ирина Текстовая"}}});
  start();
  // The login finds the person, yet the reply uses "name": «Лерочка», not «Валерия Ирина
  // Смирнова».
  EXPECT_EQ(run(A::openChat, QStringLiteral("lera")).text,
            "Открыла переписку с контактом «Лерочка».");
  EXPECT_EQ(opened, QStringList{"chat:Лерочка:1012"});
  QStringList rows;
  runWithChooser(A::openChat, QStringLiteral("Ирине"), [&](MavuAssistantChooser& c) {
    rows = titles(c);
    QTest::keyClick(c.rows().first(), Qt::Key_Escape);
  });
  // The three bad records fit the name Ирина as well as a good one does, so only the id can keep
  // them out: 0, a twelve-digit text, and a text that is no number. An empty list would pass this
  // loop, but runWithChooser() has already required that a chooser was shown.
  for (const QString& row : rows) {
    EXPECT_FALSE(row.contains("Нулева") || row.contains("Длинная") || row.contains("Текстовая"))
        << row.toStdString();
  }
}

TEST_F(HomeAssistant, LookupsStartTogetherAndFailingOrOvertakenOnesChangeNothing) {
  start();
  // Every lookup has been asked for while the friends' answer is held.
  auto gate = std::make_shared<MavuGatewayGate>();
  gateway.setFault(QStringLiteral("mavu/friends"), MavuGatewayFault::held(gate));
  bool current = true;
  auto running = home->execute({A::openChat, QStringLiteral("Ивану")}, [&] { return current; });
  // Two contact requests are expected, one for "Ивану" and one for its stem "Иван". If the lookups
  // ran one after another, with the held friends' request first, this count would stay at zero and
  // the wait would time out.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return gateway.callsTo(QStringLiteral("chat/contacts")).size() == 2; }, kWait));
  EXPECT_EQ(gateway.callsTo(QStringLiteral("mavu/friends")).size(), 1);
  // A newer request overtakes it: the answer opens nothing.
  current = false;
  // The flag has already dropped when the gate opens, so the friends' answer arrives for a request
  // that is stale by then, even though it contains a match.
  gate->release();
  EXPECT_EQ(mavuWait(std::move(running)).text, "Команда остановлена.");
  EXPECT_TRUE(opened.isEmpty());
  gateway.clearFaults();

  // Friends fail: the contacts still find him.
  gateway.setFault(QStringLiteral("mavu/friends"), MavuGatewayFault::httpStatus(500));
  EXPECT_EQ(run(A::audioCall, QStringLiteral("Ивану")).text, "Звонок контакту «Иван Петров».");
  // Everything fails: nobody is found.
  gateway.setFault(QStringLiteral("chat/contacts"), MavuGatewayFault::httpStatus(500));
  // The fault on the friends' route is still set from the step above, so both sources now fail.
  // The reply is the same as for an unknown name; no exception reaches the caller.
  EXPECT_EQ(run(A::audioCall, QStringLiteral("Ивану")).text,
            "Контакт «Ивану» не найден. Назови полное имя или логин.");
}

TEST_F(HomeAssistant, APronounStandsForTheLastContactFor45Seconds) {
  start();
  run(A::openChat, QStringLiteral("Ивану"));
  // Both sides of the limit are covered: 44 s is just inside it, and the later 46 s step is just
  // past it. Counted from the first opening, that second check happens at 90 s.
  clock->advance(44s);
  opened.clear();
  gateway.clearCalls();
  EXPECT_EQ(run(A::audioCall, QStringLiteral("ему")).text, "Звонок контакту «Иван Петров».");
  EXPECT_EQ(opened, QStringList{"call:Иван Петров:1003"});
  EXPECT_TRUE(gateway.callsTo(QStringLiteral("mavu/friends")).isEmpty()) << "no lookup";
  // The call opened the contact again: 46 s after that it has lapsed.
  clock->advance(46s);
  opened.clear();
  const MavuAssistantReply reply = run(A::videoCall, QStringLiteral("ему"));
  EXPECT_EQ(reply.question, A::videoCall);
  EXPECT_TRUE(opened.isEmpty());
  // Cancel forgets at once.
  run(A::openChat, QStringLiteral("Ивану"));
  run(A::cancel);
  EXPECT_EQ(run(A::openChat, QStringLiteral("ей")).question, A::openChat);
}

TEST_F(HomeAssistant, VolumeStepsAreClampedAndMuteFollowsItsArgument) {
  start();
  // libmpv reports a set volume a moment later.
  const auto observed = [this](double volume) {
    // Volumes are floating-point numbers, so they are compared within 0.01 and not for equality.
    return QTest::qWaitFor([&] { return qAbs(player->mediaPlayer().volume() - volume) < 0.01; },
                           kWait);
  };
  // Waits until the player reports the volume, so the next command starts from a known level. The
  // ASSERT inside leaves only this lambda; the test itself goes on with the failure recorded.
  const auto at = [&](double volume) {
    mavuWait(player->setVolume(volume));
    ASSERT_TRUE(observed(volume));
  };
  at(95);
  EXPECT_EQ(run(A::volumeUp).text, "Громкость 100%.");
  EXPECT_TRUE(observed(100));
  // Only the spoken text is rounded: 37.6 is announced as 38%, but the player is set to 37.6.
  EXPECT_EQ(run(A::setVolume, QStringLiteral("37.6")).text, "Громкость 38%.");
  EXPECT_TRUE(observed(37.6));
  at(5);
  // 5 - 20 would be -15, so the result is held at 0, and the reply names the level reached, not
  // the step asked for.
  EXPECT_EQ(run(A::volumeDown, QStringLiteral("20")).text, "Громкость 0%.");
  EXPECT_TRUE(observed(0));
  at(50);
  // A step that can't be read falls back to 10, so 50 becomes 40. setVolume is stricter: an
  // unreadable level throws, as the end of this test checks.
  EXPECT_EQ(run(A::volumeDown, QStringLiteral("много")).text, "Громкость 40%.");
  ASSERT_TRUE(observed(40));
  // "on" while sound plays changes nothing; "off" mutes, also before the
  // player has reported the new volume.
  EXPECT_EQ(run(A::mute, QStringLiteral("on")).text, "Звук включён.");
  EXPECT_EQ(player->mediaPlayer().volume(), 40);
  EXPECT_EQ(run(A::mute, QStringLiteral("off")).text, "Звук выключен.");
  ASSERT_TRUE(observed(0));
  // A second "off" must not store the current 0 as the level to return to. The mute without an
  // argument that follows toggles the sound back on and has to restore 40, the volume from before
  // the first "off".
  EXPECT_EQ(run(A::mute, QStringLiteral("off")).text, "Звук выключен.");
  EXPECT_EQ(run(A::mute).text, "Звук включён.");
  EXPECT_TRUE(observed(40));
  // Qt's number parsing accepts "nan" and "inf" as doubles, so a successful parse is not enough;
  // the level must also be finite.
  for (const char* bad : {"громко", "nan", "inf"}) {
    EXPECT_THROW(run(A::setVolume, QString::fromLatin1(bad)), std::invalid_argument) << bad;
  }
}

TEST_F(HomeAssistant, WaveAndResumeSucceedOnlyWhenThePlayerThenPlays) {
  makePlayer(false);
  start();
  // No track can be opened: the player only sets its error text.
  MavuAssistantReply reply = run(A::wave);
  EXPECT_EQ(reply.text, "Не удалось запустить трек.");
  EXPECT_EQ(reply.clip, QStringLiteral("missing"));
  // The player's flag may show the failed open for a moment.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !player->playing(); }, kWait));
  // Same order as in TearDown: the assistant is gone before its player. With both pointers null,
  // the second half starts with a fresh pair.
  home->dispose();
  home.reset();
  player->dispose();
  player.reset();

  makePlayer(true);
  start();
  reply = run(A::wave);
  EXPECT_EQ(reply.text, "Включила музыку.");
  EXPECT_FALSE(reply.clip.has_value());
  EXPECT_TRUE(player->playing());
  EXPECT_EQ(run(A::resume).text, "Музыка уже играет.");
  EXPECT_EQ(run(A::pause).text, "Пауза.");
  // The pause reaches the player's flag a little later. A resume sent before that could still find
  // it playing and answer "Музыка уже играет.".
  ASSERT_TRUE(QTest::qWaitFor([&] { return !player->playing(); }, kWait));
  EXPECT_EQ(run(A::resume).text, "Продолжаю воспроизведение.");
  EXPECT_TRUE(player->playing());
  const QString title = player->currentTitle();
  const QString artist = player->current()->value("artist").toString();
  EXPECT_EQ(run(A::nowPlaying).text,
            QStringLiteral("Текущий трек — %1. Исполнитель — %2.").arg(title, artist));
  EXPECT_EQ(run(A::restartTrack).text, "Трек с начала.");
}

TEST_F(HomeAssistant, NextAndPreviousTrackMoveThroughTheQueue) {
  start();
  ASSERT_EQ(run(A::wave).text, "Включила музыку.");
  // The id goes through a variant so that a number and a text both give a usable string. Reading a
  // JSON number directly as a string gives an empty one, and the comparisons below would then mean
  // nothing.
  const QString first = player->current()->value("id").toVariant().toString();
  EXPECT_EQ(run(A::previousTrack).text, "Это первый трек в очереди.");
  MavuAssistantReply reply = run(A::nextTrack);
  EXPECT_EQ(reply.text, "Следующий трек.");
  EXPECT_FALSE(reply.clip.has_value());
  const QString second = player->current()->value("id").toVariant().toString();
  EXPECT_NE(second, first);
  reply = run(A::previousTrack);
  EXPECT_EQ(reply.text, "Предыдущий трек.");
  EXPECT_FALSE(reply.clip.has_value());
  EXPECT_EQ(player->current()->value("id").toVariant().toString(), first);
}

TEST_F(HomeAssistant, ATitleOfTwoArtistsAsksWhichAndSearchAlwaysAsks) {
  start();
  QStringList rows;
  MavuAssistantReply reply =
      runWithChooser(A::play, QStringLiteral("белые ночи"), [&](MavuAssistantChooser& c) {
        rows = titles(c);
        c.rows().last()->click();
      });
  ASSERT_EQ(rows.size(), 2);
  EXPECT_TRUE(rows.contains("Белые ночи/Ирина Соколова"));
  // Takes everything after the first slash, so an artist whose name contains a slash would stay
  // whole. Both rows have the same title, which leaves the artist as the proof that the clicked
  // one plays.
  const QString chosenArtist = rows.last().section('/', 1);
  EXPECT_EQ(reply.text, "Играет " + player->currentTitle() + ".");
  EXPECT_EQ(player->current()->value("artist").toString(), chosenArtist);

  // The search asks even for one title; closing it plays nothing new.
  reply =
      runWithChooser(A::searchMusic, QStringLiteral("утренний джаз"), [](MavuAssistantChooser& c) {
        EXPECT_EQ(c.rows().size(), 1);
        QTest::keyClick(c.rows().first(), Qt::Key_Escape);
      });
  EXPECT_EQ(reply.text, "Поиск закрыт.");
  EXPECT_EQ(run(A::play, QStringLiteral("песня которой нет")).text,
            "В каталоге нет «песня которой нет». Какую ещё песню поискать?");
}

// A typed command whose chooser opens before the submit returns (the catalogue
// is loaded, nothing is waited for): the keyboard is the chooser's.
TEST_F(HomeAssistant, AChooserOpenedAtOnceByATypedCommandHasTheKeyboard) {
  start();
  // Loads the catalogue beforehand, so the typed command has nothing to wait for and its chooser
  // can open while the key press is still being handled.
  mavuWait(player->refresh());
  ASSERT_FALSE(player->tracks().isEmpty());
  home->showPanel();
  auto* field = home->panelSheet()->findChild<MavuTextField*>(QStringLiteral("assistantCommand"));
  ASSERT_TRUE(field);
  QPointer<MavuBottomSheet> chooser;
  QObject::connect(home.get(), &MavuHomeAssistant::chooserOpened,
                   [&](MavuBottomSheet* opened) { chooser = opened; });
  field->setText(QStringLiteral("включи белые ночи"));
  QTest::keyClick(field->lineEdit(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !chooser.isNull(); }, kWait));
  const QList<MavuAssistantRow*> rows =
      static_cast<MavuAssistantChooser*>(chooser->content())->rows();
  ASSERT_EQ(rows.size(), 2);
  // The check asks the window which widget holds its focus, and the keys below go to that same
  // widget. If the panel's field had kept the focus, Down would not reach the rows.
  EXPECT_EQ(window.focusWidget(), rows.first());
  // Down and Enter, where the keyboard is, play the second.
  const QString artist = rows.last()->subtitle();
  QTest::keyClick(window.focusWidget(), Qt::Key_Down);
  ASSERT_EQ(window.focusWidget(), rows.last());
  QTest::keyClick(window.focusWidget(), Qt::Key_Return);
  // A typed command gives the test no task to wait for, so its end is recognised by the
  // assistant's message.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return home->assistant()->message().value_or(QString()).startsWith("Играет "); },
      kWait));
  EXPECT_EQ(player->current()->value("artist").toString(), artist);
}

TEST_F(HomeAssistant, AChooserGoesAwayOnceItsRequestIsNoLongerCurrent) {
  start();
  bool current = true;
  QPointer<MavuBottomSheet> shown;
  const MavuAssistantReply reply = runWithChooser(
      A::openChat, QStringLiteral("Ирине"),
      [&](MavuAssistantChooser& c) {
        shown = qobject_cast<MavuBottomSheet*>(c.parentWidget()->parentWidget());
        // No row is clicked and no key is pressed. The open chooser has to notice the changed flag
        // by itself, or the request would never finish. It then ends with the same reply as
        // Escape.
        current = false;
      },
      [&] { return current; });
  EXPECT_EQ(reply.text, "Контакт не выбран.");
  EXPECT_TRUE(opened.isEmpty());
  // A sheet that is closed but still exists and one already deleted both count as gone.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !shown || !shown->isOpen(); }, kWait));
}

TEST_F(HomeAssistant, AbsentTargetsSayTheFeatureIsMissingAndRememberNothing) {
  start(MavuAssistantTargets{});
  for (A action : {A::openChat, A::audioCall, A::openSettings, A::notifications, A::tour,
                   A::searchCinema, A::playlists}) {
    const MavuAssistantReply reply = run(action, QStringLiteral("Ивану"));
    EXPECT_EQ(reply.text, "Эта функция пока недоступна в приложении.")
        << mavuAssistantActionName(action).toStdString();
    EXPECT_EQ(reply.clip, QStringLiteral("missing"));
  }
  // openChat ran above with a name that can be found, yet the pronoun still leads to a question: a
  // contact is remembered only when something was really opened for them.
  EXPECT_EQ(run(A::openChat, QStringLiteral("ему")).question, A::openChat);
}

TEST_F(HomeAssistant, SignOutMidLookupOrWithAChooserOpenEndsTheRequest) {
  start();
  auto gate = std::make_shared<MavuGatewayGate>();
  gateway.setFault(QStringLiteral("mavu/friends"), MavuGatewayFault::held(gate));
  // This request calls itself current throughout, so only the disposal below can stop it.
  auto running = home->execute({A::openChat, QStringLiteral("Ивану")}, [] { return true; });
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !gateway.callsTo(QStringLiteral("mavu/friends")).isEmpty(); }, kWait));
  // The assistant is destroyed while its task is suspended on the held answer. The task outlives
  // it and, once the gate opens, must finish without opening anything.
  home->dispose();
  home.reset();
  gate->release();
  EXPECT_EQ(mavuWait(std::move(running)).text, "Команда остановлена.");
  EXPECT_TRUE(opened.isEmpty());
  gateway.clearFaults();

  start();
  QPointer<MavuBottomSheet> sheet;
  QObject::connect(home.get(), &MavuHomeAssistant::chooserOpened,
                   [&](MavuBottomSheet* opened) { sheet = opened; });
  auto choosing = home->execute({A::openChat, QStringLiteral("Ирине")}, [] { return true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.isNull(); }, kWait));
  home->dispose();
  home.reset();
  // Disposal counts as closing the chooser, so the reply differs from the one given when the
  // lookup itself was cut short.
  EXPECT_EQ(mavuWait(std::move(choosing)).text, "Контакт не выбран.");
  EXPECT_TRUE(opened.isEmpty());
}

TEST_F(HomeAssistant, ThePanelSendsTypedCommandsAndClosesForAChooser) {
  start();
  home->showPanel();
  ASSERT_TRUE(home->panelOpen());
  MavuBottomSheet* sheet = home->panelSheet();
  EXPECT_LE(sheet->panel()->width(), 580);
  auto* field = sheet->findChild<MavuTextField*>(QStringLiteral("assistantCommand"));
  ASSERT_TRUE(field);
  EXPECT_EQ(field->lineEdit()->maxLength(), 1500);
  // Blank sends nothing.
  field->setText(QStringLiteral("   "));
  QTest::keyClick(field->lineEdit(), Qt::Key_Return);
  // The text stays in the field, unlike a command that was sent, which empties it at once.
  EXPECT_EQ(field->text(), "   ");
  // "напиши Ирине": the panel goes, the chooser comes.
  QPointer<MavuBottomSheet> chooser;
  QObject::connect(home.get(), &MavuHomeAssistant::chooserOpened,
                   [&](MavuBottomSheet* opened) { chooser = opened; });
  field->setText(QStringLiteral("напиши Ирине"));
  QTest::keyClick(field->lineEdit(), Qt::Key_Return);
  EXPECT_TRUE(field->text().isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !chooser.isNull(); }, kWait))
      << home->assistant()->message().value_or("-").toStdString()
      << " busy=" << home->assistant()->busy() << " avail=" << home->assistant()->isAvailable()
      << " fg=" << home->assistant()->foreground() << " calls=" << gateway.calls().size();
  // By the time the chooser is announced the panel has already closed, so the two are not open
  // together.
  EXPECT_FALSE(home->panelOpen());
  static_cast<MavuAssistantChooser*>(chooser->content())->rows().first()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, kWait));
  EXPECT_EQ(opened, QStringList{"chat:Ирина Соколова:1030"});
  // The target opens before the command's reply becomes the assistant's message, so the message
  // needs a wait of its own.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return home->assistant()->message() ==
               QStringLiteral("Открыла переписку с контактом «Ирина Соколова».");
      },
      kWait));
  // After a typed command Escape still closes the panel.
  home->showPanel();
  ASSERT_TRUE(home->panelOpen());
  // The field is looked up again because the panel was closed in between, and the old pointer may
  // belong to a sheet that no longer exists.
  field = home->panelSheet()->findChild<MavuTextField*>(QStringLiteral("assistantCommand"));
  field->setText(QStringLiteral("как дела"));
  QTest::keyClick(field->lineEdit(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !home->assistant()->busy(); }, kWait));
  QWidget* focused = home->panelSheet()->focusWidget();
  ASSERT_TRUE(focused);
  EXPECT_NE(focused, field->lineEdit());
  // Escape goes to the widget that took over the focus from the field. The panel has to close from
  // there too, not only while the field is being edited.
  QTest::keyClick(focused, Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !home->panelOpen(); }, kWait));
}
