// What the viewer-library stores share: one stored JSON text per user and
// server, read once, written through one chain in call order.
#pragma once

#include <QJsonValue>
#include <QObject>
#include <QString>

#include <functional>
#include <map>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

#include "services/gateway/mavu_serial_queue.h"

// Where the stores keep their texts. Reads fail (throw) when the store cannot
// be read; a missing key is none. Writes report whether the text was stored.
class MavuCinemaStorage {
 public:
  virtual ~MavuCinemaStorage() = default;
  virtual std::optional<QString> read(const QString& key) = 0;
  virtual bool write(const QString& key, const QString& text) = 0;

  // The preferences store, read and written with its status checked.
  static std::shared_ptr<MavuCinemaStorage> preferences();
};

// Texts kept in memory only (tools and suites that must not touch the
// preferences file); every write succeeds.
class MavuMemoryCinemaStorage final : public MavuCinemaStorage {
 public:
  std::optional<QString> read(const QString& key) override {
    const auto it = texts.find(key);
    if (it == texts.end()) return std::nullopt;
    return it->second;
  }
  bool write(const QString& key, const QString& text) override {
    texts[key] = text;
    return true;
  }
  std::map<QString, QString> texts;
};

class MavuCinemaStore : public QObject {
  Q_OBJECT

 public:
  const QString& storageKey() const { return _key; }

 Q_SIGNALS:
  void changed();

 protected:
  MavuCinemaStore(QString key, std::shared_ptr<MavuCinemaStorage> storage);

  // Reads the stored text and hands its records to `take`. A missing or
  // malformed text counts as read (no records); a store that cannot be read
  // does not, and the next write reads again before it writes.
  void load();
  // Runs `body` behind every earlier write; a failed write does not stop the
  // chain. A store that was never read is read first: writing over a value
  // that could not be read would lose it.
  QCoro::Task<void> chained(std::function<void()> body);
  // Waits for every write queued until now.
  QCoro::Task<void> settled();
  // Stores the compact JSON array of these member texts; fails with `refused` when the store
  // reports it was not stored, or with the store's own error when it throws.
  void storeArray(const QList<QByteArray>& members, const char* refused);

  virtual void take(const QJsonValue& decoded) = 0;
  // The initial load has ended, whatever its outcome.
  virtual void loadEnded() {}

 private:
  bool readStored();

  QString _key;
  std::shared_ptr<MavuCinemaStorage> _storage;
  MavuSerialQueue _writes;
  bool _read = false;
};
