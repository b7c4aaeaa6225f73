// Reads a chosen picture file in chunks on a worker thread, stopping at a
// size cap (a device file such as /dev/zero stops there too) or when the
// caller gives up.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <atomic>
#include <memory>

struct MavuImageFileRead {
  enum class Outcome { Read, TooLarge, Failed, Cancelled };
  Outcome outcome = Outcome::Failed;
  QByteArray bytes;  // only for Read
};

// `cancelled` is checked before every chunk.
QCoro::Task<MavuImageFileRead> mavuReadImageFile(QString path, qint64 maxBytes,
                                                 std::shared_ptr<std::atomic_bool> cancelled);
// The same, synchronous; what the worker runs.
MavuImageFileRead mavuReadImageFileNow(const QString& path, qint64 maxBytes,
                                       const std::shared_ptr<std::atomic_bool>& cancelled);
