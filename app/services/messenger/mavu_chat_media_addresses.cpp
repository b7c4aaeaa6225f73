/*
 * Hands out attachment addresses as shared futures, so callers that ask for one id within the
 * reuse window wait on a single request. Each new request is recorded with its start time and a
 * generation number, and a coroutine then fulfils the promise or, on failure, drops the record.
 * Posters live apart in a process-wide map, with a list beside it that holds the eviction order;
 * the two must change together.
 */
#include "services/messenger/mavu_chat_media_addresses.h"

#include <QPointer>
#include <QPromise>

#include <chrono>

#include "base/mavu_launch.h"
#include "services/messenger/mavu_chat_operations.h"

namespace {

qint64 steadyMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

MavuChatMediaAddresses::MavuChatMediaAddresses(MavuChatOperations& chat, Clock clock,
                                               QObject* parent)
    : QObject(parent), _chat(chat), _clock(clock ? std::move(clock) : Clock(steadyMicros)) {}

QFuture<QString> MavuChatMediaAddresses::address(const QString& id) {
  const qint64 now = _clock();
  if (const auto kept = _kept.constFind(id);
      kept != _kept.constEnd() && now - kept->askedAt < kReuseMicros) {
    return kept->future;
  }
  auto promise = std::make_shared<QPromise<QString>>();
  promise->start();
  const quint64 generation = ++_generation;
  // Recorded before the request is made, so a failure that comes at once still finds the record to
  // remove.
  _kept.insert(id, Kept{promise->future(), now, generation});
  auto asking = _chat.chatAttachmentUrl(id);
  mavuLaunch(this, settle(promise, std::move(asking), id, generation), "attachment address");
  return promise->future();
}

QCoro::Task<void> MavuChatMediaAddresses::settle(std::shared_ptr<QPromise<QString>> promise,
                                                 QCoro::Task<QString> asking, QString id,
                                                 quint64 generation) {
  // Should the object be gone when the request ends, this pointer is null and the map and signal
  // are left alone, while the shared promise is still finished for its waiters.
  QPointer<MavuChatMediaAddresses> self(this);
  try {
    const QString url = co_await std::move(asking);
    promise->addResult(url);
  } catch (...) {
    // Only the request still kept is dropped; a newer one stays.
    if (self) {
      const auto kept = _kept.constFind(id);
      if (kept != _kept.constEnd() && kept->generation == generation) _kept.remove(id);
    }
    promise->setException(std::current_exception());
  }
  promise->finish();
  if (self) Q_EMIT settled(id);
}

void MavuChatMediaAddresses::forget(const QString& id) { _kept.remove(id); }

std::optional<QString> MavuChatMediaAddresses::knownAddress(const QString& id) const {
  const auto kept = _kept.constFind(id);
  if (kept == _kept.constEnd() || _clock() - kept->askedAt >= kReuseMicros) return std::nullopt;
  // result() would wait on a pending future and rethrow a stored failure, so both are ruled out
  // first; a future that holds an exception reports itself cancelled.
  if (!kept->future.isFinished() || kept->future.isCanceled() || kept->future.resultCount() < 1) {
    return std::nullopt;
  }
  return kept->future.result();
}

MavuChatPosters& MavuChatPosters::shared() {
  static MavuChatPosters posters;
  return posters;
}

std::optional<QByteArray> MavuChatPosters::find(const QString& key) const {
  const auto found = _posters.constFind(key);
  if (found == _posters.constEnd()) return std::nullopt;
  return *found;
}

void MavuChatPosters::store(const QString& key, QByteArray jpeg) {
  if (jpeg.isEmpty()) return;
  // Storing a known key again moves it to the young end and evicts nothing. With 46 kept, a new
  // key drops the first in the list.
  if (_posters.contains(key)) {
    _order.removeOne(key);
  } else if (_order.size() > kLimit - 1) {
    _posters.remove(_order.takeFirst());
  }
  _posters.insert(key, std::move(jpeg));
  _order.append(key);
}

void MavuChatPosters::clear() {
  _posters.clear();
  _order.clear();
}
