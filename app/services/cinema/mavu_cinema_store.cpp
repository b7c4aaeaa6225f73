/*
 * One stored text per key backs a list of records in a derived class. Loading reads and decodes
 * the text, hands it to that class and signals the change. Writes take a ticket from a serial
 * queue and must give it back on success and failure alike. A flag remembers whether the storage
 * was ever read, which decides if a write has to read first.
 */
#include "services/cinema/mavu_cinema_store.h"

#include <QLoggingCategory>
#include <QPointer>

#include <stdexcept>

#include "services/gateway/mavu_json.h"
#include "services/preferences/mavu_preferences.h"

namespace {

Q_LOGGING_CATEGORY(lcStore, "mavu.cinema.library")

class PreferencesStorage final : public MavuCinemaStorage {
 public:
  std::optional<QString> read(const QString& key) override {
    const auto value = MavuPreferences::checkedValue(key);
    if (!value) return std::nullopt;
    return value->toString();
  }
  bool write(const QString& key, const QString& text) override {
    return MavuPreferences::setValueChecked(key, text);
  }
};

}  // namespace

std::shared_ptr<MavuCinemaStorage> MavuCinemaStorage::preferences() {
  return std::make_shared<PreferencesStorage>();
}

MavuCinemaStore::MavuCinemaStore(QString key, std::shared_ptr<MavuCinemaStorage> storage)
    : _key(std::move(key)), _storage(std::move(storage)) {}

bool MavuCinemaStore::readStored() {
  const std::optional<QString> text = _storage->read(_key);
  // Placed after the read and before decoding: a read that throws leaves the flag off, while
  // malformed text still counts as read.
  _read = true;
  if (!text) return false;
  QJsonValue decoded;
  try {
    decoded = decodeMavuJsonNow(*text);
  } catch (const MavuFormatException&) {
    // A malformed value holds nothing to keep; the next write replaces it.
    return true;
  }
  take(decoded);
  return true;
}

void MavuCinemaStore::load() {
  try {
    if (readStored()) Q_EMIT changed();
  } catch (const std::exception& error) {
    qCWarning(lcStore) << "Cannot read" << _key << error.what();
  }
  loadEnded();
}

QCoro::Task<void> MavuCinemaStore::chained(std::function<void()> body) {
  // A write queued behind another may find its store gone at its turn.
  QPointer<MavuCinemaStore> self(this);
  QCoro::Task<quint64> acquiring = _writes.acquire();
  const quint64 ticket = co_await std::move(acquiring);
  // The queue went with the store, so there is no ticket to release; throwing tells the caller
  // that the body did not run.
  if (!self) throw std::runtime_error("Cinema store closed before the write");
  try {
    if (!_read) {
      // Reading before the body lets it work on the stored records instead of an empty list.
      if (readStored()) Q_EMIT changed();
    }
    body();
  } catch (...) {
    // Without this release every later write would wait forever.
    _writes.release(ticket);
    throw;
  }
  _writes.release(ticket);
}

QCoro::Task<void> MavuCinemaStore::settled() {
  QPointer<MavuCinemaStore> self(this);
  QCoro::Task<quint64> acquiring = _writes.acquire();
  const quint64 ticket = co_await std::move(acquiring);
  if (self) _writes.release(ticket);
}

void MavuCinemaStore::storeArray(const QList<QByteArray>& members, const char* refused) {
  // Members must already be valid JSON, as they are joined unchecked; an empty list is stored as
  // "[]".
  QByteArray text = "[";
  text.append(members.join(','));
  text.append(']');
  if (!_storage->write(_key, QString::fromUtf8(text))) throw std::runtime_error(refused);
}
