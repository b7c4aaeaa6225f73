#include "host/channels/disk_space_queries.h"

#include <QtCore/QMetaObject>
#include <QtCore/QTimer>

#include <mutex>
#include <thread>

using mavu::engine::EncodableValue;

// What a query's thread reports back to. Shared with the threads, which may
// outlive the owner while a query hangs.
struct MavuDiskSpaceQueries::Worker {
  Query query;
  std::mutex mutex;
  // Null once the owner is gone.
  QObject* context = nullptr;
  MavuDiskSpaceQueries* owner = nullptr;

  static void run(const std::shared_ptr<Worker>& self, std::string folder) {
    EncodableValue answer = self->query(EncodableValue(folder));
    std::lock_guard lock(self->mutex);
    if (self->context) {
      // Posted under the lock, so the owner cannot go meanwhile.
      QMetaObject::invokeMethod(
          self->context,
          [owner = self->owner, folder = std::move(folder), answer = std::move(answer)] {
            owner->finished(folder, answer);
          },
          Qt::QueuedConnection);
    }
  }
};

MavuDiskSpaceQueries::MavuDiskSpaceQueries(Query query, std::chrono::milliseconds limit)
    : _limit(limit), _context(std::make_unique<QObject>()), _worker(std::make_shared<Worker>()) {
  _worker->query = std::move(query);
  _worker->context = _context.get();
  _worker->owner = this;
}

MavuDiskSpaceQueries::~MavuDiskSpaceQueries() {
  {
    std::lock_guard lock(_worker->mutex);
    _worker->context = nullptr;
    _worker->owner = nullptr;
    // Drops the answers already posted.
    _context.reset();
  }
  auto waiting = std::move(_waiting);
  for (auto& [folder, waiters] : waiting) {
    for (Waiter& waiter : waiters) {
      waiter.done(EncodableValue());
    }
  }
}

void MavuDiskSpaceQueries::ask(const EncodableValue& argument, Done done) {
  const std::string* folder = argument.getIf<std::string>();
  if (!folder) {
    QMetaObject::invokeMethod(
        _context.get(), [done = std::move(done)] { done(EncodableValue()); }, Qt::QueuedConnection);
    return;
  }
  const uint64_t id = ++_lastId;
  _waiting[*folder].push_back(Waiter{id, std::move(done)});
  QTimer::singleShot(_limit, _context.get(), [this, key = *folder, id] { expired(key, id); });
  if (_running.insert(*folder).second) {
    // A thread per folder, so one hung mount holds up no other folder; the
    // count stays at the number of folders asked about.
    std::thread(&Worker::run, _worker, *folder).detach();
  }
}

void MavuDiskSpaceQueries::finished(const std::string& folder, const EncodableValue& answer) {
  _running.erase(folder);
  auto it = _waiting.find(folder);
  if (it == _waiting.end()) {
    return;
  }
  std::vector<Waiter> waiters = std::move(it->second);
  _waiting.erase(it);
  for (Waiter& waiter : waiters) {
    waiter.done(answer);
  }
}

void MavuDiskSpaceQueries::expired(const std::string& folder, uint64_t id) {
  auto it = _waiting.find(folder);
  if (it == _waiting.end()) {
    return;
  }
  std::vector<Waiter>& waiters = it->second;
  for (auto w = waiters.begin(); w != waiters.end(); ++w) {
    if (w->id == id) {
      Done done = std::move(w->done);
      waiters.erase(w);
      if (waiters.empty()) {
        _waiting.erase(it);
      }
      done(EncodableValue());
      return;
    }
  }
}
