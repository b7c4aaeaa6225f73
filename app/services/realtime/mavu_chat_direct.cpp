/*
 * Runs a peer-to-peer text channel beside the server chat. A single-shot timer drives poll(),
 * which runs one cycle() at a time: join or poll the server, check who the other side is, then
 * open, answer or drop the WebRTC peer. openPeer() trades SDP through the same server path,
 * attach() adopts the data channel, and read() hands arriving texts to the callbacks and
 * acknowledges those taken. The coroutines share the peer, channel and flags, so after a wait they
 * check that this object still stands before touching them.
 */
#include "services/realtime/mavu_chat_direct.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QLoggingCategory>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "base/mavu_launch.h"
#include "base/mavu_signal_wait.h"
#include "services/gateway/mavu_answer_readers.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/gateway/mavu_json.h"
#include "services/gateway/mavu_secure_random.h"
#include "services/people/mavu_people_operations.h"
#include "services/realtime/mavu_rtc_data_channel.h"
#include "services/realtime/mavu_rtc_peer.h"

namespace {

Q_LOGGING_CATEGORY(lcDirect, "mavu.realtime.direct")

const QString kLabel = QStringLiteral("mavu-chat-v1");
// Shared by sync() and post(); the action field tells the requests apart: text, join, poll or sdp.
const QString kPath = QStringLiteral("mavu/chat/direct");

using mavu::operations::parseInteger;
using mavu::operations::textForm;

// Ends once ICE gathering completes or the wait runs out; goes with its peer.
class GatheringWait : public QObject {
  Q_OBJECT

 public:
  GatheringWait(MavuRtcPeer* peer, std::chrono::milliseconds limit) : QObject(peer) {
    connect(peer, &MavuRtcPeer::iceGatheringStateChanged, this, [this](const QString& state) {
      if (state.contains(QLatin1String("complete"))) settle();
    });
    QTimer::singleShot(limit, this, &GatheringWait::settle);
  }
  bool done() const { return _done; }

 Q_SIGNALS:
  void settled();

 private:
  void settle() {
    // Completion and timeout both end here; the exchange lets the first through and the later one
    // emits nothing.
    if (std::exchange(_done, true)) return;
    Q_EMIT settled();
  }
  bool _done = false;
};

}  // namespace

MavuChatDirectTimings MavuChatDirectTimings::scaled(double factor) const {
  MavuChatDirectTimings copy = *this;
  // A new timing must be added to this list, or it keeps its full length when the others are
  // scaled. Results are cut to whole milliseconds: 5 ms at 0.5 becomes 2 ms.
  for (ms* limit : {&copy.gatheringWait, &copy.setupLimit, &copy.keepAlive, &copy.failureStep,
                    &copy.fastPoll, &copy.notPollable, &copy.noPeer, &copy.connecting})
    *limit = ms(static_cast<long long>(static_cast<double>(limit->count()) * factor));
  return copy;
}

MavuChatDirect::MavuChatDirect(MavuApi& client, QString conversation,
                               MavuChatDirectCallbacks callbacks, MavuChatDirectSetup setup,
                               QObject* parent)
    : QObject(parent),
      _client(client),
      _conversation(std::move(conversation)),
      _callbacks(std::move(callbacks)),
      _setup(std::move(setup)),
      _deviceToken(secureRandomHexId()) {
  // One shot per start, so the next poll is armed only when the code decides on a delay.
  _timer.setSingleShot(true);
  connect(&_timer, &QTimer::timeout, this, [this] { mavuLaunch(this, poll(), "direct poll"); });
}

MavuChatDirect::~MavuChatDirect() { dispose(); }

void MavuChatDirect::start() { mavuLaunch(this, poll(), "direct poll"); }

void MavuChatDirect::dispose() {
  if (_disposed) return;
  // Set before closePeer(), so that closing does not call onHistoryChanged while the owner is
  // letting go of this object.
  _disposed = true;
  _timer.stop();
  closePeer();
}

// A channel that is still open counts as unconnected once the peer is marked lost, which stops
// sending until the next cycle replaces it.
bool MavuChatDirect::connected() const {
  return !_disposed && !_peerLost && _channel &&
         _channel->state() == MavuRtcDataChannel::State::open;
}

// Drops the text silently without an open channel. Delivery is known only when onAck names the
// same id.
void MavuChatDirect::send(const QString& directId, const QString& text) {
  if (!connected()) return;
  sendPacket(QJsonObject{{QStringLiteral("id"), directId},
                         {QStringLiteral("text"), filterText(text, _rules)}});
}

void MavuChatDirect::notifyHistoryChanged() {
  if (canDeferHistory()) sendPacket(QJsonObject{{QStringLiteral("type"), "history-changed"}});
}

bool MavuChatDirect::acceptsText(const QString& text) {
  // The limit counts UTF-8 bytes, not characters, so a Cyrillic letter uses two of them.
  return !text.trimmed().isEmpty() && text.toUtf8().size() <= kMaxTextBytes;
}

// Masks whole words in any letter case: with the word "bad", "Bad bad badly" becomes "*** ***
// badly".
QString MavuChatDirect::filterText(QString text, const QStringList& words) {
  for (const QString& word : words) {
    // An empty word would match at nearly every boundary and put nothing useful in its place.
    if (word.isEmpty()) continue;
    // The character before the word is captured so it can be put back, while the one after is only
    // looked at. That leaves a single space free to start the next match, so two listed words in a
    // row are both masked.
    const QRegularExpression pattern(
        QStringLiteral("(^|[^\\p{L}\\p{N}_])") + QRegularExpression::escape(word) +
            QStringLiteral("(?![\\p{L}\\p{N}_])"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    // One star for each UTF-8 byte, so a three-letter Cyrillic word gives six stars.
    const QString stars(word.toUtf8().size(), QLatin1Char('*'));
    text.replace(pattern, QStringLiteral("\\1") + stars);
  }
  return text;
}

// Stores a direct text through the server and returns its message id. It is static and independent
// of any peer; the client must outlive the task, as it is held by reference.
QCoro::Task<QString> MavuChatDirect::sync(MavuApi& client, QString conversationId, QString directId,
                                          QString text) {
  const MavuOrderedObject body{{QStringLiteral("action"), QStringLiteral("text")},
                               {QStringLiteral("conversation_id"), conversationId},
                               {QStringLiteral("id"), directId},
                               {QStringLiteral("text"), text}};
  auto posting = client.request(QStringLiteral("POST"), kPath, {}, body);
  const QJsonObject answer = co_await std::move(posting);
  const QJsonValue data = answer.value(QLatin1String("data"));
  if (!data.isObject()) throw MavuTypeError("Direct chat response");
  const QString id = textForm(data.toObject().value(QLatin1String("message_id")));
  const std::optional<qint64> number = parseInteger(id);
  // An answer without a positive id is an error, so a caller never takes a text as stored without
  // an id to refer to.
  if (!number || *number <= 0) throw MavuTypeError("Missing message ID");
  co_return QString::number(*number);
}

// Accepts lower-case hex only; it checks both the peer's device token and the ids of packets.
bool MavuChatDirect::isToken(const QString& text) {
  static const QRegularExpression token(QStringLiteral("^[a-f0-9]{32}$"));
  return token.match(text).hasMatch();
}

// Adds the conversation and the current device token to the given fields. The token is read when
// the body is built, so a request after tearDown() carries the new one.
QCoro::Task<QJsonObject> MavuChatDirect::post(QString action, QJsonObject fields) {
  MavuOrderedObject body{{QStringLiteral("action"), action},
                         {QStringLiteral("conversation_id"), _conversation},
                         {QStringLiteral("device"), _deviceToken}};
  for (auto it = fields.begin(); it != fields.end(); ++it) body.insert(it.key(), it.value());
  auto posting = _client.request(QStringLiteral("POST"), kPath, {}, body);
  const QJsonObject answer = co_await std::move(posting);
  const QJsonValue data = answer.value(QLatin1String("data"));
  if (!data.isObject()) throw MavuTypeError("Direct chat response");
  co_return data.toObject();
}

QCoro::Task<void> MavuChatDirect::poll() {
  // The polling flag keeps cycles from overlapping, since start(), the timer and a lost peer can
  // each ask for one.
  if (_disposed || _polling) co_return;
  if (_callbacks.canPoll && !_callbacks.canPoll()) {
    // Only the timer is set again: no request is made, and cycleEnded is not emitted.
    _timer.start(_setup.timings.notPollable);
    co_return;
  }
  QPointer<MavuChatDirect> self(this);
  _polling = true;
  // The exception is kept until after the check of self, because handling it touches members that
  // may be gone once the wait ends.
  std::exception_ptr failure;
  try {
    auto running = cycle();
    co_await std::move(running);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) {
    try {
      failCycle(failure);
    } catch (...) {
    }
  }
  _polling = false;
  // failCycle() may have ended the session, so the flag is read again before the timer is armed.
  if (!_disposed) schedule();
  Q_EMIT cycleEnded();
}

QCoro::Task<void> MavuChatDirect::cycle() {
  QPointer<MavuChatDirect> self(this);
  auto asking = post(_joined ? QStringLiteral("poll") : QStringLiteral("join"), {});
  const QJsonObject answer = co_await std::move(asking);
  if (!self || _disposed) co_return;

  // The word list is replaced with each answer, so a rule the server drops stops applying to later
  // texts.
  _rules.clear();
  for (const QJsonValue& rule : answer.value(QLatin1String("rules")).toArray()) {
    if (rule.isString()) _rules.append(rule.toString());
  }
  _available = true;
  _joined = true;
  // Reset as soon as the server answers; if a later step of this cycle throws, the count starts
  // again at 1.
  _failures = 0;

  // A lost or overdue peer is removed and the cycle ends here; the next one joins with a new token
  // before a peer is opened again.
  if (_peerLost || setupExpired()) {
    tearDown();
    co_return;
  }
  const QJsonValue deviceValue = answer.value(QLatin1String("peer_device"));
  const QString peerDevice = deviceValue.isString() ? deviceValue.toString() : QString();
  // Without a valid peer device there is nobody to connect to. A peer already open is left alone,
  // and forgetting the last device gives its return a new run of fast polls.
  if (!isToken(peerDevice)) {
    _lastPeerDevice.reset();
    _fastPolls = 0;
    co_return;
  }
  if (_lastPeerDevice != peerDevice) {
    _lastPeerDevice = peerDevice;
    _fastPolls = kFastPolls;
  }
  // The other side has a different device now, so the old connection cannot be continued.
  if (_peerDevice != peerDevice) closePeer();
  // closePeer() may call the owner back through onHistoryChanged, and the owner may dispose of
  // this object there.
  if (_disposed) co_return;

  const QString selfText = textForm(answer.value(QLatin1String("self")));
  const QString peerText = textForm(answer.value(QLatin1String("peer")));
  const std::optional<qint64> selfId = parseInteger(selfText);
  const std::optional<qint64> peerId = parseInteger(peerText);
  if (!selfId || !peerId || *selfId == *peerId || selfText != _setup.selfUserId) co_return;
  // Nothing else ties "peer" to this conversation: it must be the one
  // recipient the screen was opened for.
  if (!_setup.recipientId || QString::number(*peerId) != *_setup.recipientId) co_return;

  // Both sides compare the same two ids, so exactly one of them offers: of users 7 and 12, 7 makes
  // the offer and 12 waits for its SDP.
  const bool offering = *selfId < *peerId;
  const QJsonValue sdp = answer.value(QLatin1String("sdp"));
  const std::optional<QString> remote =
      sdp.isString() ? std::optional<QString>(sdp.toString()) : std::nullopt;
  if (!_connection) {
    if (offering || remote) {
      auto opening = openPeer(QString::number(*peerId), peerDevice, offering, remote);
      co_await std::move(opening);
    }
  } else if (offering && !_answerApplied && remote) {
    // Set before the wait, so an answer repeated by later polls is applied once; closePeer()
    // clears it for the next peer.
    _answerApplied = true;
    auto applying = _connection->setRemoteDescription(
        MavuSessionDescription{QStringLiteral("answer"), *remote});
    co_await std::move(applying);
  }
}

void MavuChatDirect::failCycle(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const MavuApiException& error) {
    const int status = error.statusCode().value_or(0);
    // 401 and 403 end the session at any time. 404 and 405 do so only before the first good
    // answer; later they count as passing failures.
    if (status == 401 || status == 403 || ((status == 404 || status == 405) && !_available)) {
      _available = false;
      _disposed = true;
      closePeer();
    } else if (status == 409) {
      // Closes before setting the flag, the reverse of the branch above, so an owner whose peer
      // was ready still gets onHistoryChanged.
      closePeer();
      _disposed = true;
    } else {
      countFailure();
    }
  } catch (...) {
    // A failure outside the API's own errors starts over with a new token, unless the channel is
    // open: a working connection is worth keeping.
    if (!connected()) {
      closePeer();
      _deviceToken = secureRandomHexId();
      _joined = false;
    }
    countFailure();
  }
}

bool MavuChatDirect::countFailure() {
  // The cap also limits the wait, since nextDelay() multiplies the failure step by this count.
  _failures = std::min(_failures + 1, kMaxFailures);
  return true;
}

bool MavuChatDirect::setupExpired() const {
  // Measured from openPeer(), and only while unconnected, so an open channel never expires however
  // old it is.
  return !connected() && _openedAt && _openedAt->isValid() &&
         _openedAt->elapsed() > _setup.timings.setupLimit.count();
}

void MavuChatDirect::tearDown() {
  closePeer();
  _deviceToken = secureRandomHexId();
  _joined = false;
}

// Changes state: each call uses up one fast poll, even when another rule sets the delay, so call
// it once per schedule. The order of the tests is the priority; a third failure in a row waits
// three failure steps even with fast polls left.
std::chrono::milliseconds MavuChatDirect::nextDelay() {
  const bool fast = _fastPolls > 0;
  if (fast) --_fastPolls;
  const MavuChatDirectTimings& t = _setup.timings;
  if (_peerLost) return t.fastPoll;
  if (_failures > 0) return t.failureStep * _failures;
  if (connected()) return t.keepAlive;
  if (fast || !_joined) return t.fastPoll;
  if (!_connection) return t.noPeer;
  return t.connecting;
}

void MavuChatDirect::schedule() { _timer.start(nextDelay()); }

std::optional<std::chrono::milliseconds> MavuChatDirect::scheduledDelay() const {
  if (!_timer.isActive()) return std::nullopt;
  return _timer.intervalAsDuration();
}

QCoro::Task<void> MavuChatDirect::openPeer(QString peerUserId, QString peerDevice, bool offering,
                                           std::optional<QString> remote) {
  QPointer<MavuChatDirect> self(this);
  // Fetched once and reused for later peers of this object.
  if (!_iceServerList) {
    MavuPeopleOperations people(_client);
    auto fetching = people.iceConfiguration();
    const MavuIceConfiguration configuration = co_await std::move(fetching);
    if (!self) co_return;
    _iceServerList = configuration.iceServers;
  }
  if (_disposed) co_return;

  MavuRtcConfiguration configuration;
  configuration.iceServers = *_iceServerList;
  configuration.localAddress = _setup.localAddress;
  auto* connection = new MavuRtcPeer(configuration, this);
  _connection = connection;
  _peerUserId = peerUserId;
  _peerDevice = peerDevice;
  _openedAt.emplace();
  _openedAt->start();

  connect(connection, &MavuRtcPeer::connectionStateChanged, this,
          [this, connection](const QString& state) {
            // Ignores late signals from a peer that has since been replaced or closed.
            if (connection != _connection) return;
            if (state == QLatin1String("failed") || state == QLatin1String("closed")) peerClosed();
          });
  connect(connection, &MavuRtcPeer::dataChannel, this,
          [this, connection](MavuRtcDataChannel* channel) { attach(channel, connection); });
  // Made before gathering starts, so it cannot miss the completion.
  QPointer<GatheringWait> gathering = new GatheringWait(connection, _setup.timings.gatheringWait);

  QPointer<MavuRtcPeer> guard(connection);
  if (offering) {
    // The channel must exist before the offer is created, or the offer's SDP would not describe
    // it. The answering side receives it through the dataChannel signal.
    attach(connection->createDataChannel(kLabel), connection);
    auto creating = connection->createOffer();
    const MavuSessionDescription offer = co_await std::move(creating);
    // closePeer() may delete the peer during any of these waits, so both pointers are checked
    // before the raw one is used again.
    if (!self || !guard) co_return;
    auto setting = connection->setLocalDescription(offer);
    co_await std::move(setting);
  } else {
    auto applying =
        connection->setRemoteDescription(MavuSessionDescription{QStringLiteral("offer"), *remote});
    co_await std::move(applying);
    if (!self || !guard) co_return;
    auto creating = connection->createAnswer();
    const MavuSessionDescription answer = co_await std::move(creating);
    if (!self || !guard) co_return;
    auto setting = connection->setLocalDescription(answer);
    co_await std::move(setting);
  }
  if (!self || !guard) co_return;
  // If gathering has already settled, its signal is past and waiting for it would be pointless.
  if (gathering && !gathering->done()) {
    auto waiting = mavuSignalOrGone(gathering.data(), &GatheringWait::settled);
    co_await std::move(waiting);
    if (!self || !guard) co_return;
  }
  // A closed peer is deleted later, so it may still exist here without being the current one.
  if (_disposed || connection != _connection) co_return;
  // Read after gathering, so the posted SDP carries the candidates found so far; after a timeout
  // that may be only some of them.
  const std::optional<MavuSessionDescription> local = connection->localDescription();
  if (!local || local->sdp.isEmpty()) throw MavuStateError(QStringLiteral("Missing local SDP"));
  try {
    auto posting =
        post(QStringLiteral("sdp"), QJsonObject{{QStringLiteral("peer_device"), peerDevice},
                                                {QStringLiteral("sdp"), local->sdp}});
    co_await std::move(posting);
  } catch (const MavuApiException& error) {
    // Here 409 only drops this peer and lets polling go on; passed on to failCycle(), it would end
    // the session.
    if (error.statusCode() != 409) throw;
    if (self) closePeer();
  }
}

void MavuChatDirect::attach(MavuRtcDataChannel* channel, MavuRtcPeer* connection) {
  // Takes a single channel with the agreed label from the current peer and closes any other.
  if (connection != _connection || channel->label() != kLabel || _channel) {
    channel->close();
    return;
  }
  _channel = channel;
  connect(channel, &MavuRtcDataChannel::textMessage, this, [this, channel](const QString& text) {
    mavuLaunch(this, read(QPointer<MavuRtcDataChannel>(channel), text), "direct message");
  });
  connect(channel, &MavuRtcDataChannel::stateChanged, this,
          [this, channel](MavuRtcDataChannel::State state) {
            if (_disposed || channel != _channel) return;
            if (state == MavuRtcDataChannel::State::open) peerOpened();
            if (state == MavuRtcDataChannel::State::closing ||
                state == MavuRtcDataChannel::State::closed)
              peerClosed();
          });
  // A channel that arrives already open will not signal that change again.
  if (channel->state() == MavuRtcDataChannel::State::open) peerOpened();
}

void MavuChatDirect::peerOpened() {
  // Starts the readiness exchange that read() completes.
  sendPacket(QJsonObject{{QStringLiteral("type"), "history-ready"}});
  Q_EMIT channelOpened();
  if (_callbacks.onOpen) _callbacks.onOpen();
}

void MavuChatDirect::peerClosed() {
  if (_disposed || _peerLost) return;
  // Only marks the loss; the next cycle tears the peer down. It is started at once, or by the
  // running poll when that ends.
  _peerLost = true;
  resetHistoryHints();
  if (!_polling) _timer.start(0);
}

void MavuChatDirect::closePeer() {
  // The members are emptied before anything is closed, so code called from here already sees no
  // connection.
  QPointer<MavuRtcDataChannel> channel = std::exchange(_channel, nullptr);
  QPointer<MavuRtcPeer> connection = std::exchange(_connection, nullptr);
  _peerUserId.reset();
  _peerDevice.reset();
  _peerLost = false;
  _answerApplied = false;
  _openedAt.reset();
  resetHistoryHints();
  if (channel) {
    // Cut off before closing, so our own close does not come back as peerClosed() and count as a
    // loss.
    channel->disconnect(this);
    channel->close();
  }
  if (connection) {
    connection->disconnect(this);
    connection->close();
    // Deleted later because this can run inside one of the peer's own signals.
    connection->deleteLater();
  }
}

void MavuChatDirect::resetHistoryHints() {
  // Tells the owner once, when a ready peer goes away, because change hints from that peer will no
  // longer come.
  const bool was = std::exchange(_peerReady, false);
  if (was && !_disposed && _callbacks.onHistoryChanged) _callbacks.onHistoryChanged();
}

QCoro::Task<void> MavuChatDirect::read(QPointer<MavuRtcDataChannel> channel, QString text) {
  if (text.size() > kMaxMessageChars || !connected() || !channel || channel != _channel) co_return;
  QPointer<MavuChatDirect> self(this);
  try {
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject()) co_return;
    const QJsonObject message = document.object();
    const QString type = message.value(QLatin1String("type")).toString();
    if (type == QLatin1String("history-ready")) {
      // Replies only the first time. Each side marks the other ready and answers once, then
      // further packets change nothing, so the exchange cannot go on forever.
      if (!_peerReady) {
        _peerReady = true;
        sendPacket(QJsonObject{{QStringLiteral("type"), "history-ready"}});
      }
      co_return;
    }
    if (type == QLatin1String("history-changed")) {
      if (connected() && _peerReady && _callbacks.onHistoryChanged) _callbacks.onHistoryChanged();
      co_return;
    }
    const QJsonValue idValue = message.value(QLatin1String("id"));
    if (!idValue.isString() || !isToken(idValue.toString())) co_return;
    const QString id = idValue.toString();
    // Checked before the text, so a packet with both is taken as an acknowledgement.
    if (message.value(QLatin1String("ack")) == QJsonValue(true)) {
      if (_callbacks.onAck) _callbacks.onAck(id);
      co_return;
    }
    const QJsonValue textValue = message.value(QLatin1String("text"));
    if (!_peerUserId || !textValue.isString() || !acceptsText(textValue.toString()) ||
        !_callbacks.onText)
      co_return;
    // Incoming texts pass through this side's own word list, whatever the sender did with them.
    auto taking = _callbacks.onText(id, filterText(textValue.toString(), _rules), *_peerUserId);
    const bool taken = co_await std::move(taking);
    // Acknowledged only if the owner took the text and the same channel is still current;
    // otherwise the sender hears nothing.
    if (!self || !channel || !taken || channel != _channel) co_return;
    sendOn(channel, QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("ack"), true}});
  } catch (...) {
    // A message that cannot be read or taken is dropped; its sender keeps
    // the server path.
  }
}

void MavuChatDirect::sendPacket(const QJsonObject& packet) {
  if (_channel && connected()) sendOn(_channel, packet);
}

void MavuChatDirect::sendOn(MavuRtcDataChannel* channel, const QJsonObject& packet) {
  // A failed send is logged or swallowed, so callers learn of delivery only through
  // acknowledgements.
  try {
    if (!channel->send(QString::fromUtf8(QJsonDocument(packet).toJson(QJsonDocument::Compact))))
      qCDebug(lcDirect) << "A direct packet was not sent";
  } catch (...) {
  }
}

#include "mavu_chat_direct.moc"
