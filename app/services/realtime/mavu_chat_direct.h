// The direct peer channel of one open two-person conversation: a WebRTC data
// channel between the two conversation screens, introduced by polling
// `mavu/chat/direct`. Texts, their acknowledgements and history notices
// travel over it at once; the gateway stays the store of record.
#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class MavuApi;
class MavuRtcPeer;
class MavuRtcDataChannel;

// Every period and limit of the channel in one table; suites shorten it.
struct MavuChatDirectTimings {
  using ms = std::chrono::milliseconds;
  ms gatheringWait{6000};
  ms setupLimit{20000};
  ms keepAlive{25000};
  ms failureStep{4000};
  ms fastPoll{1000};
  ms notPollable{5000};
  ms noPeer{5000};
  ms connecting{2000};

  MavuChatDirectTimings scaled(double factor) const;
};

struct MavuChatDirectCallbacks {
  // A received text (direct id, text, peer user id); true: taken, acknowledge it.
  std::function<QCoro::Task<bool>(QString, QString, QString)> onText;
  std::function<void(QString)> onAck;
  std::function<void()> onOpen;
  std::function<void()> onHistoryChanged;
  // Whether a poll cycle may run now (screen shown, application active).
  std::function<bool()> canPoll;
};

struct MavuChatDirectSetup {
  // The signed-in user's id; the gateway's "self" must be it.
  QString selfUserId;
  // The other member of the one-to-one conversation; without one no
  // connection is made, and "peer" must be it.
  std::optional<QString> recipientId;
  MavuChatDirectTimings timings = {};
  // The one address ICE may use (empty: every address).
  QString localAddress;
};

class MavuChatDirect : public QObject {
  Q_OBJECT

 public:
  static constexpr qsizetype kMaxTextBytes = 16000;
  static constexpr qsizetype kMaxMessageChars = 100000;
  static constexpr int kMaxFailures = 5;
  static constexpr int kFastPolls = 3;

  MavuChatDirect(MavuApi& client, QString conversation, MavuChatDirectCallbacks callbacks,
                 MavuChatDirectSetup setup, QObject* parent = nullptr);
  ~MavuChatDirect() override;

  void start();
  void dispose();

  bool connected() const;
  bool canDeferHistory() const { return connected() && _peerReady; }
  bool available() const { return _available; }
  bool disposed() const { return _disposed; }
  const QString& deviceToken() const { return _deviceToken; }
  // When the pending cycle runs, as the delay rule chose it (diagnostics).
  std::optional<std::chrono::milliseconds> scheduledDelay() const;

  void send(const QString& directId, const QString& text);
  void notifyHistoryChanged();

  static bool acceptsText(const QString& text);
  static QString filterText(QString text, const QStringList& words);
  // Posts a direct text to the server; the server's message id.
  static QCoro::Task<QString> sync(MavuApi& client, QString conversationId, QString directId,
                                   QString text);
  static bool isToken(const QString& text);

 Q_SIGNALS:
  // For suites and diagnostics: a poll cycle ended and the next is scheduled.
  void cycleEnded();
  void channelOpened();

 private:
  QCoro::Task<void> poll();
  QCoro::Task<void> cycle();
  void failCycle(std::exception_ptr failure);
  void schedule();
  std::chrono::milliseconds nextDelay();
  void tearDown();
  QCoro::Task<void> openPeer(QString peerUserId, QString peerDevice, bool offering,
                             std::optional<QString> remote);
  void attach(MavuRtcDataChannel* channel, MavuRtcPeer* connection);
  void peerOpened();
  void peerClosed();
  void closePeer();
  void resetHistoryHints();
  QCoro::Task<void> read(QPointer<MavuRtcDataChannel> channel, QString text);
  void sendPacket(const QJsonObject& packet);
  void sendOn(MavuRtcDataChannel* channel, const QJsonObject& packet);
  QCoro::Task<QJsonObject> post(QString action, QJsonObject fields);
  bool setupExpired() const;
  bool countFailure();

  MavuApi& _client;
  QString _conversation;
  MavuChatDirectCallbacks _callbacks;
  MavuChatDirectSetup _setup;
  QString _deviceToken;
  std::optional<QString> _peerDevice;
  std::optional<QString> _peerUserId;
  std::optional<QString> _lastPeerDevice;
  bool _joined = false;
  bool _disposed = false;
  bool _polling = false;
  bool _answerApplied = false;
  bool _peerLost = false;
  bool _peerReady = false;
  int _failures = 0;
  int _fastPolls = 0;
  std::optional<QElapsedTimer> _openedAt;
  QTimer _timer;
  QPointer<MavuRtcPeer> _connection;
  QPointer<MavuRtcDataChannel> _channel;
  std::optional<QJsonArray> _iceServerList;
  QStringList _rules;
  bool _available = false;
};
