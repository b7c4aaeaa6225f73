#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include "services/gateway/mavu_serial_queue.h"

#include <chrono>
#include <optional>
#include <utility>

// How long translation jobs are polled and how long a cancel may take. The
// defaults are the product's; tests shorten them.
struct MavuTranslationTiming {
  std::chrono::milliseconds pollInterval{1100};
  std::chrono::milliseconds maxWait{180000};
  std::chrono::milliseconds cancelTimeout{5000};
};

// One piece of a long text and the whitespace that followed it.
struct MavuTranslationPart {
  QString text;
  QString separator;
  bool operator==(const MavuTranslationPart&) const = default;
};

// Cuts a trimmed text into parts of at most kMaxUnits UTF-16 units, at a line
// feed, else at a space, else hard (never inside a surrogate pair). The parts
// with their separators rebuild the text exactly. Parts are made on demand.
class MavuTranslationSplitter {
 public:
  static constexpr qsizetype kMaxUnits = 1360;

  explicit MavuTranslationSplitter(QString trimmedText) : _remaining(std::move(trimmedText)) {}
  std::optional<MavuTranslationPart> next();

  // Every part at once (tests, short texts).
  static QList<MavuTranslationPart> all(const QString& trimmedText);
  // What trimming removes: QString::trimmed's set and U+FEFF.
  static bool isTrimSpace(QChar c);
  static QString trim(const QString& text);

 private:
  QString _remaining;
};

// Recently used translations by key; reading an entry makes it the most
// recent, and the least recent goes when more than `capacity` are held.
class MavuTranslationCache {
 public:
  explicit MavuTranslationCache(qsizetype capacity = 64) : _capacity(capacity) {}
  std::optional<QString> take(const QString& key);
  void put(const QString& key, const QString& value);
  qsizetype size() const { return _entries.size(); }
  bool contains(const QString& key) const;

  // Lower-case hex SHA-256 of the JSON array [token or null, language, text].
  static QString keyFor(const std::optional<QString>& token, const QString& language,
                        const QString& trimmedText);

 private:
  qsizetype _capacity;
  // Oldest first.
  QList<std::pair<QString, QString>> _entries;
};

// Tells a waiter that a piece of work it started on its own has finished.
class MavuCompletionSignal : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  bool done = false;
 Q_SIGNALS:
  void finished();
};

// The translation state a client keeps for its whole life.
struct MavuTranslationState {
  MavuTranslationTiming timing;
  MavuTranslationCache cache;
  MavuSerialQueue queue;
};
