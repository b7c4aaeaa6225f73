#pragma once

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

// A stream of byte pieces, read one piece at a time. Uploads read a source
// twice (hash pass, send pass), each time through a freshly opened one.
class MavuByteSource {
 public:
  virtual ~MavuByteSource() = default;
  // The next piece, or nothing at the end. Failures are exceptions.
  virtual QCoro::Task<std::optional<QByteArray>> next() = 0;
};

// Opens a new stream over the same bytes each time it is called.
using MavuSourceOpener = std::function<std::unique_ptr<MavuByteSource>()>;

// The whole buffer as one piece.
class MavuBufferSource : public MavuByteSource {
 public:
  explicit MavuBufferSource(QByteArray bytes) : _bytes(std::move(bytes)) {}
  QCoro::Task<std::optional<QByteArray>> next() override;

 private:
  QByteArray _bytes;
  bool _done = false;
};

// A file on disk read in pieces on a worker thread, so the UI thread never
// waits for the disk and at most one piece is held at a time. A file that
// cannot be opened or read fails with std::runtime_error.
class MavuFileSource : public MavuByteSource {
 public:
  explicit MavuFileSource(QString path, qsizetype pieceSize = 64 * 1024);
  ~MavuFileSource() override;
  QCoro::Task<std::optional<QByteArray>> next() override;

  // An opener for uploadPrivateStream.
  static MavuSourceOpener opener(QString path, qsizetype pieceSize = 64 * 1024);

 private:
  struct State;
  std::shared_ptr<State> _state;
};
