// The speech decoder's pipe between the program and its child process: each
// message is a 4-byte big-endian length followed by that many bytes, a tag
// byte and its payload. A length of 0 or above kMaxFrame, or an unknown tag,
// makes the stream bad for good: the other side is not to be trusted further.
#pragma once

#include <QtCore/QByteArray>

#include <optional>

struct MavuSpeechFrame {
  // Program to child: kAudio (a chunk of 16-bit PCM), kReset, kDispose.
  // Child to program: kReady, kFailed (a reason), kResult (a JSON result).
  static constexpr char kAudio = 'A';
  static constexpr char kReset = 'R';
  static constexpr char kDispose = 'D';
  static constexpr char kReady = 'Y';
  static constexpr char kFailed = 'N';
  static constexpr char kResult = 'P';

  char tag = 0;
  QByteArray payload;
};

class MavuSpeechFrames {
 public:
  // Tag and payload together.
  static constexpr qsizetype kMaxFrame = 64 * 1024;

  // The bytes of one frame; empty when the payload does not fit.
  static QByteArray encode(char tag, const QByteArray& payload = {});

  void append(const QByteArray& bytes);
  // The next whole frame; none while it is incomplete or once bad.
  std::optional<MavuSpeechFrame> next();
  bool bad() const { return _bad; }

 private:
  QByteArray _buffer;
  bool _bad = false;
};
