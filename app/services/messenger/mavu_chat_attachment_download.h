// The bytes of one chat attachment, fetched into memory from the address the
// gateway hands out, with a client of its own: no redirects, no compression,
// a 25 MiB cap on the declared and the streamed length, and the open, header
// and body limits of the viewer.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>

class MavuChatOperations;
class QNetworkAccessManager;

// A loaded attachment: the whole body and its display and file name.
struct MavuChatAttachment {
  QByteArray bytes;
  QString name;
};

struct MavuChatAttachmentTimings {
  std::chrono::milliseconds open{15000};
  std::chrono::milliseconds headers{25000};
  std::chrono::milliseconds body{120000};
};

class MavuChatAttachmentDownload : public QObject {
  Q_OBJECT

 public:
  static constexpr qint64 kMaxBytes = 26214400;

  explicit MavuChatAttachmentDownload(MavuChatOperations& chat,
                                      MavuChatAttachmentTimings timings = {},
                                      QObject* parent = nullptr);
  ~MavuChatAttachmentDownload() override;

  // Fails with std::runtime_error "Invalid chat attachment URL", "Invalid
  // chat attachment response", "Chat attachment exceeds its size limit",
  // "Incomplete chat attachment", "Chat attachment timed out", or the
  // gateway's MavuApiException. A newer load or abort() ends this one.
  QCoro::Task<MavuChatAttachment> load(QString id, bool photoMode);
  // Closes the running client at once, aborting its transfer.
  void abort();

  // The extension the content type gives ("bin" for any other).
  static QString extensionFor(const QString& contentType);
  // The attachment's name from its content disposition and type.
  static QString _attachmentName(const QByteArray& disposition, const QString& contentType,
                                 const QString& id, bool photoMode);

 private:
  MavuChatOperations& _chat;
  MavuChatAttachmentTimings _timings;
  QPointer<QNetworkAccessManager> _client;
};
