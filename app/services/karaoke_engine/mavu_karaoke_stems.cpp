#include "services/karaoke_engine/mavu_karaoke_stems.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThreadPool>

#include <QCoro/QCoroFuture>

#include <memory>
#include <variant>

#include "services/gateway/mavu_api_exception.h"
#include "services/gateway/mavu_json.h"
#include "services/media_cache/mavu_cache_errors.h"
#include "services/media_cache/mavu_cache_fetch.h"

namespace {

using Fetch = MavuCacheFetch;

// A whole decimal number that fits; none for anything else or nothing.
std::optional<qint64> number(const QByteArray& text) {
  static const QRegularExpression digits(QStringLiteral("\\A\\d{1,18}\\z"));
  if (!digits.match(QString::fromLatin1(text)).hasMatch()) return std::nullopt;
  return text.toLongLong();
}

MavuApiException timedOut() { return MavuApiException(QStringLiteral("Karaoke audio timed out")); }

[[noreturn]] void failTransfer(const Fetch::End& end) {
  if (end.outcome == MavuHttpTransfer::Outcome::Timeout) throw timedOut();
  // A response that ended before its head reached any check.
  if (end.outcome == MavuHttpTransfer::Outcome::Response) {
    throw MavuFormatException("Invalid karaoke audio response");
  }
  throw MavuApiException(QStringLiteral("Karaoke audio failed: ") + end.errorText);
}

[[noreturn]] void failWrite(int error) {
  throw std::runtime_error("cannot write the karaoke audio: " +
                           qt_error_string(error).toStdString());
}

// The head's checks in their order, the type before the status: the
// expected size, none when the reply states none.
std::optional<qint64> expectedSize(const Fetch::Head& head, qint64 maxBytes) {
  const qsizetype parameters = head.type.indexOf(';');
  const QByteArray media =
      (parameters < 0 ? head.type : head.type.left(parameters)).trimmed().toLower();
  if (media != "audio/flac") throw MavuFormatException("Invalid karaoke audio response");
  const std::optional<qint64> length = number(head.length);
  std::optional<qint64> expected;
  if (head.status == 206) {
    static const QRegularExpression form(QStringLiteral("\\Abytes 0-(\\d+)/(\\d+)\\z"));
    const QRegularExpressionMatch range = form.match(QString::fromLatin1(head.range));
    const std::optional<qint64> last =
        range.hasMatch() ? number(range.captured(1).toLatin1()) : std::nullopt;
    const std::optional<qint64> total =
        range.hasMatch() ? number(range.captured(2).toLatin1()) : std::nullopt;
    const qint64 lastByte = last.value_or(-1);
    const qint64 size = total.value_or(0);
    // Numbers of at most 18 digits: last + 1 cannot overflow.
    if (size <= 0 || lastByte < 0 || size != lastByte + 1 ||
        (!head.length.isEmpty() && length != total)) {
      throw MavuFormatException("Invalid karaoke audio range");
    }
    expected = total;
  } else if (head.status == 200) {
    expected = length;
  } else {
    throw MavuApiException(QStringLiteral("Karaoke audio returned HTTP %1").arg(head.status),
                           head.status);
  }
  if (expected && (*expected == 0 || *expected > maxBytes)) {
    throw MavuFormatException("Invalid karaoke audio size");
  }
  return expected;
}

}  // namespace

void MavuKaraokeDownloadCancel::cancel() {
  _cancelled = true;
  if (_abort) _abort();
}

QCoro::Task<QString> fetchKaraokeAudio(MavuHttpClient::Options transport, QUrl url,
                                       MavuKaraokeDownloadLimits limits,
                                       std::shared_ptr<MavuKaraokeDownloadCancel> cancel) {
  if (cancel && cancel->cancelled()) throw MavuDownloadCancelled();
  QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/mavu-karaoke-XXXXXX"));
  if (!folder.isValid()) {
    throw std::runtime_error("cannot make the karaoke folder: " +
                             folder.errorString().toStdString());
  }
  // Owned from here by whoever holds the file, not by this object.
  folder.setAutoRemove(false);
  const QString target = folder.path() + QStringLiteral("/stems.flac");

  MavuCacheTimings timings;
  timings.connect = limits.connect;
  timings.open = limits.connect;
  timings.head = limits.headers;
  timings.chunk = limits.idle;
  // One writer: the file is this download's alone.
  auto writer = std::make_shared<QThreadPool>();
  writer->setMaxThreadCount(1);
  // The transfer runs on a thread of its own with a client of its own (a
  // connection of its own, closed with it); the body goes straight to the
  // writer, and this thread sees only the head and the end.
  Fetch::Hooks hooks;
  if (cancel) hooks.cancelled = [cancel] { return cancel->cancelled(); };
  auto fetch = std::make_unique<Fetch>(std::move(transport), QUrl(), timings, std::move(writer),
                                       std::move(hooks));
  if (cancel) cancel->setAbort([stop = fetch.get()] { stop->abort(); });
  std::exception_ptr failure;
  try {
    auto opening = fetch->exchange(url, {{"accept-encoding", "identity"}, {"range", "bytes=0-"}});
    const std::variant<Fetch::Head, Fetch::End> opened = co_await std::move(opening);
    if (const Fetch::End* end = std::get_if<Fetch::End>(&opened)) failTransfer(*end);
    const std::optional<qint64> expected =
        expectedSize(std::get<Fetch::Head>(opened), limits.maxBytes);
    // Past the expected size is as much an excess as past the largest file.
    auto receiving =
        fetch->receive(target, expected.value_or(limits.maxBytes), expected.value_or(-1));
    const Fetch::End end = co_await std::move(receiving);
    switch (end.stop) {
      case Fetch::End::Stop::OverLimit:
        throw MavuFormatException("Karaoke audio exceeded its allowed size");
      case Fetch::End::Stop::WriteFailed:
        failWrite(end.error);
      case Fetch::End::Stop::Expired:
        throw timedOut();
      case Fetch::End::Stop::None:
        break;
    }
    if (end.outcome != MavuHttpTransfer::Outcome::Response) failTransfer(end);
    // Temporary stems need no sync: a crash loses the folder anyway.
    auto closing = fetch->close(false);
    if (const int error = co_await std::move(closing); error != 0) failWrite(error);
    if (end.received == 0 || (expected && *expected != end.received)) {
      throw MavuFormatException("Incomplete karaoke audio");
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // No write lands after the file is deleted.
    auto closing = fetch->close(false);
    co_await std::move(closing);
  }
  // The client and its connection go on the transfer's thread, not here.
  if (cancel) cancel->setAbort({});
  auto shutting = fetch->shutDown();
  co_await std::move(shutting);
  fetch.reset();
  if (failure) {
    deleteKaraokeAudio(target);
    std::rethrow_exception(failure);
  }
  co_return target;
}

void deleteKaraokeAudio(const QString& file) {
  QFile::remove(file);
  QDir().rmdir(QFileInfo(file).absolutePath());
}

QCoro::Task<void> deleteKaraokeAudioAfter(QString file,
                                          std::optional<MavuKaraokeReferenceRun> analysis) {
  // The outcome is its caller's; only its end matters here. A run reports
  // its failure in its outcome, never by throwing.
  if (analysis) {
    MavuKaraokeReferenceRun running = *analysis;
    co_await running;
  }
  deleteKaraokeAudio(file);
}
