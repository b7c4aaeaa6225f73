// One attachment upload of a conversation and the records it is made from.
#pragma once

#include <QObject>
#include <QString>

#include <optional>

#include "services/gateway/mavu_byte_source.h"

// A file to send, picked, recorded or drawn. `read` opens a new stream over
// the whole file each time (the upload reads it twice: checksum, chunks).
struct ChatPickedFile {
  QString mime;
  QString name;
  QString path;  // local path, for previews only; may be empty
  MavuSourceOpener read;
  qint64 size = -1;  // -1: unknown
};

// What the progress line above the input row shows.
struct ChatUploadProgress {
  bool canCancel = true;
  std::optional<double> fraction;  // none: indeterminate
  QString label;
  bool operator==(const ChatUploadProgress&) const = default;
};

// One running upload. `cancelled` fires once; `ready` means every file is
// stored and the post waits for or holds the send slot; `committed` means the
// post has started and can no longer be cancelled.
class ChatUpload : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  bool isCancelled() const { return _cancelled; }
  void cancel() {
    if (_cancelled) return;
    _cancelled = true;
    Q_EMIT cancelled();
  }
  bool ready = false;
  bool committed = false;

 Q_SIGNALS:
  void cancelled();

 private:
  bool _cancelled = false;
};

// The limits of one message's files.
struct ChatUploadLimits {
  static constexpr qint64 kFileMax = 26214400;  // 25 MiB
  static constexpr int kFilesMax = 30;
  static constexpr qint64 kTotalMax = 157286400;  // 150 MiB
};
