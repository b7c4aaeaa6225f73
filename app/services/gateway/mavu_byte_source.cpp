/*
 * Implements the in-memory and on-disk byte sources. The buffer source hands over its bytes once
 * and then reports the end; the file source runs each read on a pool thread and carries failures
 * back as text, to be thrown in the awaiting coroutine.
 */
#include "services/gateway/mavu_byte_source.h"

#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <stdexcept>

QCoro::Task<std::optional<QByteArray>> MavuBufferSource::next() {
  if (_done) co_return std::nullopt;
  _done = true;
  co_return std::move(_bytes);
}

struct MavuFileSource::State {
  QString path;
  qsizetype pieceSize = 0;
  QFile file;
  bool opened = false;
};

namespace {

// A piece, an error text, or neither, which means the end of the file.
struct PieceOutcome {
  std::optional<QByteArray> piece;
  QString error;
};

}  // namespace

MavuFileSource::MavuFileSource(QString path, qsizetype pieceSize)
    : _state(std::make_shared<State>()) {
  _state->path = std::move(path);
  // A size of 0 would make each read come back empty and look like the end.
  _state->pieceSize = qMax<qsizetype>(1, pieceSize);
}

MavuFileSource::~MavuFileSource() = default;

QCoro::Task<std::optional<QByteArray>> MavuFileSource::next() {
  // Reads run one after another on pool threads; the shared state outlives
  // a source destroyed while a read is in flight.
  std::shared_ptr<State> state = _state;
  // Nothing locks the file, so a call to next must finish before another begins.
  QFuture<PieceOutcome> reading = QtConcurrent::run([state]() -> PieceOutcome {
    if (!state->opened) {
      state->file.setFileName(state->path);
      if (!state->file.open(QIODevice::ReadOnly)) return {std::nullopt, state->file.errorString()};
      state->opened = true;
    }
    QByteArray piece = state->file.read(state->pieceSize);
    // An empty read means either the end or a failure; only the file's error state tells them
    // apart.
    if (piece.isEmpty()) {
      if (state->file.error() != QFileDevice::NoError) {
        return {std::nullopt, state->file.errorString()};
      }
      state->file.close();
      return {std::nullopt, QString()};
    }
    return {std::move(piece), QString()};
  });
  PieceOutcome outcome = co_await reading;
  if (!outcome.error.isEmpty()) throw std::runtime_error(outcome.error.toStdString());
  co_return std::move(outcome.piece);
}

MavuSourceOpener MavuFileSource::opener(QString path, qsizetype pieceSize) {
  return [path, pieceSize]() -> std::unique_ptr<MavuByteSource> {
    return std::make_unique<MavuFileSource>(path, pieceSize);
  };
}
