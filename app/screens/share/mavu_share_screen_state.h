// The file-sharing screen without widgets: the mode, the nearby receiver
// with its QR code and temporary network, the offer on display and its
// answer, the inbox of nearby requests and incoming files, and the status
// line. Dialogs, the save dialog and the launcher come in as seams.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "services/share/mavu_share_operations.h"
#include "services/share/mavu_share_pair.h"
#include "services/share/mavu_share_records.h"

class MavuShareReceiver;

struct MavuShareScreenSeams {
  // A question with the confirm label; true for yes. Dismissed: false.
  std::function<QCoro::Task<bool>(QString title, QString text, QString confirm)> ask;
  // The save dialog (title, proposed name); it writes the bytes and gives
  // the chosen path, none when closed.
  std::function<QCoro::Task<std::optional<QString>>(QString title, QString name, QByteArray bytes)>
      saveFile;
  // Hands a saved file to the system's default application.
  std::function<bool(const QString& path)> open;
  // Whether the application is in the foreground; the poll only runs then.
  std::function<bool()> foreground;
  // The temporary network; the real ones by default.
  std::function<QCoro::Task<MavuSharePair::Wifi>()> startHotspot;
  std::function<QCoro::Task<void>()> stopHotspot;
};

class MavuShareScreenState : public QObject {
  Q_OBJECT

 public:
  enum class Mode { qr, nearby, remote };
  enum class Stage { connecting, incoming, receiving, saving, saved, canceled, declined, failed };
  struct LocalTransfer {
    QString name;
    qint64 size = 0;
  };

  MavuShareScreenState(MavuShareOperations share, MavuShareScreenSeams seams,
                       QObject* parent = nullptr);
  // Answers a pending question no, closes the receiver and stops the network.
  ~MavuShareScreenState() override;

  static QString modeLabel(Mode mode);
  static QString modeSubtitle(Mode mode);
  static QString stageLabel(Stage stage);
  static bool stageActive(Stage stage);
  // "12 КБ" and the like.
  static QString formatSize(qint64 bytes);
  // "4:05" of the time left.
  static QString timeLeftText(std::chrono::milliseconds left);
  // The sender's first and last name, else the login, else "Пользователь".
  static QString person(const MavuShareEntry& entry);

  Mode mode() const { return _mode; }
  bool signedIn() const;
  bool busy() const { return _busy; }
  bool receiving() const { return _receiver != nullptr; }
  // The QR code's text while a receiver runs, else empty.
  QString pairingCode() const;
  std::chrono::milliseconds timeLeft() const;
  bool receiverBusy() const;
  bool hotspot() const { return _hotspot.has_value(); }
  bool qrExpired() const { return _qrExpired; }
  const std::optional<QString>& acceptedRequestId() const { return _acceptedRequestId; }
  const std::optional<LocalTransfer>& localTransfer() const { return _localTransfer; }
  bool awaitingAnswer() const { return _approval != nullptr; }
  const std::optional<QString>& savedLocation() const { return _savedLocation; }
  Stage localStage() const { return _localStage; }
  const std::optional<QString>& message() const { return _message; }
  const std::optional<double>& progress() const { return _progress; }
  bool inboxLoaded() const { return _inboxLoaded; }
  bool inboxFailed() const { return _inboxFailed; }
  // Pending nearby requests, in inbox order.
  QList<MavuShareEntry> nearbyRequests() const;
  // Files others sent to the user, in inbox order.
  QList<MavuShareEntry> incomingFiles() const;

  // The mode switch: only while nothing runs and no receiver runs.
  bool canChangeMode() const { return signedIn() && !_busy && !_receiver; }
  void setMode(Mode mode);

  // The screen's buttons, each through the one-at-a-time wrapper.
  void renewQr();
  void receiveWithoutRouter();
  void cancelReceive();
  void acceptNearby(const MavuShareEntry& entry);
  void declineNearby(const MavuShareEntry& entry);
  void downloadIncoming(const MavuShareEntry& entry);
  // Outside the wrapper: the answer to an offer on display, and opening.
  void answerReceive(bool answer);
  void openSaved();

  QCoro::Task<void> loadInbox();
  // For suites: the operation started through the wrapper has ended.
  QCoro::Task<void> idle();

 Q_SIGNALS:
  void changed();
  // The list should scroll to its top (an offer's card came into view).
  void scrollToTop();
  // The wrapper's operation ended.
  void operationEnded();

 private:
  struct Approval;
  void update();
  void run(std::function<QCoro::Task<void>()> operation);
  void report(const QString& text);
  QCoro::Task<void> fetchInbox();
  QCoro::Task<void> startReceiver(std::optional<MavuShareEntry> invitation);
  QCoro::Task<void> stopReceiver(bool stopHotspot);
  QCoro::Task<void> startHotspotNow();
  QCoro::Task<void> renewNow();
  QCoro::Task<void> withoutRouterNow();
  QCoro::Task<void> acceptNearbyNow(MavuShareEntry entry);
  QCoro::Task<void> downloadNow(MavuShareEntry entry);
  QCoro::Task<bool> approveLocalFile(QString name, qint64 size, bool ask);
  QCoro::Task<bool> saveLocalFile(QString name, QByteArray bytes);
  void receiverDone(MavuShareReceiver* receiver);
  void receiverExpired(MavuShareReceiver* receiver, bool invited);
  void updateFileProgress(double fraction);
  void poll();

  MavuShareOperations _share;
  MavuShareScreenSeams _seams;
  Mode _mode = Mode::qr;
  std::optional<MavuSharePair::Wifi> _hotspot;
  std::unique_ptr<MavuShareReceiver> _receiver;
  QTimer _qrTimer;
  std::shared_ptr<bool> _expiredStop;
  bool _qrExpired = false;
  bool _qrExpiredWithHotspot = false;
  std::optional<QString> _acceptedRequestId;
  std::optional<LocalTransfer> _localTransfer;
  std::shared_ptr<Approval> _approval;
  std::optional<QString> _savedLocation;
  Stage _localStage = Stage::connecting;
  QList<MavuShareEntry> _entries;
  bool _busy = false;
  std::shared_ptr<bool> _inboxLoading;
  bool _inboxLoaded = false;
  bool _inboxFailed = false;
  std::optional<QString> _message;
  std::optional<double> _progress;
  QTimer _poll;
};
