// Chat attachments straight into memory. The viewer's client is its own and
// short-lived: each load makes one and closes it at the end, so a page change
// or a closed viewer aborts the transfer it no longer shows.

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

#include <stdexcept>

#include "base/mavu_signal_wait.h"
#include "services/gateway/mavu_api.h"
#include "services/media_cache/mavu_cache_store.h"
#include "services/messenger/mavu_chat_attachment_download.h"
#include "services/messenger/mavu_chat_operations.h"
#include "services/share/mavu_share_local.h"

namespace {

// These texts become the what() of the thrown errors. A failure is carried as a bare pointer to
// one of them, so they must have static lifetime.
const char* const kInvalidUrl = "Invalid chat attachment URL";
const char* const kInvalidResponse = "Invalid chat attachment response";
const char* const kTooLarge = "Chat attachment exceeds its size limit";
const char* const kIncomplete = "Incomplete chat attachment";
const char* const kTimedOut = "Chat attachment timed out";

// Drops parameters and case: "Text/CSV; charset=utf-8" gives "text/csv".
QString bareType(const QString& contentType) {
  return contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
}

// The first `count` code points of a text.
QString leadingCodePoints(const QString& text, int count) {
  qsizetype end = 0;
  for (int n = 0; n < count && end < text.size(); ++n) {
    // A surrogate pair counts as one and is never split; a lone high surrogate at the end counts
    // as one unit.
    end += (text.at(end).isHighSurrogate() && end + 1 < text.size()) ? 2 : 1;
  }
  return text.left(end);
}

// Prefers the encoded filename* form, then the plain one. The result may be an empty text, which
// the caller treats like none.
std::optional<QString> headerName(const QString& disposition) {
  static const QRegularExpression extended(
      QStringLiteral(R"((?:^|;)\s*filename\*\s*=\s*UTF-8'[^']*'([^;]+))"),
      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression plain(
      QStringLiteral(R"re((?:^|;)\s*filename\s*=\s*(?:"([^"]*)"|([^;]+)))re"),
      QRegularExpression::CaseInsensitiveOption);
  if (const QRegularExpressionMatch match = extended.match(disposition); match.hasMatch()) {
    // The captured value is percent-encoded UTF-8: "%D0%A4.pdf" becomes "Ф.pdf". Bytes that are
    // not valid UTF-8 fall through to the plain form.
    const QByteArray decoded =
        QByteArray::fromPercentEncoding(match.captured(1).trimmed().toLatin1());
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString name = utf8.decode(decoded);
    if (!utf8.hasError()) return name;
  }
  if (const QRegularExpressionMatch match = plain.match(disposition); match.hasMatch()) {
    // Group 1 is the quoted value, which may hold semicolons; group 2 is the bare one, which ends
    // at the first semicolon.
    return match.hasCaptured(1) ? match.captured(1) : match.captured(2);
  }
  return std::nullopt;
}

}  // namespace

MavuChatAttachmentDownload::MavuChatAttachmentDownload(MavuChatOperations& chat,
                                                       MavuChatAttachmentTimings timings,
                                                       QObject* parent)
    : QObject(parent), _chat(chat), _timings(timings) {}

MavuChatAttachmentDownload::~MavuChatAttachmentDownload() { abort(); }

void MavuChatAttachmentDownload::abort() {
  if (!_client) return;
  QNetworkAccessManager* client = _client;
  // Cleared before the replies are aborted: abort() emits finished at once and can run waiting
  // code, which must not find this client still current.
  _client.clear();
  for (QNetworkReply* reply : client->findChildren<QNetworkReply*>()) reply->abort();
  // Deleted later, since the call may come from inside a signal of one of its replies.
  client->deleteLater();
}

QString MavuChatAttachmentDownload::extensionFor(const QString& contentType) {
  static const QHash<QString, QString> table = {
      {"application/pdf", "pdf"},
      {"text/plain", "txt"},
      {"text/csv", "csv"},
      {"application/zip", "zip"},
      {"application/msword", "doc"},
      {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx"},
      {"application/vnd.ms-excel", "xls"},
      {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx"},
      {"application/vnd.ms-powerpoint", "ppt"},
      {"application/vnd.openxmlformats-officedocument.presentationml.presentation", "pptx"},
      {"image/jpeg", "jpg"},
      {"image/png", "png"},
      {"image/webp", "webp"},
      {"video/mp4", "mp4"},
  };
  return table.value(bareType(contentType), QStringLiteral("bin"));
}

QString MavuChatAttachmentDownload::_attachmentName(const QByteArray& disposition,
                                                    const QString& contentType, const QString& id,
                                                    bool photoMode) {
  // A header name of this shape is passed over, and the name is built from the photo or file label
  // and the id instead.
  static const QRegularExpression ownName(QStringLiteral(R"(^mavu-[a-f0-9]{32}\.bin$)"),
                                          QRegularExpression::CaseInsensitiveOption);
  QString extension = extensionFor(contentType);
  const std::optional<QString> fromHeader = headerName(QString::fromUtf8(disposition));
  if (fromHeader && !fromHeader->isEmpty() && !ownName.match(*fromHeader).hasMatch()) {
    const QString safe = mavuShareFilename(*fromHeader);
    const qsizetype dot = safe.lastIndexOf(QLatin1Char('.'));
    // A dot in first place starts no extension, so such a name is kept whole as the stem.
    const QString own = dot >= 1 ? safe.mid(dot + 1).toLower() : QString();
    const QString stem = leadingCodePoints(dot >= 1 ? safe.left(dot) : safe, 100);
    // The extension follows the content type, not the header: a safe name "report.exe" sent as
    // application/pdf becomes "report.pdf". The one exception is a JPEG already named .jpeg, which
    // keeps that spelling.
    if (extension == QLatin1String("jpg") && own == QLatin1String("jpeg")) extension = own;
    return stem + QLatin1Char('.') + extension;
  }
  // The id comes from the server too: no separator or reserved sign of it
  // reaches the file system.
  return (photoMode ? QStringLiteral("Фото") : QStringLiteral("Файл")) + QLatin1Char('-') +
         mavuShareFilename(leadingCodePoints(id, 8)) + QLatin1Char('.') + extension;
}

// Asks the gateway for the address, checks it, then streams the body while timers and size checks
// watch it. Only one load runs per object: starting one aborts the last. The success and failure
// paths both close the client.
QCoro::Task<MavuChatAttachment> MavuChatAttachmentDownload::load(QString id, bool photoMode) {
  // The object can be destroyed during either wait, so self is tested after each before a member
  // is touched.
  QPointer<MavuChatAttachmentDownload> self(this);
  abort();
  auto* client = new QNetworkAccessManager(this);
  // A redirect then arrives as an ordinary answer and fails the check for status 200.
  client->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  _client = client;
  QPointer<QNetworkAccessManager> guard(client);
  const auto closeClient = [self, guard] {
    if (!guard) return;
    // Only this load's own client is cleared; a newer load may have put its client there. With
    // guarded pointers alone captured, this can also run after the object is gone.
    if (self && self->_client == guard) self->_client.clear();
    for (QNetworkReply* reply : guard->findChildren<QNetworkReply*>()) reply->abort();
    guard->deleteLater();
  };

  try {
    auto asking = _chat.chatAttachmentUrl(id);
    const QString address = co_await std::move(asking);
    // The order matters: _client is a member and may be read only once self is known to live.
    if (!self || !guard || _client != guard) {
      throw std::runtime_error("Chat attachment load superseded");
    }
    const QUrl url(address, QUrl::StrictMode);
    if (!mavu::cache::isCacheableSource(_chat.siteUrl(), url))
      throw std::runtime_error(kInvalidUrl);

    QNetworkRequest request(url);
    // Asks for the body uncompressed, so that content-length can be compared with the bytes
    // received.
    request.setRawHeader("accept-encoding", "identity");
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setDecompressedSafetyCheckThreshold(-1);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(_chat._api.options().extraCaCertificates);
    request.setSslConfiguration(tls);
    QNetworkReply* reply = client->get(request);

    // Shared by the signal handlers and the coroutine. A declared length of -1 means that no
    // content-length came.
    struct Progress {
      const char* failure = nullptr;
      bool headers = false;
      qint64 declared = -1;
      QByteArray bytes;
    };
    auto progress = std::make_shared<Progress>();
    const auto fail = [reply, progress](const char* failure) {
      // The first reason wins. It is stored before abort(), which emits finished at once and so
      // may resume the code that reads it.
      if (progress->failure) return;
      progress->failure = failure;
      reply->abort();
    };
    // One limit runs at a time: open until the TLS handshake ends, then headers, then body. The
    // timers are children of the reply and end with it.
    auto* openTimer = new QTimer(reply);
    auto* headerTimer = new QTimer(reply);
    auto* bodyTimer = new QTimer(reply);
    for (QTimer* timer : {openTimer, headerTimer, bodyTimer}) {
      timer->setSingleShot(true);
      QObject::connect(timer, &QTimer::timeout, reply, [fail] { fail(kTimedOut); });
    }
    openTimer->start(_timings.open);
    QObject::connect(reply, &QNetworkReply::encrypted, reply, [=, this] {
      openTimer->stop();
      headerTimer->start(_timings.headers);
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [=, this] {
      // The signal can come more than once; a repeat must not restart the body limit.
      if (progress->headers) return;
      progress->headers = true;
      openTimer->stop();
      headerTimer->stop();
      bodyTimer->start(_timings.body);
      const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      const QString type = bareType(reply->header(QNetworkRequest::ContentTypeHeader).toString());
      if (reply->hasRawHeader("content-length")) {
        progress->declared = reply->rawHeader("content-length").trimmed().toLongLong();
      }
      // A declared length over the cap is reported as an invalid response; the size-limit error is
      // for bytes that actually arrived.
      if (status != 200 || progress->declared > kMaxBytes ||
          (photoMode && type.section(QLatin1Char('/'), 0, 0) != QLatin1String("image"))) {
        fail(kInvalidResponse);
      }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [=] {
      if (progress->failure) return;
      const QByteArray piece = reply->readAll();
      // Tested before appending, so the buffer never grows past kMaxBytes.
      if (progress->bytes.size() + piece.size() > kMaxBytes) {
        fail(kTooLarge);
        return;
      }
      progress->bytes += piece;
    });

    // Waiting on a reply that has already finished would miss its only signal and never end.
    if (!reply->isFinished()) {
      // The reply goes with its client when the download is superseded.
      auto finishing = mavuSignalOrGone(reply, &QNetworkReply::finished);
      if (!co_await finishing) throw std::runtime_error("Chat attachment load superseded");
    }
    if (!self) throw std::runtime_error("Chat attachment load superseded");
    // Takes what no readyRead handler has read. The failure is stored directly, as a finished
    // reply has nothing left to abort.
    if (!progress->failure && reply->bytesAvailable() > 0) {
      const QByteArray rest = reply->readAll();
      if (progress->bytes.size() + rest.size() > kMaxBytes) {
        progress->failure = kTooLarge;
      } else {
        progress->bytes += rest;
      }
    }
    // Comes before the reply's own error, because abort() sets a cancelled error that would hide
    // the real reason.
    if (progress->failure) throw std::runtime_error(progress->failure);
    if (reply->error() != QNetworkReply::NoError) {
      // Once headers have come, a network error means a cut-off body; before that, the network's
      // own text says more.
      if (progress->headers) throw std::runtime_error(kIncomplete);
      throw std::runtime_error(reply->errorString().toStdString());
    }
    // An empty body always fails. With 1000 bytes declared and 998 received the load fails too,
    // even if the reply reports no error.
    if (progress->bytes.isEmpty() ||
        (progress->declared >= 0 && progress->bytes.size() != progress->declared)) {
      throw std::runtime_error(kIncomplete);
    }
    MavuChatAttachment attachment;
    attachment.name = _attachmentName(reply->rawHeader("content-disposition"),
                                      reply->header(QNetworkRequest::ContentTypeHeader).toString(),
                                      id, photoMode);
    attachment.bytes = std::move(progress->bytes);
    closeClient();
    co_return attachment;
  } catch (...) {
    closeClient();
    throw;
  }
}
