#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>

// The write chain of one file: writes run on a worker of their own, strictly
// one after another in the order asked for; a failed write does not stop the
// next. Each write is atomic (a sibling ".tmp" flushed to disk, renamed over
// the file, the folder flushed), so after a crash the file holds one complete
// earlier or later text, never a torn one.
class MavuMusicFileWriter : public QObject {
  Q_OBJECT
 public:
  explicit MavuMusicFileWriter(QString path, QObject* parent = nullptr);
  // Waits for the writes already asked for, at most `kQuitWait`.
  ~MavuMusicFileWriter() override;

  const QString& path() const { return _path; }
  // Queues a write of `bytes`; returns its number (1, 2, …).
  quint64 write(QByteArray bytes);
  // The same for bytes that `produce` makes on the worker, in turn.
  quint64 write(std::function<QByteArray()> produce);
  // Waits up to `ms` for every queued write; true when all have landed.
  bool waitForDone(int ms);

  // How the sibling that is renamed over the file is named.
  enum class Sibling {
    // "<file>.tmp": for writes one chain puts in order.
    Fixed,
    // "<file>.XXXXXX.tmp", made afresh: for writes nothing orders, which
    // would otherwise truncate and rename each other's sibling.
    Unique,
  };
  // The atomic write itself; false on any file-system failure.
  static bool writeAtomically(const QString& path, const QByteArray& bytes,
                              Sibling sibling = Sibling::Fixed);

  static constexpr int kQuitWait = 3000;

 Q_SIGNALS:
  // On the owner's thread, in order.
  void written(quint64 number, bool ok);

 private:
  QString _path;
  QThreadPool _worker;
  quint64 _next = 0;
};
