// The other side for suites and the demo run: signs in as a second account,
// answers every call with the test picture and tone, and keeps the direct
// channel of its conversation with one person open, acknowledging texts
// (and answering them with --echo; --hold-acks takes texts but never
// acknowledges them, for a suite that kills it first). It prints one line per event, so a
// suite can follow it and kill it in the middle of a call. With --watch-room
// it also hosts a room for that film and invites --invite into it.
//   mavu_call_peer --base-url https://127.0.0.1:8443 --ca ca.pem
//       --login ivan --password mavu-friend --direct-with 1001 --echo
//       --watch-room 501 --invite 1001
#include <QtCore/QCommandLineParser>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QTextStream>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtNetwork/QSslCertificate>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <cstdio>
#include <memory>

#include "base/mavu_launch.h"
#include "mavu_watch_room_host.h"
#include "screens/calls/mavu_call_screen_state.h"
#include "services/gateway/mavu_answer_readers.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/gateway/mavu_secure_random.h"
#include "services/gateway/mavu_secure_store.h"
#include "services/messenger/mavu_chat_operations.h"
#include "services/people/mavu_people_operations.h"
#include "services/realtime/mavu_chat_direct.h"
#include "services/realtime/mavu_rtc_media.h"
#include "services/session/mavu_session_operations.h"

namespace {

// Flushes after each line because stdout to a pipe is buffered in blocks: without the flush a
// reader would wait for lines already written, and a killed process would take them with it.
void say(const QString& line) {
  std::fputs(line.toUtf8().constData(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// GStreamer elements in place of camera, microphone and speaker. The is-live flag makes the two
// sources produce at real-time pace as a device would, and fakesink drops the received sound
// without waiting for the clock. Callers add localAddress themselves.
MavuRtcMediaSources testSources() {
  MavuRtcMediaSources sources;
  sources.audioSource = QStringLiteral("audiotestsrc is-live=true wave=sine freq=660 volume=0.4");
  sources.videoSource = QStringLiteral("videotestsrc is-live=true pattern=ball");
  sources.audioSink = QStringLiteral("fakesink sync=false");
  sources.width = 640;
  sources.height = 480;
  sources.frameRate = 15;
  return sources;
}

// The signed-in second account. start() signs in and sets two timers going: one polls for an
// incoming call, which checkCall() answers, the other sends the presence heartbeat. The direct
// channel and the film room are optional and open later in start(). One call is handled at a time,
// and _call being set is what marks it as running.
class Peer : public QObject {
 public:
  Peer(std::unique_ptr<MavuApi> api, std::optional<QString> directWith, bool echo, bool holdAcks,
       QString localAddress, qint64 watchMovie = 0, QString watchInvite = {})
      : _watchMovie(watchMovie),
        _watchInvite(std::move(watchInvite)),
        _api(std::move(api)),
        _directWith(std::move(directWith)),
        _echo(echo),
        _holdAcks(holdAcks),
        _localAddress(std::move(localAddress)) {
    // Once a second, so a call is normally picked up about a second after it appears. Both timers
    // are only set up here; start() runs them after the sign-in, since their requests need the
    // session.
    _ring.setInterval(1000);
    connect(&_ring, &QTimer::timeout, this,
            [this] { mavuLaunch(this, checkCall(), "call check"); });
    // Signed in, the peer beats as the program does, so friends see him online.
    _presence.setInterval(20000);
    connect(&_presence, &QTimer::timeout, this, [this] { beat(); });
  }

  // The strings are taken by value so that they live in the coroutine's frame across each
  // suspension. The steps run in order: a throw while the direct channel opens ends the start
  // before the room is made, and run() reports it.
  QCoro::Task<void> start(QString login, QString password) {
    MavuSessionOperations session(*_api);
    auto signing = session.signIn(login, password);
    const auto secondFactor = co_await std::move(signing);
    // Nobody is there to type a code, so this ends the start; run() turns the exception into a
    // "failed" line and exit code 1.
    if (secondFactor) throw std::runtime_error("the peer account asks for a second factor");
    // Set before openDirect(), which passes it on as the channel's own user id.
    _self = session.sessionUserId().value_or(QString());
    // Printed right after the sign-in: it does not tell that the direct channel or the room is up,
    // which have lines of their own.
    say(QStringLiteral("ready %1").arg(_self));
    _ring.start();
    // A QTimer first fires after a whole interval, so without this beat the peer would send no
    // heartbeat for its first 20 seconds.
    beat();
    _presence.start();
    if (_directWith) {
      auto opening = openDirect(*_directWith);
      co_await std::move(opening);
    }
    // Zero means no room. It is also what toLongLong() in main() gives for a missing or
    // non-numeric --watch-room.
    if (_watchMovie > 0) {
      MavuRtcMediaSources sources = testSources();
      sources.localAddress = _localAddress;
      _room = std::make_unique<MavuWatchRoomHost>(*_api, _watchMovie, _watchInvite, say, sources);
      auto hosting = _room->start();
      co_await std::move(hosting);
    }
  }

 private:
  void beat() { mavuLaunch(this, MavuPeopleOperations(*_api).presenceHeartbeat(), "presence"); }

  // One poll for an incoming call, answered at once. The timer ticks on while a request is under
  // way, so _checking keeps a request slower than a second from being joined by a second one, and
  // _call stops the polling for the length of a call.
  QCoro::Task<void> checkCall() {
    if (_call || _checking) co_return;
    _checking = true;
    // The peer may be destroyed while the request is awaited. After the wait no member is touched
    // until this pointer has been checked.
    QPointer<Peer> self(this);
    std::optional<MavuIncomingCall> pending;
    // A failed poll is only reported and the next tick tries again. If the exception left the
    // coroutine, _checking would stay true and no later call would be noticed.
    try {
      MavuPeopleOperations people(*_api);
      auto asking = people.pendingCall();
      pending = co_await std::move(asking);
    } catch (const std::exception& error) {
      say(QStringLiteral("call check failed %1").arg(QString::fromUtf8(error.what())));
    }
    if (!self) co_return;
    _checking = false;
    if (!pending || _call) co_return;
    const QString id = pending->callId;
    const bool video = pending->video;
    MavuRtcMediaSources sources = testSources();
    sources.localAddress = _localAddress;
    _call = new MavuCallScreenState(
        MavuPeopleOperations(*_api),
        {QStringLiteral("Собеседник"), std::nullopt, id, video, std::nullopt}, mavuCallTimings(),
        sources);
    say(QStringLiteral("call %1 answering").arg(id));
    // Connected before start() below so that no change is missed. The signal comes many times in a
    // call, so _reported limits "connected" to one line per call.
    connect(_call, &MavuCallScreenState::changed, this, [this, id] {
      if (!_call) return;
      if (_call->connected() && !_reported) {
        _reported = true;
        say(QStringLiteral("call %1 connected").arg(id));
      }
      if (_call->closed()) {
        say(QStringLiteral("call %1 closed %2").arg(id, _call->status()));
        // _call is cleared before dispose(): a change signalled during the disposal then returns
        // at the check above instead of reporting the end twice, and the next tick of the timer
        // can take a new call.
        QPointer<MavuCallScreenState> ended = std::exchange(_call, nullptr);
        _reported = false;
        if (ended) ended->dispose();
      }
    });
    _call->start();
  }

  // Finds the conversation with the user and joins its direct channel. Without a conversation it
  // prints "direct none" and returns normally, so start() still goes on to the room.
  QCoro::Task<void> openDirect(QString userId) {
    MavuChatOperations chat(*_api);
    auto asking = chat.conversationForUser(userId);
    const std::optional<MavuChatConversation> conversation = co_await std::move(asking);
    const QString id = conversation ? conversation->id : QString();
    if (id.isEmpty()) {
      say(QStringLiteral("direct none"));
      co_return;
    }
    MavuChatDirectCallbacks callbacks;
    callbacks.onText = [this, id](QString directId, QString text,
                                  QString from) -> QCoro::Task<bool> {
      // The arg() overload with several strings replaces all the markers in one pass, so a text
      // that itself contains "%2" is printed as it came.
      say(QStringLiteral("direct text %1 from %2: %3").arg(directId, from, text));
      // Put off to the event loop, so the reply goes out after this handler has returned or
      // suspended. It is queued ahead of the hold below, so --echo still answers together with
      // --hold-acks. With this as context the timer is dropped if the peer goes first.
      if (_echo) QTimer::singleShot(0, this, [this, id, text] { answer(id, text); });
      // The acknowledgement waits for this task's result, so keeping the task suspended withholds
      // it. A coroutine lambda does not copy its captures into its frame, and none of them is read
      // after the sleep.
      if (_holdAcks) {
        // Longer than any suite: the program is killed first.
        auto holding = QCoro::sleepFor(std::chrono::hours(1));
        co_await std::move(holding);
      }
      co_return true;
    };
    callbacks.onAck = [](QString directId) { say(QStringLiteral("direct ack %1").arg(directId)); };
    callbacks.onOpen = [] { say(QStringLiteral("direct open")); };
    callbacks.onHistoryChanged = [] {};
    callbacks.canPoll = [] { return true; };
    MavuChatDirectSetup setup;
    setup.selfUserId = _self;
    setup.recipientId = userId;
    setup.localAddress = _localAddress;
    _direct = std::make_unique<MavuChatDirect>(*_api, id, std::move(callbacks), setup);
    _direct->start();
    say(QStringLiteral("direct joining %1").arg(id));
  }

  // A reply over the channel, and its copy on the server as the queue posts it.
  void answer(const QString& conversation, const QString& text) {
    if (!_direct) return;
    // One id goes with both the text on the channel and the copy on the server, which ties the two
    // together as one message.
    const QString directId = secureRandomHexId();
    const QString reply = QStringLiteral("Получено: ") + text;
    _direct->send(directId, reply);
    mavuLaunch(this, postCopy(conversation, directId, reply), "direct copy");
  }
  // Prints the direct id next to the message id the server gave the copy, so a reader of the
  // output can match them.
  QCoro::Task<void> postCopy(QString conversation, QString directId, QString text) {
    auto posting = MavuChatDirect::sync(*_api, conversation, directId, text);
    const QString messageId = co_await std::move(posting);
    say(QStringLiteral("direct copy %1 %2").arg(directId, messageId));
  }

  qint64 _watchMovie = 0;
  QString _watchInvite;
  // Declared ahead of _direct and _room, which hold references to it: members are destroyed in
  // reverse order, so both go first.
  std::unique_ptr<MavuApi> _api;
  std::optional<QString> _directWith;
  bool _echo = false;
  bool _holdAcks = false;
  QString _localAddress;
  QString _self;
  QTimer _ring;
  QTimer _presence;
  bool _checking = false;
  bool _reported = false;
  // A QPointer does not own the call; it turns null by itself if the object is deleted elsewhere.
  // The call is ended through dispose() in checkCall().
  QPointer<MavuCallScreenState> _call;
  std::unique_ptr<MavuChatDirect> _direct;
  // Goes before the client it uses.
  std::unique_ptr<MavuWatchRoomHost> _room;
};

// Covers the start only: a failure there becomes one "failed" line and exit code 1. Errors of
// later polls are handled in checkCall().
QCoro::Task<void> run(Peer* peer, QString login, QString password) {
  try {
    auto starting = peer->start(login, password);
    co_await std::move(starting);
  } catch (const std::exception& error) {
    say(QStringLiteral("failed %1").arg(QString::fromUtf8(error.what())));
    QCoreApplication::exit(1);
  }
}

}  // namespace

// Reads the options, builds the client and hands it to a peer on this stack frame, which lives
// until the event loop ends. An unreadable CA file gives exit code 2, a failed start 1.
int main(int argc, char** argv) {
  // Has to come before QGuiApplication, whose constructor picks the platform plugin. A platform
  // already set in the environment is kept, for watching the peer on a real display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("The second account of a call or direct chat"));
  parser.addHelpOption();
  const QCommandLineOption baseUrl(QStringLiteral("base-url"), QStringLiteral("Gateway address"),
                                   QStringLiteral("url"));
  const QCommandLineOption ca(QStringLiteral("ca"), QStringLiteral("CA to trust (PEM)"),
                              QStringLiteral("file"));
  const QCommandLineOption login(QStringLiteral("login"), QStringLiteral("Account"),
                                 QStringLiteral("name"), QStringLiteral("ivan"));
  const QCommandLineOption password(QStringLiteral("password"), QStringLiteral("Password"),
                                    QStringLiteral("text"), QStringLiteral("mavu-friend"));
  const QCommandLineOption directWith(QStringLiteral("direct-with"),
                                      QStringLiteral("Keep the direct channel with this user id"),
                                      QStringLiteral("id"));
  const QCommandLineOption echo(QStringLiteral("echo"), QStringLiteral("Answer direct texts"));
  const QCommandLineOption holdAcks(QStringLiteral("hold-acks"),
                                    QStringLiteral("Take direct texts without acknowledging them"));
  const QCommandLineOption local(QStringLiteral("local-address"),
                                 QStringLiteral("The one address ICE may use"),
                                 QStringLiteral("ip"));
  const QCommandLineOption watchRoom(QStringLiteral("watch-room"),
                                     QStringLiteral("Host a room for this film"),
                                     QStringLiteral("movie id"));
  const QCommandLineOption invite(QStringLiteral("invite"),
                                  QStringLiteral("Invite this user id into the room"),
                                  QStringLiteral("id"));
  parser.addOptions(
      {baseUrl, ca, login, password, directWith, echo, holdAcks, local, watchRoom, invite});
  // Ends the process by itself on --help or an unknown option, so the code below sees only options
  // that parsed.
  parser.process(app);

  MavuApiOptions options;
  options.baseUrl = parser.value(baseUrl);
  if (parser.isSet(ca)) {
    QFile file(parser.value(ca));
    if (!file.open(QIODevice::ReadOnly)) {
      say(QStringLiteral("failed unreadable CA"));
      return 2;
    }
    options.extraCaCertificates = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
  }
  // The options carry a bare pointer to the store, so it is declared before the peer, which owns
  // the client, and is destroyed after it.
  auto store = std::make_unique<MavuMemorySecureStore>();
  options.secureStore = store.get();
  auto api = std::make_unique<MavuApi>(options);
  Peer peer(
      std::move(api),
      parser.isSet(directWith) ? std::optional<QString>(parser.value(directWith)) : std::nullopt,
      parser.isSet(echo), parser.isSet(holdAcks), parser.value(local),
      parser.value(watchRoom).toLongLong(), parser.value(invite));
  mavuLaunch(&peer, run(&peer, parser.value(login), parser.value(password)), "peer start");
  return app.exec();
}
