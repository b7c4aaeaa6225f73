/*
 * Writes and reads length-prefixed frames: encode builds one whole frame, while append collects
 * bytes as the pipe delivers them and next cuts off one frame at a time.
 */
#include "services/assistant/mavu_speech_frames.h"

#include <QtCore/QtEndian>

namespace {

bool knownTag(char tag) {
  switch (tag) {
    case MavuSpeechFrame::kAudio:
    case MavuSpeechFrame::kReset:
    case MavuSpeechFrame::kDispose:
    case MavuSpeechFrame::kReady:
    case MavuSpeechFrame::kFailed:
    case MavuSpeechFrame::kResult:
      return true;
    default:
      return false;
  }
}

}  // namespace

QByteArray MavuSpeechFrames::encode(char tag, const QByteArray& payload) {
  // The length counts the tag: a 3-byte payload gives length 4 and 8 bytes in all.
  const qsizetype length = payload.size() + 1;
  if (length > kMaxFrame) return {};
  QByteArray bytes(4, Qt::Uninitialized);
  qToBigEndian(quint32(length), bytes.data());
  bytes.append(tag);
  bytes.append(payload);
  return bytes;
}

void MavuSpeechFrames::append(const QByteArray& bytes) {
  if (!_bad) _buffer.append(bytes);
}

std::optional<MavuSpeechFrame> MavuSpeechFrames::next() {
  if (_bad || _buffer.size() < 4) return std::nullopt;
  const quint32 length = qFromBigEndian<quint32>(_buffer.constData());
  // The tag is checked as soon as it arrives, without waiting for the payload.
  const bool badTag = _buffer.size() > 4 && !knownTag(_buffer.at(4));
  if (length == 0 || length > quint32(kMaxFrame) || badTag) {
    _bad = true;
    _buffer.clear();
    return std::nullopt;
  }
  if (_buffer.size() < 4 + qsizetype(length)) return std::nullopt;
  MavuSpeechFrame frame;
  frame.tag = _buffer.at(4);
  frame.payload = _buffer.mid(5, qsizetype(length) - 1);
  // What follows may be the start of the next frame and stays buffered.
  _buffer.remove(0, 4 + qsizetype(length));
  return frame;
}
