// One of the program's stores as the kill -9 campaign drives it: a writer
// child writes generation after generation through the store's own write
// path, and a later start reads it back through the store's own read path.
// A generation is one whole state that names its own number, so a reader
// can tell a whole one from a torn, mixed or silently empty one.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class Kill9Environment;

struct Kill9Reading {
  // The generation read; none when the store holds nothing.
  std::optional<int> generation;
  // What is wrong with what was read; empty when it is one whole generation
  // or nothing at all.
  QString damage;
};

class Kill9Store {
 public:
  virtual ~Kill9Store() = default;

  // Once per campaign, before the first writer starts (files the store
  // expects to find beside its own).
  virtual QCoro::Task<void> prepare();
  // Writes `generation` whole and completes once it has landed on disk.
  // Generations come in order; the first of a writer follows the one a
  // reader found last.
  virtual QCoro::Task<void> write(int generation) = 0;
  // Opens the store as the program does at start and reads it.
  virtual QCoro::Task<Kill9Reading> read() = 0;

  // The stores, by the names the writer program takes.
  static QStringList names();
  // None for an unknown name.
  static std::unique_ptr<Kill9Store> make(const QString& name, Kill9Environment& environment);
};

// Checks of a reading shared by the stores: `damage` collects the first fault.
class Kill9Check {
 public:
  // Records `what` unless `ok`; true when it held.
  bool expect(bool ok, const QString& what);
  bool failed() const { return !_damage.isEmpty(); }
  // The reading of generation `generation`, or of the fault recorded.
  Kill9Reading reading(std::optional<int> generation) const;

 private:
  QString _damage;
};
