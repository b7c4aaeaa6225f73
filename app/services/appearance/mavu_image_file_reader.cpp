/*
 * Reads a whole file into memory chunk by chunk, with the blocking loop run on Qt's global thread
 * pool while the coroutine awaits its future.
 */
#include "services/appearance/mavu_image_file_reader.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFile>

#include <QCoro/QCoroFuture>

namespace {
constexpr qint64 kChunk = 256 * 1024;
}

MavuImageFileRead mavuReadImageFileNow(const QString& path, qint64 maxBytes,
                                       const std::shared_ptr<std::atomic_bool>& cancelled) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return {};
  MavuImageFileRead result;
  QByteArray chunk(kChunk, Qt::Uninitialized);
  for (;;) {
    if (cancelled && cancelled->load()) return {MavuImageFileRead::Outcome::Cancelled, {}};
    const qint64 got = file.read(chunk.data(), kChunk);
    if (got < 0) return {};
    if (got == 0) break;
    // Checked before appending, so the result never grows past the cap, and a file of exactly
    // maxBytes still passes. With a cap of 300000, a first chunk of 262144 leaves room for 37856
    // more bytes.
    if (result.bytes.size() + got > maxBytes) return {MavuImageFileRead::Outcome::TooLarge, {}};
    result.bytes.append(chunk.constData(), got);
  }
  result.outcome = MavuImageFileRead::Outcome::Read;
  return result;
}

QCoro::Task<MavuImageFileRead> mavuReadImageFile(QString path, qint64 maxBytes,
                                                 std::shared_ptr<std::atomic_bool> cancelled) {
  QFuture<MavuImageFileRead> reading =
      QtConcurrent::run(&mavuReadImageFileNow, path, maxBytes, cancelled);
  co_return co_await std::move(reading);
}
